// The run screen's commands and run events: Run (also "Resume"), Stop and Inspect, the
// host-driven start, the cycle description, and what the screen does on the controller's
// ApplicationStarted, ApplicationStopped, ApplicationCompleted and AdvanceDieIndex.

#include "production/run_app.h"

#include "production/production_host.h"
#include "production/production_places.h"
#include "production/production_server.h"
#include "production/run_rules.h"
#include "programming/ctl_cycles_list.h"
#include "programming/frm_search.h"
#include "programming/ctl_integrity.h"

#include "shell/application_ready.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace telvaro {

using namespace production;

// The button's caption picks the path: "Run" starts a new run, any other text resumes the last
// one. Both paths share the material flags, the sinter check and the wait before run(). An early
// return leaves the controller's run() uncalled, and exceptions end here in an error box, so
// RunSCData, which calls this too, does not see them.
void ctlRunApp::cmdRun_Click()
{
    try {
        // Cleared before the checks, because ApplicationStopped shows the reason for an error stop
        // only when no Stop was requested; a flag left from the last run would hide it.
        m_stopRequested = false;
        chainStoppedFlag() = false;
        if (!g_AppController) {
            AddLogMessage("g_AppController is nothing", 4);
            return;
        }
        if (!m_AppController) {
            AddLogMessage("m_AppController is nothing", 4);
            return;
        }
        const bool newRun = m_cmdRun->text() == QLatin1String("Run");
        const bool special = specialOrderOn();
        if (newRun && special) {
            if (!CheckApplicationReady(selectedText().toStdString())) return;
            // The dialog's path reaches the server as it stands; the server maps it.
            const QString file = dialogs().openFileName(QStringLiteral("Open"), QStringLiteral("C:\\Map Files"),
                                                        QStringLiteral("Text Files (*.txt)"), this);
            // An empty file name skips the reading and the start goes on without it. Only a file
            // that was chosen and could not be read ends the start.
            if (!file.isEmpty()) {
                VARIANT_BOOL read = VARIANT_FALSE;
                check(m_AppController->ReadSpecialOrderFromFile(comrt::Bstr(file.toStdString()).get(), &read),
                      "IAppController::ReadSpecialOrderFromFile");
                if (!isTrue(read)) {
                    // The run does not start in another pick order than the operator chose.
                    dialogs().message(QStringLiteral("During the file reading an error occurred"), MsgButtons::OkOnly,
                                      {}, MsgIcon::Critical);
                    return;
                }
                AddLogMessage("File was successfully read", 1);
            }
        }
        // A new run needs the cycle list built; the controller refuses an empty one without
        // a word, so it is built here and a failure is said.
        if (newRun && !m_cyclesListReady) {
            // buildCycleSequence has already told the operator why it failed, so the return adds
            // no message.
            if (!buildCycleSequence()) return;
            m_cyclesListReady = true;
        }
        m_txtCurCycle->clear();
        if (newRun) {
            // A sequence without a cycle would start a run that does nothing and says nothing.
            comrt::ComPtr<ICCyclesList> cycles;
            check(m_AppController->getCyclesFullList(cycles.put()), "IAppController::getCyclesFullList");
            int32_t count = 0;
            if (cycles) check(cycles->Count(&count), "ICCyclesList::Count");
            // The count stays 0 when the controller hands back no list at all, so a null list and
            // an empty one both stop here.
            if (count <= 0) {
                showRunStatus(QString::fromUtf8(kNothingToRunText));
                dialogs().message(QString::fromUtf8(kNothingToRunText), MsgButtons::OkOnly, {}, MsgIcon::Critical, this);
                return;
            }
            m_CyclesList->Init(m_AppController.get(), GetBondMaterialUsedFlag());
            m_CyclesList->SetStartCycle();
        }
        // The host gets the choices as they stand at the start. Index 0 of each pair is "New", so
        // a pair with neither button checked counts as not new.
        m_host->RunNewPickup = m_optPickupMaterial[0]->isChecked();
        m_host->RunNewBond = m_optBondMaterial[0]->isChecked();
        // AppContinueRun is cleared only when bond and pickup material are both new; with one of
        // them used it keeps the value it had.
        if (m_host->RunNewBond && m_host->RunNewPickup)
            check(m_AppController->put_AppContinueRun(VARIANT_FALSE), "IAppController::AppContinueRun");
        m_host->RunNewWC = m_optWafferCassette[0]->isChecked();
        if (g_Equipment &&
            flag(g_Equipment.get(), &IEquipment::get_SilverSinteringEnabled, "IEquipment::SilverSinteringEnabled")) {
            comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
            if (!app) return;
            // SinterFinished leaves the name here. While the controller reports that sinter
            // finished and the application is not set to new sinter material, each Run ends at the
            // log line below. Once it is new, the controller's mark and the name are both cleared,
            // so the check is skipped until another name arrives.
            if (!m_finishedSinter.isEmpty()) {
                const comrt::Bstr name(m_finishedSinter.toStdString());
                VARIANT_BOOL finished = VARIANT_FALSE;
                check(m_AppController->getSinterFinished(name.get(), &finished), "IAppController::getSinterFinished");
                if (isTrue(finished)) {
                    if (!flag(app.get(), &IApplication::get_UsedNewSinterMaterial, "IApplication::UsedNewSinterMaterial")) {
                        AddLogMessage("Please load new sinter", 1);
                        return;
                    }
                    check(m_AppController->setSinterFinished(name.get(), VARIANT_FALSE), "IAppController::setSinterFinished");
                    m_finishedSinter.clear();
                }
            }
        }
        if (ProductionWindow* window = productionWindow()) window->stopVisionControlsTimer();
        if (!newRun) {
            // A map that cannot be read again stops the resume before anything changed.
            if (!special && !m_host->SetStartDie(true)) {
                setBusyPointer(false);
                return;
            }
            check(m_AppController->put_isResume(VARIANT_TRUE), "IAppController::isResume");
            m_host->ResumeApp = true;
            lightOn(LLD_O_EFF_ALERT_GREEN);
        } else {
            // Written on this path too, otherwise a new run would inherit the True that an earlier
            // resume left in the controller.
            check(m_AppController->put_isResume(VARIANT_FALSE), "IAppController::isResume");
            m_host->ResumeApp = false;
            lightOn(LLD_O_EFF_ALERT_YELLOW);
        }
        if (newRun) {
            int32_t index = 0;
            check(m_AppController->get_DieCarrierIdx(&index), "IAppController::DieCarrierIdx");
            check(m_AppController->put_RefreshAndUsedPU(
                      vb(refreshAndUsedPU(true, m_optPickupMaterial[0]->isChecked(), index, special))),
                  "IAppController::RefreshAndUsedPU");
        }
        // Blocks until the controller has finished any command still running.
        check(m_AppController->Wt(-1), "IAppController::Wt");
        // The old error lines are dropped and the watch is switched on before run(), so that
        // errors logged while the run is still starting are kept. ApplicationStarted finds the
        // watch on and leaves them alone.
        showRunStatus({});
        m_runErrors.clear();
        watchRunErrors();
        check(m_AppController->run(), "IAppController::run");
    } catch (const RuntimeError& e) {
        setBusyPointer(false);
        ShowError(e);
    } catch (const std::exception& e) {
        setBusyPointer(false);
        ShowError(5, e.what(), "ctlRunApp.cmdRun_Click");
    }
}

