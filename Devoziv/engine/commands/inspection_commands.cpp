// The inspection commands, the pick-up tool offset calibrations and the tool replace
// station teaching: each builds its wizard on the controller's thread and runs it (1
// finished, 0 cancelled or stopped); the wafer rotation centre check is one operator page
// of its own.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/inspection_wizards.h"
#include "engine/wizards/tool_offset_wizards.h"
#include "engine/wizards/tool_station_wizard.h"

namespace {

constexpr int32_t kInspectionTableWaitMs = 4000000;
using engine::command::kMissingObject;

using engine::positionOf;

}  // namespace

int AppController::privateInspectLoadCell(engine::ErrorOut error)
{
    CInspectLoadCell wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

int AppController::privateInspectBondForce(engine::ErrorOut error)
{
    CVerifyBondForce wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

int AppController::privateInspectHeadWeight(engine::ErrorOut error)
{
    CInspectHeadWeight wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

namespace {

// The wizard of that kind over the head's pick-up tool, run to its end.
template <class Wizard>
int runToolWizard(AppController& controller, engine::ErrorOut error)
{
    Bonder* bonder = controller.getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    Wizard wizard(engine::assistant(), head ? head->getPUpTool() : nullptr, &controller);
    return controller.runWizard(wizard, error);
}

}  // namespace

int AppController::privateInspectPUToolOffset(engine::ErrorOut error)
{
    return runToolWizard<CTestPUToolOffset>(*this, error);
}

int AppController::privateCalibratePUPOffset(engine::ErrorOut error)
{
    return runToolWizard<CCalibPUToolOffset>(*this, error);
}

int AppController::privateCalibratePUPOffsetWithDLC(engine::ErrorOut error)
{
    return runToolWizard<CCalibPUToolOffsetDLC>(*this, error);
}

// A slot index without a slot record is refused before any page.
int AppController::privateTeachToolReplaceStation(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    ToolStation* station = head ? head->getToolStation() : nullptr;
    engine::Held<ToolSlot> slot(station ? station->getSlotByIndex(m_nToolSlotIdx) : nullptr);
    if (!slot)
        return engine::refuseCommand(*this, "AppController::privateTeachToolReplaceStation", "The tool slot not found",
                                     error, kMissingObject);
    CTeachToolReplaceStation wizard(engine::assistant(), this, m_nToolSlotIdx);
    return runWizard(wizard, error);
}

// The stored rotation centre brought under the camera, and the operator turns the wafer
// to see whether it stays there.
int AppController::privateInspectWaferRotationCenter(engine::ErrorOut /*error*/)
{
    Assistant* a = engine::assistant();
    if (!a)
        return 1;
    a->start();
    a->reset();
    a->showButton(AB_FINISH, 1);

    Bonder* bonder = getBonder();
    WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
    double cx = 0.0, cy = 0.0;
    if (table) {
        table->getCenter(cx, cy);
        table->postDeviceOn();
    }
    moveWaferToEjector();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (table && head) {
        // Table coordinates run against the head's X and with its Y.
        if (table->absMoveXY(cx - positionOf(head->getXAxis()), cy + positionOf(head->getYAxis())))
            table->wt(kInspectionTableWaitMs);
    }

    a->setHeader("Test Wafer Rotation Center");
    a->setMessage("Camera is above Wafer Rotation Center. Rotate the wafer to test the center.");
    engine::askOperator(*a);

    queueEvent(engine::ACE_INSPECTION_COMPLETED);
    a->reset();
    a->stop();
    return 1;
}
