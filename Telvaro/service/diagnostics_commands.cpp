/*
 * Carries out the diagnostics screen's commands on the server's COM objects, reached through
 * globals, through m_config or as arguments from the caller. Results of server calls go through
 * check, and a missing object raises an error, whereas refusals meant for the operator come back
 * as a DiagMessage for the caller to show. Cassette transfers also report their progress in the
 * log. The flipper cycle and the transfers let pending events run between steps, so other handlers
 * can run while a command is half done. Conveyor events reach the screen through a sink that lives
 * as long as the commands object.
 */
#include "service/diagnostics_commands.h"

#include "config/device_listener_steps.h"
#include "mainframe/server_calls.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/variant.h"
#include "comrt_qt/event_subscription.h"
#include "win/clock.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

namespace telvaro {

namespace {

// Levels for the log pane, passed on by logLine.
constexpr int32_t kInformation = 0;
constexpr int32_t kWarning = 2;
constexpr int32_t kCommonError = 4;
// Button choices carried in a DiagMessage. They are a separate scale from the log levels, so
// kYesNo and kCommonError both being 4 means nothing.
constexpr int32_t kOkOnly = 0;
constexpr int32_t kYesNo = 4;

// This and kSmallForceOffset are lookup keys in the force calibration list and must stay spelled
// as the server's list has them.
constexpr const char* kMaximalEpr = "Maximal EPR output";
constexpr const char* kSmallForceOffset = "Small force effector offset";
constexpr const char* kStationOpen = "WPS in Load-Unlad-station , Strecher is Open";

// Lets the GUI thread's events run once (server events, other handlers).
void yieldToEvents()
{
    // Handles what is pending and returns without waiting for more. Handlers run inside the
    // calling command, so they may change members or globals before it goes on.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The text of a parameter of a list; a missing list or parameter is the runtime's error.
std::string parameterText(IParams* list, const char* name, std::string_view listName)
{
    // The two object errors differ in their source: a missing list is reported under listName, a
    // missing parameter under its own name.
    if (!list) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), qtext(listName));
    comrt::ComPtr<IParameter> p;
    check(list->Find(comrt::Bstr(name).get(), p.put()), "IParams.Find");
    // A successful Find is not taken as proof that a parameter came back, so the pointer is tested
    // as well.
    if (!p) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QString::fromUtf8(name));
    comrt::Bstr value;
    check(p->get_Val(value.put()), "IParameter.Val");
    return value.utf8();
}

// The list is fetched anew on each call, so values changed by a calibration are seen the next
// time.
comrt::ComPtr<IParams> calibrationList(IForce* force)
{
    if (!force) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IBHead.force"));
    comrt::ComPtr<IParams> list;
    check(force->get_CalibrationParList(list.put()), "IForce.CalibrationParList");
    return list;
}

// The effector must not be null; callers test it first.
bool effectorBusy(IEff* eff)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check(eff->isBusy(&value), "IEff.isBusy");
    return isTrue(value);
}

void logLine(const std::string& text, int32_t level)
{
    AddLogMessage(text, level);
}

}  // namespace

QString errMapFileName(const QString& axisName)
{
    return axisName + QStringLiteral(".err");
}

InterpolateChoice interpolateChoice(int32_t begin, int32_t end)
{
    // A negative index means no slot is chosen. This test must come first: -1 and 3 are 4 apart
    // and would pass the distance test below.
    if (begin < 0 || end < 0) return {std::nullopt, DiagMessage{QStringLiteral("Please, choose both of slots."), kOkOnly}};
    // At least one slot must lie between the two. Slots 2 and 4 pass, 2 and 3 are refused, and so
    // is the same slot twice. The order is kept, so 4 and 2 pass as (4, 2).
    if (std::abs(begin - end) > 1) return {std::pair{begin, end}, std::nullopt};
    return {std::nullopt, DiagMessage{QStringLiteral("Please do not choose adjacent slots."), kOkOnly}};
}

QString dieOnToolPicture(bool screenEnabled, bool diePicked)
{
    // A disabled screen wins over a picked die.
    if (!screenEnabled) return QStringLiteral("disabled");
    return diePicked ? QStringLiteral("on") : QStringLiteral("off");
}

