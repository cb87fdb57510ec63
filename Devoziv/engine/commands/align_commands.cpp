// The alignment commands: multi cell, single cell, single-cell site, die and theta
// detection, each through the alignment wizard; and the wafer's die matrix teaching.

#include "com/devoziv_lib.h"
#include "engine/commands/command_objects.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/align_wizard.h"

#include <string>

namespace {

constexpr int32_t kTableWait = 4000000;  // ms
constexpr int32_t kHeadWait = 100000;    // ms

// Builds the alignment wizard for the object (or none), runs it and gives its result.
int runAlignment(AppController& controller, Site* object, int32_t locationMode, const char* title, int32_t dieMode,
                 int32_t waferMode)
{
    CAlign wizard(object, engine::assistant(), &controller, locationMode, title, dieMode, waferMode);
    return controller.runWizard(wizard);
}

// The down-looking camera becomes the live camera, grabbing continuously.
void activateDownLookingCamera()
{
    Equipment* root = engine::equipmentRoot();
    if (auto* camera = root ? dynamic_cast<BasicCamera*>(root->m_dlc) : nullptr)
        camera->startContinuosGrab();
}

// A head axis of the machine, held while used.
engine::Held<linAx> headAxis(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return engine::Held<linAx>(factory ? factory->getAxis(id) : nullptr);
}

}  // namespace

int AppController::privateAlignMC(engine::ErrorOut)
{
    Bonder* bonder = getBonder();
    engine::Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    return runAlignment(*this, cell.get(), MVT_BOND_SITE, "Multi Cell Alignment", 0, 0);
}

int AppController::privateAlignSC(engine::ErrorOut)
{
    Bonder* bonder = getBonder();
    engine::Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    return runAlignment(*this, cell.get(), MVT_BOND_SITE, "Single Cell Alignment", 0, 0);
}

int AppController::privateAlignDie(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Die* die = bonder ? bonder->getDieByName(m_sObjName) : nullptr;  // kept by the bonder
    if (!die)
        return engine::refuseCommand(*this, "AppController::privateAlignDie", "The die not found", error);
    return runAlignment(*this, die, engine::dieMoveType(m_sFuncName.str(), die->getCarrierType()), "Die Alignment", 1,
                        0);
}

int AppController::privateAlignTheta(engine::ErrorOut)
{
    return runAlignment(*this, nullptr, engine::axisMoveType(m_nAxis), "Theta detection", 0, 0);
}

int AppController::privateAlignSite(engine::ErrorOut error)
{
    engine::HeldSite found;
    if (!engine::findCellSiteOrRefuse(*this, "AppController::privateAlignSite", found, error))
        return 0;
    return runAlignment(*this, found.site.get(), MVT_BOND_SITE, "Single Cell Site Alignment", 0, 0);
}

void AppController::teachDieMatrix(Wafer* wafer)
{
    Bonder* bonder = getBonder();
    if (!wafer || !bonder)
        return;
    Assistant* assistant = engine::assistant();
    const bool automatic = m_autoMode.load() != 0;
    if (!automatic && assistant) {
        assistant->start();
        assistant->reset();
        assistant->showButton(AB_FINISH, 1);
        assistant->showButton(AB_CANCEL, 1);
    }
    activateDownLookingCamera();
    const double offset = wafer->getIncreaseMapSizeBy() * wafer->getXIndex();
    double w = 0.0, h = 0.0;
    // A carrier made for its die bears the die's name and may have no die name of its own.
    const PtString dieName = wafer->getDieName().str().empty() ? wafer->getName() : wafer->getDieName();
    if (Die* die = bonder->getDieByName(dieName)) {
        w = die->getWidth();
        h = die->getHeight();
    }
    double originX = 0.0, originY = 0.0, originT = 0.0;
    wafer->getBindDieCorrection(originX, originY, originT);
    const double bindX = wafer->getBindX(), bindY = wafer->getBindY();
    const bool hasBindPoint = bindX != 0.0 || bindY != 0.0;

    // The first die's position on the table, then the camera over its left upper corner.
    if (WaferDevice* table = bonder->getWaferDevice(); table && hasBindPoint) {
        const Bonder::WaferFrame frame = bonder->currentWaferFrame();
        table->absMoveXY(frame.tableXFor(bindX + originX + offset), frame.tableYFor(bindY + originY));
        table->wt(kTableWait);
    }
    engine::Held<linAx> x = headAxis(LLD_O_AXIS_HEAD_X);
    engine::Held<linAx> y = headAxis(LLD_O_AXIS_HEAD_Y);
    if (x) {
        x->absMove(x->curPosGet() - w / 2);
        x->wt(kHeadWait);
    }
    if (y) {
        y->absMove(y->curPosGet() - h / 2);
        y->wt(kHeadWait);
    }
    if (automatic || !assistant)
        return;

    assistant->setMessage("Move Camera to the left upper corner of the First Die and Press Finish");
    if (engine::askOperator(*assistant) == AB_FINISH) {
        const Bonder::WaferFrame frame = bonder->currentWaferFrame();
        if (hasBindPoint) {
            wafer->setBindDieCorrection(frame.waferX() - offset - bindX + w / 2, frame.waferY() - bindY - h / 2,
                                        originT);
        } else {
            wafer->m_bindX = frame.waferX() + w / 2;
            wafer->m_bindY = frame.waferY() - h / 2;
        }
        if (wafer->IsStored()) {
            wafer->MarkModified();
            wafer->Store(3);
        }
    }
    assistant->reset();
    assistant->stop();
}
