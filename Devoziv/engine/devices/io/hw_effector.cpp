/*
 * Connects an effector's value to a hardware output. Activate reads the binding from the parameter
 * list and makes the driver that the reads and writes then use. Each write takes the object lock,
 * passes admit, goes to the driver, and only after success updates m_value and queues an event.
 * Analog calls convert between calibrated and raw values and leave the driver access to the raw
 * methods, which take the same lock again while it is held.
 */
#include "engine/devices/io/hw_effector.h"

#include "engine/devices/io/hw_binding.h"

using engine::EngineError;
using engine::ErrorOut;

PT_REGISTER_CLASS(hwEff, eff, 128, 2);

namespace {
constexpr const char* kWriteOp = "hwEff::valSet()";
constexpr const char* kBusy = "hwEff is busy";
}  // namespace

hwEff::hwEff()
{
    buildHWParameters();
    // Matches the defaults that buildBinding gives a list without a binding, so the list need not
    // be read back.
    m_driver = engine::makeOutputDriver(engine::kVendorAcsc, 0, 0, 0);
}

hwEff::hwEff(const hwEff& source) : eff()
{
    setName(source.getName());
    // The cast is needed because holding and releasing entries takes a non-const list, even though
    // the source is only read.
    engine::copyParameters(const_cast<hwEff&>(source).m_generalParList, m_generalParList);
}

hwEff::~hwEff()
{
    stopEffWorker();
    m_driver.reset();
}

void hwEff::buildHWParameters()
{
    // A list of other parameters gets the missing binding parameters too, so that its
    // vendor choice list can always be refreshed.
    engine::buildBinding(m_generalParList, engine::kEffectorVendorChoices);
}

void hwEff::makeDriver()
{
    const engine::HwBinding b = engine::readBinding(m_generalParList);
    m_driver = engine::makeOutputDriver(b.vendor, b.board, b.port, b.bit);
}

void hwEff::Activate()
{
    eff::Activate();
    buildHWParameters();
    // The old driver goes before the new one is made, so the two do not exist side by side on one
    // output. The binding must be complete by now, since makeDriver reads it.
    m_driver.reset();
    makeDriver();
}

double hwEff::rawValGet(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (!m_driver)
        return 0.0;
    errClear();
    int32_t out = 0;
    int ok = 0;
    switch (m_type) {
    case IO_TYPE_DIGITAL: ok = m_driver->getDigital(out); break;
    case IO_TYPE_ANALOG: ok = m_driver->getAnalog(out); break;
    }
    // An m_type that is neither digital nor analog leaves ok at 0 and ends here as a read error
    // too.
    if (!ok) {
        refuse(std::make_unique<EngineError>(this, 2, "hwEff::valGet()", "Error while getting hwEff", 0), error);
        return 0.0;
    }
    return out;
}

double hwEff::valGet(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    switch (m_type) {
    case IO_TYPE_DIGITAL: m_value = rawValGet(error); return m_value;
    case IO_TYPE_ANALOG: m_value = rawValGet(error) * m_calibrationSlope + m_calibrationOffset; return m_value;
    }
    return 0.0;
}

int hwEff::admit(double v, ErrorOut error, int& result)
{
    // Tested before blocked and busy, so repeating the current value succeeds even then. A nonzero
    // m_firstSet forces the write although the value matches; a successful write clears it.
    if (v == m_value && m_firstSet == 0) {
        result = 1;
        return 2;
    }
    if (isBlocked()) {
        result = refuse(std::make_unique<EngineError>(this, 1009, kWriteOp, "hwEff is blocked", 0), error);
        return 0;
    }
    if (isBusy()) {
        result = refuse(std::make_unique<EngineError>(this, 1002, kWriteOp, kBusy, 0), error);
        return 0;
    }
    errClear();
    return 1;
}

int hwEff::valSet(double v, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    // With offset 10 and slope 2, a v of 25 becomes raw 7.5: the driver gets 7 and m_value keeps
    // 7.5.
    if (m_type == IO_TYPE_ANALOG)
        return rawValSet((v - m_calibrationOffset) / m_calibrationSlope, error);
    if (m_type != IO_TYPE_DIGITAL || !m_driver)
        return 0;
    int result = 0;
    if (admit(v, error, result) != 1)
        return result;
    const int32_t written = truncToInt(v);
    if (!m_driver->setDigital(written))
        return refuse(std::make_unique<EngineError>(this, 2, kWriteOp, "Error while setting hwEff", 0), error);
    m_firstSet = 0;
    m_value = v;
    queue(eventFor(written));
    return settle(kWriteOp, kBusy, error);
}

int hwEff::rawValSet(double raw, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (m_type != IO_TYPE_ANALOG || !m_driver)
        return 0;
    int result = 0;
    if (admit(raw, error, result) != 1)
        return result;
    if (!m_driver->setAnalog(truncToInt(raw)))
        return refuse(std::make_unique<EngineError>(this, 2, kWriteOp, "Error while setting hwEff", 0), error);
    m_firstSet = 0;
    m_value = raw;
    queue(EffectorValueChanged);
    return settle(kWriteOp, kBusy, error);
}

int hwEff::repetitiveSwitch()
{
    // Goes straight to the driver without admit, and the lambda leaves m_value alone.
    return runSwitch([this](int32_t state) {
        if (m_driver)
            m_driver->setDigital(state);
    });
}
