#pragma once
// The main window's menu tree as data: every item's parent, object name, caption and
// initial state, in display order. The form builds its menu bar from it; the commands
// behind the items are connected by the screens that own them.

#include <span>
#include <string_view>

namespace telvaro {

struct MenuItemDef {
    std::string_view parent;  // object name of the menu holding the item; empty for the bar itself
    std::string_view name;    // object name
    std::string_view caption; // "-" for a separator line
    bool visible = true;
    bool enabled = true;
};

// The whole tree in display order: a menu comes before its items.
std::span<const MenuItemDef> menuBarItems();

inline constexpr std::string_view kSeparator = "-";

}  // namespace telvaro
