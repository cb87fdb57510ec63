// From the login's OK to the main window shown, with the server already up as the splash
// leaves it: the password check, the window's first load (every server object bound and
// subscribed, the toolbars laid out), the login's remaining steps and the show. Each
// iteration logs in to a new main window, so each pays the first load. Peak resident memory
// of the process is reported with it.

#include "main_frame_form.h"
#include "main_frame_link.h"
#include "shell/splash_form.h"
#include "shell/globals.h"

#include "comrt_qt/qt_apartment.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data root and registry file of its own, the server registered there.
struct Environment {
    Environment()
    {
        std::string pattern = (fs::temp_directory_path() / "telvaro_bench_XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        server = dlopen(DEVOZIV_SERVER, RTLD_NOW | RTLD_LOCAL);
        if (auto reg = server ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr)
            registered = reg() == S_OK;
    }
    ~Environment()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    void* server = nullptr;
    bool registered = false;
};

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LoginToMainWindowShown(benchmark::State& state)
{
    static Environment environment;
    if (!environment.registered) {
        state.SkipWithError("the server library could not be registered");
        return;
    }
    int argc = 1;
    char name[] = "Telvaro";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    comrtqt::GuiApartment apartment;
    {
        telvaro::MainFrameForm first;  // the splash starts the server through the first window
        first.frame().StartEquipment();
        for (auto _ : state) {
            state.PauseTiming();
            auto window = std::make_unique<telvaro::MainFrameForm>();
            telvaro::MainWindowLink link(*window);
            telvaro::setMainFrameLink(&link);
            QPointer<telvaro::FirmLogoForm> splash = telvaro::ShowFirmLogo();
            if (!splash) {
                state.SkipWithError("no splash");
                break;
            }
            auto* users = splash->findChild<QComboBox*>("cmbUsers");
            users->setCurrentIndex(users->findText("Quivra"));
            splash->findChild<QLineEdit*>("txtPwd")->setText("WJK");
            state.ResumeTiming();
            splash->findChild<QPushButton*>("cmdOk")->click();
            while (!window->isVisible())
                QApplication::processEvents();
            QApplication::processEvents();
            state.PauseTiming();
            telvaro::setMainFrameLink(nullptr);
            window.reset();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    telvaro::releaseServerObjects();
}
BENCHMARK(BM_LoginToMainWindowShown)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