// Only asks for the stop; the controls change and the busy pointer is taken back in
// ApplicationStopped.
void ctlRunApp::cmdStop_Click()
{
    setBusyPointer(true);
    // Set before stopApplication, so that the stop event finds it however early it comes and does
    // not report the operator's own Stop as an error.
    m_stopRequested = true;
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<IWCH> wch;
    check(g_Equipment->get_WCH(wch.put()), "IEquipment::WCH");
    if (wch) {
        check(wch->put_WCHStop(VARIANT_TRUE), "IWCH::WCHStop");
        if (ProductionWindow* window = productionWindow()) window->wchEnd();
    }
    // A first value, from the chain setting alone. ApplicationStopped works it out again, then
    // also knowing whether the run had completed.
    chainStoppedFlag() = chainApplications() == QLatin1String("Yes");
    required(m_AppController, "m_AppController");
    check(m_AppController->stopApplication(), "IAppController::stopApplication");
}

void ctlRunApp::cmdInspection_Click()
{
    required(m_AppController, "m_AppController");
    check(m_AppController->stopApplication(), "IAppController::stopApplication");
    // Noted only when StartNewCycle has stored a description, so without any cycle begun there is
    // nothing to inspect. ApplicationStopped carries the request out through inspectLastBondSite
    // and clears it.
    if (!m_lastCycleDescription.isEmpty()) m_inspectRequest = true;
}