// Converts the raw maximum to pressure units. The raw value is rounded before scaling: "2.5"
// becomes 2, which with slope 0.5 and offset 1 gives 2.0.
double pressureMaximum(const std::string& maximalOutput, double slope, double offset)
{
    return roundHalfEven(devicelisteners::realOf(maximalOutput)) * slope + offset;
}

// The conveyor's events for as long as the commands live.
struct DiagnosticsCommands::MTSEvents {
    // Reduces the conveyor's two events to one handler call: false when a run starts, true when it
    // has finished.
    class Sink final : public _IMTSEventsSink {
    public:
        // Keeps the handler's address, not a copy, so a handler assigned later is used too. The
        // function object must therefore outlive the sink or be detached from it.
        explicit Sink(std::function<void(bool)>* handler) : m_handler(handler) {}
        HRESULT MTSStarted() override { return fire(false); }
        HRESULT MTSFinished() override { return fire(true); }
        void detach() { m_handler = nullptr; }

    private:
        HRESULT fire(bool enable)
        {
            // Tests both the pointer, which is null after detach, and the function, which may not
            // have been set. The event source gets S_OK either way.
            if (m_handler && *m_handler) (*m_handler)(enable);
            return S_OK;
        }
        std::function<void(bool)>* m_handler;
    };
    ~MTSEvents()
    {
        // The subscription ends first so that no new events are asked for. The sink is reference
        // counted and may outlive this object if someone still holds it; detach then stops it from
        // reaching a handler that is gone.
        subscription.reset();
        if (sink) sink->detach();
    }
    comrt::ComPtr<Sink> sink;
    comrtqt::EventSubscription subscription;
};

// Constructor and destructor are defaulted here, not in the header, because destroying m_mtsEvents
// needs the complete MTSEvents type.
DiagnosticsCommands::DiagnosticsCommands() = default;
DiagnosticsCommands::~DiagnosticsCommands() = default;

// The result can be null; reset tests for that before using it.
comrt::ComPtr<IEff> DiagnosticsCommands::effector(int32_t id)
{
    return fetchEffector(m_config.get(), id);
}

comrt::ComPtr<IAxis> DiagnosticsCommands::axis(int32_t id)
{
    return fetchAxis(m_config.get(), id);
}

// ---- Error map

void DiagnosticsCommands::calibrateAxisError(IAxis* axis, bool inspection)
{
    required(g_AppController, "g_AppController");
    check(g_AppController->calibrateAxisError(axis, inspection ? VARIANT_TRUE : VARIANT_FALSE),
          "IAppController.calibrateAxisError");
}

void DiagnosticsCommands::clearErrorMap(IAxis* axis)
{
    if (!axis) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IAxis"));
    check(axis->clearErrorMap(), "IAxis.clearErrorMap");
}

void DiagnosticsCommands::exportErrorMap(IAxis* axis, const QString& file)
{
    // An empty file name means nothing was chosen and ends the command quietly, even when the axis
    // is null, because this test comes first.
    if (file.isEmpty()) return;
    if (!axis) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IAxis"));
    check(axis->ExportErrMapToXML(comrt::Bstr(file.toStdString()).get()), "IAxis.ExportErrMapToXML");
}

void DiagnosticsCommands::importErrorMap(IAxis* axis, const QString& file)
{
    if (file.isEmpty()) return;
    if (!axis) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IAxis"));
    check(axis->ImportErrMapFromXML(comrt::Bstr(file.toStdString()).get()), "IAxis.ImportErrMapFromXML");
}

// ---- Tool station

void DiagnosticsCommands::teachSlot(int32_t slot)
{
    // A negative slot means none is chosen. It returns before the controller is required, so no
    // error is raised; pickupTool and returnTool treat the bond head the same way.
    if (slot < 0) return;
    required(g_AppController, "g_AppController");
    check(g_AppController->teachToolReplaceStation(slot), "IAppController.teachToolReplaceStation");
}

void DiagnosticsCommands::pickupTool(int32_t slot)
{
    if (slot < 0) return;
    required(g_BHead, "g_BHead");
    check(g_BHead->takeTool(slot), "IBHead.takeTool");
}

void DiagnosticsCommands::returnTool(int32_t slot)
{
    if (slot < 0) return;
    required(g_BHead, "g_BHead");
    check(g_BHead->putTool(slot), "IBHead.putTool");
}

