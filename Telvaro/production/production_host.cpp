/*
 * Turns calls made by member name into calls on the three tab pages, runs the wafer cassette's
 * reload sequence and stops the application when the tool holder sensor comes on during a run.
 * Text arguments are converted before a member runs, so the pages receive typed values. Init binds
 * the holder sensor and sets up the manual load page, so it has to come first. The long sequences
 * let events run while they wait, and m_autoRunWC tells members called in that time that a reload
 * is under way.
 */
#include "production/production_host.h"

#include "production/ctl_man_load.h"
#include "production/man_load_module.h"
#include "production/production_places.h"
#include "production/production_server.h"
#include "production/run_app.h"
#include "production/run_params.h"
#include "production/wafer_map_file.h"

#include "config/run_params_grid.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QGroupBox>
#include <QTabWidget>
#include <QThread>

#include <charconv>

namespace telvaro {

using namespace production;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The test is exact: "-1" counts as true because that is the numeric form of an Automation True,
// while "TRUE" or an empty text counts as false.
bool trueText(std::string_view text)
{
    return text == "True" || text == "true" || text == "1" || text == "-1";
}

// The arguments of a call, split at the first commas (the last one keeps its commas).
std::vector<std::string> arguments(std::string_view text, size_t count)
{
    // The result has count entries for a count of one or more, so callers index it without a
    // check. With count 4, "True,False,False,A,B" gives "True", "False", "False" and "A,B"; with
    // count 2, "5" gives "5" and an empty text.
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        const size_t comma = text.find(',');
        if (comma == std::string_view::npos) break;
        out.emplace_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    out.emplace_back(text);
    while (out.size() < count) out.emplace_back();
    return out;
}

// The whole text has to be a decimal number that fits 32 bits. "12" gives 12; an empty text, "12 "
// and "+12" all raise error 13, as from_chars skips no blanks and takes no plus sign.
int32_t number(std::string_view text)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("ctlProduction"));
    return value;
}

}  // namespace

ctlProduction::ctlProduction(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Production"));
    markUserControl(this);
    m_tabProduction = new QTabWidget(this);
    m_tabProduction->setObjectName(QStringLiteral("tabProduction"));
    m_RunApp = new ctlRunApp(this, m_tabProduction);
    m_ManLoad = new ctlManLoad(this, m_tabProduction);
    m_RunParams = new ctlRunParams(m_tabProduction);
    m_tabProduction->addTab(m_RunApp, QStringLiteral("Auto Run"));
    m_tabProduction->addTab(m_ManLoad, QStringLiteral("Manual Load/Unload"));
    m_tabProduction->addTab(m_RunParams, QStringLiteral("Run Parameters"));
    // Connected after the pages are added, so the change to page 0 that the first addTab causes
    // does not reach tabChanged. m_currentTab starts at 0 to match, and afterwards supplies the
    // previous index, which the signal does not carry.
    connect(m_tabProduction, &QTabWidget::currentChanged, this, [this](int current) {
        const int previous = m_currentTab;
        m_currentTab = current;
        guardSlot(this, "tabProduction_Click", [&] { tabChanged(previous, current); });
    });
    // The interval is 10 ms and the timer repeats; holderChanged starts it and holderTick stops it
    // on its first tick.
    m_tmrHolder.setInterval(10);
    m_tmrHolder.setSingleShot(false);
    connect(&m_tmrHolder, &QTimer::timeout, this, [this] { trapErrors("ctlProduction.tmrHolder_Timer", [&] { holderTick(); }); });
    setProductionScreen(this);
    // The source holds a QPointer, so a request made after the screen is gone gets null instead of
    // a dangling grid.
    setRunParamsGridSource([screen = QPointer<ctlProduction>(this)]() -> grids::ctlFlexGrid* {
        return screen ? screen->FlexGridControl() : nullptr;
    });
}

ctlProduction::~ctlProduction()
{
    // Clears the registration only if it is still this one, so another screen that has registered
    // since stays in place.
    if (productionScreen() == this) setProductionScreen(nullptr);
    m_holderEvents.reset();
    setRunParamsGridSource({});
    releaseRunParamsGrid();
}

