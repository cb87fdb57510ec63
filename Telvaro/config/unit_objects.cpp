#include "config/unit_objects.h"

#include "config/device_listener_steps.h"
#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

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
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    comrt::ComPtr<IParams> list;
    check(g_Bonder->get_GeneralParList(list.put()), "IBonder.GeneralParList");
    if (!list) throw objectNotSet("IBonder.GeneralParList");
    comrt::ComPtr<IParameter> parameter;
    check(list->Find(comrt::Bstr(name).get(), parameter.put()), "IParams.Find");
    if (!parameter) throw RuntimeError(91, QStringLiteral("The bonder has no parameter ") + QString::fromStdString(name),
                                       QStringLiteral("IParams.Find"));
    comrt::Bstr value;
    check(parameter->get_Val(value.put()), "IParameter.Val");
    return devicelisteners::realOf(value.utf8());
}

}  // namespace telvaro
