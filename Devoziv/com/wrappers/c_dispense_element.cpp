// DispenseElement and Point: the client's faces of one pattern element and of a point
// (an element's position or a shape's size). Unbound, getters leave their output as it was
// and setters do nothing; a null address given to _setPointer keeps the binding.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/dispense.h"

namespace {

using devoziv::DeviceAccess;
using devoziv::toVariantBool;

// Gives COM clients access to an engine pattern element and to a point, through two wrappers built
// alike. Each has its own binding, and its value calls go through at(): readOrKeep() for reading,
// run() for changes and Refresh, store() for Save. get_Point leads from an element to the wrapper
// of its point, where the coordinates are read and set. Element and point each have their own
// Save, Refresh and IsChanged.
class CDispenseElement final : public comrt::Object<comrt::DualImpl<IDispenseElement>,
                                                    comrt::EngineBoundImpl<DispenseElement>> {
public:
    HRESULT _setPointer(int32_t* pObj) override
    {
        // S_OK here does not mean that something is bound: a wrapper that had no element before
        // the call still has none.
        if (!pObj) return S_OK;
        return m_binding.bind(reinterpret_cast<DispenseElement*>(pObj));
    }
    HRESULT _getPointer(int32_t** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Point(IPoint** pVal) override
    {
        if (!pVal) return E_POINTER;
        // Unlike the value getters, this writes its output even when unbound: the client gets null
        // with S_OK. When bound, it relies on the element having a point, as getPoint's result is
        // used at once.
        DispenseElement* e = m_binding.get();
        *pVal = e ? e->getPoint()->getProxy() : nullptr;
        return S_OK;
    }
    HRESULT get_Velocity(double* pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseElement& e) { return e.getVelocity(); });
    }
    // A non-finite velocity is refused before the binding is looked at, so even an unbound wrapper
    // reports it instead of quietly doing nothing.
    HRESULT put_Velocity(double v) override { if (HRESULT hr = devoziv::refuseNonFinite("IDispenseElement.Velocity", {v}); FAILED(hr)) return hr; return at().run([v](DispenseElement& e) { e.putVelocity(v); }); }
    HRESULT get_IsLine(VARIANT_BOOL* pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseElement& e) { return toVariantBool(e.getIsLine()); });
    }
    HRESULT put_IsLine(VARIANT_BOOL v) override
    {
        return at().run([v](DispenseElement& e) { e.putIsLine(devoziv::fromVariantBool(v)); });
    }
    HRESULT IsChanged(VARIANT_BOOL* pVal) override
    {
        return at().readOrKeep(pVal, [](DispenseElement& e) { return toVariantBool(e.IsChanged()); });
    }
    HRESULT Save() override { return at().store([](DispenseElement& e) { return e.Store(3); }); }
    HRESULT Refresh() override { return at().run([](DispenseElement& e) { e.Refresh(); }); }

private:
    DeviceAccess<DispenseElement> at() const { return DeviceAccess<DispenseElement>(m_binding); }
};

// Holds no coordinates of its own: reads and puts go to the bound engine Point, so whatever else
// uses that Point sees a change without a Save.
class CPoint final : public comrt::Object<comrt::DualImpl<IPoint>, comrt::EngineBoundImpl<Point>> {
public:
    HRESULT _setPointer(int32_t* pObj) override
    {
        if (!pObj) return S_OK;
        return m_binding.bind(reinterpret_cast<Point*>(pObj));
    }
    HRESULT _getPointer(int32_t** pObj) override
    {
        // As for the element, an unbound wrapper yields a null address with S_OK.
        if (!pObj) return E_POINTER;
        *pObj = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_X(double* pVal) override { return at().readOrKeep(pVal, [](Point& p) { return p.getX(); }); }
    // X and Y are set by separate calls, so a move is briefly half done: going from (1, 2) to (3,
    // 4), the point holds (3, 2) after put_X and before put_Y.
    HRESULT put_X(double v) override { if (HRESULT hr = devoziv::refuseNonFinite("IPoint.X", {v}); FAILED(hr)) return hr; return at().run([v](Point& p) { p.putX(v); }); }
    HRESULT get_Y(double* pVal) override { return at().readOrKeep(pVal, [](Point& p) { return p.getY(); }); }
    HRESULT put_Y(double v) override { if (HRESULT hr = devoziv::refuseNonFinite("IPoint.Y", {v}); FAILED(hr)) return hr; return at().run([v](Point& p) { p.putY(v); }); }
    // One Store covers the point, so set both coordinates before calling Save.
    HRESULT Save() override { return at().store([](Point& p) { return p.Store(3); }); }
    HRESULT Refresh() override { return at().run([](Point& p) { p.Refresh(); }); }
    HRESULT IsChanged(VARIANT_BOOL* pVal) override
    {
        return at().readOrKeep(pVal, [](Point& p) { return toVariantBool(p.IsChanged()); });
    }

private:
    DeviceAccess<Point> at() const { return DeviceAccess<Point>(m_binding); }
};

}  // namespace

// These lines sit outside the unnamed namespace but must stay in this file, since the two classes
// cannot be named from any other.
DEVOZIV_COCLASS(DispenseElement, CDispenseElement)
DEVOZIV_COCLASS(Point, CPoint)
