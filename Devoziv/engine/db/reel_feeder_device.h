#pragma once
// A reel feeder: a tape of dice advanced one pocket by a pulse of its device number on
// five outputs that every feeder shares (two chip selects, three selects). INDEX runs
// on the feeder's worker under the process-wide engine::reelFeederLock, so two feeders
// never drive the shared outputs at once:
//
//     feeder->Index();   feeder->wt(10000);

#include "engine/db/proxy_slot.h"
#include "engine/db/sys_obj.h"

#include <array>

class eff;
struct IReelFeederDevice;

class ReelFeederDevice : public sysObj {
    PT_CLASS(ReelFeederDevice, 161)
public:
    enum : int32_t { QUIT = 0, INDEX = 1 };

    // A new feeder with its worker running; the named one is bound to the outputs too
    // (the other is bound by init).
    ReelFeederDevice();
    ReelFeederDevice(const PtString& name, int32_t deviceNumber);
    // A loaded feeder starts its worker when activated; init binds its outputs.
    explicit ReelFeederDevice(DbCtor t) : sysObj(t) {}
    ~ReelFeederDevice() override;

    // The base init, then (re)binds the five outputs. 1.
    int init(int32_t arg = 0) override;

    // Posts INDEX: 1 posted, 0 refused (1002 "ReelFeederDevice is busy").
    int Index(engine::ErrorOut error = nullptr);

    PtString getName() const { return m_feederName; }
    int32_t getDevNum() const { return m_deviceNumber; }

    // The IReelFeederDevice wrapper with one added reference, made on first request; null
    // when it cannot be made.
    IReelFeederDevice* getProxy();

    PtString m_feederName;  // "Name"
    int32_t m_deviceNumber = 0;

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "ReelFeederDevice"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    // CS1, CS2, SD1, SD2, SD3: the order they are written and waited for.
    static constexpr int kOutputCount = 5;
    using Outputs = std::array<eff*, kOutputCount>;

    void bindOutputs();
    // The bound outputs, each with a hold of the caller's; releaseOutputs gives them back.
    Outputs heldOutputs();
    static void releaseOutputs(Outputs& outputs);
    int privateIndex();

    Outputs m_outputs{};         // transient, each held; under the object lock
    engine::ProxySlot m_proxy;   // transient: the COM wrapper
};

using ReelFeederDeviceSet = PtTypedSet<ReelFeederDevice, 171>;
using ReelFeederDeviceQuery = PtQueryOf<ReelFeederDevice>;

namespace engine {

// Makes a reel-feeder device of the bonder; its class is defined in the bond-head layer
// above the bonder's recipe members, which installs the maker; null while none is.
using ReelFeederMaker = ReelFeederDevice* (*)(const PtString& name, int32_t deviceNumber);
ReelFeederDevice* newReelFeederDevice(const PtString& name, int32_t deviceNumber);
void setReelFeederMaker(ReelFeederMaker maker);

}  // namespace engine
