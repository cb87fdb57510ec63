#pragma once
// The persistent root of the machine database.

#include "engine/db/live_video_win.h"
#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

class Equipment : public PtObject {
    PT_CLASS(Equipment, 184)
public:
    // Class numbers of the members' classes. The members are typed by their common base
    // until those classes exist; the database checks the class of what it loads.
    static constexpr uint16_t kLLDObjFactoryClassNo = 185;
    static constexpr uint16_t kBonderClassNo = 163;
    static constexpr uint16_t kAppControllerClassNo = 168;
    static constexpr uint16_t kDLCClassNo = 195;
    static constexpr uint16_t kULCClassNo = 196;
    static constexpr uint16_t kMTSClassNo = 214;
    static constexpr uint16_t kWCHClassNo = 218;
    static constexpr uint16_t kLogClassNo = 207;

    Equipment() = default;
    explicit Equipment(DbCtor t) : PtObject(t) {}
    ~Equipment() override;

    // Releases a live video window held from before (transient) and clears the slot.
    void Activate() override;

    PtObject* getLLDObjFactory() const { return m_lldObjFactory; }
    PtObject* getLog() const { return m_log; }
    // Holds window (the caller's hold stays the caller's) and releases the one held before.
    void holdLiveVideoWin(LiveVideoWin* window);
    LiveVideoWin* heldLiveVideoWin() const { return m_liveVideoWin; }

    // Persistent members, in stored order.
    PtObject* m_lldObjFactory = nullptr;
    sysObj* m_bonder = nullptr;
    sysObj* m_appController = nullptr;
    sysObj* m_dlc = nullptr;
    sysObj* m_ulc = nullptr;
    sysObj* m_mts = nullptr;
    sysObj* m_wch = nullptr;
    PtObject* m_log = nullptr;
    int32_t m_visionEnabled = 0;
    int32_t m_needStopAfterAlign = 0;
    int32_t m_flag10 = 0;
    ParList m_options;  // embedded: the machine options
    int32_t m_multisysEnabled = 0;
    int32_t m_scEnabled = 0;
    int32_t m_silverSinteringEnabled = 0;
    int32_t m_preciserEnabled = 0;

private:
    LiveVideoWin* m_liveVideoWin = nullptr;  // transient, held
};

using EquipmentAllSet = PtAllSetOf<Equipment>;

using EquipmentQuery = PtQueryOf<Equipment>;
