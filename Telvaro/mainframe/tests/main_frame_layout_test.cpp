// The main window's menu bar, toolbar strip and areas: offscreen, and as a screenshot under
// a virtual X server after the start-up.

#include "main_window_fixture.h"
#include "menu_bar.h"
#include "toolbars.h"
#include "shell/log_pane.h"

#include <QFrame>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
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

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool inside(const Rect& outer) const
    {
        return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
    }
    bool overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

std::string line(const char* what, const QString& name, const QRect& r)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s %s %d %d %d %d\n", what, qPrintable(name), r.x(), r.y(), r.width(),
                  r.height());
    return buffer;
}

QRect globalRect(QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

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

// Catches a main window that does not fit the screen: its title, the menus in order, the
// four toolbars side by side, six areas inside the screen without overlap, an empty log pane.
TEST_F(TelvaroShellAcceptanceMainWindow, ScreenshotAfterLoginShowsTheWholeWindow)
{
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    usePreset(Preset::Standard);

    QProcess xserver;
    xserver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xserver.start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                    "-noreset"});
    ASSERT_TRUE(xserver.waitForStarted());
    QByteArray display;
    ASSERT_TRUE(telvarotest::waitUntil([&] {
        display += xserver.readAllStandardOutput();
        return display.contains('\n');
    })) << "Xvfb gave no display";
    display = display.trimmed();

    const fs::path picture = fs::temp_directory_path() / ("telvaro_main_window_" + std::to_string(::getpid()) + ".png");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVARO_SCREENSHOT_CHILD", QString::fromStdString(picture.string()));
    env.insert("DISPLAY", ":" + QString::fromLatin1(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/dejavu");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TelvaroShellAcceptanceScreenshotChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(180000);
    xserver.terminate();
    xserver.waitForFinished(10000);
    ASSERT_TRUE(ended);
    const std::string output = QString::fromUtf8(child.readAllStandardOutput()).toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output << QString::fromUtf8(child.readAllStandardError()).toStdString();
    std::printf("main window screenshot: %s\n", picture.string().c_str());

    // What the child measured.
    std::map<std::string, Rect> rects;
    std::string title, menus;
    int logRows = -1;
    std::istringstream in(output);
    for (std::string row; std::getline(in, row);) {
        std::istringstream fields(row);
        std::string kind, name;
        fields >> kind;
        if (kind == "title") std::getline(fields >> std::ws, title);
        if (kind == "menus") std::getline(fields >> std::ws, menus);
        if (kind == "logrows") fields >> logRows;
        if (kind == "rect") {
            Rect r;
            fields >> name >> r.x >> r.y >> r.w >> r.h;
            rects[name] = r;
        }
    }
    EXPECT_EQ(title, "Quivra model Telvaro");
    EXPECT_EQ(menus, kTopMenus.join('|').toStdString());
    ASSERT_TRUE(rects.count("screen"));
    const Rect screen = rects["screen"];
    const std::vector<std::string> areas = {"menubar", "Toolbar1", "frmWorkArea", "fraVideo", "frameAxesCntrl",
                                            "frmLogArea"};
    for (const std::string& a : areas) {
        ASSERT_TRUE(rects.count(a)) << a;
        EXPECT_GT(rects[a].w, 0) << a;
        EXPECT_GT(rects[a].h, 0) << a;
        EXPECT_TRUE(rects[a].inside(screen)) << a;
    }
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE(rects[areas[i]].overlaps(rects[areas[j]])) << areas[i] << " and " << areas[j];
    const auto bars = telvaro::mainToolbars();
    for (size_t i = 0; i + 1 < bars.size(); ++i) {
        const Rect left = rects[std::string(bars[i].name)], right = rects[std::string(bars[i + 1].name)];
        EXPECT_EQ(right.x, left.x + left.w) << bars[i + 1].name;
        EXPECT_EQ(right.y, left.y) << bars[i + 1].name;
        EXPECT_TRUE(right.inside(screen)) << bars[i + 1].name;
    }

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
    const Rect log = rects["frmLogArea"];
    EXPECT_GT(logRows, 0) << "no server log line reached the log pane";
    EXPECT_TRUE(drawn(image, QRect(log.x, log.y, log.w, log.h))) << "the log pane is blank";
}

// The child of the test above: the program's start-up on the virtual screen, then the
// picture and the measures of what shows.
TEST(TelvaroShellAcceptanceScreenshotChild, DISABLED_ShowsTheMainWindow)
{
    const char* picture = std::getenv("TELVARO_SCREENSHOT_CHILD");
    if (!picture) GTEST_SKIP() << "runs as the child of another test";
    telvarotest::ProgramArguments args;
    QApplication app(args.argc, args.argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    comrtqt::GuiApartment apartment;
    telvaro::DialogScript script;
    {
        telvaro::MainFrameForm form;
        telvaro::MainWindowLink link(form);
        telvaro::setMainFrameLink(&link);
        ASSERT_TRUE(telvarotest::logInThroughSplash(form));
        telvarotest::runFor(std::chrono::milliseconds(1500));
        QScreen* screen = form.screen();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->grabWindow(0).save(QString::fromLocal8Bit(picture), "PNG"));
        std::string out = "title " + form.windowTitle().toStdString() + "\n";
        out += "menus " + topMenus(form).join('|').toStdString() + "\n";
        out += "logrows " + std::to_string(form.logPane().rowCount()) + "\n";
        out += line("rect", "screen", screen->geometry());
        out += line("rect", "menubar", globalRect(form.menuBar()));
        for (const char* name : kAreas)
            out += line("rect", name, globalRect(form.findChild<QWidget*>(name)));
        for (const telvaro::ToolbarDef& bar : telvaro::mainToolbars())
            out += line("rect", QString::fromUtf8(bar.name.data(), qsizetype(bar.name.size())),
                        globalRect(form.toolbar(bar.name)));
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        telvaro::setMainFrameLink(nullptr);
    }
    telvaro::releaseServerObjects();
}

}  // namespace
