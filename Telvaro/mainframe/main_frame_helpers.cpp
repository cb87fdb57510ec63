// The main window's small public pieces: the menu bar's clock, the one-shot model load,
// the freezing of controls and the wizard queries.

#include "mainframe/main_frame.h"

#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "shell/clock.h"
#include "shell/forms.h"
#include "shell/program.h"

#include <QObject>

namespace telvaro {

void FreezeControl(QObject* curControl, bool bFreeze)
{
    if (!curControl) return;
    const QString tag = controlTag(curControl);
    if (bFreeze) {
        if (controlEnabled(curControl)) {
            setControlTag(curControl, QStringLiteral("true"));
            setControlEnabled(curControl, false);
        } else if (tag != QLatin1String("true")) {
            setControlTag(curControl, QStringLiteral("false"));
        }
        return;
    }
    if (tag == QLatin1String("true"))
        setControlEnabled(curControl, true);
    else if (tag == QLatin1String("false"))
        setControlEnabled(curControl, false);
}

void MainFrame::tmrDataTime_Timer()
{
    m_controls.setCaption("mnuDate", menuClockText(currentDateTime()).toStdString());
}

void MainFrame::tmrLoad3D_Timer()
{
    try {
        m_controls.loadScene((programFolder() + QLatin1Char('/') + QLatin1String(kModelFile)).toStdString());
        tmrLoad3D.setEnabled(false);
        m_controls.setViewpoint(kModelViewPosition, kModelViewRotation);
        place("g_Movement.Update");
        g_Movement().Update();
    } catch (const RuntimeError& e) {
        // The timer stays armed only until this box: the next showing of the view arms it
        // again while no scene is loaded.
        tmrLoad3D.setEnabled(false);
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

void MainFrame::CancelWizard()
{
    if (!IsWizardActive()) return;
    try {
        required(m_Assistent, "m_Assistent");
        check(m_Assistent->buttonPressed(AB_CANCEL), "IAssistant::buttonPressed");
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

void MainFrame::Programming_AddMatrixRequest()
{
    SetWizardsButtonsEnabled(false);
}

void MainFrame::Programming_AddMatrixCancel()
{
    SetWizardsButtonsEnabled(true);
}

}  // namespace telvaro
