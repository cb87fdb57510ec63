// The jog panel: four arrows that step and then move an axis while held, the Y-axis
// toggle, and the window's keys F1 (help) and Ctrl+M (positions re-read).

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "motion/movement.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

namespace telvaro {

namespace {

constexpr int32_t kKeyF1 = 112;
// A bit to test with &, not a value to compare: a shift argument of 3 contains it too.
constexpr int32_t kCtrlMask = 2;

// The axis and direction of an arrow; false for an index without one.
bool arrowMove(int Index, AxisName currentY, int32_t& axis, bool& positive)
{
    // Arrows 0 and 1 move the Y axis chosen at the moment, 2 and 3 move X, and the odd index of
    // each pair is the positive direction. For another index axis and positive keep the caller's
    // values.
    switch (Index) {
    case 0:
    case 1:
        axis = currentY;
        positive = Index == 1;
        return true;
    case 2:
    case 3:
        axis = AX_X;
        positive = Index == 3;
        return true;
    default:
        return false;
    }
}

}  // namespace

// Steps the axis inside the handler while DoEvents lets cmdMove_MouseUp run in between and set
// m_JogReleased. A release during the steps ends the jog after the current one; if all 3 steps (7
// when slow) pass without it, continuous travel starts and the release has to stop it.
void MainFrame::cmdMove_MouseDown(int Index)
{
    m_JogReleased = false;
    m_AxisMovedManual = true;
    m_JogContinuous = false;
    const int steps = m_SlowJog ? 7 : 3;
    // Must come before arrowMove, which reads m_CurrentYAxis: a dispensing machine jogs AX_YWH
    // whatever was chosen before.
    if (dispensingMachine()) m_CurrentYAxis = AX_YWH;
    if (m_LiveVideoWin) check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
    int32_t axis = 0;
    bool positive = false;
    const bool moves = arrowMove(Index, m_CurrentYAxis, axis, positive);
    for (int step = 0; step < steps; ++step) {
        if (moves) {
            g_Movement().MoveAxis(axis, positive, m_SlowJog, false);
            g_Movement().WaitAxis(axis);
        }
        DoEvents();  // a release of the arrow arrives here
        if (m_JogReleased) break;
    }
    if (m_JogReleased) return;
    // Set before the move is ordered, so a release handled from here on finds it true and stops
    // the axis.
    m_JogContinuous = true;
    if (moves) g_Movement().MoveAxis(axis, positive, m_SlowJog, true);
    DoEvents();
}

void MainFrame::cmdMove_MouseUp(int Index)
{
    try {
        // Comes first, so the loop in cmdMove_MouseDown sees the release even when a call below
        // throws.
        m_JogReleased = true;
        if (dispensingMachine()) m_CurrentYAxis = AX_YWH;
        if (m_LiveVideoWin) check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
        // A step ends by itself, so a stop is sent just for continuous travel.
        if (m_JogContinuous) {
            if (Index == 2 || Index == 3)
                g_Movement().StopAxis(AX_X);
            else if (Index == 0 || Index == 1)
                g_Movement().StopAxis(m_CurrentYAxis);
        }
        g_Movement().Update();
        m_AxisMovedManual = false;
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.cmdMove_MouseUp");
    }
}

void MainFrame::cmdToggleMoveAxes_Click()
{
    try {
        if (!m_machine) return;
        // While the caption is "Wafer", a click points the live video at AX_WAFER and leaves
        // m_CurrentYAxis as it was.
        if (m_machine->buttonText("cmdToggleMoveAxes") == QLatin1String("Wafer")) {
            if (m_LiveVideoWin) check(m_LiveVideoWin->put_currentYAxis(AX_WAFER), "ILiveVideoWin::currentYAxis");
            return;
        }
        if (dispensingMachine()) {
            m_CurrentYAxis = AX_YWH;
            m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Ywh"));
            return;
        }
        // Clicks go round from Ypu to Head to Ywh and back to Ypu. The default takes AX_YWH and
        // any other axis, so an unlisted value enters the round at Ypu.
        switch (m_CurrentYAxis) {
        case AX_YPU:
            m_CurrentYAxis = AX_Y;
            m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
            break;
        case AX_Y:
            m_CurrentYAxis = AX_YWH;
            m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Ywh"));
            break;
        default:
            m_CurrentYAxis = AX_YPU;
            m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Ypu"));
            break;
        }
        if (g_VisionEnabled && m_LiveVideoWin)
            check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.cmdToggleMoveAxes_Click");
    }
}

// Axis and caption are set before the menu handler is called, so it finds AX_Y already chosen.
void MainFrame::ToggleHead()
{
    m_CurrentYAxis = AX_Y;
    if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
    tbrMachCntr_ButtonMenuClick("Head", 1);
}

void MainFrame::Form_KeyUp(int32_t keyCode, int32_t shift)
{
    // Tested first and without regard to shift, so Ctrl+F1 opens the help too.
    if (keyCode == kKeyF1) {
        if (m_machine) m_machine->showHelp(g_HelpFile, 0);
    } else if ((shift & kCtrlMask) && keyCode == 'M') {
        g_Movement().Update();
    }
}

}  // namespace telvaro
