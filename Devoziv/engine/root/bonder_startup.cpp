// The bonder's start-up: its lists, devices and parameters, the head and the stations
// (made once, activated at every start), tools, reel feeders and the default user; and the
// parameter reset, which runs the start-up again. They create the head and the stations,
// whose classes are above the bonder's own layer, so they sit with the other start-up code.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <initializer_list>
#include <string>

namespace {

template <class ListObject>
void ensureList(ListObject*& list, PtBase* db)
{
    if (list)
        return;
    list = new ListObject;
    list->Assign(db);
}

}  // namespace

void Bonder::prepare()
{
    initialize();
    setPeriodicZInit(isPeriodicZInit() != 0);
    watchWaferDiameter();
}

// The head, flipper, fluxer, preciser and wafer table, each made once. At every start the
// flipper, the fluxer and the preciser are activated (bound to the machine, their workers
// started) before the head, which reaches them through the bonder.
void Bonder::createStationObjects()
{
    PtBase* db = engine::mainDatabase();
    if (!m_head) {
        m_head = new BHead;
        m_head->Assign(db);
    }
    if (!m_flipper) {
        m_flipper = new Flipper;
        m_flipper->Assign(db);
    }
    if (!m_fluxer) {
        m_fluxer = new Fluxer;
        m_fluxer->Assign(db);
    }
    if (!m_preciser) {
        m_preciser = new Preciser;
        m_preciser->Assign(db);
    }
    m_flipper->init();
    m_fluxer->initialize();
    m_preciser->init();
    m_head->initialize();
    m_head->setBonder(this);
    if (!m_waferDevice) {
        m_waferDevice = new WaferDevice;
        m_waferDevice->Assign(db);
    }
    m_waferDevice->attach();
}

void Bonder::initialize()
{
    const bool full = m_reinitialising == 0;
    PtBase* db = GetBase() ? GetBase() : engine::mainDatabase();
    LLDObjFactory* factory = rootLLDObjFactory();
    if (full) {
        ensureList(m_dieList, db);
        ensureList(m_scList, db);
        ensureList(m_mcList, db);
        ensureList(m_trayList, db);
        ensureList(m_applicationList, db);
        ensureList(m_dieCarrierList, db);
        bindDevices(factory);
        installSimulator(factory);
    }

    pinParameters();  // what is read from the database stays while it is changed
    bool changed = buildParameters();
    pinParameters();

    if (full) {
        createStationObjects();
        rebuildTools();
        static constexpr int32_t kFeederNumbers[] = {9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23};
        for (int i = 0; i < 14; ++i)
            changed |= addReelFeederDevice(PtString("ReelFeeder" + std::to_string(i + 1)), kFeederNumbers[i]);
        if (m_users.GetNum() == 0)
            addBuiltInUser(PtString("Quivra"), USER_MANUFACTURE);
        for (sysObj* device : std::initializer_list<sysObj*>{m_pusVacuumEff, m_preciserVacuumEff, m_whVacuumEff,
                                                              m_whAirEff, m_pusVacuumSen, m_whVacuumSen,
                                                              m_waferStretcherEff})
            if (device)
                device->init();
        changed |= migrateCollections();
        keepResident();
    }
    if (changed && GetBase())
        Store(3);
}

void Bonder::resetParameters()
{
    if (m_head)
        m_head->resetParameters();
    unpinParameters();
    m_generalParams.deleteAll();
    m_stationParams.deleteAll();
    m_flipStationParams.deleteAll();
    m_fluxStationParams.deleteAll();
    m_reinitialising = 1;
    initialize();
    m_reinitialising = 0;
    if (GetBase())
        Store(3);
}
