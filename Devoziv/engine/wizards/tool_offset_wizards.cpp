// The pick-up tool offset test over the up-looking camera.

#include "engine/wizards/tool_offset_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/commands/command_objects.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/vision/align_algo.h"
#include "engine/wizards/assistant.h"

namespace {

constexpr int32_t kAxisWait = 100000;
constexpr int32_t kNoTimeOut = -1;
constexpr int32_t kInspectionCompleted = 15;
constexpr int32_t kInspectionCancelled = 16;
constexpr int32_t kInterfaceUpdatingOn = 34;
constexpr int32_t kInterfaceUpdatingOff = 35;

constexpr const char* kFailedToMove = "Failed to move to uplooking camera";

}  // namespace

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
    setCell(ST_TESTING, EV_NEXT, this, ST_TESTING, &W::testAngle, nullptr);
    setCell(ST_TESTING, EV_CANCEL, this, ST_DONE, &W::cancel, nullptr);
    setCell(ST_TESTING, EV_FINISH, this, ST_DONE, &W::finish, nullptr);
    fire(EV_NEXT);
}

CTestPUToolOffset::~CTestPUToolOffset()
{
    if (m_assistant) {
        try {
            m_assistant->stop();
        } catch (...) {
        }
    }
}

int CTestPUToolOffset::onButton(int32_t button)
{
    int32_t event = -1;
    switch (button) {
    case AB_NEXT: event = EV_NEXT; break;
    case AB_CANCEL: event = EV_CANCEL; break;
    case AB_BACK: event = EV_BACK; break;
    case AB_FINISH: event = EV_FINISH; break;
    default: break;
    }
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
    if (m_controller)
        m_controller->queueEvent(kInterfaceUpdatingOff);
    showButton(AB_CANCEL, false);
    showButton(AB_NEXT, false);
    showButton(AB_BACK, false);
    showButton(AB_FINISH, true);
    if (m_assistant)
        m_assistant->showError(text);
    show();
    jumpTo(ST_FAILED);
}

void CTestPUToolOffset::resetZ()
{
    Bonder* bonder = m_controller ? m_controller->getBonder() : nullptr;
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
    const std::string toolName = m_tool ? m_tool->getToolName().str() : std::string();
    if (toolName.empty() || toolName == "Empty Tool") {
        fail("Empty tool couldn't be tested.");
        return 1;
    }
    if (!m_tool->isToolHolderPresent()) {
        fail("Pickup tool holder sensor is off. Test aborted.");
        return 1;
    }
    Equipment* root = engine::equipmentRoot();
    auto* ulc = root ? dynamic_cast<ULC*>(root->m_ulc) : nullptr;
    if (ulc)
        ulc->getLocation(m_x0, m_y0);
    setMessage("Wait while moving to starting position");
    show();
    showButton(AB_NEXT, false);
    showButton(AB_CANCEL, false);
    if (root && root->getVisionEnabled() && ulc) {
        if (m_controller)
            m_controller->queueEvent(kInterfaceUpdatingOn);
        engine::Held<VisionDataEntry> entry(ulc->getAlignEntry());
        double theta = 0.0;
        AlignAlgo algo;
        algo.align(m_x0, m_y0, theta, entry.get(), MVT_UNDEFINED);
    }
    if (m_controller)
        m_controller->activateCamera(0, 0);

    if (!m_x || !m_y || !m_t || !m_z || !ulc) {
        fail(kFailedToMove);
        return 1;
    }
    if (!m_x->absMove(m_x0 + m_tool->getXCorrection(0.0)) || !m_y->absMove(m_y0 + m_tool->getYCorrection(0.0)) ||
        !m_x->wt(kAxisWait) || !m_y->wt(kAxisWait)) {
        fail(kFailedToMove);
        return 1;
    }
    if (!m_t->absMove(0.0)) {
        fail("Failed to rotate");
        return 1;
    }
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
        m_controller->queueEvent(kInterfaceUpdatingOff);
    return 1;
}

int CTestPUToolOffset::testAngle()
{
    showButton(AB_NEXT, true);
    showButton(AB_FINISH, true);
    show();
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

int CTestPUToolOffset::finish()
{
    resetZ();
    if (m_controller)
        m_controller->queueEvent(kInspectionCompleted);
    return 0;
}

int CTestPUToolOffset::cancel()
{
    resetZ();
    if (m_controller)
        m_controller->queueEvent(kInspectionCancelled);
    markCancelled();
    return 0;
}

int CTestPUToolOffset::finishAfterFailure()
{
    resetZ();
    markStopped();
    return 0;
}
