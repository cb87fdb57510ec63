// Initialising the head's axes: the main air pressure check, then every axis in order, the
// theta axis that suits the mounted tool last.

#include "engine/bondhead/bhead_runtime.h"

#include "engine/db/pup_tool.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

using engine::ErrorOut;

namespace {

constexpr int32_t kFatal = 5;

void fatal(const char* text) { engine::traceLog(text, kFatal); }

// Starts the axis's initialisation and waits for it without limit; logs the failure.
bool initAndWait(linAx* axis, const char* startText, const char* waitText, ErrorOut error)
{
    if (!axis || !axis->init(error)) {
        fatal(startText);
        return false;
    }
    if (!axis->wt(-1)) {
        fatal(waitText);
        return false;
    }
    return true;
}

}  // namespace

// No axis moves here: the call only posts INIT_AXES, and the sequence itself stands in
// privateInitAxes.
int BHead::initAxes(ErrorOut error)
{
    return postCommand(INIT_AXES, "BHead::initAxes", "head is busy", error);
}

// A return of 1 means the sequence reached its end, not that each axis started. A failed X axis,
// for example, pushes HEAD_AXIS_INIT_FAILED, the later axes still get their turn, and
// HEAD_AXIS_INIT_FINISHED follows. Only an air, focus or Z failure gives 0.
int BHead::privateInitAxes(ErrorOut error)
{
    engine::logBuf("BHead::privateInitAxes");
    // Returns 0 so that an air failure can be logged, announced and ended in one return statement.
    auto failed = [this](const char* text) {
        fatal(text);
        m_events.push(engine::HEAD_AXIS_INIT_FAILED);
        return 0;
    };
    LLDObjFactory* factory = rootLLDObjFactory();
    eff* air = factory ? factory->getEffector(LLD_O_EFF_MAIN_AIR) : nullptr;
    sensor* pressure = factory ? factory->getSensor(LLD_O_SEN_MAIN_AIR_PRESSURE) : nullptr;
    // Stays false unless both objects exist. With a default value of 5 and sensor mode 0, a
    // reading of 4 counts as low and a reading of 5 does not.
    bool low = false;
    if (air && pressure)
        low = pressure->valGet() < air->defaultValue() && pressure->mode() == 0;
    // Both objects are given back before the returns below, which is why the verdict was stored in
    // low first.
    if (pressure) pressure->Forget();
    if (!air)
        return failed("Failed to Init Air Pressure");
    air->Forget();
    if (low)
        return failed("Main pressure is too low !!!");

    // Every failing step is announced; only a failing focus or Z axis ends the sequence.
    auto step = [&](linAx* axis, const char* startText, const char* waitText) {
        if (initAndWait(axis, startText, waitText, error))
            return true;
        m_events.push(engine::HEAD_AXIS_INIT_FAILED);
        return false;
    };
    if (!step(getFocusAxis(), "Failed to Init Focus Axis", "Timeout occurred in init Focus"))
        return 0;
    if (!step(getZAxis(), "Failed to Init Z Axis", "Timeout occurred in init Z"))
        return 0;
    step(getYAxis(), "Failed to Init Y Axis", "Timeout occurred in init Y");
    step(getXAxis(), "Failed to Init X Axis", "Timeout occurred in init X");
    step(getWHYAxis(), "Failed to Init YWH Axis", "Timeout occurred in init WHY");
    step(getPUYAxis(), "Failed to Init PuY Axis", "Timeout occurred in init PUY");

    const bool ultrasonicTool = m_pickUpTool && m_pickUpTool->getToolName() == PtString("Ultrasonic");
    if (ultrasonicTool) {
        // The selection has to come before getTAxis, because step works on the theta axis that is
        // current at that moment.
        setCurrentTAxis(1);
        engine::logBuf("BHead::privateInitAxes, UTAx init");
        step(getTAxis(), "Failed to Init Theta Axis", "Timeout occurred in init Theta");
    }
    engine::logBuf("BHead::privateInitAxes, TAx init");
    setCurrentTAxis(0);
    step(getTAxis(), "Failed to Init Theta Axis", "Timeout occurred in init Theta");
    // An ultrasonic tool takes the selection through 1, 0 and back to 1; with another tool, or
    // none, it is set to 0 and stays there.
    if (ultrasonicTool) {
        engine::logBuf("BHead::privateInitAxes set to Ultrasonic");
        setCurrentTAxis(1);
    }
    m_events.push(engine::HEAD_AXIS_INIT_FINISHED);
    return 1;
}

// Starts the init of those axes that the factory reports as simulated and waits for none of them.
// The result is 1 in each case, even without a factory or when an init is refused.
int BHead::initSimAxes(ErrorOut error)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory)
        return 1;
    const std::pair<int32_t, linAx*> roles[] = {
        {LLD_O_AXIS_HEAD_FOCUS, getFocusAxis()}, {LLD_O_AXIS_HEAD_Z, getZAxis()}, {LLD_O_AXIS_HEAD_X, getXAxis()},
        {LLD_O_AXIS_WH_Y, getWHYAxis()},         {LLD_O_AXIS_PU_Y, getPUYAxis()}, {LLD_O_AXIS_HEAD_Y, getYAxis()},
        {LLD_O_AXIS_HEAD_T, getTAxis()},
    };
    for (const auto& [id, axis] : roles)
        if (axis && factory->getObjectType(id) == kLLDSimulated)
            (void)axis->init(error);
    return 1;
}
