/*
 * Reads parameters and devices from the machine's COM objects for the production screens. Each
 * lookup walks from a controller, application or equipment object to the item, checking every
 * call's result on the way. The parameter readers for controller and application both end in
 * parameterValue, and values come back as text, so callers compare them with words such as "Yes".
 */
#include "production/production_server.h"

#include "grids/fg_listener_steps.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro::production {

// A name the list does not hold is an error that carries the name, not an empty text.
QString parameterValue(IParams* list, const char* name)
{
    required(list, "GeneralParList");
    comrt::ComPtr<IParameter> parameter;
    check(list->Find(comrt::Bstr(name).get(), parameter.put()), "IParams::Find");
    required(parameter, name);
    comrt::Bstr value;
    check(parameter->get_Val(value.put()), "IParameter::Val");
    return QString::fromStdString(value.utf8());
}

QString controllerParameter(IAppController* controller, const char* name)
{
    required(controller, "m_AppController");
    comrt::ComPtr<IParams> list;
    check(controller->get_GeneralParList(list.put()), "IAppController::GeneralParList");
    return parameterValue(list.get(), name);
}

// Takes no object, unlike its neighbours: the value comes from the grids' own lookup.
QString bonderParameter(const char* name)
{
    return QString::fromStdString(grids::bonderGeneralValue(name));
}

QString applicationParameter(IApplication* app, const char* name)
{
    required(app, "IApplication");
    comrt::ComPtr<IParams> list;
    check(app->get_GeneralParList(list.put()), "IApplication::GeneralParList");
    return parameterValue(list.get(), name);
}

QString applicationName(IApplication* app)
{
    required(app, "IApplication");
    comrt::Bstr name;
    check(app->get_Name(name.put()), "IApplication::Name");
    return QString::fromStdString(name.utf8());
}

// A null controller gives a null application instead of an error, so callers have to test the
// result.
comrt::ComPtr<IApplication> currentApplication(IAppController* controller)
{
    comrt::ComPtr<IApplication> app;
    if (controller) check(controller->get_Application(app.put()), "IAppController::Application");
    return app;
}

void lightOn(enLLDObj light)
{
    required(g_BHead, "g_BHead");
    check(g_BHead->SetLight(light, VARIANT_TRUE), "IBHead::SetLight");
}

// Only the path to the configurator is required; the effector itself may come back null, and
// holderTick tests for that. sensor works the same way, and Init leaves the watch out on null.
comrt::ComPtr<IEff> effector(enLLDObj id)
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    required(config, "IEquipment::LLDConfig");
    comrt::ComPtr<IEff> eff;
    check(config->getEffector(id, eff.put()), "ILLDConfigurator::getEffector");
    return eff;
}

comrt::ComPtr<ISen> sensor(enLLDObj id)
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    required(config, "IEquipment::LLDConfig");
    comrt::ComPtr<ISen> sen;
    check(config->getSensor(id, sen.put()), "ILLDConfigurator::getSensor");
    return sen;
}

}  // namespace telvaro::production