std::optional<DiagMessage> DiagnosticsCommands::interpolate(int32_t begin, int32_t end)
{
    const InterpolateChoice choice = interpolateChoice(begin, end);
    // interpolateChoice fills either the pair or the refusal, so without a pair there is a message
    // to return, and the bond head is not touched.
    if (!choice.chosen) return choice.refusal;
    required(g_BHead, "g_BHead");
    check(g_BHead->interpolate(choice.chosen->first, choice.chosen->second), "IBHead.interpolate");
    return std::nullopt;
}

// ---- Pressure

std::optional<double> DiagnosticsCommands::pressureRangeAfterCalibration(IForce* force, IEff* pressure)
{
    // Only a dispenser pressure calibration changes this range. After any other type the empty
    // result tells the caller to leave the range as it is.
    if (m_lastCalibrationType != CT_DISPENSER_PRESSURE) return std::nullopt;
    const comrt::ComPtr<IParams> list = calibrationList(force);
    const std::string maximal = parameterText(list.get(), kMaximalEpr, "IForce.CalibrationParList");
    if (!pressure) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IEff"));
    double slope = 0, offset = 0;
    check(pressure->get_calibrationSlope(&slope), "IEff.calibrationSlope");
    check(pressure->get_calibrationOffset(&offset), "IEff.calibrationOffset");
    return pressureMaximum(maximal, slope, offset);
}

std::optional<DiagMessage> DiagnosticsCommands::setEpr(double value, IForce* force, IEff* pressure)
{
    // Both parameters are read before the switch value is looked at, so a missing one raises an
    // error even for "Off". Of the values in erpPositions, 1 selects the maximum, -1 the small
    // offset, and 0 writes nothing.
    const comrt::ComPtr<IParams> list = calibrationList(force);
    const double maximal = devicelisteners::realOf(parameterText(list.get(), kMaximalEpr, "IForce.CalibrationParList"));
    const double small = devicelisteners::realOf(parameterText(list.get(), kSmallForceOffset, "IForce.CalibrationParList"));
    double output = 0;
    if (value == -1)
        output = small;
    else if (value == 1)
        output = maximal;
    else
        return std::nullopt;
    if (!pressure) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IEff"));
    check(pressure->Wt(kEffectorWaitMs), "IEff.Wt");
    // The state is asked for again after the wait, because the wait by itself does not show that
    // the effector is free.
    if (effectorBusy(pressure)) return DiagMessage{QStringLiteral("Effector is busy."), kOkOnly};
    // The list holds raw outputs, the same maximum that pressureMaximum scales with slope and
    // offset, so it is written to rawVal and not to Val.
    check(pressure->put_rawVal(output), "IEff.rawVal");
    return std::nullopt;
}

// ---- Flipper

void DiagnosticsCommands::flip(double value)
{
    // Takes the values of flipperPositions; anything else, 0 included, moves nothing.
    if (value != 1 && value != -1) return;
    required(g_Bonder, "g_Bonder");
    check(g_Bonder->Flip(value == 1 ? MD_FORWARD : MD_BACKWARD), "IBonder.Flip");
}

void DiagnosticsCommands::CycleFlipper()
{
    required(g_Bonder, "g_Bonder");
    m_flipCycle = true;
    // The flag is tested only after a full forward and backward pair, so a stop leaves the flipper
    // backward. The sleeps block this thread; yieldToEvents at the end of each round is where a
    // handler on it can clear m_flipCycle.
    while (m_flipCycle) {
        check(g_Bonder->Flip(MD_FORWARD), "IBonder.Flip");
        Sleep(kFlipPauseMs);
        check(g_Bonder->Flip(MD_BACKWARD), "IBonder.Flip");
        Sleep(kFlipPauseMs);
        yieldToEvents();
    }
}

// ---- Conveyor

void DiagnosticsCommands::subscribeMTS()
{
    // Subscribes once. Without a conveyor object it does nothing, and a later call tries again.
    if (m_mtsEvents || !g_MTS) return;
    auto events = std::make_unique<MTSEvents>();
    events->sink = comrt::make<MTSEvents::Sink>(&m_loadMtsEnabled);
    events->subscription =
        comrtqt::EventSubscription(g_MTS.get(), _IMTSEvents::iid, static_cast<_IMTSEvents*>(events->sink.get()));
    // Stored last, so if subscribing throws, m_mtsEvents stays empty and the next call starts
    // afresh.
    m_mtsEvents = std::move(events);
}

