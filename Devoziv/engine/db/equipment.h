#pragma once
// The persistent root of the machine database.

#include "engine/db/live_video_win.h"
#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

class Bonder;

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
    // After destroy the root is not stored (an error status, nothing written): its member
    // references are cleared in memory, and writing them would drop the members from the
    // database for good.
    int Store(int mode = 3, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;

    // Names of the machine options (long parameters holding 0 or 1).
    static constexpr const char* kDispenserMachine = "Dispenser Machine";
    static constexpr const char* kULCExists = "ULC Exists";
    static constexpr const char* kTRSExists = "TRS Exists";
    static constexpr const char* kPelsiraMachine = "Pelsira Machine";

    // Adds each missing machine option with its default (0, 1, 1, 1); when any was added,
    // stores the root deep. Existing options keep their values. Returns how many were added.
    int buildParameters();
    // Deletes the options and builds them again with their defaults, then stores the root.
    // (The members' own parameter resets join here as those members are built.) Nothing
    // after destroy.
    void changeParlist();

    // Option getters: 1 when the option's value is not 0. Setters change the option in
    // memory (marked changed); the root is not stored.
    int isDispenserMachine();
    int isULCExists();
    int isTRSExists();
    int isPelsiraMachine();
    void setDispenserMachine(int value);
    void setULCExists(int value);
    void setTRSExists(int value);
    void setPelsiraMachine(int value);

    // Flag accessors: a put stores the root at once (deep).
    int getVisionEnabled() const { return m_visionEnabled; }
    int getNeedStopAfterAlign() const { return m_needStopAfterAlign; }
    int getFlag10() const { return m_flag10; }
    int getMultisysEnabled() const { return m_multisysEnabled; }
    int getSCEnabled() const { return m_scEnabled; }
    int getSilverSinteringEnabled() const { return m_silverSinteringEnabled; }
    int getPreciserEnabled() const { return m_preciserEnabled; }
    int putVisionEnabled(int value) { return putFlag(m_visionEnabled, value); }
    int putNeedStopAfterAlign(int value) { return putFlag(m_needStopAfterAlign, value); }
    int putFlag10(int value) { return putFlag(m_flag10, value); }
    int putMultisysEnabled(int value) { return putFlag(m_multisysEnabled, value); }
    int putSCEnabled(int value) { return putFlag(m_scEnabled, value); }
    int putSilverSinteringEnabled(int value) { return putFlag(m_silverSinteringEnabled, value); }
    int putPreciserEnabled(int value) { return putFlag(m_preciserEnabled, value); }

    // Releases every member from memory (Forget until no hold is left, so the object and
    // its worker go) in the order bonder, application controller, down-looking camera,
    // up-looking camera, conveyor, cassette handler, live video window, device factory,
    // log. Each reference is cleared before its member goes, so no getter reaches a freed
    // object: they answer null from then on. The flags and options stay readable; the
    // root is no longer stored (see Store). Returns 1.
    int destroy();
    bool destroyed() const { return m_destroyed; }

    // Replaces the machine objects by copies of those of the root in the database at
    // path. 0, changing nothing, when the path does not open as a database or holds no
    // root, or after destroy; 1 when the members were replaced and the root stored.
    int RestoreEquipment(const PtString& path);

    PtObject* getLLDObjFactory() const { return m_lldObjFactory; }
    // The bonder member as what it is, or null: its class is checked through the schema's
    // registry, so a caller needs no type information of the bonder.
    Bonder* getBonder() const;
    PtObject* getLog() const { return m_log; }
    // Holds window (the caller's hold stays the caller's) and releases the one held before.
    void holdLiveVideoWin(LiveVideoWin* window);
    LiveVideoWin* heldLiveVideoWin() const { return m_liveVideoWin; }
    // The live-video overlay for the window (LiveVideoWin::getInstance), held by the root
    // from now on in place of the one held before; not held for the caller. Null when there
    // is none.
    LiveVideoWin* getLiveVideoWin(int32_t window);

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
    int putFlag(int32_t& flag, int value);
    int optionValue(const char* name);
    void setOption(const char* name, int value);

    LiveVideoWin* m_liveVideoWin = nullptr;  // transient, held
    bool m_destroyed = false;                // transient: destroy released the members
};

using EquipmentAllSet = PtAllSetOf<Equipment>;

using EquipmentQuery = PtQueryOf<Equipment>;
