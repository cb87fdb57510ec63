#pragma once
// The simulated machine of the per-cycle benchmarks, in instant mode (simulated moves,
// settling and fixed delays take no time): application "A" bonds die "WH" from a
// workholder onto the positions of one single cell ("PU and Bond only"). Each substrate
// gets its tray and substrate through the controller's load commands and is aligned at the
// cells' nominal places. The data root is a fresh folder below the temporary folder, so
// TMPDIR chooses the disk.

#include "engine/db/app_controller.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/log_sink.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/production/tests/run_recipe.h"
#include "engine/vision/sim_cameras.h"
#include "win/instant.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace benchrun {

// The fixture's bonder lookup, reached from here.
struct Roots : modeltest::BonderSessionTest {
    using BonderSessionTest::ensureBonder;
    void TestBody() override {}
};

struct CycleMachine {
    static constexpr size_t kKeptLines = 30;  // the log's last lines, shown when a run fails

    CycleMachine(const char* name, int32_t sites) : sites(sites)
    {
        win::setInstantMode(true);
        root = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        session = std::make_unique<EquipmentSession>();
        bonder = Roots::ensureBonder(*session->root(), engine::mainDatabase());
        bonder->prepare();
        // The simulated world the cameras and the tool's vacuum see is built once per
        // process, as the machine is: not in the first timed cycle.
        (void)engine::vision::simulatedScene();
        engine::equipmentRoot()->putVisionEnabled(0);
        bonder->setResetHeight(5.0);
        controller = dynamic_cast<AppController*>(session->root()->m_appController);
        controller->setBonder(bonder);
        (void)engine::test::workholderApplication(*bonder, *controller, sites, "PU and Bond only");
        engine::setLogSink([this](const std::string& text, int32_t) {
            ++logLines;
            std::lock_guard guard(linesLock);
            lastLines.push_back(text);
            if (lastLines.size() > kKeptLines) lastLines.pop_front();
        });
    }
    ~CycleMachine()
    {
        engine::setLogSink({});
        controller->setCurrentApplication("");
        controller->setBonder(nullptr);
        win::setInstantMode(false);
        session.reset();
        std::filesystem::remove_all(root);
    }
    CycleMachine(const CycleMachine&) = delete;
    CycleMachine& operator=(const CycleMachine&) = delete;

    // The tray and the substrate loaded; false when a load failed.
    bool load()
    {
        return engine::test::loadThrough(*controller, &AppController::loadTray) &&
               engine::test::loadThrough(*controller, &AppController::loadSubstrate);
    }
    // One run over the loaded substrate; null when every position was bonded, else what
    // went wrong.
    const char* run()
    {
        if (!controller->buildCycleSequenceWhenIdle() || !controller->executeProd()) return "the run was refused";
        (void)controller->wt(-1);
        if (!controller->bondingCycles().empty()) return "the run did not bond every position";
        return nullptr;
    }
    void printLastLines()
    {
        std::lock_guard guard(linesLock);
        for (const std::string& line : lastLines) std::fprintf(stderr, "log: %s\n", line.c_str());
    }

    const int32_t sites;
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    Bonder* bonder = nullptr;
    AppController* controller = nullptr;
    std::atomic<int64_t> logLines{0};
    std::mutex linesLock;
    std::deque<std::string> lastLines;
};

// The processor time of every thread of the process so far, in seconds.
inline double processSeconds()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The context switches of every thread of the process so far: each one a thread that went
// to sleep (a wait, a hand-off) or was put aside.
inline double processSwitches()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// The process's resident memory in bytes; 0 when it cannot be read.
inline double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

}  // namespace benchrun
