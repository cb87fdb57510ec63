/*
 * Keeps one unowned pointer for the process; while it is null, callers share a do-nothing object.
 */
#include "listener_hooks.h"

namespace telvaro {

namespace {

ListenerHooks* g_hooks = nullptr;

}  // namespace

void setListenerHooks(ListenerHooks* hooks)
{
    g_hooks = hooks;
}

ListenerHooks& listenerHooks()
{
    static ListenerHooks none;
    return g_hooks ? *g_hooks : none;
}

}  // namespace telvaro
