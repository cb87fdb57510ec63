// LiveVideoWin: the client's face of the live-video overlay: the read-outs, the component
// colours, the current Y axis of the double-click move and the drawing switch.
//
// A null out-parameter is E_POINTER; a wrapper without an overlay answers E_UNEXPECTED.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/live_video_win.h"

#include <utility>

namespace {

using devoziv::guardedGet;
using devoziv::guardedRun;

// Passes the client's calls on to the bound LiveVideoWin overlay. Calls that reach it go through
// run(), which adds the class name and the calling method's name for guardedRun; the current Y
// axis is read through guardedGet instead. Methods with several out-parameters test them before
// entering the guard, because their lambdas write straight through the pointers.
class CLiveVideoWin final : public comrt::Object<comrt::DualImpl<ILiveVideoWin>, comrt::EngineBoundImpl<LiveVideoWin>> {
public:
    CLiveVideoWin() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pOwner) override { return m_binding.bind(reinterpret_cast<LiveVideoWin*>(pOwner)); }
    HRESULT displayAxisCoord(AxisName axis, double coord) override
    {
        // The lambda captures the parameters by reference, so it must have run by the time this
        // method returns; it cannot be kept for later.
        return run([&](LiveVideoWin& w) { w.displayAxisCoord(axis, coord); });
    }
    HRESULT setComponentColor(LiveVideoWinComponent comp, uint8_t r, uint8_t g, uint8_t b) override
    {
        return run([&](LiveVideoWin& w) { w.setComponentColor(comp, r, g, b); });
    }
    HRESULT getComponentColor(LiveVideoWinComponent comp, uint8_t* pR, uint8_t* pG, uint8_t* pB) override
    {
        // One null pointer refuses the whole call, so the caller never gets only part of a colour.
        if (!pR || !pG || !pB) return E_POINTER;
        return run([&](LiveVideoWin& w) { w.getComponentColor(comp, *pR, *pG, *pB); });
    }
    HRESULT zoomIn() override { return S_OK; }
    HRESULT zoomOut() override { return S_OK; }
    HRESULT getAxisDisplayPosition(AxisName ax, int32_t* pXLeft, int32_t* pYTop, int32_t* pXRight,
                                   int32_t* pYBottom) override
    {
        if (!pXLeft || !pYTop || !pXRight || !pYBottom) return E_POINTER;
        return run([&](LiveVideoWin& w) {
            // The rectangle is fetched whole before the first output is written: if the engine
            // call throws, the caller's four variables keep their values.
            const LiveVideoWin::Rect r = w.getAxisDisplayPosition(ax);
            *pXLeft = r.left;
            *pYTop = r.top;
            *pXRight = r.right;
            *pYBottom = r.bottom;
        });
    }
    HRESULT get_currentYAxis(AxisName* pVal) override
    {
        // The method name is written out because this call does not pass through run(), and pVal
        // goes in untested because the null check is left to guardedGet.
        return guardedGet("LiveVideoWin", "get_currentYAxis", m_binding.get(), pVal,
                          [](LiveVideoWin& w) { return static_cast<AxisName>(w.getCurrentYAxis()); });
    }
    HRESULT put_currentYAxis(AxisName newVal) override
    {
        return run([&](LiveVideoWin& w) { w.setCurrentYAxis(newVal); });
    }
    HRESULT put_drawEnabled(VARIANT_BOOL newVal) override
    {
        return run([&](LiveVideoWin& w) { w.setDrawEnabled(devoziv::fromVariantBool(newVal)); });
    }

private:
    // The default argument is evaluated where run() is called, so call holds the name of the
    // calling method, such as "setComponentColor". Calling run() from a shared helper or from
    // inside a lambda would report that function's name instead.
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return guardedRun("LiveVideoWin", call, m_binding.get(), std::forward<Fn>(fn));
    }
};

}  // namespace

DEVOZIV_COCLASS(LiveVideoWin, CLiveVideoWin)
