#pragma once
// The bonder: the root of the machine and recipe model. It holds the collections of
// recipe objects, the sets of tips, pastes, tools, reel feeders and users, its devices and
// its four parameter lists.

#include "engine/db/bonder_lists.h"
#include "engine/db/dispense.h"
#include "engine/db/kept_elements.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/tool.h"
#include "engine/db/user.h"

class BHead;
class Flipper;
class Fluxer;
class Preciser;
class WaferDevice;

class Bonder : public sysObj {
    PT_CLASS(Bonder, 163)
public:
    Bonder() = default;
    explicit Bonder(DbCtor t)
        : sysObj(t), m_generalParams(t), m_stationParams(t), m_flipStationParams(t), m_fluxStationParams(t)
    {
    }

    // A loaded bonder starts outside its re-initialisation (member 29 cleared).
    void Activate() override;

    // Lookups by name: the first element of that name in its collection's order, or null
    // (also while the collection object is missing). The bonder's object lock guards the
    // collection and what the lookups keep; the query runs under the database's lock. The
    // object returned is NOT held for the caller: the bonder keeps what its lookups found
    // in memory while the bonder is there, so it stays valid as long as the bonder (a
    // collection read from the database does not hold its elements by itself). A caller
    // that keeps it across a deletion from the database takes its own hold with Remember.
    // The search runs in the bonder's own database; during an application restore the
    // backup's bonder answers for the backup.
    Die* getDieByName(const PtString& name);
    Tray* getTrayByName(const PtString& name);
    // The die carrier of that name, only when a die of that name exists and the carrier's
    // type is the die's carrier type ("Get Die From"); a stale carrier of another type, or
    // one whose die is gone, gives null. Not held, as above.
    DieCarrier* getDieCarrierByName(const PtString& name);

    // Persistent members, in stored order.
    DieList* m_dieList = nullptr;
    SCList* m_scList = nullptr;
    MCList* m_mcList = nullptr;
    TrayList* m_trayList = nullptr;
    ApplicationList* m_applicationList = nullptr;
    DieCarrierList* m_dieCarrierList = nullptr;
    // Older places of the collections, taken over by empty collection objects.
    DieSet m_dice;
    SCSet m_singleCells;
    MCSet m_multiCells;
    TraySet m_trays;
    ApplicationSet m_applications;
    DieCarrierSet m_dieCarriers;
    TipSet m_tips;
    PtString m_text13;  // created by the constructors, read by no operation
    PasteSet m_pastes;
    ToolSet m_tools;
    ReelFeederDeviceSet m_reelFeeders;
    UserSet m_users;
    WaferDevice* m_waferDevice = nullptr;
    BHead* m_head = nullptr;
    Flipper* m_flipper = nullptr;
    Fluxer* m_fluxer = nullptr;
    Preciser* m_preciser = nullptr;
    ParList m_generalParams;      // embedded: "GeneralParList"
    ParList m_stationParams;      // "BonderStationsParList"
    ParList m_flipStationParams;  // "FlipStationParLists"
    ParList m_fluxStationParams;  // "FluxStationParLists"
    int32_t m_specialWaferMapEnable = 0;
    PtString m_currentUserName;
    int32_t m_reinitialising = 0;

private:
    int32_t m_transient1 = 0;
    int32_t m_transient2 = 0;
    engine::KeptElements m_found;  // transient: what the lookups handed out
};

using BonderQuery = PtQueryOf<Bonder>;

namespace engine {
// The bonder of the running equipment session's root; null outside a session and while
// the root has no bonder. Not held: the root holds it for the session's life.
Bonder* runningBonder();
}  // namespace engine
