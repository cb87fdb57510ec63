#pragma once
// The operator program's test kit: each test gets its own data root (QUIVRA_ROOT) and
// registry file (COMRT_REGISTRY), the real server library registered into that file, an
// offscreen Qt application whose GUI thread is the client's apartment, a dialog script
// that fails the test on any question it does not expect, and bounded waits.
//
// A preset is a data root made once per build by the engine linked into the kit (see
// presets.h) and copied into the test's root before the program starts the server:
//
//   class LoginTest : public telvarotest::TelvaroTest {};
//   TEST_F(LoginTest, StandardMachineNamesItsModel)
//   {
//       usePreset(telvarotest::Preset::Standard);
//       script().expectMessage("Invalid name or password", telvaro::MsgAnswer::Ok);
//       ... start the program's window, click by object name ...
//       ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
//   }
//
// At the end of a test the kit drops the program's server references, closes its windows
// and fails the test when the script still waits for a question.

#include "presets.h"
#include "shell/dialog_service.h"

#include "comrt_qt/qt_apartment.h"
#include "data_root.h"

#include <QApplication>
#include <QImage>
#include <QRect>

class QTabBar;
class QWidget;

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telvarotest {

// Sets QT_QPA_PLATFORM=offscreen unless a platform is already chosen (a screenshot test
// runs under Xvfb with "xcb"); constructed before the application.
struct OffscreenPlatform {
    OffscreenPlatform();
};

// argc / argv for the application, kept alive with it.
struct ProgramArguments {
    ProgramArguments();
    int argc = 1;
    char arg0[16] = "Telvaro";
    char* argv[2] = {arg0, nullptr};
};

// Runs the GUI thread's events until cond holds; false when it did not within bound (generous:
// the suite runs beside other builds).
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds bound = std::chrono::seconds(60));
// Runs the GUI thread's events for a while (for events that must not come).
void runFor(std::chrono::milliseconds time);

// Registers the real server library (libDevoziv.so of this build) into the registry file
// named by COMRT_REGISTRY; a failure is a test failure.
void registerServer();
// The server library's path in this build.
const char* serverLibraryPath();

// A test of the program's real look: an X server of its own (Xvfb, screen 1280x1024x24),
// the application on it through "xcb" and one fixed font (DejaVu Sans 9). The server is
// started before the test's application and ended after the suite; without Xvfb the test
// is skipped.
//
//   class Screenshot : public telvarotest::TelvaroScreenTest {};
//   TEST_F(Screenshot, MainWindow) { ...; const QString png = saveScreenshot("main-window"); }
class TelvaroTest;

// Starts Xvfb on a free display and points DISPLAY and QT_QPA_PLATFORM at it; false (and
// nothing changed) when Xvfb is missing or did not start. stopXvfb ends it.
bool startXvfb();
void stopXvfb();
bool xvfbRunning();

// Saves the whole screen as "<name>.png" in the build's screenshot folder (kept after the
// test) and prints the path; the path, or empty when nothing could be saved.
QString saveScreenshot(const QString& name);
// A widget's place on the screen (screen pixels).
QRect globalRect(QWidget* widget);
// How many distinct colours a region of a picture holds, reading every step-th pixel of
// the part inside the picture: a blank region holds one, an empty one none.
int regionColours(const QImage& image, const QRect& region, int step = 2);

// What is wrong with how a widget's visible named children are laid out, one line each
// (none: tidy): a child standing out of the widget (a panel only when one of its own
// visible parts stands out with it), two siblings over one another, a button whose
// caption is wider than the button.
//
//   EXPECT_EQ(layoutFaults(frame), std::vector<std::string>{});
std::vector<std::string> layoutFaults(QWidget* parent);
// What is wrong with a tab bar's captions, one line each: a visible tab whose caption does
// not fit its tab (cut or elided), a tab lying past the bar's end where the bar cannot
// scroll to it, a current tab that the bar does not show, and blank before the first tab
// (a bar scrolled past its start).
std::vector<std::string> tabCaptionFaults(QTabBar* bar);

class TelvaroTest : public ::testing::Test {
protected:
    TelvaroTest();
    ~TelvaroTest() override;
    void SetUp() override;
    void TearDown() override;

    // Copies a preset into this test's data root (before the server starts).
    void usePreset(Preset preset);

    // The dialog script of this test (installed for the whole test).
    telvaro::DialogScript& script() { return *m_script; }
    const std::filesystem::path& dataRoot() const { return m_root.path(); }

    equipmenttest::DataRoot m_root;
    OffscreenPlatform m_platform;  // unless the suite runs on Xvfb
    ProgramArguments m_args;
    QApplication m_app;
    comrtqt::GuiApartment m_apartment;
    std::unique_ptr<telvaro::DialogScript> m_script;
};

// The standard machine's server started in this process, its bonder in g_Bonder.
class TelvaroServerTest : public TelvaroTest {
protected:
    void SetUp() override;
    // A user added straight on the server (password "pw").
    static void serverAdd(const char* name, const char* category);
};

class TelvaroScreenTest : public TelvaroTest {
public:
    static void SetUpTestSuite() { startXvfb(); }
    static void TearDownTestSuite() { stopXvfb(); }

protected:
    void SetUp() override;
};

}  // namespace telvarotest