// Starts a run for the host by working the screen as an operator would: it selects the application
// the controller names, sets the three material pairs and then goes through cmdRun_Click with all
// its checks. A name that is not in the list ends it with only the log line written.
void ctlRunApp::RunSCData(bool sub1, bool pickup, bool wc)
{
    required(m_AppController, "m_AppController");
    comrt::Bstr name;
    check(m_AppController->get_RunDataAppName(name.put()), "IAppController::RunDataAppName");
    AddLogMessage("AppName: " + name.utf8(), 0);
    const int index = m_cmbApplication->findText(QString::fromStdString(name.utf8()), Qt::MatchExactly);
    if (index < 0) return;
    m_cmbApplication->setCurrentIndex(index);
    // Called directly because setCurrentIndex signals no change when the application is already
    // the selected one, and its handling must run in that case too.
    cmbApplication_Click();
    // True selects "New" with its handling; False clears "New" without choosing "Used".
    const auto setNew = [](const std::array<QRadioButton*, 2>& pair, bool isNew) {
        if (isNew) {
            select(pair, true);
            return;
        }
        // Qt refuses to uncheck the checked button of an auto-exclusive set, so exclusivity is
        // lifted for the moment of the change. The blocker keeps the change from reaching the
        // handlers as if it were a choice. If "New" was checked, neither button is afterwards, and
        // cmdRun_Click reads the pair as not new.
        pair[0]->setAutoExclusive(false);
        {
            const QSignalBlocker quiet(pair[0]);
            pair[0]->setChecked(false);
        }
        pair[0]->setAutoExclusive(true);
    };
    setNew(m_optBondMaterial, sub1);
    setNew(m_optPickupMaterial, pickup);
    setNew(m_optWafferCassette, wc);
    cmdRun_Click();
}

void ctlRunApp::StartNewCycle(const QString& description)
{
    // Kept beside the text box because cmdRun_Click clears the box, while cmdInspection_Click
    // still needs to know that a cycle was begun.
    m_lastCycleDescription = description;
    m_txtCurCycle->setPlainText(cycleDescriptionText(description));
    // isHidden() asks about the list itself, not its parents, so the list also moves on while the
    // whole screen is out of sight.
    if (!m_CyclesList->isHidden()) {
        AddLogMessage("^^^ ctlRunApp:StartNewCycle - CyclesList.Visible ,before CyclesList.StartNewSycle  ", 1);
        m_CyclesList->StartNewSycle();
    }
}

void ctlRunApp::ApplicationStarted()
{
    if (ProductionWindow* window = productionWindow()) window->SetDebug(true);
    m_cmdStop->setEnabled(true);
    m_cmdRun->setEnabled(false);
    m_cmdInspection->setEnabled(true);
    m_cmbApplication->setEnabled(false);
    m_appStarted = true;
    m_completed = false;
    // A run the host or the auto load started is watched from here.
    if (!m_watchErrors) {
        m_runErrors.clear();
        watchRunErrors();
    }
    showRunStatus({});
}

