// The preciser: its effector binding and the ON and OFF commands, which record the
// station's state.

#include "engine/db/station_devices.h"

#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include "com/devoziv_lib.h"
#include "engine/devices/io/sensor.h"

#include <utility>

using engine::ErrorOut;

namespace {

constexpr const char* kPreciserBusy = "Preciser is busy";
constexpr int32_t kOff = 1;
constexpr int32_t kOn = 0;

}  // namespace

Preciser::~Preciser()
{
    stopWorker();  // joined before the effector goes
    if (eff* e = std::exchange(m_pEffVacuum, nullptr)) e->Forget();
}

int Preciser::init(int32_t arg)
{
    sysObj::init(arg);
    LLDObjFactory* factory = rootLLDObjFactory();
    eff* fresh = factory ? factory->getEffector(LLD_O_EFF_PRECISER_VACCUM) : nullptr;
    eff* previous = nullptr;
    {
        engine::CritSecLock guard(lock());
        previous = std::exchange(m_pEffVacuum, fresh);
    }
    if (previous) previous->Forget();
    if (fresh) fresh->init();
    if (!hasWorker())
        startWorker();
    lockedSet(m_nState, kOff);
    return 1;
}

int Preciser::PreciserOn(ErrorOut error) { return postCommand(ON, "Preciser::PreciserOn", kPreciserBusy, error); }
int Preciser::PreciserOff(ErrorOut error) { return postCommand(OFF, "Preciser::PreciserOff", kPreciserBusy, error); }

sysObj::CommandOutcome Preciser::runCommand(int32_t code)
{
    switch (code) {
    case ON: lockedSet(m_nState, kOn); return ran("ON", 1);
    case OFF: lockedSet(m_nState, kOff); return ran("OFF", 1);
    }
    return unknownCommand();
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Preciser, sysObj, 221, 0);
