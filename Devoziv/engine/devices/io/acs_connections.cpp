#include "engine/devices/io/acs_connections.h"

#include "engine/devices/core/event_handle.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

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

}  // namespace

InputPortChanges& InputPortChanges::of(int32_t card, int32_t port)
{
    static auto* mutex = new std::mutex;
    static auto* ports = new std::map<std::pair<int32_t, int32_t>, std::unique_ptr<InputPortChanges>>;
    std::lock_guard lock(*mutex);
    auto& slot = (*ports)[{card, port}];
    if (!slot)
        slot = std::make_unique<InputPortChanges>();
    return *slot;
}

bool InputPortChanges::interruptsOn(int32_t card)
{
    return card >= 0 && card < kInterruptCards && engine::interruptsOn()[static_cast<size_t>(card)].load();
}

void InputPortChanges::waitChange(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<int32_t>& stopped)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_count.load() != seen || stopped.load() != 0; });
}

void InputPortChanges::changed()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    m_changed.notify_all();
}

void InputPortChanges::wake()
{
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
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
    std::lock_guard lock(cardsMutex());
    auto& map = cards();
    while (!map.empty()) {
        auto first = map.begin();
        if (first->first >= 0 && first->first < kInterruptCards)
            interruptsOn()[static_cast<size_t>(first->first)] = false;
        (void)acsc_CloseComm(first->second);
        map.erase(first);
    }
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
