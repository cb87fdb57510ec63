#pragma once
// Small helpers that several handling devices share.

#include "engine/devices/core/trace.h"

#include <string>
#include <utility>

namespace engine::handling {

// Lets go of a held device and clears the pointer.
template <class Device>
void forget(Device*& device)
{
    if (Device* p = std::exchange(device, nullptr)) p->Forget();
}

// A line of the host link's log.
inline void scLog(const std::string& text) { engine::traceLog(text, engine::severity::kScLog); }

}  // namespace engine::handling
