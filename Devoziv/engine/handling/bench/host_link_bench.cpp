// The host link's cost: messages per second through a loopback socket (a host's
// "ApplicationToRun" framed, read, parsed and answered with a checksum message, read back
// by the host; on its own, and as the live server's dialogue with "ConfirmApplication"
// false after it), and the server's resident memory after 10^3, 10^5 and 10^6 frames (valid,
// malformed and oversize mixed) from a host that sends without end, also with a client that
// never takes the log's lines or the controller's events.

#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/parameter.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/log.h"
#include "engine/devices/core/log_sink.h"
#include "engine/host/host_link.h"
#include "comrt/registry.h"
#include "engine/handling/tests/test_host.h"
#include "engine/handling/tests/host_link_seeds.h"
#include "dio/test_hooks.h"
#include "motion/test_hooks.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <random>

namespace {

using hostlinktest::frame;
using hostlinktest::frameOfLength;
using hostlinktest::TestHost;

long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct DataRoot {
    DataRoot()
    {
        root = std::filesystem::temp_directory_path() / ("host-link-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "SC_Control_Quivra");
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        auto registry = comrt::Registry::load(comrt::registryPath());
        if (registry && registry->setValue(std::string("HKEY_LOCAL_MACHINE\\") + kHostLinkKey, kHostPortValue, "0"))
            (void)registry->save(comrt::registryPath());
    }
    ~DataRoot()
    {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    std::filesystem::path root;
};

// The root's bonder with its application list, made and stored where missing (a new data
// root has none).
Bonder* ensureBonder(Equipment& root)
{
    PtBase* db = engine::mainDatabase();
    auto* bonder = dynamic_cast<Bonder*>(root.m_bonder);
    if (!db) return nullptr;
    if (!bonder) {
        bonder = new Bonder;
        bonder->Assign(db);
        root.m_bonder = bonder;
    }
    if (!bonder->m_applicationList) {
        bonder->m_applicationList = new ApplicationList;
        bonder->m_applicationList->Assign(db);
    }
    if (bonder->Store(3) != 0 || root.Store(0) != 0) return nullptr;
    return bonder;
}

// The frame and parse round trip: a server socket and a host on loopback, the host's
// message parsed and answered by the link's builder.
void BM_FrameParseRoundTrip(benchmark::State& state)
{
    DataRoot data;
    TcpSocket server(0);
    server.setReuseAddress(true);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    server.setLocalAddress(loopback);
    server.bind();
    server.listen(1);
    TestHost host;
    if (!host.connect(server.boundPort())) {
        state.SkipWithError("no connection");
        return;
    }
    AbortSignal abort;
    std::string name, address;
    auto client = server.accept(name, address, TcpSocket::Wait{&abort, -1, {}});
    HostLink link(nullptr);
    const std::string request = frame(hostlinktest::kSeedMessages[1]);
    for (auto _ : state) {
        host.sendBytes(request);
        std::string text;
        client->receive(text, TcpSocket::Wait{&abort, -1, {}});
        if (link.parseIncomingText(text) != HM_APPLICATION_TO_RUN) {
            state.SkipWithError("not parsed");
            break;
        }
        link.buildApplicationCheckSum("Lot A");
        client->send(link.loadOutgoing());
        benchmark::DoNotOptimize(host.readFrame());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameParseRoundTrip)->Unit(benchmark::kMicrosecond);

// The live server's dialogue: a host on loopback sends "ApplicationToRun" (the server's
// host-link thread reads it, finds the application, answers with its checksums) and then
// "ConfirmApplication" false (the dialogue returns to waiting for an application); one
// iteration is both messages, so the items are the host's messages.
void BM_LiveApplicationRoundTrip(benchmark::State& state)
{
    DataRoot data;
    auto session = std::make_unique<EquipmentSession>();
    engine::setLogSink([](const std::string&, int32_t) {});
    auto* controller = dynamic_cast<AppController*>(session->root()->m_appController);
    Bonder* bonder = controller ? ensureBonder(*session->root()) : nullptr;
    Parameter* control = controller ? controller->m_params.getPar(PtString(engine::kControlledBySC)) : nullptr;
    const bool ready = bonder && control && control->setValString(PtString("Enabled")) == 1 &&
                       bonder->addNewApplication(PtString("Lot A")) == 1;
    if (control) control->Forget();
    if (!ready || (controller->setBonder(bonder), controller->startSocketConnection()) != 1) {
        state.SkipWithError("no server");
        return;
    }
    TestHost host;
    if (!host.connect(controller->hostLink().boundPort())) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string toRun = frame(hostlinktest::kSeedMessages[1]);
    const std::string notConfirmed = frame(hostlinktest::kSeedMessages[3]);
    for (auto _ : state) {
        host.sendBytes(toRun);
        const std::optional<std::string> checksums = host.readFrame();
        if (!checksums || checksums->find("ApplicationCheckSum") == std::string::npos) {
            state.SkipWithError("no checksums");
            break;
        }
        // Read before the next "ApplicationToRun" on the same thread: the dialogue is back
        // at its start when that comes.
        host.sendBytes(notConfirmed);
    }
    state.SetItemsProcessed(2 * state.iterations());
    host.close();
    controller->CloseServer();
    session.reset();
    engine::setLogSink({});
}
BENCHMARK(BM_LiveApplicationRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The live server fed without end: every 50th frame malformed XML, every 1000th
// oversize (the server ends that connection and the host connects again).
void BM_ResidentMemoryUnderEndlessFrames(benchmark::State& state)
{
    DataRoot data;
    auto session = std::make_unique<EquipmentSession>();
    // The lines go nowhere: the session's log object would keep them for a client that
    // never takes them.
    engine::setLogSink([](const std::string&, int32_t) {});
    auto* controller = dynamic_cast<AppController*>(session->root()->m_appController);
    if (!controller || controller->startSocketConnection() != 1) {
        state.SkipWithError("no server");
        return;
    }
    const int32_t port = controller->hostLink().boundPort();
    const std::string valid = frame(hostlinktest::kSeedMessages[4]);
    const std::string malformed = frame("<Messages><Message name=\"RunningData\"><Substrate");
    const std::string oversize = frameOfLength(kMaxFrameLength, std::string(64, 'x'));
    auto feed = [&](TestHost& host, int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            const std::string& bytes = i % 1000 == 999 ? oversize : i % 50 == 49 ? malformed : valid;
            if (!host.sendBytes(bytes) || &bytes == &oversize) {
                if (!host.connect(port)) return false;
            }
            int32_t id = 0;
            while (controller->events().tryTake(id)) {
            }
        }
        return true;
    };
    for (auto _ : state) {
        TestHost host;
        host.connect(port);
        const long before = residentKb();
        feed(host, 0, 1000);
        const long after1e3 = residentKb();
        feed(host, 1000, 100000);
        const long after1e5 = residentKb();
        feed(host, 100000, 1000000);
        const long after1e6 = residentKb();
        state.counters["rss_kb_start"] = static_cast<double>(before);
        state.counters["rss_kb_1e3"] = static_cast<double>(after1e3);
        state.counters["rss_kb_1e5"] = static_cast<double>(after1e5);
        state.counters["rss_kb_1e6"] = static_cast<double>(after1e6);
    }
    controller->CloseServer();
    session.reset();
    engine::setLogSink({});
}
BENCHMARK(BM_ResidentMemoryUnderEndlessFrames)->Iterations(1)->Unit(benchmark::kSecond);

// The live server fed without end while its log object's lines and the controller's events
// are never taken (a client that never pumps its events): the session's own log is current,
// so every line the link writes is queued for that client. After a warm-up of 10^4 frames
// (running data, every 50th malformed), 10^6 more frames on one connection; each phase ends
// when the server has read the host's last frame and closed. rss_growth_kb is what the 10^6
// frames added (10^5 in the short run).
void BM_ResidentMemoryWithAClientThatNeverPumps(benchmark::State& state)
{
    DataRoot data;
    auto session = std::make_unique<EquipmentSession>();
    auto* controller = dynamic_cast<AppController*>(session->root()->m_appController);
    if (!controller || controller->startSocketConnection() != 1) {
        state.SkipWithError("no server");
        return;
    }
    const int32_t port = controller->hostLink().boundPort();
    const std::string valid = frame(hostlinktest::kSeedMessages[4]);
    const std::string malformed = frame("<Messages><Message name=\"RunningData\"><Substrate");
    HostLink& link = controller->hostLink();
    // One connection: the frames, then the close; true once the server has read them all.
    auto feed = [&](int64_t frames) {
        TestHost host;
        if (!host.connect(port)) return false;
        for (int i = 0; i < 20000 && !link.hasClient(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int64_t i = 0; i < frames; ++i)
            if (!host.sendBytes(i % 50 == 49 ? malformed : valid)) return false;
        host.close();
        for (int i = 0; i < 60000 && link.hasClient(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !link.hasClient();
    };
    auto& lines = static_cast<Log*>(session->root()->m_log)->queue();
    // The stand-in controllers' call logs (a test facility: the vendor's libraries keep
    // none) record only when a test switches them on: what they hold is given apart, and
    // stays 0 here.
    auto standInLogs = [] {
        const size_t calls = motion::hooks::callLog().size() + dio::hooks::callLog().size();
        motion::hooks::clearCallLog();
        dio::hooks::clearCallLog();
        return calls;
    };
    for (auto _ : state) {
        if (!feed(10000)) {
            state.SkipWithError("warm-up frames not read");
            break;
        }
        (void)standInLogs();
        const long warm = residentKb();
        const size_t heapWarm = mallinfo2().uordblks;
        const uint64_t refusedWarm = lines.refusedCount();
        if (!feed(state.range(0))) {
            state.SkipWithError("frames not read");
            break;
        }
        state.counters["stand_in_calls_logged"] = static_cast<double>(standInLogs());
        const long after = residentKb();
        state.counters["heap_in_use_growth_kb"] = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapWarm)) / 1024.0;
        state.counters["rss_kb_warm"] = static_cast<double>(warm);
        state.counters["rss_kb_after"] = static_cast<double>(after);
        state.counters["rss_growth_kb"] = static_cast<double>(after - warm);
        state.counters["log_lines_queued"] = static_cast<double>(lines.count());
        state.counters["log_lines_to_file"] = static_cast<double>(lines.refusedCount() - refusedWarm);
        state.counters["events_queued"] = static_cast<double>(controller->events().count());
    }
    controller->CloseServer();
    session.reset();
}
// The argument is the count of frames after the warm-up.
BENCHMARK(BM_ResidentMemoryWithAClientThatNeverPumps)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
