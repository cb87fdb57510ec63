#pragma once
// The production screens' small reads of the server: a Boolean get, a general parameter's
// value by name, an application's name. Every failed call throws the program's run-time
// error (check), so a screen's error trap shows it.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "shell/error_box.h"

#include <QString>

#include <string_view>

namespace telvaro::production {

inline constexpr int32_t kObjectNotSet = 91;

inline bool isTrue(VARIANT_BOOL value)
{
    return value != VARIANT_FALSE;
}

inline VARIANT_BOOL vb(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

template <class T>
void required(const T& object, std::string_view what)
{
    if (!object)
        throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"),
                           QString::fromUtf8(what.data(), qsizetype(what.size())));
}

template <class I>
bool flag(I* object, HRESULT (I::*get)(VARIANT_BOOL*), std::string_view call)
{
    required(object, call);
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object->*get)(&value), call);
    return isTrue(value);
}

// The value of a parameter of a general list; a missing parameter is an error.
QString parameterValue(IParams* list, const char* name);
// The controller's, the bonder's and an application's general parameter.
QString controllerParameter(IAppController* controller, const char* name);
QString bonderParameter(const char* name);
QString applicationParameter(IApplication* app, const char* name);

QString applicationName(IApplication* app);
// The controller's current application; empty when none.
comrt::ComPtr<IApplication> currentApplication(IAppController* controller);
// Switches a light of the tower on (IBHead.SetLight).
void lightOn(enLLDObj light);
// The equipment's effector or sensor of that id.
comrt::ComPtr<IEff> effector(enLLDObj id);
comrt::ComPtr<ISen> sensor(enLLDObj id);

}  // namespace telvaro::production
