// The pick-up tool offset calibration and test over the up-looking camera.

#include "engine/wizards/tool_offset_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/vision/align_algo.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>

namespace {

using engine::wizard::kAxisWait;
using engine::wizard::kNoTimeOut;

constexpr const char* kFailedToMove = "Failed to move to uplooking camera";

// The up-looking camera's centre, refined by its alignment when vision is enabled (the
// controller told InterfaceUpdatingOn first); the camera then activated without continuous
// grab. The camera, or null without one.
ULC* findCameraCentre(AppController* controller, double& x, double& y)
{
    Equipment* root = engine::equipmentRoot();
    auto* ulc = root ? dynamic_cast<ULC*>(root->m_ulc) : nullptr;
    // The caller's x and y are left as they were when there is no camera, so a caller that goes on
    // without one works from whatever it put there beforehand.
    if (!ulc)
        return nullptr;
    ulc->getLocation(x, y);
    // The alignment starts from the location just read, so getLocation has to come first.
    // UPDATING_ON is queued in this branch alone; the callers queue UPDATING_OFF themselves once
    // they are done, whether or not vision was enabled.
    if (root->getVisionEnabled()) {
        if (controller)
            controller->queueEvent(engine::ACE_INTERFACE_UPDATING_ON);
        engine::Held<VisionDataEntry> entry(ulc->getAlignEntry());
        double theta = 0.0;
        AlignAlgo algo;
        algo.align(x, y, theta, entry.get(), MVT_UNDEFINED);
    }
    if (controller)
        controller->activateCamera(0, 0);
    return ulc;
}

// A null tool counts as no tool, as does an empty name. A false result therefore proves the
// pointer is not null, and the callers dereference m_tool after it without another check.
bool namesNoTool(PUpTool* tool)
{
    const std::string name = tool ? tool->getToolName().str() : std::string();
    return name.empty() || name == "Empty Tool";
}

// Does nothing for a null axis and drops the wait's result, so a calibration move that times out
// does not stop the step. The test wizard checks its waits directly instead.
void waitFor(linAx* axis)
{
    if (axis)
        axis->wt(kAxisWait);
}

// Begins a move without waiting for it. Callers start several axes in a row and then call waitFor
// on each, so that the axes travel at the same time; a null axis is skipped.
void startMove(linAx* axis, double target)
{
    if (axis)
        axis->absMove(target);
}
constexpr double kPi = 3.14159265358979323846;

constexpr const char* kMethodChoice = "Please choose 2Pt or Center method for tool location.";
constexpr const char* kCentrePrompt = "Move tool to the center of ULC and press Next";
constexpr const char* kFinishPrompt = "Press Finish to complete calibration";
constexpr const char* kFirstCornerPrompt = "Move the upper left corner of the tool to the center of ULC";
constexpr const char* kSecondCornerPrompt = "Move the bottom right corner of the tool to the center of ULC";
// The "Next" in this text and in those for the corner loop is the Finish button under another
// caption, and "Verify" is the Next button. The texts have to stay in step with the captions set
// in takeSecondCorner.
constexpr const char* kVerifyPrompt = "Press \"Verify\" to verify tool center or \"Next\" to proceed.";
constexpr const char* kAtCentrePrompt =
    "This is the current center.\r\nPress \"Verify\" to return to the first reference point or \"Next\" to proceed.";
constexpr const char* kAtFirstCornerPrompt = "Set new location for the first reference point and press \"Verify\" to "
                                             "return to the second reference point or \"Next\" to proceed.";
constexpr const char* kAtSecondCornerPrompt = "Set new location for the second reference point then click \"Verify\" "
                                              "to return to object center or \"Next\" to proceed.";

}  // namespace

// ---------------------------------------------------------------------------------------
// PUToolOffsetCalibration

PUToolOffsetCalibration::PUToolOffsetCalibration(int32_t states, int32_t failedState, Assistant* assistant,
                                                 PUpTool* tool, AppController* controller, const char* header,
                                                 CornerPrompts prompts, bool completion)
    : StateMachine(states, 3), m_assistant(assistant), m_failedState(failedState), m_prompts(prompts),
      m_completion(completion)
{
    m_tool = engine::holdOwn(tool);
    m_controller = engine::holdOwn(controller);
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
        for (int32_t b : {AB_CANCEL, AB_NEXT, AB_FINISH})
            m_assistant->setButtonVisible(b, 1);
        m_assistant->setButtonEnabled(AB_FINISH, 1);
        m_assistant->setButtonVisible(AB_BACK, 0);
        m_assistant->setHeader(header);
    }
    // Without a factory the three axes stay null. The moves then do nothing and positions read as
    // 0, because startMove, waitFor, resetZ and the here() overrides all test for null.
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_z.reset(factory->getAxis(LLD_O_AXIS_HEAD_Z));
    }
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    // Theta comes from the bonder's head and not from the factory, so it can be missing while the
    // other axes are there, and the other way round.
    if (BHead* head = bonder ? bonder->getHead() : nullptr)
        m_t = engine::holdOwn(head->getTAxis());
    if (WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr)
        table->postDeviceOff();
}

PUToolOffsetCalibration::~PUToolOffsetCalibration()
{
    engine::wizard::stopAssistant(m_assistant);
}

int PUToolOffsetCalibration::onButton(int32_t button)
{
    // Back is given no event because its button is hidden in the constructor and the tables here
    // have no cell for it.
    const int32_t event =
        engine::wizard::eventOfButton(button, {.cancel = EV_CANCEL, .next = EV_NEXT, .finish = EV_FINISH});
    return engine::answerButton(*this, m_assistant, event);
}

