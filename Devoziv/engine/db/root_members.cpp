#include "engine/db/root_members.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/handling_devices.h"
#include "engine/db/log.h"
#include "engine/db/restore_database.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/wizards/assistant.h"
#include "engine/wizards/check_list.h"

#include <utility>

namespace engine::rootmembers {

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
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<LLDObjFactory*>(restored->m_lldObjFactory) : nullptr;
    if (!source)
        return false;
    auto* copy = new LLDObjFactory(*source);
    copy->Assign(db);
    copy->Store(3);  // the new pairs and their devices
    PtObject* old = std::exchange(root.m_lldObjFactory, copy);
    root.MarkModified();
    // Devices that other objects still hold stay with them until released.
    if (old)
        while (old->Forget() > 0) {
        }
    return true;
}

// A new database gets its bonder; every start prepares it (read or new).
bool completeBonder(Equipment& root, PtBase* db)
{
    bool created = false;
    auto* bonder = dynamic_cast<Bonder*>(root.m_bonder);
    if (!bonder) {
        bonder = new Bonder;
        bonder->Assign(db);
        root.m_bonder = bonder;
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

bool restoreDLC(Equipment& root, PtBase* db)
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<DLC*>(restored->m_dlc) : nullptr;
    if (!source) return false;
    auto* copy = new DLC(*source);
    copy->Assign(db);
    copy->Store(3);
    PtObject* old = std::exchange(root.m_dlc, copy);
    root.MarkModified();
    if (old)
        while (old->Forget() > 0) {
        }
    return true;
}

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

bool restoreULC(Equipment& root, PtBase* db)
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<ULC*>(restored->m_ulc) : nullptr;
    if (!source) return false;
    auto* copy = new ULC(*source);
    copy->Assign(db);
    copy->Store(3);
    PtObject* old = std::exchange(root.m_ulc, copy);
    root.MarkModified();
    if (old)
        while (old->Forget() > 0) {
        }
    return true;
}

// Until their subsystems exist, these create nothing and leave the root unchanged.
bool completeMTS(Equipment&, PtBase*) { return false; }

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

bool restoreWCH(Equipment& root, PtBase* db)
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<WCH*>(restored->m_wch) : nullptr;
    if (!source) return false;
    auto* copy = new WCH(*source);
    copy->Assign(db);
    copy->Store(3);
    sysObj* old = std::exchange(root.m_wch, copy);
    root.MarkModified();
    if (old)
        while (old->Forget() > 0) {
        }
    return true;
}

void startRestoredWCH(Equipment& root)
{
    if (auto* handler = dynamic_cast<WCH*>(root.m_wch)) handler->init();
}

}  // namespace engine::rootmembers
