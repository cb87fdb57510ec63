/*
 * Holds the starting state of the main window's toolbars as constant tables and hands them out as
 * one span. The tables nest: a toolbar refers to its buttons and a button may refer to its menu
 * entries, so the inner tables have to be declared first.
 */
#include "mainframe/toolbars.h"

namespace telvaro {

namespace {

// The "PickupTool" caption is replaced by the current tool's name at run time, so code must look
// for the key and not the text.
constexpr ToolButtonDef kToolbar2Buttons[] = {
    {"Height", "Height", "Height"},
    {"Purge", "Purge", "Purge"},
    {"PU Vac.", "PU Vac.", "PU Vac.", ButtonStyle::Check},
    {"WH Vac.", "WH Vac.", "WH Vac.", ButtonStyle::Check},
    {"Theta", "Theta", "Theta"},
    {"Center", "Center", "Center"},
    {"Ind. Reel", "Ind. Reel", "Ind. Reel", ButtonStyle::DropDown},
    {"Align", "Align", "Align"},
    {"PickupTool", "EmptyTool", "Empty Tool"},
};

constexpr ToolButtonDef kToolbar3Buttons[] = {
    {"Y Head Center", "Y Head Center", "Choose Camera"},
};

// Each pair is text first, then key; they differ for "Second Camera", whose key is "Second".
constexpr ButtonMenuEntry kCameraEntries[] = {{"DLC", "DLC"}, {"ULC", "ULC"}, {"Second Camera", "Second"}};
constexpr ToolButtonDef kCamButtons[] = {
    {"Camera", "DLC", "Choose Camera", ButtonStyle::DropDown, kCameraEntries},
    {"Mag", "Mag.Hi ", "Camera Magnification"},
};

constexpr ButtonMenuEntry kSubsystemEntries[] = {{"Head", "Head"}, {"Wafer", "Wafer"}, {"MTS", "MTS"}};
constexpr ToolButtonDef kMachButtons[] = {
    {"Slow", "Slow", "Movement Velocity"},
    {"Autofocus", "Autofocus  ", "Autofocus"},
    {"Rel coord.", "Rel coord.", "Relative/Absolute Coordinates"},
    {"mm", "mm", "Length Units"},
    {"Local", "Local", "Communication Mode"},
    {"Head", "Head", "Subsystem", ButtonStyle::DropDown, kSubsystemEntries},
};

// The widest buttons take their longest captions whole in the toolbars' 8-point font:
// "Ind. Reel" and "Empty Tool", "Y Head Center", "Second Camera" with its drop-down arrow,
// "Autofocus  ".
constexpr ToolbarDef kToolbars[] = {
    {kToolbar2, kToolbar2Buttons, 84, true},
    {kToolbar3, kToolbar3Buttons, 100, true},
    {kCamToolbar, kCamButtons, 116, false},
    {kMachToolbar, kMachButtons, 84, true},
};

}  // namespace

std::span<const ToolbarDef> mainToolbars()
{
    // The tables have static storage, so the span stays valid after the call.
    return kToolbars;
}

}  // namespace telvaro
