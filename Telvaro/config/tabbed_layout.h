#pragma once
// The layout the device screens share (the device configurator and the device
// parameters screen): a frame over the whole control, the title centred at its top, the
// tab strip with its body below the title, and the tabs' pages inset in the body, starting
// below the strip wherever its font puts it. Sizes in twips.

#include <initializer_list>
#include <vector>

class QLabel;
class QString;
class QTabBar;
class QWidget;

namespace telvaro {

struct TabbedLayout {
    QWidget* owner;  // the control; the frame takes its whole area
    QWidget* frame;
    QLabel* title;
    QTabBar* tabs;
    QWidget* body;
    std::vector<QWidget*> pages;
    double pageLeft;  // inset of the pages in the body
    double pageTop;   // least distance of the pages below the strip's top
};

// Makes the frame (borderless, over owner), the centred bold title, the tab body and the tab
// strip named tabsName with its captions; the pages and insets are the caller's.
TabbedLayout buildTabbedLayout(QWidget* owner, const QString& title, const QString& tabsName,
                               std::initializer_list<const char*> captions);

// Each step on its own: one that cannot be carried out leaves the others.
void arrangeTabbedLayout(const TabbedLayout& layout);

}  // namespace telvaro
