// WaferElement: the client's face of one die position of a wafer map.
//
// A null out-parameter is E_POINTER; a wrapper without an element (never bound, or
// detached because the element went) answers E_UNEXPECTED.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/wafer.h"

#include <utility>

namespace {

class CWaferElement final
    : public comrt::Object<comrt::DualImpl<IWaferElement>, comrt::EngineBoundImpl<WaferElement>> {
public:
    HRESULT _getPointer(int32_t** pointer) override
    {
        return get(pointer, [](WaferElement& e) { return reinterpret_cast<int32_t*>(&e); });
    }
    HRESULT _setPointer(int32_t* pointer) override
    {
        return m_binding.bind(reinterpret_cast<WaferElement*>(pointer));
    }
    HRESULT get_X(double* pVal) override { return get(pVal, [](WaferElement& e) { return e.getX(); }); }
    HRESULT get_Y(double* pVal) override { return get(pVal, [](WaferElement& e) { return e.getY(); }); }
    HRESULT get_Code(WaferElementCode* pVal) override
    {
        return get(pVal, [](WaferElement& e) { return static_cast<WaferElementCode>(e.getCode()); });
    }
    // Stores the element at once; a store the database refused is E_FAIL with the reason.
    HRESULT put_Code(WaferElementCode newVal) override
    {
        WaferElement* element = m_binding.get();
        if (!element) return E_UNEXPECTED;
        return devoziv::guardCall("CWaferElement", "put_Code", [&] {
            element->putCode(newVal);
            return devoziv::storedResult("IWaferElement.Code", *element);
        });
    }
    // Write the member only (not stored).
    HRESULT put_X(double newVal) override { return run([&](WaferElement& e) { e.putX(newVal); }); }
    HRESULT put_Y(double newVal) override { return run([&](WaferElement& e) { e.putY(newVal); }); }

private:
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CWaferElement", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CWaferElement", call, m_binding.get(), std::forward<Fn>(fn));
    }
};

}  // namespace

DEVOZIV_COCLASS(WaferElement, CWaferElement)
