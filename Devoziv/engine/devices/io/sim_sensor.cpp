/*
 * Keeps a sensor value in memory and reports its switching through events and a queue. On a
 * digital sensor, setting the value and waiting for a state share the same two switch helpers. The
 * last reported state is stored apart from the value, so after a wait the sensor can report on
 * while it still reads 0.0.
 */
#include "engine/devices/io/sim_sensor.h"

PT_REGISTER_CLASS(simSen, sensor, 125, 1);

simSen::simSen()
{
    digitalDefaults();
}

simSen::simSen(const simSen& source) : sensor()
{
    setName(source.getName());
    m_calibrationSlope = source.m_calibrationSlope;
    m_calibrationOffset = source.m_calibrationOffset;
    m_averagingTime = source.m_averagingTime;
    m_minVal = source.m_minVal;
    m_maxVal = source.m_maxVal;
}

simSen::~simSen()
{
    releaseWaiters();
}

void simSen::digitalDefaults()
{
    engine::CritSecLock guard(lock());
    // Applies to analog sensors too; nothing is queued here.
    m_value = 0.0;
    if (m_type == IO_TYPE_DIGITAL) {
        m_threshold = 0.001;
        offEvent().set();
        onEvent().reset();
    }
}

void simSen::Activate()
{
    sensor::Activate();
    digitalDefaults();
}

double simSen::rawValGet(engine::ErrorOut)
{
    engine::CritSecLock guard(lock());
    return m_value;
}

double simSen::valGet(engine::ErrorOut error)
{
    engine::CritSecLock guard(lock());
    // Takes the lock a second time on this thread, so the lock must be re-entrant.
    const double raw = rawValGet(error);
    if (m_type == IO_TYPE_ANALOG)
        return raw * m_calibrationSlope + m_calibrationOffset;
    return raw;
}

// The caller holds the lock and updates m_previousValue only afterwards, since the old state
// decides whether SensorChanged is queued.
void simSen::switchOn()
{
    offEvent().reset();
    onEvent().set();
    queue(SensorOn);
    if (m_previousValue == 0.0)
        queue(SensorChanged);
}

void simSen::switchOff()
{
    offEvent().set();
    onEvent().reset();
    queue(SensorOff);
    if (m_previousValue != 0.0)
        queue(SensorChanged);
}

int simSen::wtOn(int32_t timeOut, engine::ErrorOut error)
{
    if (m_drivenByReactions.load())
        return sensor::wtOn(timeOut, error);
    {
        engine::CritSecLock guard(lock());
        if (m_type == IO_TYPE_DIGITAL) {
            switchOn();
            m_previousValue = 1.0;
        }
    }
    wt(-1);  // a sensor runs no commands: returns at once
    return 1;
}

int simSen::wtOff(int32_t timeOut, engine::ErrorOut error)
{
    if (m_drivenByReactions.load())
        return sensor::wtOff(timeOut, error);
    {
        engine::CritSecLock guard(lock());
        if (m_type == IO_TYPE_DIGITAL) {
            switchOff();
            m_previousValue = 0.0;
        }
    }
    wt(-1);
    return 1;
}

int simSen::simValSet(double v)
{
    engine::CritSecLock guard(lock());
    m_value = v;
    if (m_type == IO_TYPE_DIGITAL) {
        if (v != 0.0)
            switchOn();
        else
            switchOff();
        // Setting 1.0 twice queues SensorOn, SensorChanged, then SensorOn alone.
        m_previousValue = m_value;
    }
    return 1;
}
