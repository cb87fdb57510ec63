// The reel feeder's outputs, its INDEX pulse and its client face.

#include "engine/db/reel_feeder_device.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment_session.h"
#include "engine/db/unknown_command.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <algorithm>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

constexpr int32_t kReelFeederOutputWaitMs = 10000;
constexpr const char* kReelFeederBusy = "ReelFeederDevice is busy";

// The output ids in the order INDEX writes them, with the bit of the device number each
// carries.
constexpr int32_t kOutputIds[] = {LLD_O_EFF_REEL_FEEDER_CS1, LLD_O_EFF_REEL_FEEDER_CS2, LLD_O_EFF_REEL_FEEDER_SD1,
                                  LLD_O_EFF_REEL_FEEDER_SD2, LLD_O_EFF_REEL_FEEDER_SD3};
constexpr int kOutputBits[] = {3, 4, 0, 1, 2};

// Outside a session (a feeder made on its own) the pulse still runs under a lock every
// feeder shares.
win::CriticalSection& sharedOutputsLock()
{
    if (win::CriticalSection* lock = engine::reelFeederLock()) return *lock;
    static win::CriticalSection fallback;
    return fallback;
}

int writeAll(eff* const* outputs, const double* values)
{
    for (int i = 0; i < 5; ++i)
        if (!outputs[i] || !outputs[i]->valSet(values[i])) return 0;
    return 1;
}

int waitAll(eff* const* outputs)
{
    for (int i = 0; i < 5; ++i)
        if (!outputs[i] || !outputs[i]->wt(kReelFeederOutputWaitMs)) return 0;
    return 1;
}

}  // namespace

ReelFeederDevice::ReelFeederDevice() { startWorker(); }

ReelFeederDevice::ReelFeederDevice(const PtString& name, int32_t deviceNumber)
    : m_feederName(name), m_deviceNumber(deviceNumber)
{
    setName(name);
    bindOutputs();
    startWorker();
}

ReelFeederDevice::~ReelFeederDevice()
{
    stopWorker();
    Outputs old;
    {
        engine::CritSecLock guard(lock());
        old = std::exchange(m_outputs, Outputs{});
    }
    releaseOutputs(old);
}

void ReelFeederDevice::startWorkerThreadAfterLoad() { startWorker(); }

int ReelFeederDevice::init(int32_t arg)
{
    sysObj::init(arg);
    bindOutputs();
    return 1;
}

IReelFeederDevice* ReelFeederDevice::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IReelFeederDevice>>(CLSID_ReelFeederDevice).getProxy(this);
}

void ReelFeederDevice::bindOutputs()
{
    Outputs fresh{};
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        for (int i = 0; i < kOutputCount; ++i) {
            fresh[i] = factory->getEffector(kOutputIds[i]);
            if (fresh[i]) fresh[i]->init(0);
        }
    }
    {
        engine::CritSecLock guard(lock());
        std::swap(m_outputs, fresh);
    }
    releaseOutputs(fresh);  // the old ones, outside the lock
}

ReelFeederDevice::Outputs ReelFeederDevice::heldOutputs()
{
    engine::CritSecLock guard(lock());
    for (eff* output : m_outputs)
        if (output) output->Remember();
    return m_outputs;
}

void ReelFeederDevice::releaseOutputs(Outputs& outputs)
{
    for (eff*& output : outputs)
        if (output) std::exchange(output, nullptr)->Forget();
}

int ReelFeederDevice::Index(ErrorOut error)
{
    return postCommand(INDEX, "ReelFeederDevice::Index", kReelFeederBusy, error);
}

// A code without a case is refused (1015), so nobody waits for work that never ran.
sysObj::CommandOutcome ReelFeederDevice::runCommand(int32_t code)
{
    if (code == INDEX) return ran("INDEX", privateIndex());
    if (code != quitCode()) errSet(unknownCommandError(this, code));
    return unknownCommand();
}

// The device number's five low bits as one pulse: on, settled, all off, settled. The
// shared lock is held from the first wait to the last, so the next feeder's pulse starts
// only once these outputs are back at 0. The pulse first waits for writes still settling:
// an output read back from the database writes its start value for real when it is bound,
// and a write while that settles would be refused as busy.
int ReelFeederDevice::privateIndex()
{
    Outputs outputs = heldOutputs();
    // A feeder read back from the database has no outputs until it is bound.
    if (std::find(outputs.begin(), outputs.end(), nullptr) != outputs.end()) {
        releaseOutputs(outputs);
        bindOutputs();
        outputs = heldOutputs();
    }
    int32_t number = 0;
    {
        engine::CritSecLock guard(lock());
        number = m_deviceNumber;
    }
    double on[kOutputCount];
    for (int i = 0; i < kOutputCount; ++i) on[i] = (number >> kOutputBits[i]) & 1 ? 1.0 : 0.0;
    const double off[kOutputCount] = {};

    int result = 0;
    {
        engine::CritSecLock shared(sharedOutputsLock());
        result = waitAll(outputs.data()) && writeAll(outputs.data(), on) && waitAll(outputs.data()) &&
                         writeAll(outputs.data(), off) && waitAll(outputs.data())
                     ? 1
                     : 0;
    }
    releaseOutputs(outputs);
    return result;
}


namespace {

ReelFeederDevice* makeReelFeeder(const PtString& name, int32_t deviceNumber)
{
    return new ReelFeederDevice(name, deviceNumber);
}

// The bonder below makes its feeders through this maker; the schema list links this unit.
[[maybe_unused]] const bool g_reelFeederMakerInstalled = (engine::setReelFeederMaker(&makeReelFeeder), true);

}  // namespace

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(ReelFeederDevice, sysObj, 161, 1)
    .String(&ReelFeederDevice::m_feederName)
    .Int(&ReelFeederDevice::m_deviceNumber);
