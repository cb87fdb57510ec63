#include "engine/root/root_members.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/log.h"
#include "engine/db/restore_database.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/devices/operator/check_list.h"

#include <utility>

namespace engine::rootmembers {

namespace {

// The root's member of that kind replaced by a copy of the restored root's, stored in db;
// the replaced one is released (objects that still hold it keep it until they let go).
// False, changing nothing, when the restored root has none.
template <class T, class Member>
bool replaceByRestoredCopy(Equipment& root, Member* Equipment::*member, PtBase* db)
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<T*>(restored->*member) : nullptr;
    if (!source)
        return false;
    auto* copy = new T(*source);
    copy->Assign(db);
    copy->Store(3);
    Member* old = std::exchange(root.*member, copy);
    root.MarkModified();
    if (old)
        while (old->Forget() > 0) {
        }
    return true;
}

}  // namespace

void createAssistantAndCheckList()
{
    if (!engine::assistant()) {
        auto* assistant = new Assistant;
        assistant->Remember();  // the session's hold, given back in deleteAssistantAndCheckList
        engine::setAssistant(assistant);
    }
    if (!engine::checkList())
        engine::setCheckList(new CheckList);
}

void cancelWizard()
{
    if (Assistant* assistant = engine::assistant())
        assistant->pressButton(AB_CANCEL);
}

void stopControllerThread(Equipment& root)
{
    if (auto* controller = dynamic_cast<AppController*>(root.m_appController))
        controller->endThread();
}

void stopHeadThread(Equipment& root)
{
    if (auto* bonder = dynamic_cast<Bonder*>(root.m_bonder))
        if (BHead* head = bonder->getHead())
            head->endThread();
}

bool reserveController(Equipment& root)
{
    auto* controller = dynamic_cast<AppController*>(root.m_appController);
    return !controller ||
           controller->reserveIdle("Equipment::RestoreEquipment",
                                   "The equipment cannot be restored while the Application Controller runs a "
                                   "command or wizard") != 0;
}

void releaseController(Equipment& root)
{
    if (auto* controller = dynamic_cast<AppController*>(root.m_appController))
        controller->releaseIdle();
}

void deleteAssistantAndCheckList()
{
    if (Assistant* assistant = engine::assistant()) {
        engine::setAssistant(nullptr);
        while (assistant->Forget() > 0) {
        }
    }
    if (CheckList* list = engine::checkList()) {
        engine::setCheckList(nullptr);
        delete list;
    }
}

// A new factory creates every device pair; one read from the database has completed
// itself in its activation. Either way the root is stored when pairs were added.
bool completeLLDObjFactory(Equipment& root, PtBase* db)
{
    if (!root.m_lldObjFactory) {
        auto* factory = new LLDObjFactory;
        factory->Assign(db);
        root.m_lldObjFactory = factory;
        return true;
    }
    auto* factory = dynamic_cast<LLDObjFactory*>(root.m_lldObjFactory);
    return factory && factory->modified();
}

bool restoreLLDObjFactory(Equipment& root, PtBase* db)
{
    // The copy is stored with its new pairs and devices.
    return replaceByRestoredCopy<LLDObjFactory>(root, &Equipment::m_lldObjFactory, db);
}

// A new database gets its bonder; every start prepares it (read or new).
bool completeBonder(Equipment& root, PtBase* db)
{
    bool created = false;
    auto* bonder = dynamic_cast<Bonder*>(root.m_bonder);
    if (!bonder) {
        bonder = new Bonder;
        bonder->Assign(db);
        {
            std::unique_lock guard(bonderLock());
            root.m_bonder = bonder;
        }
        created = true;
    }
    bonder->prepare();
    return created;
}

bool restoreBonder(Equipment& root)
{
    auto* bonder = dynamic_cast<Bonder*>(root.m_bonder);
    return bonder && bonder->restoreDevicesFrom();
}

void startRestoredBonder(Equipment& root)
{
    if (auto* bonder = dynamic_cast<Bonder*>(root.m_bonder))
        bonder->startRestoredDevices();
}

bool replaceLog(Equipment& root, PtBase* db)
{
    if (!db)
        return false;
    auto* log = new Log;
    log->Assign(db);
    log->Store(0);
    root.m_log = log;  // the root's store holds it and lets the old one go
    root.MarkModified();
    log->makeCurrent();
    return true;
}

// The controller is made when the root has none; at every start it is attached to the
// root's bonder (none until the bonder exists) and loses the run options older builds had.
bool completeAppController(Equipment& root, PtBase* db)
{
    bool created = false;
    if (!root.m_appController) {
        auto* controller = new AppController;
        controller->Assign(db);
        root.m_appController = controller;
        created = true;
    }
    auto* controller = dynamic_cast<AppController*>(root.m_appController);
    if (!controller)
        return created;
    controller->setBonder(dynamic_cast<Bonder*>(root.m_bonder));
    controller->removeObsoleteParameters();
    return created || controller->m_params.IsChanged();
}

// A new database gets its down-looking camera; one read from the database completed its
// parameters and started its worker in its activation.
bool completeDLC(Equipment& root, PtBase* db)
{
    if (root.m_dlc) return false;
    auto* camera = new DLC;
    camera->Assign(db);
    root.m_dlc = camera;
    return true;
}

bool restoreDLC(Equipment& root, PtBase* db) { return replaceByRestoredCopy<DLC>(root, &Equipment::m_dlc, db); }

// A new database gets its up-looking camera; every start prepares it: a camera read from
// the database completed its parameters and vision controller in its activation, and is
// stored when that changed it.
bool completeULC(Equipment& root, PtBase* db)
{
    if (!root.m_ulc) {
        auto* camera = new ULC;
        camera->Assign(db);
        root.m_ulc = camera;
        return true;
    }
    auto* camera = dynamic_cast<ULC*>(root.m_ulc);
    return camera && (camera->IsModified() || camera->m_params.IsChanged());
}

bool restoreULC(Equipment& root, PtBase* db) { return replaceByRestoredCopy<ULC>(root, &Equipment::m_ulc, db); }

// A new database gets its conveyor; every start binds its devices (read or new).
bool completeMTS(Equipment& root, PtBase* db)
{
    bool created = false;
    auto* conveyor = dynamic_cast<MTS*>(root.m_mts);
    if (!conveyor) {
        conveyor = new MTS;
        conveyor->Assign(db);
        root.m_mts = conveyor;
        created = true;
    }
    conveyor->init();
    return created || conveyor->m_params.IsChanged();
}

bool restoreMTS(Equipment& root, PtBase* db) { return replaceByRestoredCopy<MTS>(root, &Equipment::m_mts, db); }

void startRestoredMTS(Equipment& root)
{
    if (auto* conveyor = dynamic_cast<MTS*>(root.m_mts)) conveyor->init();
}

// A new database gets its cassette handler; every start binds its devices, adds its
// missing parameters and starts its worker.
bool completeWCH(Equipment& root, PtBase* db)
{
    bool created = false;
    if (!root.m_wch) {
        auto* handler = new WCH;
        handler->Assign(db);
        root.m_wch = handler;
        created = true;
    }
    if (auto* handler = dynamic_cast<WCH*>(root.m_wch)) handler->init();
    return created;
}

bool restoreWCH(Equipment& root, PtBase* db) { return replaceByRestoredCopy<WCH>(root, &Equipment::m_wch, db); }

void startRestoredWCH(Equipment& root)
{
    if (auto* handler = dynamic_cast<WCH*>(root.m_wch)) handler->init();
}

}  // namespace engine::rootmembers
