/*
 * Provides the ground the shell's GUI tests stand on: a Qt application, the registered server
 * library, a dialog script and, where wanted, a virtual X display. The base fixture registers the
 * server and clears up; the others add a started server or demand the display. startXvfb has to
 * run before a fixture is constructed, because Qt picks its platform when the application object
 * is made. The remaining helpers pump events, measure widgets and report layout faults as text.
 */
#include "test_kit.h"

#include "shell/program.h"

#include "shell/globals.h"

#include "client_fixture.h"

#include "comrt/types.h"
#include "comrt/variant.h"

#include <QAbstractButton>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QWidget>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

namespace telvarotest {

OffscreenPlatform::OffscreenPlatform()
{
    // The last argument keeps a platform that is already set, so the xcb choice made by startXvfb
    // survives.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

ProgramArguments::ProgramArguments() = default;

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds bound)
{
    return equipmenttest::pumpEventsUntil(cond, bound);
}

void runFor(std::chrono::milliseconds time)
{
    (void)waitUntil([] { return false; }, time);
}

const char* serverLibraryPath()
{
    return DEVOZIV_SERVER;
}

void registerServer()
{
    // Loaded as the runtime loads it: never unmapped, so what its start-up made stays
    // reachable and the program's own creation finds it loaded.
    void* server = dlopen(DEVOZIV_SERVER, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(server, nullptr) << dlerror();
    auto registerFn = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
    ASSERT_NE(registerFn, nullptr) << "the server library exports no DllRegisterServer";
    EXPECT_EQ(registerFn(), S_OK);
    dlclose(server);  // drops this reference only
}

TelvaroTest::TelvaroTest() : m_app(m_args.argc, m_args.argv)
{
    QApplication::setApplicationName(QStringLiteral("Telvaro"));
    // Files installed beside the program (the machine model) come from this build.
    telvaro::setProgramFolder(QStringLiteral(TELVARO_PROGRAM_DIR));
}

TelvaroTest::~TelvaroTest()
{
    telvaro::setProgramFolder({});
}

void TelvaroTest::SetUp()
{
    ASSERT_TRUE(m_apartment.apartment()) << "the GUI thread has no apartment";
    // A complaint from the script is recorded as a non-fatal failure, so the test runs on to its
    // end.
    m_script = std::make_unique<telvaro::DialogScript>(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    registerServer();
}

void TelvaroServerTest::SetUp()
{
    TelvaroTest::SetUp();
    usePreset(Preset::Standard);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
}

void TelvaroServerTest::serverAdd(const char* name, const char* category)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The call's result and the flag it fills are checked separately, and the message names the
    // user that was refused.
    ASSERT_EQ(g_Bonder->addUser(comrt::Bstr(name).get(), comrt::Bstr("pw").get(), comrt::Bstr(category).get(), &ok),
              S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE) << name;
}

void TelvaroTest::TearDown()
{
    telvaro::releaseServerObjects();
    QApplication::closeAllWindows();
    // Every top-level window still alive is deleted here, so a fixture that owns one must destroy
    // it before calling this TearDown, or it would be deleted twice. No event loop is running at
    // this point, hence the explicit sending of the deferred deletions.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The script is null when SetUp stopped early or was skipped, since TearDown runs even then.
    if (m_script && !m_script->finished())
        ADD_FAILURE() << m_script->pending() << " expected question(s) never asked";
    m_script.reset();
}

namespace {

// Process id of the running Xvfb, 0 while there is none. It is set only once the display number is
// known.
pid_t g_xvfb = 0;

}  // namespace

bool startXvfb()
{
    if (g_xvfb) return true;
    const std::string xvfb = "/usr/bin/Xvfb";
    if (access(xvfb.c_str(), X_OK) != 0) return false;
    // Xvfb picks a free display itself and writes its number into this pipe. Both ends close on
    // exec, so the child has to clear that flag on the write end for Xvfb to inherit it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        fcntl(fds[1], F_SETFD, 0);  // the display number comes back through it
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit leaves out the exit handlers copied from the parent,
        // and the closing pipe tells the parent that no number will come.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see the end of the
    // pipe if the child died. When Xvfb writes "99" and a line break, display becomes "99" and
    // DISPLAY is set to ":99".
    close(fds[1]);
    std::string display;
    char c = 0;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display.push_back(c);
    close(fds[0]);
    if (pid <= 0 || display.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return false;
    }
    g_xvfb = pid;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

void stopXvfb()
{
    if (!g_xvfb) return;
    kill(g_xvfb, SIGTERM);
    // Waiting reaps the child, so no zombie process remains.
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool xvfbRunning()
{
    return g_xvfb != 0;
}

QRect globalRect(QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Counts the distinct colours among every step-th pixel in both directions; step must be positive,
// or the loops never end. A region of 100x50 with step 10 reads 10 x 5 = 50 pixels. A region
// wholly outside the image gives 0.
int regionColours(const QImage& image, const QRect& region, int step)
{
    std::set<QRgb> seen;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += step)
        for (int x = r.left(); x <= r.right(); x += step)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

namespace {

std::string describe(const QWidget* w)
{
    const QRect r = w->geometry();
    return w->objectName().toStdString() + " (" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

}  // namespace

std::vector<std::string> layoutFaults(QWidget* parent)
{
    std::vector<std::string> faults;
    std::vector<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Unnamed children are left out of all the checks, and isVisible requires the parent to be
        // on show already.
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        if (!parent->rect().contains(child->geometry())) {
            // A panel may stand out with blank margin; what it shows must lie inside.
            std::vector<QWidget*> cut;
            bool shows = false;
            for (QWidget* part : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!part->isVisibleTo(child)) continue;
                shows = true;
                // The part's place is mapped into the parent's coordinates. In a parent 200 wide,
                // a panel at x 150 and 100 wide stands out, but its button at x 10 and 30 wide
                // covers 160 to 189 and is no fault.
                if (!parent->rect().contains(QRect(part->mapTo(parent, QPoint(0, 0)), part->size()))) cut.push_back(part);
            }
            if (!shows) faults.push_back(describe(child) + " stands out of " + describe(parent));
            for (QWidget* part : cut)
                faults.push_back(describe(child) + " stands out of " + describe(parent) + " and cuts its part " +
                                 (part->objectName().isEmpty() ? std::string(part->metaObject()->className())
                                                               : part->objectName().toStdString()));
        }
        if (auto* b = qobject_cast<QAbstractButton*>(child); b && b->width() < b->fontMetrics().horizontalAdvance(b->text()))
            faults.push_back(describe(child) + " cuts its caption \"" + b->text().toStdString() + "\"");
        shown.push_back(child);
    }
    // Each pair is compared once. Widgets that merely touch do not intersect: two of width 80 at x
    // 0 and 80 cover 0 to 79 and 80 to 159.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back(describe(shown[i]) + " overlaps " + describe(shown[j]));
    return faults;
}

std::vector<std::string> tabCaptionFaults(QTabBar* bar)
{
    std::vector<std::string> faults;
    const std::string name = bar->parentWidget() ? bar->parentWidget()->objectName().toStdString() : "tab bar";
    // Only the first visible tab is examined, then the loop ends.
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        if (bar->tabRect(i).left() > 0)
            faults.push_back(name + " leaves blank before its first tab (" + std::to_string(bar->tabRect(i).left()) +
                             " pixels)");
        break;
    }
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const std::string tab = name + " tab \"" + bar->tabText(i).toStdString() + "\"";
        const QRect r = bar->tabRect(i);
        // The caption with the style's margins on either side, as the bar sizes an unelided tab.
        if (r.width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + 8)
            faults.push_back(tab + " is " + std::to_string(r.width()) + " pixels wide, too narrow for its caption");
        // QRect::right is the last pixel inside, so in a bar 200 wide a tab at 140 of width 60
        // ends at 199 and still fits.
        if (!bar->usesScrollButtons() && r.right() > bar->width() - 1)
            faults.push_back(tab + " lies past the bar's end and cannot be scrolled to");
        if (i == bar->currentIndex() && !bar->rect().contains(r))
            faults.push_back(tab + " is current but not shown whole");
    }
    return faults;
}

QString saveScreenshot(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Every failure to take or save the picture gives an empty string and leaves the test's result
    // alone.
    if (!screen) return {};
    const QPixmap shot = screen->grabWindow(0);
    QDir().mkpath(QStringLiteral(TELVARO_SCREENSHOT_DIR));
    const QString path = QDir(QStringLiteral(TELVARO_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(path, "PNG")) return {};
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
}

void TelvaroScreenTest::SetUp()
{
    // Skipping comes before the base SetUp, so neither the script nor the server registration
    // exists for a skipped test.
    if (!xvfbRunning()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // One fixed font is asked for because the layout checks compare caption widths in pixels.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    TelvaroTest::SetUp();
}

void TelvaroTest::usePreset(Preset preset)
{
    // Copies the preset into the fixture's own data root, so it belongs before the server's start.
    ASSERT_TRUE(copyPreset(preset, m_root.path()))
        << "the preset \"" << presetName(preset) << "\" is missing in " << presetFolder(preset);
}

}  // namespace telvarotest
