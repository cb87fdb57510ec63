#pragma once
// Small helpers of the main window's calls into the server: a Boolean property read that
// throws the program's run-time error, the guard for an object never obtained, and the
// machine's devices by number.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "shell/error_box.h"

#include <QString>

#include <string>
#include <string_view>
#include <utility>

namespace telvaro {

inline constexpr int32_t kObjectNotSet = 91;  // the forms runtime's "object variable not set"

inline bool isTrue(VARIANT_BOOL value)
{
    return value != VARIANT_FALSE;
}

inline QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Runs body for the main window's procedure; any error goes to the error box and ends it.
template <class Body>
void trappedMainFrame(const char* procedure, Body&& body)
{
    trapErrors(std::string("frmMainFrame.").append(procedure), std::forward<Body>(body));
}

// The Boolean of a property get; throws on failure.
template <class I>
bool flag(I* object, HRESULT (I::*get)(VARIANT_BOOL*), std::string_view call)
{
    if (!object) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), qtext(call));
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object->*get)(&value), call);
    return isTrue(value);
}

template <class I>
void required(const comrt::ComPtr<I>& object, std::string_view what)
{
    if (!object) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), qtext(what));
}

// A device of the machine's configurator by its number; throws on failure or without a
// configurator. The device may be null where the machine has none.
template <class Device>
comrt::ComPtr<Device> configuredDevice(ILLDConfigurator* config, HRESULT (ILLDConfigurator::*get)(enLLDObj, Device**),
                                       int32_t id, std::string_view call)
{
    if (!config) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), qtext("ILLDConfigurator"));
    comrt::ComPtr<Device> device;
    check((config->*get)(static_cast<enLLDObj>(id), device.put()), call);
    return device;
}

inline comrt::ComPtr<IAxis> fetchAxis(ILLDConfigurator* config, int32_t id)
{
    return configuredDevice(config, &ILLDConfigurator::getAxis, id, "ILLDConfigurator.getAxis");
}

inline comrt::ComPtr<ISen> fetchSensor(ILLDConfigurator* config, int32_t id)
{
    return configuredDevice(config, &ILLDConfigurator::getSensor, id, "ILLDConfigurator.getSensor");
}

inline comrt::ComPtr<IEff> fetchEffector(ILLDConfigurator* config, int32_t id)
{
    return configuredDevice(config, &ILLDConfigurator::getEffector, id, "ILLDConfigurator.getEffector");
}

}  // namespace telvaro
