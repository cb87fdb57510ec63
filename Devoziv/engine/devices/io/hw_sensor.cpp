#include "engine/devices/io/hw_sensor.h"

#include "engine/devices/core/log_file.h"
#include "engine/devices/io/hw_binding.h"
#include "win/clock.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

PT_REGISTER_CLASS(hwSen, sensor, 126, 1);

namespace {

// Read on demand only: loaded with one of these names, a sensor starts no thread.
constexpr std::array<const char*, 10> kOnDemandSensorNames = {
    "Main Air Vacuum",         "Emergency Stop Sensor",       "Pickup Station Vacuum Sensor",
    "Fluxer Out Sensor",       "Fluxer In Sensor",            "Flipper Input Vacuum Sensor",
    "Wafer Vacuum Sensor",     "Flipper Open Sensor",         "Flipper Close Sensor",
    "WPS Motor Stop Sensor"};

// The pause after a failed wait before the thread tries again.
constexpr DWORD kRetryPauseMs = 10000;

}  // namespace

bool hwSen::isReadOnDemand(const std::string& name)
{
    return std::find(kOnDemandSensorNames.begin(), kOnDemandSensorNames.end(), name) !=
           kOnDemandSensorNames.end();
}

hwSen::hwSen()
{
    buildHWParameters();
    m_driver = engine::makeInputDriver(engine::kVendorAcsc, 0, 0, 0);
    startWorker();
    engine::CLogFile::debug("create hardware sensor Thread from c-tor");
    wakeWorker();
}

hwSen::hwSen(const hwSen& source) : sensor()
{
    setName(source.getName());
    engine::copyParameters(const_cast<hwSen&>(source).m_generalParList, m_generalParList);
}

hwSen::~hwSen()
{
    stopWatching();
    releaseWaiters();
}

void hwSen::stopWatching()
{
    m_quitFlag = 1;
    m_quit.set();
    if (m_driver)
        m_driver->stop();
    wakeUp();
    // The thread has ended when this returns, so the driver goes only after it.
    stopWorker();
    m_driver.reset();
}

void hwSen::buildHWParameters()
{
    engine::buildBinding(m_generalParList, engine::kSensorVendorChoices);
}

void hwSen::makeDriver()
{
    const engine::HwBinding b = engine::readBinding(m_generalParList);
    m_driver = engine::makeInputDriver(b.vendor, b.board, b.port, b.bit);
}

void hwSen::Activate()
{
    sensor::Activate();
    m_quitFlag = 0;
    m_quit.reset();
    buildHWParameters();
    m_driver.reset();
    makeDriver();
    const bool watched = !isReadOnDemand(getName().str());
    if (watched && m_driver && type() == IO_TYPE_DIGITAL) {
        // Neither level is known until the watch reads the input: a wait for either
        // waits for that first reading instead of answering at once.
        engine::CritSecLock guard(lock());
        onEvent().reset();
        offEvent().reset();
    }
    if (watched)
        startWorker();
    wakeWorker();
}

std::unique_ptr<EngineError> hwSen::readFailure(const char* operation)
{
    return std::make_unique<EngineError>(this, 2, operation, "Error while getting hwSen", 0);
}

double hwSen::valGet(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    errClear();
    if (!m_driver)
        return 0.0;
    switch (m_type) {
    case IO_TYPE_DIGITAL: {
        int32_t reading = 0;
        if (!m_driver->readDigital(reading)) {
            refuse(readFailure("hwSen::valGet()"), error);
            return 0.0;
        }
        m_value = reading;
        return m_value;
    }
    case IO_TYPE_ANALOG: {
        std::unique_ptr<EngineError> failure;
        const double raw = rawValGet(&failure);
        if (failure) {
            refuse(std::move(failure), error);
            return 0.0;
        }
        m_value = raw * m_calibrationSlope + m_calibrationOffset;
        return m_value;
    }
    }
    return 0.0;
}

double hwSen::rawValGet(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (!m_driver)
        return 0.0;
    double mean = 0.0;
    if (!m_driver->readAnalog(mean)) {
        refuse(readFailure("hwSen::rawValGet()"), error);
        return 0.0;
    }
    if (m_averagingTime <= 0)
        return mean;
    LARGE_INTEGER start{}, frequency{}, now{};
    QueryPerformanceCounter(&start);
    QueryPerformanceFrequency(&frequency);
    const int64_t deadline = start.QuadPart + int64_t{m_averagingTime} * frequency.QuadPart / 1000;
    int64_t n = 1;
    do {
        double reading = 0.0;
        if (!m_driver->readAnalog(reading)) {
            refuse(readFailure("hwSen::rawValGet()"), error);
            return 0.0;
        }
        ++n;
        mean = ((n - 1) * mean + reading) / n;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart <= deadline);
    return mean;
}

sysObj::CommandOutcome hwSen::runCommand(int32_t)
{
    watchInput();
    return unknownCommand();  // the thread records its own errors
}

// Sets the events after the watching thread saw the input reach a level. A sensor that
// became analog in the meantime is read on demand and its init owns the events: the watch
// ends instead.
bool hwSen::applyWatchedState(bool on)
{
    engine::CritSecLock guard(lock());
    if (m_type == IO_TYPE_ANALOG) {
        m_quitFlag = 1;
        return false;
    }
    // The input may have moved on since the wait saw it, and an init under this lock may
    // already have set the events for the new level: the events take the level as it is
    // now. The thread's next wait reports the newer change.
    int32_t level = on ? 1 : 0;
    if (m_driver && m_driver->readDigital(level))
        on = level != 0;
    (on ? offEvent() : onEvent()).reset();
    (on ? onEvent() : offEvent()).set();
    return true;
}

void hwSen::watchInput()
{
    // The wait events follow the input from the watch's first read: an input already on
    // then (a sensor read back from the database at a later start, say) is reported by its
    // fall only, but the events say on at once.
    bool first = true;
    while (m_quitFlag.load() != 1) {
        if (!m_driver)
            return;  // idle until the next wake
        if (type() == IO_TYPE_ANALOG) {
            m_quitFlag = 1;  // analog sensors are read on demand only
            return;
        }
        if (isErr()) {
            m_quit.wait(kRetryPauseMs);
            errClear();
            if (m_quitFlag.load() == 1)
                break;
        }
        const bool firstWait = std::exchange(first, false);
        if (!m_driver->waitValue(0, firstWait ? std::function<void()>([this] { applyWatchedState(true); })
                                              : std::function<void()>())) {
            errSet(std::make_unique<EngineError>(this, 2, "WaitInput 0 Error", 0));
            continue;
        }
        if (m_quitFlag.load() == 1)
            break;
        if (!applyWatchedState(false))
            return;
        queue(SensorOff);
        queue(SensorChanged);
        if (!m_driver->waitValue(1)) {
            errSet(std::make_unique<EngineError>(this, 2, "WaitInput 1 Error", 0));
            continue;
        }
        if (m_quitFlag.load() == 1)
            break;
        if (!applyWatchedState(true))
            return;
        queue(SensorOn);
        queue(SensorChanged);
    }
}