// Lays out one pass of corner teaching over six states in a row, so the enum values after
// firstCorner must be consecutive. With firstCorner 5, Next goes 5, 6, 7, 8, and then round 8, 9,
// 10 and back to 8 for as long as the operator verifies. Finish leaves from 7, 8, 9 or 10 to
// leaveTo. States 5 and 6 have no Finish, since both corners are needed before a centre exists.
void PUToolOffsetCalibration::setCornerCells(int pass, int32_t firstCorner, int32_t leaveTo)
{
    // A cell's handler takes no argument, so the pass is bound here. This lets the same steps
    // serve both angles, each writing to its own entry of m_pass.
    auto step = [this, pass](int (PUToolOffsetCalibration::*action)(int)) {
        return engine::FsmCell::Handler([this, pass, action] { return (this->*action)(pass); });
    };
    // Leaving from a corner page first takes the position under the head, so an adjustment made
    // there counts without another round of the loop. The centre must be updated before leave,
    // because on pass 1 leave computes the result from it.
    auto retakeAndLeave = [this, pass](Point CornerPass::*corner) {
        return engine::FsmCell::Handler([this, pass, corner] {
            m_pass[pass].*corner = here();
            updateCentre(pass);
            return leave(pass);
        });
    };
    using W = PUToolOffsetCalibration;
    const int32_t s = firstCorner;
    const int32_t second = s + 1, taught = s + 2, atCentre = s + 3, atFirst = s + 4, atSecond = s + 5;
    setCell(s, EV_NEXT, this, second, step(&W::takeFirstCorner), nullptr);
    setCell(second, EV_NEXT, this, taught, step(&W::takeSecondCorner), nullptr);
    setCell(taught, EV_NEXT, this, atCentre, step(&W::gotoCentre), nullptr);
    setCell(taught, EV_FINISH, this, leaveTo, step(&W::leave), nullptr);
    setCell(atCentre, EV_NEXT, this, atFirst, step(&W::gotoFirstCorner), nullptr);
    setCell(atCentre, EV_FINISH, this, leaveTo, step(&W::leave), nullptr);
    setCell(atFirst, EV_NEXT, this, atSecond, step(&W::retakeFirstCorner), nullptr);
    setCell(atFirst, EV_FINISH, this, leaveTo, retakeAndLeave(&CornerPass::first), nullptr);
    setCell(atSecond, EV_NEXT, this, atCentre, step(&W::retakeSecondCorner), nullptr);
    setCell(atSecond, EV_FINISH, this, leaveTo, retakeAndLeave(&CornerPass::second), nullptr);
}

// By default the middle of the corners is itself the centre. A calibration whose measured
// positions need a correction for the tool's angle overrides this.
PUToolOffsetCalibration::Point PUToolOffsetCalibration::centreOf(int /*pass*/, const Point& mid) const { return mid; }

void PUToolOffsetCalibration::beforeFirstCorner(int /*pass*/) {}

// Has to run after each change of either corner, since computeResult reads the centre and never
// the corners. The stored centre may differ from the plain middle, depending on centreOf.
void PUToolOffsetCalibration::updateCentre(int pass)
{
    m_pass[pass].centre = centreOf(pass, mid(m_pass[pass].first, m_pass[pass].second));
}

int PUToolOffsetCalibration::takeFirstCorner(int pass)
{
    // The hook runs while the head still stands where the operator left it, before anything in
    // this step is recorded.
    beforeFirstCorner(pass);
    m_pass[pass].first = here();
    setMessage(m_prompts.secondCorner);
    return 1;
}

int PUToolOffsetCalibration::takeSecondCorner(int pass)
{
    m_pass[pass].second = here();
    updateCentre(pass);
    // From here through the verify loop the Next button reads "Verify" and the Finish button reads
    // "Next". Pressing what looks like "Next" thus fires EV_FINISH and leaves the pass.
    setCaptions("Verify", "Next");
    showButton(AB_FINISH, true);
    setMessage(m_prompts.verify);
    return 1;
}

int PUToolOffsetCalibration::gotoCentre(int pass)
{
    updateCentre(pass);
    // The move goes to the plain middle and not to the stored centre. The centre may have been
    // corrected by centreOf, and moving there would put the corrected point, not the object's
    // middle, in view.
    moveWithButtonsHidden(mid(m_pass[pass].first, m_pass[pass].second));
    setMessage(kAtCentrePrompt);
    return 1;
}

int PUToolOffsetCalibration::gotoFirstCorner(int pass)
{
    moveWithButtonsHidden(m_pass[pass].first);
    setMessage(kAtFirstCornerPrompt);
    return 1;
}

// Runs when the operator goes on from the first corner's page, so the head still stands at that
// corner. The position must be read before the move to the second corner, or the second would be
// stored as the first.
int PUToolOffsetCalibration::retakeFirstCorner(int pass)
{
    m_pass[pass].first = here();
    updateCentre(pass);
    moveWithButtonsHidden(m_pass[pass].second);
    setMessage(kAtSecondCornerPrompt);
    return 1;
}

int PUToolOffsetCalibration::retakeSecondCorner(int pass)
{
    m_pass[pass].second = here();
    updateCentre(pass);
    moveWithButtonsHidden(mid(m_pass[pass].first, m_pass[pass].second));
    setMessage(kAtCentrePrompt);
    return 1;
}