// The status text, the chain flag and the choice of tab all read m_completed and m_stopRequested,
// so the two are reset only after the tab is known. With the ManualLoad tab they stay set until
// the next start clears them.
void ctlRunApp::ApplicationStopped()
{
    // A run that ended neither by Stop nor complete says why, from the log's error lines;
    // lines still on their way are added as they come, until the next start.
    if (!m_stopRequested && !m_completed)
        showRunStatus(runStopReason(m_runErrors));
    else
        m_watchErrors = false;
    if (ProductionWindow* window = productionWindow()) window->SetDebug(false);
    const QString chain = chainApplications();
    // With chaining "Yes", a run ended by Stop before completion gives true; a completed run, or
    // one that stopped by itself, gives false.
    chainStoppedFlag() = chain == QLatin1String("Yes") && !m_completed && m_stopRequested;
    UpdateControls();
    m_cmdStop->setEnabled(false);
    m_cmdInspection->setEnabled(false);
    m_cmdRun->setEnabled(true);
    {
        // The box is unchecked by the program, so its signals are blocked and no handler takes
        // this for the operator's choice.
        const QSignalBlocker quiet(m_chkStopAutoLoad);
        m_chkStopAutoLoad->setChecked(false);
    }
    check(m_AppController->setAutoLoadMTS(), "IAppController::setAutoLoadMTS");
    if (m_inspectRequest) {
        check(m_AppController->inspectLastBondSite(), "IAppController::inspectLastBondSite");
        m_inspectRequest = false;
    }
    setBusyPointer(false);
    lightOn(LLD_O_EFF_ALERT_YELLOW);
    m_cmbApplication->setEnabled(true);
    m_appStarted = false;
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    // True only for a filled chain of two or more whose first entry is the current application:
    // with A current, the chain A, B gives true and A alone gives false. The test of app stands
    // before applicationName, which needs it.
    const bool firstIsCurrent = chain == QLatin1String("Yes") && m_chainListFilled && m_chainList.size() >= 2 && app &&
                                m_chainList.first() == applicationName(app.get());
    const StoppedTab tab = stoppedTab({chain, m_completed, m_stopRequested, firstIsCurrent});
    if (tab == StoppedTab::ManualLoad) {
        m_host->View(1);
    } else {
        m_host->View(0);
        m_completed = false;
        m_stopRequested = false;
    }
    // Overrules the tab chosen above: an application that can resume, with neither substrate nor
    // carrier unloaded, brings up view 0 even after ManualLoad.
    if (app && !flag(app.get(), &IApplication::get_WasSubstrateUnload, "IApplication::WasSubstrateUnload") &&
        !flag(app.get(), &IApplication::get_WasCarrierUnload, "IApplication::WasCarrierUnload") &&
        flag(app.get(), &IApplication::get_CanResume, "IApplication::CanResume"))
        m_host->View(0);
    if (chain != QLatin1String("No")) {
        m_host->SetStartDie();
        m_host->LoadAll();
    }
}

// Acts only with special order on; otherwise it returns at once and leaves m_completed as it was.
// It saves the bond material as new, rebuilds the cycle list for the next run and copies the wafer
// maps.
void ctlRunApp::ApplicationCompleted()
{
    if (!specialOrderOn()) return;
    if (ProductionWindow* window = productionWindow()) window->SetDebug(false);
    m_Integrity->show();
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    required(app, "IAppController::Application");
    check(app->put_UseNewBondMaterial(VARIANT_TRUE), "IApplication::UseNewBondMaterial");
    check(app->Save(), "IApplication::Save");
    // Cleared before the rebuild, so that if the build below fails the next new Run builds the
    // sequence itself instead of relying on a stale one.
    m_cyclesListReady = false;
    UpdateControls();
    m_cmdStop->setEnabled(false);
    m_cmdInspection->setEnabled(false);
    m_cmdRun->setEnabled(true);
    autoLoadFrame(false);
    // Lets waiting events through, so the changed controls can be painted before the build holds
    // up the thread.
    DoEvents();
    setBusyPointer(true);
    m_Integrity->Init(applicationName(app.get()));
    m_CyclesList->hide();
    VARIANT_BOOL built = VARIANT_FALSE;
    check(m_AppController->BuildCycleSequence(&built), "IAppController::BuildCycleSequence");
    if (!isTrue(built)) {
        setBusyPointer(false);
        dialogs().message(QStringLiteral("Failed to build a list of cycles"), MsgButtons::OkOnly, {}, MsgIcon::Critical);
        return;
    }
    m_CyclesList->Reinit();
    m_CyclesList->Init(m_AppController.get(), GetBondMaterialUsedFlag());
    m_cyclesListReady = true;
    m_host->LoadSubstrate();
    setBusyPointer(false);
    lightOn(LLD_O_EFF_ALERT_YELLOW);
    m_cmbApplication->setEnabled(true);
    m_appStarted = false;
    m_host->View(0);
    // ApplicationStopped reads this to tell a finished run from a failed one, so that it shows no
    // error reason and sets no chain-stopped flag.
    m_completed = true;
    copyWaferMaps(app.get(), true);
}

