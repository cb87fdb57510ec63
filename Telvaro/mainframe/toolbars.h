#pragma once
// The buttons of the main window's four toolbars as the form defines them at load: key,
// caption, tool tip, style and drop-down entries. Handlers find a button by its key; the
// captions change at run time.

#include <span>
#include <string_view>

namespace telvaro {

enum class ButtonStyle { Plain, Check, DropDown };

struct ButtonMenuEntry {
    std::string_view text;
    std::string_view key;
};

struct ToolButtonDef {
    std::string_view key;
    std::string_view caption;
    std::string_view toolTip;
    ButtonStyle style = ButtonStyle::Plain;
    std::span<const ButtonMenuEntry> entries = {};
};

struct ToolbarDef {
    std::string_view name;  // object name
    std::span<const ToolButtonDef> buttons;
    int maxButtonWidth;     // pixels
    bool centredAutoSize;   // text centred and the toolbar auto-sized
};

// Toolbar2, Toolbar3, tbrCamCntr, tbrMachCntr: the order in which they stand side by side.
std::span<const ToolbarDef> mainToolbars();

inline constexpr std::string_view kToolbar2 = "Toolbar2";
inline constexpr std::string_view kToolbar3 = "Toolbar3";
inline constexpr std::string_view kCamToolbar = "tbrCamCntr";
inline constexpr std::string_view kMachToolbar = "tbrMachCntr";

}  // namespace telvaro
