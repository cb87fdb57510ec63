#include "engine/devices/io/acs_connections.h"

#include <map>
#include <mutex>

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

}  // namespace

ACSC_HANDLE getACSHandle(int32_t card)
{
    std::lock_guard lock(cardsMutex());
    auto& map = cards();
    auto it = map.find(card);
    if (it == map.end()) {
        ACSC_HANDLE h = card == 0 ? acsc_OpenCommEthernet(kDefaultControllerAddress, ACSC_SOCKET_STREAM_PORT)
                                  : acsc_OpenCommPCI(card);
        it = map.emplace(card, h).first;
    }
    return it->second;
}

void closeACSHandles()
{
    std::lock_guard lock(cardsMutex());
    auto& map = cards();
    while (!map.empty()) {
        auto first = map.begin();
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
