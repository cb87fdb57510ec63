#pragma once
// A change to what a production run reads while it runs (a carrier's die index, a bond
// site's place) is refused while the application controller runs a command: the run
// would take half of it. The controller's lock is held through the change, so no command
// starts meanwhile.

#include "com/wrappers/store_result.h"
#include "engine/db/app_controller.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"

#include <memory>
#include <string>

namespace devoziv {

// fn() (an HRESULT) under the boundary guard while the session's controller is idle;
// E_FAIL "Not changed: Application Controller is busy" otherwise. Outside a session (no
// controller) fn runs as it is.
template <class Fn>
HRESULT whileControllerIdle(const char* object, const char* call, Fn&& fn) noexcept
{
    return guardCall(object, call, [&]() -> HRESULT {
        Equipment* root = engine::equipmentRoot();
        auto* controller = root ? dynamic_cast<AppController*>(root->m_appController) : nullptr;
        if (!controller) return fn();
        std::string source(object);
        source.append(".").append(call);
        HRESULT hr = S_OK;
        std::unique_ptr<engine::EngineError> refusal;
        if (!controller->changeWhileIdle(source, [&] {
                hr = fn();
                return 1;
            }, &refusal))
            return changeRefused(source.c_str(), refusal.get());
        return hr;
    });
}

}  // namespace devoziv