void DiagnosticsCommands::loadMTS()
{
    // Subscribing has to come before Start, or the started event could be missed.
    subscribeMTS();
    required(g_Bonder, "g_Bonder");
    comrt::ComPtr<IParams> stations;
    check(g_Bonder->get_BonderStationsParList(stations.put()), "IBonder.BonderStationsParList");
    const auto station = [&](const char* name) {
        return val(QString::fromStdString(parameterText(stations.get(), name, "IBonder.BonderStationsParList")));
    };
    // All three positions are read before the first axis is commanded, so a missing station
    // parameter ends the command with nothing moved.
    const double x = station("Head Load/Unload Station X");
    const double y = station("Head Load/Unload Station Y");
    const double wh = station("Work Holder Axis Load/Unload Station");
    // Commanded one after the other without waiting; no answer is examined.
    const std::pair<int32_t, double> moves[] = {{LLD_O_AXIS_HEAD_X, x}, {LLD_O_AXIS_HEAD_Y, y}, {LLD_O_AXIS_WH_Y, wh}};
    for (const auto& [id, target] : moves) {
        const comrt::ComPtr<IAxis> a = axis(id);
        required(a, "IAxis");
        VARIANT_BOOL accepted = VARIANT_FALSE;
        check(a->absMove(target, &accepted), "IAxis.absMove");
    }
    required(g_MTS, "g_MTS");
    VARIANT_BOOL started = VARIANT_FALSE;
    check(g_MTS->Start(&started), "IMTS.Start");
}

// Switching off only stops the endless move. Switching on initialises the axis if needed, then
// runs it at its fast velocity until it is switched off.
void DiagnosticsCommands::conveyorSwitch(bool on)
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
    required(config, "IEquipment.LLDConfig");
    comrt::ComPtr<IAxis> conveyor;
    check(config->getAxis(LLD_O_AXIS_CONVEYOR, conveyor.put()), "ILLDConfigurator.getAxis");
    required(conveyor, "LLD_O_AXIS_CONVEYOR");
    if (!on) {
        check(conveyor->StopInfiniteMove(), "IAxis.StopInfiniteMove");
        return;
    }
    VARIANT_BOOL init = VARIANT_FALSE;
    check(conveyor->isInit(&init), "IAxis.isInit");
    if (!isTrue(init)) check(conveyor->setInit(VARIANT_TRUE), "IAxis.setInit");
    double velocity = 0;
    check(conveyor->get_fastVel(&velocity), "IAxis.fastVel");
    check(conveyor->StartInfiniteMove(velocity), "IAxis.StartInfiniteMove");
}

void DiagnosticsCommands::conveyorEnable(IAxis* conveyor, bool on)
{
    if (!conveyor) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IAxis"));
    if (on)
        check(conveyor->enableAxis(), "IAxis.enableAxis");
    else
        check(conveyor->disableAxis(), "IAxis.disableAxis");
}

// ---- Wafer cassette

std::optional<DiagMessage> DiagnosticsCommands::loadFromWC()
{
    if (!g_WCH) return DiagMessage{QStringLiteral("g_WCH Is Nothing  "), kOkOnly};
    required(g_AppController, "g_AppController");
    // Clears the handler's diagnostics flag before the load sequence begins.
    check(g_WCH->put_DiagnosticsLoad(VARIANT_FALSE), "IWCH.DiagnosticsLoad");
    yieldToEvents();
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(g_AppController->MoveBeforeLoadUnloadWCWafer(&ok), "IAppController.MoveBeforeLoadUnloadWCWafer");
    // The events run between the steps let log lines appear and server events arrive before the
    // next call holds the thread.
    yieldToEvents();
    // The steps form a chain: station move, check, then load. Each needs the one before, and a
    // refusal goes to the log, so an empty result does not mean that a wafer was loaded.
    if (!isTrue(ok)) {
        logLine("Can't Load - please move to un/load station and open Strecher", kCommonError);
        return std::nullopt;
    }
    logLine(kStationOpen, kInformation);
    yieldToEvents();
    check(g_WCH->checkBeforeLoad(&ok), "IWCH.checkBeforeLoad");
    if (!isTrue(ok)) {
        logLine("Can't Load - correct errors from Log!", kCommonError);
        return std::nullopt;
    }
    yieldToEvents();
    check(g_WCH->performLoad(&ok), "IWCH.performLoad");
    if (isTrue(ok))
        logLine("Load procedure finish: True", kInformation);
    else
        logLine("Load procedure Error! False", kCommonError);
    return std::nullopt;
}