// Compares the name with each member in turn and is case sensitive; a name that matches none does
// nothing. Members without parameters ignore the argument, and a bad number raises its error
// before the member is called.
void ctlProduction::callMember(std::string_view member, std::string_view argument)
{
    if (member == "Init")
        Init();
    else if (member == "initRunParams")
        initRunParams();
    else if (member == "View")
        View(number(argument));
    else if (member == "Unview")
        Unview();
    else if (member == "ManualLoad")
        ManualLoad();
    else if (member == "LoadAll")
        LoadAll();
    else if (member == "LoadCarriers")
        LoadCarriers();
    else if (member == "LoadSubstrate")
        LoadSubstrate();
    else if (member == "SetUsedCarrier")
        SetUsedCarrier();
    else if (member == "StartNewCycle")
        StartNewCycle(qs(argument));
    else if (member == "SinterFinished")
        SinterFinished(qs(argument));
    else if (member == "unfreezeProduction")
        unfreezeProduction(trueText(argument));
    else if (member == "RunAsSC")
        RunAsSC();
    else if (member == "RunSCData") {
        // The substrate ID comes last, so it may contain commas itself.
        const auto a = arguments(argument, 4);
        RunSCData(trueText(a[0]), trueText(a[1]), trueText(a[2]), qs(a[3]));
    } else if (member == "LoadBondSC")
        LoadBondSC(qs(argument));
    else if (member == "EndOfWC")
        EndOfWC();
    else if (member == "AutoLoadWC1")
        AutoLoadWC1();
    else if (member == "AutoLoad")
        AutoLoad();
    else if (member == "saveChange")
        saveChange();
    else if (member == "path")
        path(qs(argument));
    else if (member == "set_WCClick")
        set_WCClick(trueText(argument));
    else if (member == "setWCUsed")
        setWCUsed(trueText(argument));
    else if (member == "CheckAppContinue")
        CheckAppContinue();
    else if (member == "AdvanceDieIdx") {
        const auto a = arguments(argument, 2);
        AdvanceDieIdx(number(a[0]), number(a[1]));
    } else if (member == "SetStartDie")
        (void)SetStartDie(trueText(argument));
    else if (member == "SetWizardsButtonsEnabled")
        SetWizardsButtonsEnabled(trueText(argument));
}

// A name that is not listed reads as false.
bool ctlProduction::readFlag(std::string_view member)
{
    if (member == "MapIsVisible") return MapIsVisible();
    if (member == "RunNewPickup") return RunNewPickup;
    if (member == "RunNewBond") return RunNewBond;
    if (member == "RunNewWC") return RunNewWC;
    if (member == "ResumeApp") return ResumeApp;
    return false;
}

// Leaves all three pages hidden, so View has to follow before one is seen. The manual load page is
// set up through ManualLoad, and the holder sensor is bound last, when the pages its handler asks
// are ready.
void ctlProduction::Init()
{
    m_autoRunWC = false;
    mdlFGRunParams::InitRunParams();
    if (g_AppController && controllerParameter(g_AppController.get(), "Chain Applications") == QLatin1String("Yes"))
        m_RunParams->FillChainApps();
    m_tabProduction->setGeometry(rect());
    m_RunApp->setVisible(false);
    m_ManLoad->setVisible(false);
    m_RunParams->setVisible(false);
    ManualLoad();
    m_HolderSen = sensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
    // Without a sensor there is nothing to bind, and the tool holder is simply not watched.
    if (m_HolderSen)
        m_holderEvents.bind(m_HolderSen.get(), [this](bool, bool changed) {
            // Errors are trapped here so that they do not travel back into the code that reports
            // the sensor's state.
            if (changed) trapErrors("ctlProduction.HolderSen_SensorChanged", [&] { holderChanged(); });
        });
}

void ctlProduction::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tab control fills the host; its pages follow it.
    m_tabProduction->setGeometry(rect());
}

void ctlProduction::initRunParams()
{
    mdlFGRunParams::InitRunParams();
}

// Setting another index runs tabChanged at once through the tab signal, which hides the old page
// and shows the new one. When the tab is already current no signal comes, so the page is made
// visible here as well; without that it would stay hidden after Init or Unview.
void ctlProduction::View(int32_t mode)
{
    if (m_tabProduction->currentIndex() != mode) m_tabProduction->setCurrentIndex(mode);
    if (mode == 0) m_RunApp->setVisible(true);
    if (mode == 1) m_ManLoad->setVisible(true);
    if (mode == 2) m_RunParams->setVisible(true);
}

