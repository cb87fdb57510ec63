#pragma once
// Small helpers many screens share: folder paths, key state, toolbar layout, MakeLong,
// enabling every control of a screen, combo-box list width, an editor over a grid cell.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class QAbstractItemView;
class QComboBox;
class QToolBar;
class QWidget;

namespace telvaro {

// Creates every missing folder of a Windows path under the data root; the last part (a
// file name) is never created, a drive part ("C:") is passed over, and a path without
// "\" creates nothing. A folder that cannot be created (or a path the data root refuses)
// raises RuntimeError 75 "Path/File access error" naming it.
void CreateFolderPath(const QString& path);

// Writes text and CR LF into file: appended (the file made when missing), or with replace
// as the file's only line through a temporary file renamed over the old one, so a failure
// leaves the old file whole. A failure raises RuntimeError 75 "Path/File access error"
// with source as its source.
void writeTextLine(const std::filesystem::path& file, const std::string& text, bool replace, const char* source);

// A file the user chose for the server to read or write: the file as the server takes it
// when it lies inside the data root (links followed), otherwise nullopt. The server maps
// any other path below the data root, where it is not the file the user chose.
std::optional<std::filesystem::path> fileInDataRoot(const QString& file);

// Whether Ctrl, or Shift, is held down now.
bool IsCtrlDown();
bool IsShiftDown();

// Toolbar layout. Mode 0: text centred under the picture; 1: text beside the picture;
// 2: text only; other modes change nothing. Height: the pictures' height (0: none).
// Width: the buttons' maximum width in pixels (rounded, at least 0). Never raise.
void SetToolbarTextAlign(QToolBar* toolbar, int32_t mode);
void SetToolbarBitmapHeight(int16_t height, QToolBar* toolbar);
void SetToolbarMaxButtonWidth(double width, QToolBar* toolbar);

// low | high * 65536 in signed 32-bit arithmetic. high above 65536 shows "Overflow" and
// gives 0; a product that does not fit (high 32768 to 65536) gives 0 without a box.
int32_t MakeLong(int32_t low, int32_t high);

// Sets Enabled of every control of the container (named widgets and actions below it)
// except tab controls, which stay usable; a user control gets Enabled and looks after its
// own inner controls. Timers are not widgets and keep running. Never raises.
void EnableAllControls(QWidget* container, bool enabled);

// Widens the combo box's list to its widest item and closes the list.
void SetComboDropWidth(QComboBox* combo);

// Moves editor over the grid's current cell: the cell's left and top, the cell's width
// minus 8 twips; the editor's height is kept. The editor shares the grid's parent.
void PlaceOverCell(QAbstractItemView* grid, QWidget* editor);

}  // namespace telvaro