std::optional<DiagMessage> DiagnosticsCommands::unloadToWC()
{
    if (!g_WCH) return DiagMessage{QStringLiteral("g_WCH Is Nothing "), kOkOnly};
    required(g_AppController, "g_AppController");
    yieldToEvents();
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(g_AppController->MoveBeforeLoadUnloadWCWafer(&ok), "IAppController.MoveBeforeLoadUnloadWCWafer");
    yieldToEvents();
    // Unlike in loadFromWC, a refused station move comes back as a message instead of a log line.
    if (!isTrue(ok)) return DiagMessage{QStringLiteral(" please move to un/load station and open gripper"), kYesNo};
    logLine(kStationOpen, kInformation);
    yieldToEvents();
    // The pause blocks the thread, so pending events are handled just before it and the station
    // line can show.
    Sleep(kUnloadPauseMs);
    check(g_WCH->checkBeforeUnload(&ok), "IWCH.checkBeforeUnload");
    if (!isTrue(ok)) {
        logLine("Can't Unload - correct errors from Log!", kWarning);
        return std::nullopt;
    }
    yieldToEvents();
    check(g_WCH->performUnload(&ok), "IWCH.performUnload");
    return std::nullopt;
}

void DiagnosticsCommands::stopWCH()
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<IWCH> wch;
    check(g_Equipment->get_WCH(wch.put()), "IEquipment.WCH");
    // Without a cassette handler there is nothing to stop, and wchEnd is not called either.
    if (!wch) return;
    check(wch->put_WCHStop(VARIANT_TRUE), "IWCH.WCHStop");
    if (m_window.wchEnd) m_window.wchEnd();
}

void DiagnosticsCommands::reset()
{
    if (!m_config) return;
    const std::pair<int32_t, double> outputs[] = {
        {LLD_O_EFF_GRIPPER_LARGE, 0},     {LLD_O_EFF_GRIPPER_SMALL, 0},      {LLD_O_EFF_GRIPPER_UP_DOWN, 0},
        {LLD_O_EFF_GRIPPER_OPEN, 1},      {LLD_O_EFF_CONVEYOR_CYLINDER, 0}, {LLD_O_EFF_CONVEYOR_GRIPPER_OPEN, 0},
    };
    // Outputs are set one at a time, each waited for before the next. A missing or busy effector
    // ends the reset there: the later outputs keep their values and waferCassetteAxes is not
    // called.
    for (const auto& [id, value] : outputs) {
        const comrt::ComPtr<IEff> eff = effector(id);
        if (!eff || effectorBusy(eff.get())) return;
        check(eff->put_Val(value), "IEff.Val");
        check(eff->Wt(kResetWaitMs), "IEff.Wt");
    }
    if (m_window.waferCassetteAxes) m_window.waferCassetteAxes();
}

std::string DiagnosticsCommands::readBarcode()
{
    required(g_AppController, "g_AppController");
    comrt::Bstr text;
    check(g_AppController->readBarcode(text.put()), "IAppController.readBarcode");
    return text.utf8();
}

bool DiagnosticsCommands::barcodeBusy()
{
    required(g_AppController, "g_AppController");
    VARIANT_BOOL controllerBusy = VARIANT_FALSE;
    // This is the controller's overall busy state, so work other than barcode reading also makes
    // it true.
    check(g_AppController->get_isBusy(&controllerBusy), "IAppController.isBusy");
    return isTrue(controllerBusy);
}

std::optional<DiagMessage> DiagnosticsCommands::barcodeMessage(const std::string& read)
{
    // An empty reading gives no message; "AB12" gives "str :AB12".
    if (read.empty()) return std::nullopt;
    return DiagMessage{QStringLiteral("str :") + QString::fromStdString(read), kOkOnly};
}

}  // namespace telvaro
