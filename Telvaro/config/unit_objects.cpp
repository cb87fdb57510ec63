/*
 * Fetches units of the bond head and numbers from the bonder's parameters, throwing on failure so
 * that callers can use the result without testing it.
 */
#include "config/unit_objects.h"

#include "config/device_listener_steps.h"
#include "config/param_grid_binding.h"
#include "grids/fg_listener_steps.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// The getter comes as a member pointer, so one body serves the three units; call names the
// property in the error. A getter that succeeds but yields no unit also counts as a failure.
template <class Unit>
comrt::ComPtr<Unit> headUnit(HRESULT (IBHead::*get)(Unit**), const char* call)
{
    if (!g_BHead) throw objectNotSet("g_BHead");
    comrt::ComPtr<Unit> unit;
    check((g_BHead.get()->*get)(unit.put()), call);
    if (!unit) throw objectNotSet(call);
    return unit;
}

}  // namespace

comrt::ComPtr<IDispenser> headDispenser()
{
    return headUnit(&IBHead::get_Dispenser, "IBHead.Dispenser");
}

comrt::ComPtr<IPUpTool> headPickUpTool()
{
    return headUnit(&IBHead::get_PickUpTool, "IBHead.PickUpTool");
}

comrt::ComPtr<IToolStation> headToolStation()
{
    return headUnit(&IBHead::get_ToolStation, "IBHead.ToolStation");
}

double bonderNumber(const std::string& name)
{
    return devicelisteners::realOf(grids::bonderGeneralValue(name));
}

}  // namespace telvaro