// Pass 0 was measured at the home angle, so the tool still has to turn for pass 1. After pass 1
// both centres are known and the result can be computed.
int PUToolOffsetCalibration::leave(int pass) { return pass == 0 ? turnToSecondAngle() : computeFromCorners(); }

int PUToolOffsetCalibration::startTwoPoint()
{
    setCaptions("Next", "Finish");
    showButton(AB_FINISH, false);
    setMessage(m_prompts.firstCorner);
    return 1;
}

int PUToolOffsetCalibration::startCentre(const char* prompt)
{
    setCaptions("Next", "Finish");
    setVisible(AB_FINISH, false);
    setMessage(prompt);
    return 1;
}

int PUToolOffsetCalibration::computeFromCorners()
{
    // The verify loop left this button captioned "Next". It gets its own caption back for the
    // result page, where Next is hidden because that state has no cell for it.
    if (m_assistant)
        m_assistant->setButtonText(AB_FINISH, "Finish");
    setVisible(AB_FINISH, true);
    setVisible(AB_NEXT, false);
    computeResult();
    return 1;
}

void PUToolOffsetCalibration::showResult()
{
    auto n = [](double v) { return engine::formatFixed(v, 4); };
    setMessage("Calibration has finished successfully. \r\nX offset = " + n(m_xOffset) + ", Y offset = " +
               n(m_yOffset) + "\r\nRunout radius = " + n(m_runoutRadius) + ", Runout Theta = " + n(m_runoutAngle) +
               "\r\n" + kFinishPrompt);
    show();
}

// The tool receives the new values here and nowhere earlier, so a run that is cancelled or fails
// leaves its stored offsets and runout as they were. Returning 0 ends the wizard.
int PUToolOffsetCalibration::finish()
{
    if (m_tool) {
        m_tool->setToolOffsetX(m_xOffset);
        m_tool->setToolOffsetY(m_yOffset);
        m_tool->setRunawayRadius(m_runoutRadius);
        m_tool->setRunawayTheta(m_runoutAngle);
    }
    resetZ();
    if (m_controller) {
        m_controller->activateCamera(1, 1);
        // The camera calibration asks for this event and the one that measures marks does not. The
        // cancelled event has no such condition and is queued for both.
        if (m_completion)
            m_controller->queueEvent(engine::ACE_CALIBRATION_COMPLETED);
    }
    return 0;
}

// Also the answer to Finish on the failure page, so a failed calibration ends as a cancelled one.
// Z is sent to its reset height before the event is queued.
int PUToolOffsetCalibration::cancel()
{
    resetZ();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markCancelled();
    return 0;
}

void PUToolOffsetCalibration::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

void PUToolOffsetCalibration::setVisible(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->setButtonVisible(button, on ? 1 : 0);
}

void PUToolOffsetCalibration::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void PUToolOffsetCalibration::setCaptions(const char* next, const char* finish)
{
    if (!m_assistant)
        return;
    m_assistant->setButtonText(AB_NEXT, next);
    m_assistant->setButtonText(AB_FINISH, finish);
}

void PUToolOffsetCalibration::show()
{
    if (m_assistant)
        m_assistant->show();
}

