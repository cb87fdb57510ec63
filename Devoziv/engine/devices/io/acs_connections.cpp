#include "engine/devices/io/acs_connections.h"

#include "engine/devices/core/event_handle.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {

std::map<int32_t, ACSC_HANDLE>& cards()
{
    // Lives until the process ends; connections still open then are not closed.
    static auto* map = new std::map<int32_t, ACSC_HANDLE>;
    return *map;
}

// Devices bind from their own worker threads as well as at start-up.
std::mutex& cardsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Cards whose input interrupt has a callback: the callback names no card, so each of
// these cards has one of its own. Inputs of other cards are polled.
constexpr int32_t kInterruptCards = 8;

std::array<std::atomic<bool>, kInterruptCards>& interruptsOn()
{
    static auto* on = new std::array<std::atomic<bool>, kInterruptCards>{};
    return *on;
}

template <int32_t Card>
int32_t onInputInterrupt(uint64_t ports)
{
    for (int32_t port = 0; port < 64; ++port)
        if (ports & (uint64_t{1} << port))
            InputPortChanges::of(Card, port).changed();
    return 0;
}

template <int32_t... Cards>
constexpr std::array<ACSC_INTR_CALLBACK_FUNC, sizeof...(Cards)> callbacksOf(std::integer_sequence<int32_t, Cards...>)
{
    return {&onInputInterrupt<Cards>...};
}
constexpr auto kInputCallbacks = callbacksOf(std::make_integer_sequence<int32_t, kInterruptCards>{});

struct PortRegistry {
    std::mutex mutex;
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<InputPortChanges>> ports;
};

PortRegistry& portRegistry()
{
    static auto* registry = new PortRegistry;
    return *registry;
}

// The handle of a card that is open now; false when it is not (an interrupt never opens one).
bool openHandle(int32_t card, ACSC_HANDLE& handle)
{
    std::lock_guard lock(cardsMutex());
    auto it = cards().find(card);
    if (it == cards().end())
        return false;
    handle = it->second;
    return true;
}

}  // namespace

InputPortChanges& InputPortChanges::of(int32_t card, int32_t port)
{
    PortRegistry& r = portRegistry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.ports[{card, port}];
    if (!slot)
        slot = std::make_unique<InputPortChanges>(card, port);
    return *slot;
}

bool InputPortChanges::interruptsOn(int32_t card)
{
    return card >= 0 && card < kInterruptCards && engine::interruptsOn()[static_cast<size_t>(card)].load();
}

void InputPortChanges::wakeCard(int32_t card)
{
    std::vector<InputPortChanges*> ports;
    {
        PortRegistry& r = portRegistry();
        std::lock_guard lock(r.mutex);
        for (auto& [key, changes] : r.ports)
            if (key.first == card)
                ports.push_back(changes.get());
    }
    for (InputPortChanges* p : ports) {
        std::lock_guard lock(p->m_mutex);
        p->wakeAllLocked(false);
    }
}

void InputPortChanges::waitChange(uint64_t mark, int32_t bit, int32_t seen, std::chrono::milliseconds limit,
                                  const std::atomic<int32_t>& stopped)
{
    std::unique_lock lock(m_mutex);
    // An interrupt since the mark may have come before this watcher was listed: read again.
    if (m_count.load() != mark || stopped.load() != 0)
        return;
    Watcher w{bit, seen};
    m_watchers.push_back(&w);
    w.cv.wait_for(lock, limit, [&] { return w.woken || stopped.load() != 0; });
    m_watchers.erase(std::find(m_watchers.begin(), m_watchers.end(), &w));
}

void InputPortChanges::changed()
{
    // Taken first: a card closed meanwhile is not opened again by its late interrupt.
    ACSC_HANDLE handle{};
    const bool open = openHandle(m_card, handle);
    std::lock_guard lock(m_mutex);
    ++m_count;
    if (m_watchers.empty())
        return;
    int32_t word = 0;
    bool read = false;
    if (open) {
        CritSecLock guard(motionControllerLock());
        read = acsc_GetInputPort(handle, m_port, &word, ACSC_SYNCHRONOUS) != 0;
    }
    if (!read) {
        wakeAllLocked(true);
        return;
    }
    for (Watcher* w : m_watchers) {
        const bool inPort = w->bit >= 0 && w->bit < 32;
        const int32_t now = inPort ? static_cast<int32_t>((static_cast<uint32_t>(word) >> w->bit) & 1u) : -1;
        if (!w->woken && (!inPort || now != w->seen)) {
            w->woken = true;
            ++m_interruptWakes;
            w->cv.notify_one();
        }
    }
}

void InputPortChanges::wakeAllLocked(bool byInterrupt)
{
    for (Watcher* w : m_watchers) {
        if (byInterrupt && !w->woken)
            ++m_interruptWakes;
        w->woken = true;
        w->cv.notify_one();
    }
}

void InputPortChanges::wake()
{
    // Only a watcher whose stop flag is set leaves its wait; the others sleep on.
    std::lock_guard lock(m_mutex);
    for (Watcher* w : m_watchers)
        w->cv.notify_one();
}

size_t InputPortChanges::watcherCount()
{
    std::lock_guard lock(m_mutex);
    return m_watchers.size();
}

ACSC_HANDLE getACSHandle(int32_t card)
{
    ACSC_HANDLE h{};
    bool opened = false;
    {
        std::lock_guard lock(cardsMutex());
        auto& map = cards();
        auto it = map.find(card);
        if (it == map.end()) {
            h = card == 0 ? acsc_OpenCommEthernet(kDefaultControllerAddress, ACSC_SOCKET_STREAM_PORT)
                          : acsc_OpenCommPCI(card);
            it = map.emplace(card, h).first;
            opened = true;
        }
        h = it->second;
    }
    // Outside the registry's lock: callers may hold the controller lock while they ask
    // for a handle.
    if (opened && card >= 0 && card < kInterruptCards) {
        CritSecLock guard(motionControllerLock());
        const bool on = acsc_SetCallback(h, kInputCallbacks[static_cast<size_t>(card)], ACSC_INTR_INPUT) != 0;
        interruptsOn()[static_cast<size_t>(card)] = on;
    }
    return h;
}

void closeACSHandles()
{
    std::vector<int32_t> closed;
    {
        std::lock_guard lock(cardsMutex());
        auto& map = cards();
        while (!map.empty()) {
            auto first = map.begin();
            if (first->first >= 0 && first->first < kInterruptCards)
                interruptsOn()[static_cast<size_t>(first->first)] = false;
            (void)acsc_CloseComm(first->second);
            closed.push_back(first->first);
            map.erase(first);
        }
    }
    // Watchers asleep on a closed card's interrupts look again (and poll from now on).
    for (int32_t card : closed)
        InputPortChanges::wakeCard(card);
}

size_t openACSCardCount()
{
    std::lock_guard lock(cardsMutex());
    return cards().size();
}

CRITICAL_SECTION& motionControllerLock()
{
    static auto* section = new win::CriticalSection;
    return *section;
}

}  // namespace engine
