#pragma once
// The device configurator's state without widgets: for each device kind (axes, sensors,
// effectors) the rows of the devices the server's factory lists, each row's choice
// (Hardware or Simulated), the seven rows on show and the scroll range, and whether the
// kind's Save and Undo are enabled. Fill, Save and Undo talk to the factory
// (ILLDConfigurator) and report a failure in the error box; a Save ends with the restart
// note.
//
//   LLDConfigurator config;
//   config.setFactory(factory);
//   config.fill(DeviceKind::Axes);              // 13 rows, rows 0-6 shown, scroll 0-6
//   config.choose(DeviceKind::Axes, 2, false);  // head X on Hardware: Save and Undo on
//   config.save(DeviceKind::Axes);              // every axis written and stored, the note

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace telvaro {

enum class DeviceKind { Axes = 0, Sensors = 1, Effectors = 2 };
inline constexpr std::array<DeviceKind, 3> kDeviceKinds = {DeviceKind::Axes, DeviceKind::Sensors,
                                                           DeviceKind::Effectors};

// Rows on show at a time; the row places in twips (name label and choice group of slot j).
inline constexpr int kShownRows = 7;
inline constexpr double kRowLabelTop = 600;
inline constexpr double kRowGroupTop = 360;
inline constexpr double kRowPitch = 660;

inline constexpr const char* kRestartNoteText = "To enable changes You must restart the program...";
inline constexpr const char* kRestartNoteTitle = "Restart";

struct DeviceRow {
    int32_t id = 0;
    std::string name;
    bool simulated = false;  // the Simulated button is selected (else the Hardware button)
    bool visible = false;
    int slot = 0;            // the place the row is drawn at (label top 600 + 660 * slot)
};

struct DeviceKindState {
    std::vector<DeviceRow> rows;
    bool scrollVisible = false;
    int scrollMin = 0;
    int scrollMax = 0;
    int scrollPos = 0;
    bool buttonsEnabled = false;  // Save and Undo
};

class LLDConfigurator {
public:
    void setFactory(comrt::ComPtr<ILLDConfigurator> factory) { m_factory = std::move(factory); }
    const comrt::ComPtr<ILLDConfigurator>& factory() const { return m_factory; }
    // Drops the factory (the end of the control).
    void release() { m_factory.reset(); }

    const DeviceKindState& state(DeviceKind kind) const { return m_kinds[index(kind)]; }

    // Builds the kind's rows from the factory's list (rows are added, never removed), shows
    // each device's stored choice and disables Save and Undo. An error goes to the error
    // box and ends the fill; the rows built so far stay.
    void fill(DeviceKind kind);
    // The operator's click on a row's button: that choice, and the kind's Save and Undo on.
    void choose(DeviceKind kind, int row, bool simulated);
    // Shows the seven rows from position on, at the places of rows 0 to 6.
    void scrollTo(DeviceKind kind, int position);
    // Writes and stores every device of the kind (1 Simulated, 0 otherwise), then the
    // restart note. Save and Undo are disabled first; an error goes to the error box.
    void save(DeviceKind kind);
    // Shows the stored choices again and disables Save and Undo; an error goes to the box.
    void undo(DeviceKind kind);

    // Simulated for the stored type LLD_OT_SIMULATED, Hardware for any other.
    static bool showsSimulated(int32_t type) { return type == LLD_OT_SIMULATED; }
    // The type a choice is saved as.
    static enLLDObjType chosenType(bool simulated) { return simulated ? LLD_OT_SIMULATED : LLD_OT_HARDWARE; }

private:
    static size_t index(DeviceKind kind) { return static_cast<size_t>(kind); }
    std::vector<int32_t> ids(DeviceKind kind);
    int32_t objectType(int32_t id);

    comrt::ComPtr<ILLDConfigurator> m_factory;
    std::array<DeviceKindState, 3> m_kinds;
};

}  // namespace telvaro
