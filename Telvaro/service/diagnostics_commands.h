#pragma once
// The diagnostics screen's device commands without widgets: the axis error map, the
// tool-station slots, the pressure regulator's EPR output, the flipper, the die-on-tool
// lamp, the conveyor and its load, and the wafer cassette's load, unload, stop, reset and
// barcode. Each command calls the server and answers what the screen shows: a message box
// to raise, a log line (through AddLogMessage), or nothing. Waits inside a command yield to
// the event loop between their steps, so server events keep arriving meanwhile.
//
//   DiagnosticsCommands commands;
//   commands.setConfigurator(config);
//   if (auto box = commands.interpolate(begin, end)) MsgBox(box->text.toStdString(), box->style);

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace telvaro {

// A message box a command asks the screen to show: its text and the box style (0 OK only,
// 4 Yes and No).
struct DiagMessage {
    QString text;
    int32_t style = 0;
    bool operator==(const DiagMessage&) const = default;
};

// What the commands need of the main window: the jog panel back to the head axes, the end
// of the cassette handler's work, and the cassette elevator's initialisation.
struct DiagnosticsWindow {
    std::function<void()> waferDeviceOff;
    std::function<void()> wchEnd;
    std::function<void()> waferCassetteAxes;
};

// The file dialog of the error map: filter, and the file proposed for an axis.
inline constexpr const char* kErrMapFilter = "Error Map Files (*.err)";
QString errMapFileName(const QString& axisName);

// "Interpolate" with the chosen list positions (-1: none): the slots to hand the server, or
// the box that refuses.
struct InterpolateChoice {
    std::optional<std::pair<int32_t, int32_t>> chosen;
    std::optional<DiagMessage> refusal;
};
InterpolateChoice interpolateChoice(int32_t begin, int32_t end);

// The die-on-tool lamp's picture: "disabled" while the screen is disabled, else "on" or
// "off" as the head reports a die.
QString dieOnToolPicture(bool screenEnabled, bool diePicked);

// The pressure slider's maximum after a dispenser-pressure calibration: "Maximal EPR output"
// rounded to a whole number, through the effector's calibration.
double pressureMaximum(const std::string& maximalOutput, double slope, double offset);

class DiagnosticsCommands {
public:
    // Pauses of the commands, milliseconds (under the runtime's time scale).
    static constexpr int32_t kEffectorWaitMs = 5000;
    static constexpr int32_t kResetWaitMs = 1000;
    static constexpr int32_t kUnloadPauseMs = 1000;
    static constexpr int32_t kFlipPauseMs = 1000;
    static constexpr int32_t kBarcodePollMs = 55;

    DiagnosticsCommands();
    ~DiagnosticsCommands();
    DiagnosticsCommands(const DiagnosticsCommands&) = delete;
    DiagnosticsCommands& operator=(const DiagnosticsCommands&) = delete;

    void setConfigurator(const comrt::ComPtr<ILLDConfigurator>& config) { m_config = config; }
    void setWindow(DiagnosticsWindow window) { m_window = std::move(window); }
    const DiagnosticsWindow& window() const { return m_window; }
    // Called with false when the conveyor reports MTSStarted, true on MTSFinished.
    void setLoadMtsEnabledHandler(std::function<void(bool)> handler) { m_loadMtsEnabled = std::move(handler); }

    // ---- Error map (the axis chosen on the screen)
    void calibrateAxisError(IAxis* axis, bool inspection);
    void clearErrorMap(IAxis* axis);
    void exportErrorMap(IAxis* axis, const QString& file);
    void importErrorMap(IAxis* axis, const QString& file);

    // ---- Tool station (slot index -1: nothing chosen, nothing done)
    void teachSlot(int32_t slot);
    void pickupTool(int32_t slot);
    void returnTool(int32_t slot);
    std::optional<DiagMessage> interpolate(int32_t begin, int32_t end);

    // ---- Calibrations started from the screen and the pressure range after them
    void calibrationStarted(int32_t type) { m_lastCalibrationType = type; }
    int32_t lastCalibrationType() const { return m_lastCalibrationType; }
    // The pressure slider's new maximum, after a dispenser-pressure calibration only.
    std::optional<double> pressureRangeAfterCalibration(IForce* force, IEff* pressure);

    // ---- EPR output: the switch's value (1 "MAX", -1 "MIN", else nothing)
    std::optional<DiagMessage> setEpr(double value, IForce* force, IEff* pressure);

    // ---- Flipper
    void flip(double value);
    void runFlipper() { m_flipCycle = false; }
    bool flipCycle() const { return m_flipCycle; }
    // Flips forward and back, a pause after each, until the flag is cleared.
    void CycleFlipper();

    // ---- Conveyor
    void loadMTS();
    void conveyorSwitch(bool on);
    void conveyorEnable(IAxis* conveyor, bool on);

    // ---- Wafer cassette
    std::optional<DiagMessage> loadFromWC();
    std::optional<DiagMessage> unloadToWC();
    void stopWCH();
    void reset();
    // Reads the barcode reader and answers the text read. The message it gives is shown once
    // the controller is no longer busy (barcodeBusy polls that; the screen never blocks on it:
    // a wizard keeps the controller busy until the operator answers it).
    std::string readBarcode();
    bool barcodeBusy();
    static std::optional<DiagMessage> barcodeMessage(const std::string& read);

private:
    comrt::ComPtr<IEff> effector(int32_t id);
    comrt::ComPtr<IAxis> axis(int32_t id);
    void subscribeMTS();

    comrt::ComPtr<ILLDConfigurator> m_config;
    DiagnosticsWindow m_window;
    std::function<void(bool)> m_loadMtsEnabled;
    int32_t m_lastCalibrationType = -1;
    bool m_flipCycle = false;
    struct MTSEvents;
    std::unique_ptr<MTSEvents> m_mtsEvents;
};

}  // namespace telvaro
