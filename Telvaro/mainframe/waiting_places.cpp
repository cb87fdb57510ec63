#include "mainframe/waiting_places.h"

#include <array>
#include <string>

namespace telvaro {

namespace {

constexpr std::array<WaitingPlace, 0> kTable{};

// The call's place name: without its arguments, and with the index of an alignment panel
// replaced by "n".
std::string placeName(std::string_view call)
{
    std::string name(call);
    if (name.rfind("AlignObj(", 0) == 0) {
        const size_t close = name.find(')');
        if (close != std::string::npos) name.replace(9, close - 9, "n");
        return name;
    }
    if (const size_t open = name.find('('); open != std::string::npos) name.resize(open);
    return name;
}

}  // namespace

std::span<const WaitingPlace> waitingPlaces()
{
    return kTable;
}

const WaitingPlace* findWaitingPlace(std::string_view call)
{
    const std::string name = placeName(call);
    for (const WaitingPlace& entry : kTable)
        if (entry.place == name) return &entry;
    return nullptr;
}

}  // namespace telvaro
