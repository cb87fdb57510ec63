#pragma once
// A change to what a production run reads while it runs (a carrier's die index, a bond
// site's place) is refused while the application controller runs a command: the run
// would take half of it. The controller's lock is held through the change, so no command
// starts meanwhile.

#include "com/wrappers/store_result.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/event_handle.h"

#include <memory>
#include <optional>

namespace devoziv {

// fn() under the boundary guard, answering its HRESULT, while the session's controller is
// idle; E_FAIL "Not changed: Application Controller is busy" otherwise. Outside a session
// (no controller) fn runs as it is.
template <class Fn>
HRESULT whileControllerIdle(const char* object, const char* call, Fn&& fn) noexcept
{
    return guardCall(object, call, [&]() -> HRESULT {
        Equipment* root = engine::equipmentRoot();
        sysObj* controller = root ? root->m_appController : nullptr;
        std::optional<engine::CritSecLock> guard;
        if (controller) {
            guard.emplace(controller->lock());
            if (controller->isBusy()) {
                const engine::EngineError busy(controller, 1002, std::string(object) + "." + call,
                                               "Application Controller is busy", 1);
                return changeRefused((std::string(object) + "." + call).c_str(), &busy);
            }
        }
        return fn();
    });
}

}  // namespace devoziv