void ctlProduction::Unview()
{
    m_RunApp->setVisible(false);
    m_ManLoad->setVisible(false);
    m_RunParams->setVisible(false);
}

// The manual load page needs more than hide and show: its own SetVisible is told both ways, and
// its wafer map is taken down when the page is left. Going from tab 1 to 0 thus hides the page and
// the map, then shows the run page.
void ctlProduction::tabChanged(int previous, int current)
{
    if (previous == 0) m_RunApp->hide();
    if (previous == 1) {
        m_ManLoad->SetVisible(false);
        m_ManLoad->HideWaferMap();
    }
    if (previous == 2) m_RunParams->hide();
    if (current == 0) m_RunApp->show();
    if (current == 1) {
        m_ManLoad->show();
        m_ManLoad->SetVisible(true);
    }
    if (current == 2) m_RunParams->show();
    // The trace folder is read again at each tab change, so the run parameters page follows a
    // folder changed in the meantime.
    if (g_Equipment) {
        comrt::ComPtr<ILog> log;
        check(g_Equipment->get_Logger(log.put()), "IEquipment::Logger");
        if (log) {
            comrt::Bstr folder;
            check(log->get_TracePath(folder.put()), "ILog::TracePath");
            m_RunParams->set_path(QString::fromStdString(folder.utf8()));
        }
    }
}

// Sets the page up once; later calls return at once. Without equipment the page is given a null
// configurator.
void ctlProduction::initManLoad()
{
    if (m_ManLoad->Initialized()) return;
    comrt::ComPtr<ILLDConfigurator> config;
    if (g_Equipment) check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    m_ManLoad->Init(config.get());
}

void ctlProduction::ManualLoad()
{
    initManLoad();
    m_ManLoad->ManualLoad();
}

void ctlProduction::LoadAll()
{
    initManLoad();
    m_ManLoad->LoadAll();
}

// The page loads first, and only then is the run page told that there is new pick-up material.
// LoadSubstrate keeps the same order for the bond material.
void ctlProduction::LoadCarriers()
{
    m_ManLoad->LoadCarriers();
    m_RunApp->SetNewPickupMaterial();
}

void ctlProduction::LoadSubstrate()
{
    m_ManLoad->LoadSubstrate();
    m_RunApp->SetNewBondMaterial();
}

void ctlProduction::SetUsedCarrier()
{
    required(g_AppController, "g_AppController");
    // With the cassette handler enabled, the carrier is marked used as well as the wafer, but not
    // while AutoLoadWC1 is running, since that sequence replaces the carrier itself. The wafer is
    // marked in either case.
    if (flag(g_AppController.get(), &IAppController::get_IsWCHEnabled, "IAppController::IsWCHEnabled") && !m_autoRunWC)
        m_RunApp->SetUsedCarrier();
    m_RunApp->SetUsedWC();
}

void ctlProduction::StartNewCycle(const QString& description)
{
    m_RunApp->StartNewCycle(description);
}

void ctlProduction::SinterFinished(const QString& name)
{
    m_RunApp->SinterFinished(name);
}

void ctlProduction::unfreezeProduction(bool enabled)
{
    m_RunApp->setScreenEnabled(enabled);
    m_ManLoad->unfreezeMyself(enabled);
    m_RunParams->unfreezeMyself(enabled);
}

void ctlProduction::RunAsSC()
{
    AddLogMessage("Start Flow Chart", 0);
}

// The controller is put under SC control before the pages act, and the substrate ID is set before
// the click that loads the substrate. An error at one step is trapped and leaves out the steps
// after it.
void ctlProduction::RunSCData(bool sub1, bool pickup, bool wc, const QString& substrateID)
{
    trapErrors("ctlProduction.RunSCData", [&] {
        required(g_AppController, "g_AppController");
        check(g_AppController->put_SC_Control(VARIANT_TRUE), "IAppController::SC_Control");
        m_ManLoad->setSubsID(substrateID);
        m_RunApp->ShowMe();
        m_RunApp->RunSCData(sub1, pickup, wc);
        m_ManLoad->cmdLoadSubstrate_Click();
        m_ManLoad->cmdSelectAll_Click();
        m_ManLoad->cmdLoadCarriers_Click();
        m_ManLoad->cmdLoadWC_Click();
    });
}

