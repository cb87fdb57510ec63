/*
 * Builds the widgets of a tabbed device screen and places them by the size of their owner.
 * buildTabbedLayout makes them once, without positions; arrangeTabbedLayout works everything out
 * from the current sizes, so it can run again after each resize.
 */
#include "config/tabbed_layout.h"

#include "shell/slot_guard.h"
#include "shell/forms.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

#include <algorithm>

namespace telvaro {

TabbedLayout buildTabbedLayout(QWidget* owner, const QString& title, const QString& tabsName,
                               std::initializer_list<const char*> captions)
{
    TabbedLayout l{owner, nullptr, nullptr, nullptr, nullptr, {}, 0, 0};
    auto* frame = new QFrame(owner);
    frame->setObjectName(QStringLiteral("frameConfig"));
    frame->setFrameShape(QFrame::NoFrame);
    l.frame = frame;
    l.title = new QLabel(title, frame);
    l.title->setObjectName(QStringLiteral("lblMain"));
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setBold(true);
    l.title->setFont(titleFont);
    l.title->setAlignment(Qt::AlignCenter);
    // The label takes the size of its text here, after the font is set; arrangeTabbedLayout reads
    // that size to centre the title and to find the top of the tabs.
    l.title->adjustSize();
    auto* body = new QFrame(frame);
    body->setFrameShape(QFrame::StyledPanel);
    l.body = body;
    l.tabs = new QTabBar(frame);
    l.tabs->setObjectName(tabsName);
    l.tabs->setExpanding(false);
    l.tabs->setDrawBase(false);
    for (const char* caption : captions)
        l.tabs->addTab(QString::fromUtf8(caption));
    return l;
}

void arrangeTabbedLayout(const TabbedLayout& l)
{
    const auto step = [](auto&& body) { ignoringFailure(body); };
    // Comes first because the frame's width and height, read next, are the base of the sums that
    // follow.
    step([&] { l.frame->setGeometry(l.owner->rect()); });
    const double frameWidth = widthOf(l.frame);
    const double frameHeight = heightOf(l.frame);
    step([&] { place(l.title, (frameWidth - widthOf(l.title)) / 2, 50, widthOf(l.title), heightOf(l.title)); });
    const double tabTop = 50 + heightOf(l.title) + 50;
    const double tabWidth = frameWidth - 100;
    // With a frame 7000 high and a title of 300, the tabs start at 400 and are 6550 high, so they
    // end at 6950, 50 above the frame's bottom.
    const double tabHeight = frameHeight - 50 - heightOf(l.title) - 100;
    step([&] {
        const double bar = pixelsToTwipsY(l.tabs->sizeHint().height());
        place(l.tabs, 50, tabTop, tabWidth, bar);
        // The body starts one pixel above the strip's lower edge so that the two join, and is made
        // one pixel taller to keep its bottom in place.
        place(l.body, 50, tabTop + bar - pixelsToTwipsY(1), tabWidth, tabHeight - bar + pixelsToTwipsY(1));
        // A strip 300 high pushes a pageTop of 315 down to 345; a pageTop of 400 would stand. The
        // page's height gives up the same distance, so its bottom stays 120 above the body's.
        const double pageTop = std::max(l.pageTop, bar + 45);
        for (QWidget* page : l.pages) {
            place(page, 50 + l.pageLeft, tabTop + pageTop, tabWidth - 2 * l.pageLeft, tabHeight - pageTop - 120);
            page->raise();
        }
    });
}

}  // namespace telvaro
