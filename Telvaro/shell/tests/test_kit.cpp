#include "test_kit.h"

#include "shell/globals.h"

#include "comrt/types.h"

#include <QEventLoop>
#include <QWidget>

#include <dlfcn.h>

#include <cstdlib>

namespace telvarotest {

OffscreenPlatform::OffscreenPlatform()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

ProgramArguments::ProgramArguments() = default;

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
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
    void* server = dlopen(DEVOZIV_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(server, nullptr) << dlerror();
    auto registerFn = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
    ASSERT_NE(registerFn, nullptr) << "the server library exports no DllRegisterServer";
    EXPECT_EQ(registerFn(), S_OK);
    dlclose(server);  // the runtime loads it again when the program creates a server object
}

TelvaroTest::TelvaroTest() : m_app(m_args.argc, m_args.argv)
{
    QApplication::setApplicationName(QStringLiteral("Telvaro"));
}

TelvaroTest::~TelvaroTest() = default;

void TelvaroTest::SetUp()
{
    ASSERT_TRUE(m_apartment.apartment()) << "the GUI thread has no apartment";
    m_script = std::make_unique<telvaro::DialogScript>(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    registerServer();
}

void TelvaroTest::TearDown()
{
    telvaro::releaseServerObjects();
    QApplication::closeAllWindows();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_script && !m_script->finished())
        ADD_FAILURE() << m_script->pending() << " expected question(s) never asked";
    m_script.reset();
}

void TelvaroTest::usePreset(Preset preset)
{
    ASSERT_TRUE(copyPreset(preset, m_root.path()))
        << "the preset \"" << presetName(preset) << "\" is missing in " << presetFolder(preset);
}

}  // namespace telvarotest