void ctlProduction::LoadBondSC(const QString& substrateID)
{
    required(g_AppController, "g_AppController");
    // Does nothing unless SC control is on, which RunSCData switches on.
    if (!flag(g_AppController.get(), &IAppController::get_SC_Control, "IAppController::SC_Control")) return;
    m_ManLoad->setSubsID(substrateID);
    m_ManLoad->cmdLoadSubstrate_Click();
}

// Clearing m_autoRunWC lets SetUsedCarrier mark carriers again.
void ctlProduction::EndOfWC()
{
    if (ProductionWindow* window = productionWindow()) window->waferCassetteAxes();
    m_RunApp->SetNewWC();
    m_autoRunWC = false;
}

// Polls the controller and returns only once isBusy reads false, running events between polls so
// that the window keeps responding. Other members can therefore be called during the wait. With
// eventsBeforeEachTest, queued events also run before the first test, so work they start is taken
// into account.
void ctlProduction::waitIdle(bool eventsBeforeEachTest)
{
    required(g_AppController, "g_AppController");
    for (;;) {
        if (eventsBeforeEachTest) DoEvents();
        if (!flag(g_AppController.get(), &IAppController::get_isBusy, "IAppController::isBusy")) return;
        DoEvents();
        DoEvents();
        QThread::msleep(55);
    }
}

// Unloads the carriers and the wafer, checks the unload, then either closes the cassette at its
// end or moves to the next slot and loads the wafer there. Each machine step is followed by
// waitIdle, because the next one must not start while the controller is busy.
void ctlProduction::AutoLoadWC1()
{
    m_autoRunWC = true;
    waitIdle();
    m_ManLoad->cmdUnloadCarriers_Click();
    waitIdle();
    m_ManLoad->cmdUnloadWC_Click();
    waitIdle(true);
    if (g_WCH) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        check(g_WCH->checkAfterUnload(&ok), "IWCH::checkAfterUnload");
        QThread::msleep(200);
        // A failed check does not end the sequence by itself: the operator chooses, and any answer
        // but Yes goes on with the reload.
        if (!isTrue(ok)) {
            AddLogMessage("check After unload: False", 4);
            MessageRequest request;
            request.text = QStringLiteral("System detected error while unloading wafer to Cassette, do you want to STOP the process ?");
            request.buttons = MsgButtons::YesNo;
            request.icon = MsgIcon::Exclamation;
            request.defaultButton = 1;
            if (dialogs().message(request).answer == MsgAnswer::Yes) {
                AddLogMessage(" Exit WCH autoRun ", 0);
                return;
            }
            AddLogMessage(" Continue WCH autoRun ", 0);
        }
    }
    check(g_AppController->put_isAutoWCH(VARIANT_TRUE), "IAppController::isAutoWCH");
    waitIdle();
    VARIANT_BOOL end = VARIANT_FALSE;
    check(g_AppController->isEndOfCassette(&end), "IAppController::isEndOfCassette");
    if (isTrue(end)) {
        AddLogMessage("This is the end of the cassette", 1);
        if (ProductionWindow* window = productionWindow()) window->waferCassetteAxes();
        m_RunApp->SetNewWC();
    } else {
        int32_t slot = 0;
        if (flag(g_AppController.get(), &IAppController::get_SC_Control, "IAppController::SC_Control")) {
            check(g_AppController->getSCNextSlot(&slot), "IAppController::getSCNextSlot");
        } else {
            check(g_AppController->getCurSlot(&slot), "IAppController::getCurSlot");
            // getCurSlot gives the slot in use, so the next is one higher: from slot 4 the
            // elevator moves to 5. getSCNextSlot already names the target, so nothing is added to
            // it.
            slot += 1;
        }
        check(g_AppController->moveToSlotNumber(slot), "IAppController::moveToSlotNumber");
        AddLogMessage(" AutoLoadWC(): move To Slot Number: " + std::to_string(slot), 0);
        waitIdle();
        m_RunApp->NewPickUp();
        DoEvents();
        QThread::msleep(100);
        m_ManLoad->cmdLoadWC_Click();
        DoEvents();
        m_ManLoad->cmdSelectAll_Click();
        waitIdle();
        m_ManLoad->cmdLoadCarriers_Click();
        waitIdle();
        waitIdle();
    }
    m_autoRunWC = false;
}

