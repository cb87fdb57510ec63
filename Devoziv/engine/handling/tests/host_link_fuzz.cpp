// Coverage-guided fuzzing of what the host sends: the input is a byte stream on a
// connected socket; every frame the reader takes from it is parsed, read by the readers
// and handed to the dialogue step of a controller on the simulated machine. Built only by
// clang with -DQUIVRA_FUZZ=ON; seed corpus: tests/host_link_corpus (the framed messages of
// host_link_seeds.h).
//
// Each input ends with the log object's lines and the controller's events taken, as the
// operator program's pumps take them: nothing else would, and they would pile up. What
// still grows is the address sanitizer's: freed blocks wait in its quarantine (256 MB by
// default, and up to 1 MB in each of the simulated machine's threads) and the allocator
// keeps their pages. For a long run where resident memory matters,
//   ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0
// keeps it flat (at some cost to finding uses after free).

#include "engine/db/app_controller.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/log.h"
#include "engine/host/host_link.h"
#include "win/timescale.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

struct Machine {
    Machine()
    {
        root = std::filesystem::temp_directory_path() / ("host-link-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "SC_Control_Quivra");
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        // The dialogue's waits (the barcode) end at once.
        win::setTimeScale(1e-6);
        // The session makes its log object the outlet of the engine's lines.
        session = std::make_unique<EquipmentSession>();
        controller = dynamic_cast<AppController*>(session->root()->m_appController);
        log = dynamic_cast<Log*>(session->root()->getLog());
    }
    // Takes what the operator program's pumps would take: the log lines and the events.
    void takeQueued()
    {
        std::string line;
        while (log && log->queue().tryTake(line)) {
        }
        int32_t event = 0;
        while (controller->events().tryTake(event)) {
        }
    }
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    AppController* controller = nullptr;
    Log* log = nullptr;
};

Machine& machine()
{
    static Machine* m = new Machine;  // lives to the end of the process
    return *m;
}

void step(AppController& controller, const std::string& text)
{
    HostLink& link = controller.hostLink();
    const int32_t kind = link.parseIncomingText(text);
    (void)link.getDataItem("AppName");
    (void)link.getSubstrateId();
    (void)link.isEndOfLot();
    (void)link.readRunningData();
    if (link.getSlotsToUse()) (void)HostLink::slotsFromText(link.slotsToUse);
    if (kind != HM_UNKNOWN) controller.handleControlMessage(kind);
    const int32_t state = controller.dialogueState();
    if (state == 11 || state == 12 || state == 13 || state == 14 || state == 15 || state == 20)
        controller.handleControlMessage(state);
    if (state == 0 || state == 16 || state == 17) controller.setDialogueState(2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // The whole input is written first (a writer thread is not needed below the buffer size).
    const int bufferSize = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    auto reader = TcpSocket::adopt(fds[0]);
    AbortSignal abort;
    AppController& controller = *machine().controller;
    controller.setDialogueState(2);
    for (;;) {
        std::string text;
        if (reader->receive(text, TcpSocket::Wait{&abort, -1, {}}) == kReceiveEnded) break;
        step(controller, text);
    }
    machine().takeQueued();
    return 0;
}
