#pragma once
// The "Log Level" page of the configurator without widgets: the trace level of the five
// production segments (IAppController.LogLevel, through g_AppController) as positions of
// six named choices, the log pane's size, the log file's size and name (ILog, through
// g_Equipment.Logger), and whether Apply and Undo are enabled.
//
// A level stored in the server that matches none of the choices shows "None" and is kept:
// Apply writes that segment only after the operator moved its slider.
//
//   LogSettings page;
//   page.load();                   // from the server; Apply and Undo off
//   page.moveSlider(SEG_BOND, 4);  // "Middle"; Apply and Undo on
//   page.editFileSize("12abc");    // counts as 12
//   page.apply();                  // levels, sizes and name written, the log object stored

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QWidget;

namespace telvaro {

inline constexpr int kLogSegments = 5;
inline constexpr int kLevelChoices = 6;

struct LevelChoice {
    const char* caption;
    int32_t level;
};
// Positions 1 to 6 of every slider.
inline constexpr std::array<LevelChoice, kLevelChoices> kLevelChoicesList = {{
    {"None", -1}, {"Lowest", 0}, {"Low", 1}, {"Middle", 2}, {"High", 3}, {"Highest", 4},
}};
// Slider captions by segment.
inline constexpr std::array<const char*, kLogSegments> kSegmentCaptions = {
    "Cycle logging:", "Pickup segment:", "Bond segment:", "Align segment:", "Dispense segment:"};

inline constexpr const char* kLogFileFilter = "Log Files (*.log)";

class LogSettings {
public:
    // The position (from 1) of the first choice of that level, -1 when none has it.
    static int LevelPosition(int32_t level);
    // The level of the choice at a position (1 to 6).
    static int32_t levelAt(int position);

    // Loads the page from the server; errors reach the caller (RuntimeError).
    void load();
    // Writes the page to the server and stores the log object; an error goes to the error
    // box and stops it there.
    void apply();

    // The operator's reactions.
    void moveSlider(int segment, int position);
    void editFileName(const QString& text);
    // A size box's new text: kept (Apply and Undo on) when it is not empty and its number
    // is above 0, otherwise replaced at once by the server's value. The text to show.
    QString editLogSize(const QString& text);
    QString editFileSize(const QString& text);
    // "...": the save dialog; a chosen name becomes the file name. False when cancelled.
    bool chooseFile(QWidget* parent = nullptr);

    int position(int segment) const { return m_positions.at(static_cast<size_t>(segment)); }
    // The stored level kept for a slider that shows "None" without matching it.
    std::optional<int32_t> keptLevel(int segment) const { return m_kept.at(static_cast<size_t>(segment)); }
    const QString& logSize() const { return m_logSize; }
    const QString& fileSize() const { return m_fileSize; }
    const QString& fileName() const { return m_fileName; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }

private:
    enum class Size { Lines, FileBytes };
    QString editSize(Size which, const QString& text);
    static int32_t serverSize(Size which);

    std::array<int, kLogSegments> m_positions{1, 1, 1, 1, 1};
    std::array<std::optional<int32_t>, kLogSegments> m_kept;
    QString m_logSize;
    QString m_fileSize;
    QString m_fileName;
    bool m_buttonsEnabled = false;
};

}  // namespace telvaro
