/*
 * Keeps the screen's set of hooks and answers each question about an edited object by calling the
 * matching hook, with an empty pointer as the answer when no hook is installed.
 */
#include "programming/page_hooks.h"

namespace telvaro {

namespace {

template <class I>
comrt::ComPtr<I> ask(const std::function<comrt::ComPtr<I>()>& hook)
{
    return hook ? hook() : comrt::ComPtr<I>();
}

}  // namespace

ScreenPageHooks& screenPageHooks()
{
    // Built on the first call, so an installer can't meet it before it is constructed.
    static ScreenPageHooks hooks;
    return hooks;
}

comrt::ComPtr<IDie> editedDie() { return ask(screenPageHooks().GetEditedDie); }
comrt::ComPtr<ISC> editedSC() { return ask(screenPageHooks().GetEditedSC); }
comrt::ComPtr<IMC> editedMC() { return ask(screenPageHooks().GetEditedMC); }
comrt::ComPtr<ITray> editedTray() { return ask(screenPageHooks().GetEditedTray); }
comrt::ComPtr<IApplication> editedApp() { return ask(screenPageHooks().GetEditedApp); }
comrt::ComPtr<IDieCarrier> currentCarrier() { return ask(screenPageHooks().GetCurrentCarrier); }

void runHook(const std::function<void()>& hook)
{
    if (hook) hook();
}

}  // namespace telvaro