// The connection to the log is made once and kept; m_watchErrors alone switches the collecting on
// and off. Without a log pane the flag is still set, and the next call tries to connect again.
void ctlRunApp::watchRunErrors()
{
    m_watchErrors = true;
    if (m_logWatch) return;
    LogPane* pane = logPane();
    if (!pane) return;
    m_logWatch = connect(pane, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        guardSlot(this, "ctlRunApp.logRowsAdded", [&] { logRowsAdded(first, last); });
    });
}

void ctlRunApp::logRowsAdded(int first, int last)
{
    if (!m_watchErrors) return;
    LogPane* pane = logPane();
    if (!pane) return;
    bool added = false;
    // Lines of level 4 and up count as errors. The bound on rowCount protects against rows that
    // have gone since the signal was sent.
    for (int row = first; row <= last && row < pane->rowCount(); ++row)
        if (pane->level(row) >= 4) {
            m_runErrors.append(QString::fromStdString(pane->text(row)));
            added = true;
        }
    // Kept short: only the last lines are shown.
    while (m_runErrors.size() > 10) m_runErrors.removeFirst();
    // While the run is on, lines are only collected. Outside it a late line refreshes the label at
    // once; of 12 lines collected, the first two are gone by then.
    if (added && !m_appStarted) showRunStatus(runStopReason(m_runErrors));
}

namespace {

// The text in the label's lines: in a smaller font when it needs one (two points at most,
// never below 7), else cut at its end with "…". The whole text is the label's tooltip.
QString fitToLabel(QLabel& label, const QString& text)
{
    // Measures by really setting the text, so the label is left holding the last trial. The caller
    // has to set the returned text itself.
    const auto fits = [&label](const QString& shown) {
        label.setText(shown);
        return label.heightForWidth(label.width()) <= label.height();
    };
    // Starts from the parent's font each time, so the shrinking done for an earlier long text does
    // not carry over.
    QFont font = label.parentWidget() ? label.parentWidget()->font() : label.font();
    label.setFont(font);
    if (text.isEmpty() || fits(text)) return text;
    const qreal base = font.pointSizeF();
    // A base of 9 points tries 8 and 7; a base of 8 tries only 7. A font sized in pixels reports
    // -1 points, and base > 0 then skips the loop.
    for (qreal size = base - 1; base > 0 && size >= std::max<qreal>(7, base - 2); size -= 1) {
        font.setPointSizeF(size);
        label.setFont(font);
        if (fits(text)) return text;
    }
    const QChar ellipsis(0x2026);
    qsizetype lo = 0, hi = text.size();
    // Binary search for the longest beginning that fits together with the ellipsis. The middle is
    // rounded up so that lo always moves: with lo 4 and hi 5 it tries 5, where rounding down would
    // try 4 for ever. If nothing fits, the ellipsis alone is returned.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(text.left(mid) + ellipsis)) lo = mid;
        else hi = mid - 1;
    }
    return text.left(lo) + ellipsis;
}

}  // namespace

void ctlRunApp::showRunStatus(const QString& text)
{
    // Sets the text again because fitToLabel leaves a trial in the label. An empty text hides the
    // label and empties its tooltip.
    m_lblRunStatus->setText(fitToLabel(*m_lblRunStatus, text));
    m_lblRunStatus->setToolTip(text);
    m_lblRunStatus->setVisible(!text.isEmpty());
}

void ctlRunApp::AdvanceDieIndex(int32_t dieIndex, int32_t nextDieIndex)
{
    m_host->AdvanceDieIdx(dieIndex, nextDieIndex);
}

}  // namespace telvaro
