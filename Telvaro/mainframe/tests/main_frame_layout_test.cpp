// The main window's menu bar, toolbar strip and areas: offscreen, and as a screenshot under
// a virtual X server after the start-up.

#include "main_window_fixture.h"
#include "menu_bar.h"
#include "toolbars.h"
#include "main_frame_link.h"
#include "shell/log_pane.h"

#include <QFrame>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telvarotest::Preset;
using telvarotest::TelvaroShellAcceptanceMainWindow;

const QStringList kTopMenus = {"User", "Production", "Programming", "Utilities", "Options", "Windows", "Help"};
const char* const kAreas[] = {"Toolbar1", "frmWorkArea", "fraVideo", "frameAxesCntrl", "frmLogArea"};

// The captions of the menu bar's visible menus, in order.
QStringList topMenus(QMainWindow& window)
{
    QStringList captions;
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() && action->isVisible()) captions << action->text();
    return captions;
}

// Catches a menu missing, misnamed, out of order or shown that the form keeps hidden, and a
// toolbar button without its key.
TEST_F(TelvaroShellAcceptanceMainWindow, MenusAndToolbarButtonsAsTheFormDefinesThem)
{
    start(Preset::Standard);
    EXPECT_EQ(topMenus(*m_form), kTopMenus);
    for (const telvaro::MenuItemDef& item : telvaro::menuBarItems()) {
        const QString name = QString::fromUtf8(item.name.data(), qsizetype(item.name.size()));
        QAction* action = m_form->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        if (item.caption == telvaro::kSeparator)
            EXPECT_TRUE(action->isSeparator()) << name.toStdString();
        else if (item.name == "mnuDate")
            EXPECT_NE(action->text().toStdString(), item.caption) << "the clock shows from the load";
        else
            EXPECT_EQ(action->text().toStdString(), item.caption) << name.toStdString();
        EXPECT_EQ(action->isVisible(), item.visible) << name.toStdString();
    }
    EXPECT_FALSE(menuItem("mnuSpace2")->isEnabled());
    EXPECT_FALSE(menuItem("mnuWnd3Dview")->isVisible());

    for (const telvaro::ToolbarDef& bar : telvaro::mainToolbars()) {
        for (const telvaro::ToolButtonDef& b : bar.buttons) {
            QAction* action = m_form->button(bar.name, b.key);
            ASSERT_NE(action, nullptr) << b.key;
            if (b.key != "PickupTool") {
                EXPECT_EQ(action->text().toStdString(), b.caption);
            }
            EXPECT_EQ(action->isCheckable(), b.style == telvaro::ButtonStyle::Check);
            EXPECT_EQ(action->menu() != nullptr, b.style == telvaro::ButtonStyle::DropDown);
        }
    }
    QAction* camera = m_form->button(telvaro::kCamToolbar, "Camera");
    QStringList entries;
    for (QAction* entry : camera->menu()->actions())
        entries << entry->property("key").toString();
    EXPECT_EQ(entries, (QStringList{"DLC", "ULC", "Second"}));
}

// Catches toolbars that overlap or leave gaps after the layout, and a button wider than
// its toolbar allows.
TEST_F(TelvaroShellAcceptanceMainWindow, ToolbarsStandSideBySideAfterTheLayout)
{
    start(Preset::Standard);
    m_form->show();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return m_form->isVisible(); }));
    const auto bars = telvaro::mainToolbars();
    for (size_t i = 0; i + 1 < bars.size(); ++i) {
        QToolBar* left = m_form->toolbar(bars[i].name);
        QToolBar* right = m_form->toolbar(bars[i + 1].name);
        EXPECT_EQ(right->x(), left->x() + left->width()) << bars[i + 1].name;
        EXPECT_EQ(right->y(), left->y());
    }
    for (const telvaro::ToolbarDef& bar : bars) {
        EXPECT_EQ(m_form->toolbar(bar.name)->toolButtonStyle(), Qt::ToolButtonTextOnly);
        for (const telvaro::ToolButtonDef& b : bar.buttons)
            EXPECT_LE(m_form->buttonWidget(bar.name, b.key)->width(), bar.maxButtonWidth) << b.key;
    }
}

// --- Screenshot under a virtual X server ---------------------------------------------------


// Whether a region of the picture holds more than one colour.
bool drawn(const QImage& image, const QRect& region)
{
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) return false;
    const QRgb first = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            if (image.pixel(x, y) != first) return true;
    return false;
}

class TelvaroShellAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a main window that does not fit the screen: its title, the menus in order, the
// four toolbars side by side, six areas inside the screen without overlap, an empty log pane.
TEST_F(TelvaroShellAcceptanceScreenshot, MainWindowAfterLoginShowsEveryArea)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ASSERT_TRUE(telvarotest::waitUntil([&] { return form.logPane().rowCount() > 0; }))
        << "no server log line reached the log pane";
    telvarotest::runFor(std::chrono::milliseconds(1000));  // the window paints
    const QString png = telvarotest::saveScreenshot("main-window-after-login");
    ASSERT_FALSE(png.isEmpty());

    EXPECT_EQ(form.windowTitle(), "Quivra model Telvaro");
    EXPECT_EQ(topMenus(form), kTopMenus);
    QScreen* screen = form.screen();
    ASSERT_NE(screen, nullptr);
    const QRect whole = screen->geometry();
    std::vector<std::pair<std::string, QRect>> areas = {{"menubar", telvarotest::globalRect(form.menuBar())}};
    for (const char* name : kAreas)
        areas.emplace_back(name, telvarotest::globalRect(form.findChild<QWidget*>(name)));
    for (const auto& [name, rect] : areas) {
        EXPECT_FALSE(rect.isEmpty()) << name;
        EXPECT_TRUE(whole.contains(rect)) << name;
    }
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE(areas[i].second.intersects(areas[j].second)) << areas[i].first << " and " << areas[j].first;
    const auto bars = telvaro::mainToolbars();
    for (size_t i = 0; i + 1 < bars.size(); ++i) {
        const QRect left = telvarotest::globalRect(form.toolbar(bars[i].name));
        const QRect right = telvarotest::globalRect(form.toolbar(bars[i + 1].name));
        EXPECT_EQ(right.x(), left.x() + left.width()) << bars[i + 1].name;
        EXPECT_EQ(right.y(), left.y()) << bars[i + 1].name;
        EXPECT_TRUE(whole.contains(right)) << bars[i + 1].name;
    }

    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_TRUE(drawn(image, telvarotest::globalRect(form.findChild<QWidget*>("lvLog")))) << "the log pane is blank";
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