// Events run after each click so that what it queued is handled before the next one; the
// application is started only after carriers and substrate were asked for.
void ctlProduction::AutoLoad()
{
    m_ManLoad->cmdSelectAll_Click();
    DoEvents();
    m_ManLoad->cmdLoadCarriers_Click();
    DoEvents();
    m_ManLoad->cmdLoadSubstrate_Click();
    DoEvents();
    required(g_AppController, "g_AppController");
    check(g_AppController->Wt(10000), "IAppController::Wt");
    check(g_AppController->run(), "IAppController::run");
}

// The grid's change is reported to the page before the save is triggered.
void ctlProduction::saveChange()
{
    m_RunParams->RunParamsGrid_DataChanged();
    bool cancel = false;
    m_RunParams->SaveUndo_Save(cancel);
}

QStringList ctlProduction::GetChain()
{
    return m_RunParams->GetChain();
}

void ctlProduction::path(const QString& traceFolder)
{
    m_RunParams->set_path(traceFolder);
}

grids::ctlFlexGrid* ctlProduction::FlexGridControl()
{
    return m_RunParams->FlexGridControl();
}

void ctlProduction::set_WCClick(bool value)
{
    m_ManLoad->set_WCClick(value);
}

void ctlProduction::setWCUsed(bool value)
{
    m_ManLoad->setWCUsed(value);
}

void ctlProduction::CheckAppContinue()
{
    m_ManLoad->CheckAppContinue();
}

bool ctlProduction::MapIsVisible()
{
    return m_ManLoad->MapIsVisible();
}

void ctlProduction::AdvanceDieIdx(int32_t dieIndex, int32_t nextDieIndex)
{
    // The die index is not advanced while the wafer map is hidden.
    if (!MapIsVisible()) return;
    m_ManLoad->AdvanceDieIdx(dieIndex, nextDieIndex);
}

bool ctlProduction::SetStartDie(bool readFile)
{
    if (readFile) return m_ManLoad->ReadFile();
    m_ManLoad->SetStartDie();
    return true;
}

void ctlProduction::SetWizardsButtonsEnabled(bool enabled)
{
    trapErrors("ctlProduction.SetWizardsButtonsEnabled",
               [&] { m_ManLoad->SetWizardsButtonsEnabled(enabled); });
}

void ctlProduction::CreateNewFile(IDieCarrier* carrier)
{
    // The qualified name reaches the free function; unqualified, the member would call itself.
    telvaro::CreateNewFile(carrier);
}

// Arms the timer only when the sensor is on, an application has started and no tool exchange is in
// progress, since an exchange moves the holder on purpose. The parameter value "Yes" turns the
// watch off. The stop itself is left to holderTick, outside the sensor's callback.
void ctlProduction::holderChanged()
{
    if (bonderParameter("Tool Holder Sensor Overwrite") == QLatin1String("Yes")) return;
    required(m_HolderSen, "HolderSen");
    required(g_AppController, "g_AppController");
    if (flag(m_HolderSen.get(), &ISen::isOn, "ISen::isOn") && m_RunApp->AppStarted() &&
        !flag(g_AppController.get(), &IAppController::get_ExchangeToolProc, "IAppController::ExchangeToolProc"))
        m_tmrHolder.start();
}

void ctlProduction::holderTick()
{
    // Stopped first because the timer repeats: if a call below failed before the stop, the tick
    // would come again every 10 ms.
    m_tmrHolder.stop();
    comrt::ComPtr<IEff> stop = effector(LLD_O_EFF_MOTOR_STOP);
    required(stop, "LLD_O_EFF_MOTOR_STOP");
    VARIANT_BOOL done = VARIANT_FALSE;
    // The motor stop output is switched off before the application is stopped, so the drives do
    // not wait for the controller's answer.
    check(stop->off(&done), "IEff::off");
    required(g_AppController, "g_AppController");
    check(g_AppController->stopApplication(), "IAppController::stopApplication");
    AddLogMessage("Tool Holder released. Perform System Init!", 5);
}

}  // namespace telvaro