// For corners (10, 4) and (14, 2) the middle is (12, 3). Swapping the corners gives the same
// point, so the order in which they are taught does not affect the centre.
PUToolOffsetCalibration::Point PUToolOffsetCalibration::mid(const Point& a, const Point& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

double PUToolOffsetCalibration::home() const { return m_tool ? m_tool->getToolHomePosition() : 0.0; }

// moveTo waits for its axes, so Next and Cancel stay hidden for the whole move and come back once
// the head has arrived. Finish is left in the state the caller set.
void PUToolOffsetCalibration::moveWithButtonsHidden(const Point& p)
{
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    moveTo(p);
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
}

// Needs both the Z axis and a bonder, which supplies the height; without either it does nothing.
// It waits for the axis, so callers can start a sideways move straight after it.
void PUToolOffsetCalibration::resetZ()
{
    Bonder* bonder = m_controller ? m_controller->getBonder() : nullptr;
    if (m_z && bonder) {
        m_z->absMove(bonder->getResetHeight());
        m_z->wt(kAxisWait);
    }
}

// Jumps to the failed state itself, whatever target the running cell names. Callers must return at
// once, and with 1, so that the machine goes on and the operator can acknowledge the page.
void PUToolOffsetCalibration::fail(const std::string& text)
{
    engine::showFailurePage(m_assistant, text, {.finishCaption = "OK"});
    jumpTo(m_failedState);
}

// ---------------------------------------------------------------------------------------
// CCalibPUToolOffset

CCalibPUToolOffset::CCalibPUToolOffset(Assistant* assistant, PUpTool* tool, AppController* controller)
    : PUToolOffsetCalibration(18, ST_FAILED, assistant, tool, controller, "Pick Up Tool Offset Calibration",
                              {kFirstCornerPrompt, kSecondCornerPrompt, kVerifyPrompt}, true)
{
    using W = CCalibPUToolOffset;
    setCell(ST_START, EV_NEXT, this, ST_CHOOSE_METHOD, &W::start, nullptr);
    setCell(ST_CHOOSE_METHOD, EV_NEXT, this, ST_FIRST_CORNER, &W::startTwoPoint, nullptr);
    // On this page Finish is captioned "Center" and Next "2Pt", so the two events pick the method
    // here and do not mean to go on or to end.
    setCell(ST_CHOOSE_METHOD, EV_FINISH, this, ST_CENTRE_FIRST, [this] { return startCentre(kCentrePrompt); },
            nullptr);
    setCell(ST_CENTRE_FIRST, EV_NEXT, this, ST_CENTRE_SECOND, &W::takeFirstCentre, nullptr);
    setCell(ST_CENTRE_SECOND, EV_NEXT, this, ST_RESULT, &W::takeSecondCentre, nullptr);
    // Pass 0 leaves straight for the first corner of pass 1, as turnToSecondAngle has by then
    // turned the tool. Pass 1 leaves for the result.
    setCornerCells(0, ST_FIRST_CORNER, ST_FIRST_CORNER_2);
    setCornerCells(1, ST_FIRST_CORNER_2, ST_RESULT);
    // The loop relies on the enum order: a state that needs Cancel must lie between these two
    // values. The result state is given its Cancel cell separately below.
    for (int32_t s = ST_CHOOSE_METHOD; s <= ST_AT_SECOND_CORNER_2; ++s)
        setCell(s, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_RESULT, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    // Runs start within the constructor, so the head moves before construction ends. It must
    // follow the last setCell, and it belongs in this class and not in the base, whose constructor
    // could not yet reach the overrides.
    fire(EV_NEXT);
}

CCalibPUToolOffset::Point CCalibPUToolOffset::here() const
{
    return {m_x ? m_x->curPosGet() : 0.0, m_y ? m_y->curPosGet() : 0.0};
}

// Stores the Z at which the operator has the tool in view. It is written to the camera at once and
// not on finish, and the next start, here or in the test, sends Z to it.
void CCalibPUToolOffset::takeFocusHeight()
{
    Equipment* root = engine::equipmentRoot();
    if (auto* ulc = root ? dynamic_cast<ULC*>(root->m_ulc) : nullptr)
        ulc->setFocusPosition(m_z ? m_z->curPosGet() : 0.0);
}

// The focus height is taken with the first corner at home only.
void CCalibPUToolOffset::beforeFirstCorner(int pass)
{
    if (pass == 0)
        takeFocusHeight();
}

void CCalibPUToolOffset::moveTo(const Point& p)
{
    startMove(m_x.get(), p.x);
    startMove(m_y.get(), p.y);
    waitFor(m_x.get());
    waitFor(m_y.get());
}

// Turns the tool and shifts X and Y by its corrections for the new angle, so that it ends up over
// the camera again. It needs m_x0 and m_y0 from start, and a tool, which start has checked before
// any state that leads here.
void CCalibPUToolOffset::moveToAngle(double angle)
{
    startMove(m_x.get(), m_x0 + m_tool->getXCorrection(angle));
    startMove(m_y.get(), m_y0 + m_tool->getYCorrection(angle));
    startMove(m_t.get(), angle);
    waitFor(m_t.get());
    waitFor(m_x.get());
    waitFor(m_y.get());
}

int CCalibPUToolOffset::start()
{
    if (m_assistant) {
        setCaptions("2Pt", "Center");
        m_assistant->setButtonText(AB_CANCEL, "Cancel");
    }
    setVisible(AB_NEXT, false);
    setVisible(AB_FINISH, false);
    setVisible(AB_CANCEL, false);
    // This check has to come before the sensor check, which dereferences the tool.
    if (namesNoTool(m_tool.get())) {
        fail("Empty tool couldn't be calibrated.");
        return 1;
    }
    if (!m_tool->isToolHolderPresent()) {
        fail("Pickup tool holder sensor is off. Calibration aborted.");
        return 1;
    }
    // Z goes to its reset height and is waited for before X, Y and theta travel to the camera.
    resetZ();
    double x = 0.0, y = 0.0;
    setMessage("Wait while moving to starting position");
    show();
    ULC* ulc = findCameraCentre(m_controller.get(), x, y);
    if (m_controller)
        m_controller->queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
    // A tool never calibrated starts where the station's tools are on average.
    double sx = m_tool->getToolOffsetX(), sy = m_tool->getToolOffsetY();
    if (sx == 0.0 && sy == 0.0) {
        sx = m_tool->averageOverTools();
        sy = m_tool->averageOverTools2();
    } else {
        sx = m_tool->getXCorrection(home());
        sy = m_tool->getYCorrection(home());
    }
    startMove(m_x.get(), x + sx);
    startMove(m_y.get(), y + sy);
    startMove(m_t.get(), home());
    // The camera's centre without the tool's correction. moveToAngle adds corrections to it and
    // computeResult subtracts it, so it must not change during a run.
    m_x0 = x;
    m_y0 = y;
    waitFor(m_t.get());
    waitFor(m_x.get());
    waitFor(m_y.get());
    // Z leaves the reset height only when X, Y and theta have arrived, so the tool is not lowered
    // to the focus height while still travelling.
    if (ulc && m_z) {
        m_z->absMove(ulc->getFocusPosition());
        m_z->wt(kAxisWait);
    }
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setVisible(AB_FINISH, true);
    setMessage(kMethodChoice);
    show();
    return 1;
}

int CCalibPUToolOffset::takeFirstCentre()
{
    setVisible(AB_FINISH, false);
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    show();
    setMessage(kCentrePrompt);
    takeFocusHeight();
    // The centre must be read before the turn, which moves X and Y as well.
    m_pass[0].centre = here();
    moveToAngle(home() + 180.0);
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    show();
    return 1;
}

int CCalibPUToolOffset::takeSecondCentre()
{
    setVisible(AB_FINISH, true);
    setVisible(AB_NEXT, false);
    m_pass[1].centre = here();
    computeResult();
    return 1;
}

// The tool turned by 180 degrees where the stored offsets expect it; the corners again.
int CCalibPUToolOffset::turnToSecondAngle()
{
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    setVisible(AB_FINISH, false);
    show();
    moveToAngle(home() + 180.0);
    // The verify loop of pass 0 changed both captions. Finish stays hidden because the first two
    // corner states have no cell for it; takeSecondCorner shows it again.
    setCaptions("Next", "Finish");
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setMessage(kFirstCornerPrompt);
    return 1;
}

// P1 at home and P2 at home + 180 lie on either side of the tool's mean centre by the
// runout: their middle gives the offsets, half their distance the radius.
void CCalibPUToolOffset::computeResult()
{
    const Point& p1 = m_pass[0].centre;
    const Point& p2 = m_pass[1].centre;
    // With the camera at (100, 50), P1 at (103, 52) and P2 at (101, 52), the middle is (102, 52)
    // and both offsets are 2. The difference is (2, 0), which gives a radius of 1.
    m_xOffset = (p1.x + p2.x) * 0.5 - m_x0;
    m_yOffset = (p1.y + p2.y) * 0.5 - m_y0;
    const double dx = p1.x - p2.x, dy = p1.y - p2.y;
    m_runoutRadius = std::sqrt(dy * dy + dx * dx) * 0.5;
    // The angle is the direction from P2 to P1 in degrees, with home added since P1 was measured
    // there. It is not brought back into one turn: with home at 90 it can reach 270. When both
    // points coincide, atan2 gives 0 and the angle is simply home.
    m_runoutAngle = std::atan2(dy, dx) * 180.0 / kPi + home();
    showResult();
}

// ---------------------------------------------------------------------------------------
// CCalibPUToolOffsetDLC

namespace {

using engine::wizard::kTouchWait;

constexpr const char* kSitePrompt = "Place the camera above the site and press Next.";
constexpr const char* kMarkCentrePrompt = "Move the camera above the center of the mark and press Next";
constexpr const char* kMarkFirstCornerPrompt = "Move the camera above the upper left corner of the mark";
constexpr const char* kMarkSecondCornerPrompt = "Move the camera above the bottom right corner of the mark";
constexpr const char* kMarkVerifyPrompt = "Press \"Verify\" to verify mark center or \"Next\" to proceed.";
constexpr const char* kTurningMessage = "Please wait while moving to the next angle";

}  // namespace

CCalibPUToolOffsetDLC::CCalibPUToolOffsetDLC(Assistant* assistant, PUpTool* tool, AppController* controller)
    : PUToolOffsetCalibration(24, ST_FAILED, assistant, tool, controller, "Pickup Tool Offset Calibration",
                              {kMarkFirstCornerPrompt, kMarkSecondCornerPrompt, kMarkVerifyPrompt}, false)
{
    if (LLDObjFactory* factory = rootLLDObjFactory())
        m_whY.reset(factory->getAxis(LLD_O_AXIS_WH_Y));
    // Loaded so that the first page can show the values in use. computeResult overwrites them
    // before the result page, the one place from which finish stores them.
    if (m_tool) {
        m_xOffset = m_tool->getToolOffsetX();
        m_yOffset = m_tool->getToolOffsetY();
    }

    using W = CCalibPUToolOffsetDLC;
    setCell(ST_START, EV_NEXT, this, ST_SHOW_OFFSETS, &W::start, nullptr);
    setCell(ST_SHOW_OFFSETS, EV_NEXT, this, ST_FIRST_SITE, &W::checkTool, nullptr);
    setCell(ST_FIRST_SITE, EV_NEXT, this, ST_CHOOSE_METHOD, &W::imprintFirst, nullptr);
    setCell(ST_SECOND_SITE_CENTRE, EV_NEXT, this, ST_CENTRE_SECOND, &W::imprintSecondCentre, nullptr);
    setCell(ST_CHOOSE_METHOD, EV_NEXT, this, ST_FIRST_CORNER, &W::startTwoPoint, nullptr);
    setCell(ST_CHOOSE_METHOD, EV_FINISH, this, ST_CENTRE_FIRST, [this] { return startCentre(kMarkCentrePrompt); },
            nullptr);
    // The centre method goes from the first mark to a second site, then to the second mark. The
    // corner method does the same through ST_SECOND_SITE, so each needs its own site state to
    // return to the right kind of measuring.
    setCell(ST_CENTRE_FIRST, EV_NEXT, this, ST_SECOND_SITE_CENTRE, &W::takeFirstCentre, nullptr);
    setCell(ST_CENTRE_SECOND, EV_NEXT, this, ST_RESULT, &W::takeSecondCentre, nullptr);
    setCornerCells(0, ST_FIRST_CORNER, ST_SECOND_SITE);
    setCell(ST_SECOND_SITE, EV_NEXT, this, ST_FIRST_CORNER_2, &W::imprintSecond, nullptr);
    setCornerCells(1, ST_FIRST_CORNER_2, ST_RESULT);
    for (int32_t s = ST_SHOW_OFFSETS; s <= ST_AT_SECOND_CORNER_2; ++s)
        if (s != 4 && s != 15)  // states without cells
            setCell(s, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_RESULT, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    fire(EV_NEXT);
}

// The camera's position: head X and the Y relative to the work holder.
CCalibPUToolOffsetDLC::Point CCalibPUToolOffsetDLC::here() const
{
    const double headY = m_y ? m_y->curPosGet() : 0.0;
    return {m_x ? m_x->curPosGet() : 0.0, engine::calcRelativeCoord(m_whY ? m_whY->curPosGet() : 0.0, headY)};
}

// The relative Y split between the work holder and the head; a split refused (out of the
// two axes' travel) leaves the head's Y where it is.
void CCalibPUToolOffsetDLC::moveTo(const Point& p)
{
    double cameraY = 0.0, stationY = 0.0;
    const bool split = engine::calcYCameraAndStation(p.y, cameraY, stationY, m_y.get(), m_whY.get(),
                                                     JMH_Y_HEAD_CURRENT) != 0;
    Equipment* root = engine::equipmentRoot();
    // The work holder finishes its share before the head starts. On the machine type tested here
    // its share is not sent, and the head alone moves.
    if (split && !(root && root->isPelsiraMachine())) {
        startMove(m_whY.get(), stationY);
        waitFor(m_whY.get());
    }
    startMove(m_x.get(), p.x);
    if (split)
        startMove(m_y.get(), cameraY);
    waitFor(m_x.get());
    waitFor(m_y.get());
}

// Undoes the shift that imprint applied, hence the opposite signs. With corrections (2, 3),
// imprint at site (100, 50) goes to (102, 47), and a mark then seen exactly at the site becomes
// (98, 53). The angle must be the one at which that mark was made.
CCalibPUToolOffsetDLC::Point CCalibPUToolOffsetDLC::corrected(const Point& p, double a) const
{
    return {p.x - m_tool->getXCorrection(a), p.y + m_tool->getYCorrection(a)};
}

// Pass 0 measures the mark made at home, pass 1 the one made at home + 180.
CCalibPUToolOffsetDLC::Point CCalibPUToolOffsetDLC::centreOf(int pass, const Point& mid) const
{
    return corrected(mid, pass == 0 ? home() : home() + 180.0);
}

int CCalibPUToolOffsetDLC::start()
{
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setVisible(AB_FINISH, false);
    auto n = [](double v) { return engine::formatFixed(v, 4); };
    const double radius = m_tool ? m_tool->getRunawayRadius() : 0.0;
    const double angle = m_tool ? m_tool->getRunawayTheta() : 0.0;
    std::string text = "Current Offset : ";
    text += "\r\nX Offset = ";
    text += n(m_xOffset);
    text += "\r\nY Offset = ";
    text += n(m_yOffset);
    text += "\r\nRunout Radius = ";
    text += n(radius);
    text += "\r\nRunout Theta = ";
    text += n(angle);
    text += "\r\nTo Teach Pickup Tool Offset press Next";
    setMessage(text);
    show();
    return 1;
}

// On false the failure page is already up and the machine has jumped to the failed state, so
// callers just return. The name is tested first because that also rules out a null tool.
bool CCalibPUToolOffsetDLC::toolReady()
{
    if (namesNoTool(m_tool.get())) {
        fail("Empty tool couldn't be calibrated.");
        return false;
    }
    if (!m_tool->isToolHolderPresent()) {
        fail("Pickup tool holder sensor is off. Calibration aborted.");
        return false;
    }
    return true;
}

int CCalibPUToolOffsetDLC::checkTool()
{
    if (!toolReady())
        return 1;
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setMessage(kSitePrompt);
    show();
    return 1;
}

// The tool's centre over the site: the camera target moved by the tool's corrections at
// that angle. Theta is waited for too, so that the mark is not pressed while it turns.
bool CCalibPUToolOffsetDLC::imprint(const Point& site, double a)
{
    startMove(m_t.get(), a);
    moveTo({site.x + m_tool->getXCorrection(a), site.y - m_tool->getYCorrection(a)});
    waitFor(m_t.get());
    Bonder* bonder = m_controller ? m_controller->getBonder() : nullptr;
    BHead* head = bonder ? bonder->getHead() : nullptr;
    // The tests run in order, so the head is not touched when absent, and the wait follows only a
    // touch that was accepted. On failure Z is lifted before the failure page appears.
    if (!head || !head->touchSurface(0.0) || !head->wt(kTouchWait)) {
        resetZ();
        fail("An error occured during measuring Z height");
        return false;
    }
    return true;
}

int CCalibPUToolOffsetDLC::imprintFirst()
{
    // For a tool of this name theta is brought home before the site is read. For the others
    // imprint turns it while the head is already moving to the site.
    if (m_tool && m_tool->getToolName().str() == "Ultrasonic") {
        startMove(m_t.get(), home());
        waitFor(m_t.get());
    }
    // The site has to be read before imprint, which moves the camera away from it. computeResult
    // later measures both marks against this point.
    m_site1 = here();
    if (!imprint(m_site1, home()))
        return 1;
    // Brings the camera back over the site so that the fresh mark is in view when the method is
    // chosen.
    moveTo(m_site1);
    if (m_assistant) {
        setCaptions("2Pt", "Center");
        m_assistant->setButtonText(AB_CANCEL, "Cancel");
    }
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setVisible(AB_FINISH, true);
    setMessage(kMethodChoice);
    show();
    return 1;
}

int CCalibPUToolOffsetDLC::takeFirstCentre()
{
    // Corrected with home because the first mark was pressed at that angle. The turn below
    // prepares the tool for the second mark and does not affect this value.
    m_pass[0].centre = corrected(here(), home());
    setMessage(kTurningMessage);
    setVisible(AB_FINISH, false);
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    show();
    startMove(m_t.get(), home() + 180.0);
    waitFor(m_t.get());
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setMessage(kSitePrompt);
    return 1;
}

bool CCalibPUToolOffsetDLC::imprintSecondMark()
{
    if (!toolReady())
        return false;
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setMessage(kSitePrompt);
    show();
    // Theta is read and not set, since the step before left it at home + 180. The centre is later
    // corrected with exactly home + 180, so the two agree as long as theta stays where that turn
    // put it.
    const double t = m_t ? m_t->curPosGet() : 0.0;
    m_site2 = here();
    if (!imprint(m_site2, t))
        return false;
    setMessage(kTurningMessage);
    setVisible(AB_FINISH, false);
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    show();
    // Theta starts home first and is waited for last, so it turns while the camera travels back to
    // the second mark.
    startMove(m_t.get(), home());
    moveTo(m_site2);
    waitFor(m_t.get());
    show();
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setCaptions("Next", "Finish");
    return true;
}

int CCalibPUToolOffsetDLC::imprintSecondCentre()
{
    if (!imprintSecondMark())
        return 1;
    setVisible(AB_FINISH, false);
    setMessage(kMarkCentrePrompt);
    show();
    return 1;
}

int CCalibPUToolOffsetDLC::imprintSecond()
{
    // On failure the message is left alone, as it would overwrite the text of the failure page.
    if (imprintSecondMark())
        setMessage(kMarkFirstCornerPrompt);
    return 1;
}

int CCalibPUToolOffsetDLC::takeSecondCentre()
{
    setVisible(AB_FINISH, true);
    setVisible(AB_NEXT, false);
    m_pass[1].centre = corrected(here(), home() + 180.0);
    computeResult();
    return 1;
}

int CCalibPUToolOffsetDLC::turnToSecondAngle()
{
    setMessage(kTurningMessage);
    setVisible(AB_FINISH, false);
    setVisible(AB_NEXT, false);
    setVisible(AB_CANCEL, false);
    show();
    // Turns theta alone and leaves X and Y in place, because the operator chooses the second site
    // next. The mark itself is made when Next is pressed there.
    startMove(m_t.get(), home() + 180.0);
    waitFor(m_t.get());
    show();
    setVisible(AB_NEXT, true);
    setVisible(AB_CANCEL, true);
    setCaptions("Next", "Finish");
    showButton(AB_FINISH, false);
    setMessage(kSitePrompt);
    return 1;
}

// The second mark's centre taken into the first site's frame; the marks' corrections at
// home and home + 180 are then their mean (the offsets) and half their difference (the
// runout), X measured from the site to the mark and Y from the mark to the site.
void CCalibPUToolOffsetDLC::computeResult()
{
    Point& p1 = m_pass[0].centre;
    Point& p2 = m_pass[1].centre;
    // Changes the stored centre in place, so this must run once per run; a second call would
    // subtract the distance between the sites again. With sites (100, 50) and (110, 50), a second
    // centre of (109, 53) becomes (99, 53).
    p2.x -= m_site2.x - m_site1.x;
    p2.y -= m_site2.y - m_site1.y;
    m_xOffset = m_site1.x - (p1.x + p2.x) * 0.5;
    m_yOffset = (p1.y + p2.y) * 0.5 - m_site1.y;
    // The two differences have opposite orders because the offsets do: X is site minus point, Y is
    // point minus site. With P1 (98, 53) and the shifted P2 (99, 53) at site (100, 50), the
    // offsets are 1.5 and 3, dx is 1 and dy 0, so the radius is 0.5 and the angle is home.
    const double dx = p2.x - p1.x, dy = p1.y - p2.y;
    m_runoutRadius = std::sqrt(dy * dy + dx * dx) * 0.5;
    m_runoutAngle = std::atan2(dy, dx) * 180.0 / kPi + home();
    showResult();
}

// ---------------------------------------------------------------------------------------
// CTestPUToolOffset

CTestPUToolOffset::CTestPUToolOffset(Assistant* assistant, PUpTool* tool, AppController* controller)
    : StateMachine(5, 4), m_assistant(assistant)
{
    m_tool = engine::holdOwn(tool);
    m_controller = engine::holdOwn(controller);
    if (m_assistant) {
        m_assistant->start();
        m_assistant->reset();
    }
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    showButton(AB_FINISH, false);
    if (m_assistant)
        m_assistant->setHeader("Test Pick Up Tool Offset Calibration");
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        m_x.reset(factory->getAxis(LLD_O_AXIS_HEAD_X));
        m_y.reset(factory->getAxis(LLD_O_AXIS_HEAD_Y));
        m_z.reset(factory->getAxis(LLD_O_AXIS_HEAD_Z));
    }
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    if (BHead* head = bonder ? bonder->getHead() : nullptr)
        m_t = engine::holdOwn(head->getTAxis());

    using W = CTestPUToolOffset;
    setCell(ST_START, EV_NEXT, this, ST_READY, &W::start, nullptr);
    setCell(ST_START, EV_CANCEL, this, ST_DONE, &W::cancel, nullptr);
    setCell(ST_READY, EV_NEXT, this, ST_TESTING, &W::testAngle, nullptr);
    setCell(ST_READY, EV_CANCEL, this, ST_DONE, &W::cancel, nullptr);
    setCell(ST_READY, EV_BACK, this, ST_READY, &W::start, nullptr);
    setCell(ST_FAILED, EV_FINISH, this, ST_DONE, &W::finishAfterFailure, nullptr);
    // Next leads back to the same state, so the operator can test as many angles as wanted before
    // pressing Finish.
    setCell(ST_TESTING, EV_NEXT, this, ST_TESTING, &W::testAngle, nullptr);
    setCell(ST_TESTING, EV_CANCEL, this, ST_DONE, &W::cancel, nullptr);
    setCell(ST_TESTING, EV_FINISH, this, ST_DONE, &W::finish, nullptr);
    fire(EV_NEXT);
}

CTestPUToolOffset::~CTestPUToolOffset()
{
    engine::wizard::stopAssistant(m_assistant);
}

int CTestPUToolOffset::onButton(int32_t button)
{
    const int32_t event = engine::wizard::eventOfButton(
        button, {.cancel = EV_CANCEL, .back = EV_BACK, .next = EV_NEXT, .finish = EV_FINISH});
    return engine::answerButton(*this, m_assistant, event);
}

void CTestPUToolOffset::showButton(int32_t button, bool on)
{
    if (m_assistant)
        m_assistant->showButton(button, on ? 1 : 0);
}

void CTestPUToolOffset::setMessage(const std::string& text)
{
    if (m_assistant)
        m_assistant->setMessage(text);
}

void CTestPUToolOffset::show()
{
    if (m_assistant)
        m_assistant->show();
}

void CTestPUToolOffset::fail(const std::string& text)
{
    // A failure can come after findCameraCentre has queued UPDATING_ON, so it is turned off here
    // for all the failing paths. Those that fail earlier queue it too.
    if (m_controller)
        m_controller->queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
    engine::showFailurePage(m_assistant, text);
    jumpTo(ST_FAILED);
}

void CTestPUToolOffset::resetZ()
{
    Bonder* bonder = m_controller ? m_controller->getBonder() : nullptr;
    // The wait follows only when the move was accepted.
    if (m_z && bonder && m_z->absMove(bonder->getResetHeight()))
        m_z->wt(kAxisWait);
}

int CTestPUToolOffset::start()
{
    if (m_assistant) {
        m_assistant->setButtonText(AB_NEXT, "Next");
        m_assistant->setButtonText(AB_BACK, "Back");
        m_assistant->setButtonText(AB_FINISH, "Finish");
        m_assistant->setButtonText(AB_CANCEL, "Cancel");
    }
    if (namesNoTool(m_tool.get())) {
        fail("Empty tool couldn't be tested.");
        return 1;
    }
    if (!m_tool->isToolHolderPresent()) {
        fail("Pickup tool holder sensor is off. Test aborted.");
        return 1;
    }
    setMessage("Wait while moving to starting position");
    show();
    showButton(AB_NEXT, false);
    showButton(AB_CANCEL, false);
    // The centre goes into members because testAngle measures each later angle from it.
    ULC* ulc = findCameraCentre(m_controller.get(), m_x0, m_y0);

    // Tested here once for the rest of the step, which uses the axes and the camera's focus
    // position without further checks.
    if (!m_x || !m_y || !m_t || !m_z || !ulc) {
        fail(kFailedToMove);
        return 1;
    }
    // Both moves are started before either wait, so X and Y travel together. The corrections are
    // those for angle 0, matching the rotation below; the test begins at 0 and not at the tool's
    // home angle.
    if (!m_x->absMove(m_x0 + m_tool->getXCorrection(0.0)) || !m_y->absMove(m_y0 + m_tool->getYCorrection(0.0)) ||
        !m_x->wt(kAxisWait) || !m_y->wt(kAxisWait)) {
        fail(kFailedToMove);
        return 1;
    }
    if (!m_t->absMove(0.0)) {
        fail("Failed to rotate");
        return 1;
    }
    // Z and theta overlap, but Z starts only after X and Y have arrived.
    if (!m_z->absMove(ulc->getFocusPosition()) || !m_t->wt(kAxisWait) || !m_z->wt(kAxisWait)) {
        fail(kFailedToMove);
        return 1;
    }
    showButton(AB_BACK, false);
    showButton(AB_NEXT, true);
    showButton(AB_CANCEL, true);
    setMessage("Rotate the Theta and click \"Next\" ");
    show();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
    return 1;
}

int CTestPUToolOffset::testAngle()
{
    showButton(AB_NEXT, true);
    showButton(AB_FINISH, true);
    show();
    // The operator turns theta, and this step reads it and moves X and Y to the matching
    // correction without turning anything itself. If the stored offsets and runout hold, the
    // tool's centre shows at the screen's centre at each angle tried.
    const double t = m_t ? m_t->curPosGet() : 0.0;
    if (!m_x || !m_y || !m_tool || !m_x->absMove(m_x0 + m_tool->getXCorrection(t)) ||
        !m_y->absMove(m_y0 + m_tool->getYCorrection(t)) || !m_x->wt(kNoTimeOut) || !m_y->wt(kNoTimeOut)) {
        fail(kFailedToMove);
        return 1;
    }
    setMessage("Verify that Tool Center is at the Screen center\nRotate the Theta and click \"Next\" to test another "
               "point\nPress Finish to complete Pickup tool offset testing");
    show();
    return 1;
}

// Stores nothing in the tool, as the test only moves by the values already there.
int CTestPUToolOffset::finish()
{
    resetZ();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_INSPECTION_COMPLETED);
    return 0;
}

int CTestPUToolOffset::cancel()
{
    resetZ();
    if (m_controller)
        m_controller->queueEvent(engine::ACE_INSPECTION_CANCELLED);
    markCancelled();
    return 0;
}

// Queues no event, unlike finish and cancel, and marks the run stopped and not cancelled. The
// controller was told that updating is off when the failure page was shown.
int CTestPUToolOffset::finishAfterFailure()
{
    resetZ();
    markStopped();
    return 0;
}
