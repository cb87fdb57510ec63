#pragma once
// The seams through which the session completes the equipment root's members on every
// start, one per member whose subsystem is built elsewhere. Each gets the root and the
// main database, creates and assigns its member when the root has none (and runs the
// member's per-start set-up) and returns true when the root changed. A seam whose
// subsystem does not exist yet creates nothing and returns false.

#include "odb/odb.h"

class Equipment;

namespace engine::rootmembers {

// The assistant and the check list (not persistent): created at start, deleted at close,
// after the controller's thread has been joined (cancelWizard first wakes a wizard
// waiting for the operator with Cancel, so it ends through its cancel path).
void createAssistantAndCheckList();
void cancelWizard();
// Stops and joins the controller's thread (the wizards' thread) before the root goes.
void stopControllerThread(Equipment& root);
// Stops and joins the bond head's worker, which may wait on the assistant's page (the
// ultrasonic tool change), before the assistant goes.
void stopHeadThread(Equipment& root);
void deleteAssistantAndCheckList();
// Keeps the controller from taking commands while the root's members are replaced: false
// (and the refusal logged) while the controller runs a command or wizard, whose objects
// would go from under it. True without a controller. releaseController lets it go on.
bool reserveController(Equipment& root);
void releaseController(Equipment& root);

bool completeLLDObjFactory(Equipment& root, PtBase* db);
// The equipment restore: replaces the root's factory by a copy of the restored root's one
// (restoredRoot()), written to db with its pairs and devices. False, changing nothing,
// when no restore runs or the restored root has no factory.
bool restoreLLDObjFactory(Equipment& root, PtBase* db);
bool completeBonder(Equipment& root, PtBase* db);
// The equipment restore: the bonder's devices replaced by copies of the restored root's
// bonder's (Bonder::restoreDevicesFrom). False when either bonder is missing.
bool restoreBonder(Equipment& root);
// After the equipment restore replaced the factory: the bonder's restored devices bound
// to it and started.
void startRestoredBonder(Equipment& root);
// The equipment restore: the root's log replaced by a new, empty one, made the current
// log; the old one stays in the database. False when db is null.
bool replaceLog(Equipment& root, PtBase* db);
bool completeAppController(Equipment& root, PtBase* db);
bool completeDLC(Equipment& root, PtBase* db);
// The equipment restore: replaces the root's down-looking camera by a copy of the restored
// root's one, written to db; its worker runs. False, changing nothing, when no restore runs
// or the restored root has no camera.
bool restoreDLC(Equipment& root, PtBase* db);
bool completeULC(Equipment& root, PtBase* db);
// The equipment restore: replaces the root's up-looking camera by a copy of the restored
// root's one (its vision controller copied too), written to db; its worker runs. False,
// changing nothing, when no restore runs or the restored root has no camera.
bool restoreULC(Equipment& root, PtBase* db);
bool completeMTS(Equipment& root, PtBase* db);
// The equipment restore: replaces the root's conveyor by a copy of the restored root's
// one (its parameter values), written to db. False, changing nothing, when no restore runs
// or the restored root has no conveyor. startRestoredMTS binds the copy's devices once
// the restored factory is the root's.
bool restoreMTS(Equipment& root, PtBase* db);
void startRestoredMTS(Equipment& root);
bool completeWCH(Equipment& root, PtBase* db);
// The equipment restore: replaces the root's cassette handler by a copy of the restored
// root's one (its parameter values), written to db. False, changing nothing, when no
// restore runs or the restored root has no handler. startRestoredWCH binds the copy to
// the restored factory and starts its worker.
bool restoreWCH(Equipment& root, PtBase* db);
void startRestoredWCH(Equipment& root);

}  // namespace engine::rootmembers
