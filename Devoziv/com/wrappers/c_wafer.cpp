// Wafer: the client's face of a wafer. One object with three interfaces over one engine
// wafer, bound through IWafer::_setPointer2: IWafer (map, geometry, cassette slots),
// IDieCarrier (the carrier members; the cavity and pitch accessors leave their outputs as
// the caller passed them, the pitch is read through GetPitchCoordinates) and ISite (theta).
//
// A null out-parameter is E_POINTER; a wrapper without a wafer (never bound, or detached
// because the wafer went) answers E_UNEXPECTED.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/vision_proxy.h"
#include "com/wrappers/set_enumeration.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/wafer.h"

#include <memory>
#include <utility>

namespace {

using devoziv::fromVariantBool;
using devoziv::strToBSTR;
using devoziv::toVariantBool;

// Carries client calls from three interfaces to one engine wafer through a few private helpers.
// get serves a single output, run serves actions and multiple outputs, and on serves bodies that
// choose their own HRESULT; element builds on it for map lookups. The helpers fetch the wafer from
// the binding on each call, so they follow a detach at once. Elements given to the client are held
// in two keepers, one for lookups and one shared with the map enumerators, and onDetach empties
// both.
class CWafer final : public comrt::Object<comrt::DualImpl<IWafer>, comrt::DualImpl<IDieCarrier>,
                                          comrt::DualImpl<ISite>, comrt::EngineBoundImpl<Wafer, DieCarrier, Site>> {
public:
    // --- IWafer
    HRESULT _setPointer2(int32_t* pCSObj) override { return m_binding.bind(reinterpret_cast<Wafer*>(pCSObj)); }
    HRESULT get_map(ISetEnumeration** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // Uses on rather than get because the body has its own failure code to return.
        return on([&](Wafer& w) {
            HRESULT hr = S_OK;
            // A snapshot: the enumerator holds the elements, whatever becomes of the wafer.
            comrt::ComPtr<ISetEnumeration> map = devoziv::makeWaferElementEnum(w.getMap(), true, &hr, m_handedOut);
            // A null enumerator is a failure even when hr still reads S_OK; that case becomes
            // E_OUTOFMEMORY, so S_OK always comes with an enumerator.
            if (!map) return FAILED(hr) ? hr : E_OUTOFMEMORY;
            *pVal = map.detach();
            return S_OK;
        });
    }
    HRESULT get_diameter(double* pVal) override { return get(pVal, [](Wafer& w) { return w.getDiameter(); }); }
    HRESULT get_XIndex(double* pVal) override { return get(pVal, [](Wafer& w) { return w.getXIndex(); }); }
    HRESULT get_YIndex(double* pVal) override { return get(pVal, [](Wafer& w) { return w.getYIndex(); }); }
    HRESULT generateMap() override { return run([](Wafer& w) { w.generateMap(); }); }
    HRESULT get_rows(int32_t* pVal) override { return get(pVal, [](Wafer& w) { return w.getRows(); }); }
    HRESULT put_rows(int32_t newVal) override { return run([&](Wafer& w) { w.setRows(newVal); }); }
    HRESULT get_cols(int32_t* pVal) override { return get(pVal, [](Wafer& w) { return w.getColumns(); }); }
    HRESULT put_cols(int32_t newVal) override { return run([&](Wafer& w) { w.setColumns(newVal); }); }
    HRESULT get_Element(double X, double Y, IWaferElement** pVal) override
    {
        // The lookup is by position; element adds the null test, the guard and the hold on what
        // was found.
        return element(pVal, [&](Wafer& w) { return w.getElement(X, Y); });
    }
    HRESULT get_Vision(IVision** pVal) override
    {
        return get(pVal, [](Wafer& w) { return devoziv::visionProxyOf(w.getVision()); });
    }
    HRESULT GetElementByIndex(int32_t idx, IWaferElement** pVal) override
    {
        return element(pVal, [&](Wafer& w) { return w.GetElementByIndex(idx); });
    }
    HRESULT AddWaferElement(double dX, double dY, int32_t nCode) override
    {
        // Runs before the wafer is looked up, so a NaN or infinite coordinate is refused even on
        // an unbound wrapper and no element is created for it.
        if (HRESULT hr = devoziv::refuseNonFinite("IWafer.AddWaferElement", {dX, dY}); FAILED(hr)) return hr;
        return run([&](Wafer& w) {
            // The hold taken by Remember covers the time until the map has taken its own. Forget
            // must come after AddWaferElement, or the element could go away while it is being
            // added.
            auto* e = new WaferElement(dX, dY, nCode);
            e->Remember();
            w.AddWaferElement(e);
            e->Forget();  // the map holds it
        });
    }
    HRESULT GetCenterCoordinates(double* pX, double* pY) override
    {
        // Both pointers are tested before either is written: with a valid pX and a null pY the
        // client's X stays as it was.
        if (!pX || !pY) return E_POINTER;
        return run([&](Wafer& w) {
            *pX = w.getCenterX();
            *pY = w.getCenterY();
        });
    }
    HRESULT SetCenterCoordinates(double dX, double dY) override
    {
        // One bad coordinate refuses the pair, so the centre never takes a new X with the old Y
        // for that reason.
        if (HRESULT hr = devoziv::refuseNonFinite("IWafer.SetCenterCoordinates", {dX, dY}); FAILED(hr)) return hr;
        return run([&](Wafer& w) {
            w.setCenterX(dX);
            w.setCenterY(dY);
        });
    }
    HRESULT GetPitchCoordinates(double* pX, double* pY) override
    {
        // Unlike get_XPitch and get_YPitch, which leave their output alone, this reads the wafer's
        // real pitch.
        if (!pX || !pY) return E_POINTER;
        return run([&](Wafer& w) {
            *pX = w.getXPitch();
            *pY = w.getYPitch();
        });
    }
    HRESULT SetPitchCoordinates(double dX, double dY) override
    {
        // Checked as a pair ahead of both setters; with dX 5.0 and dY NaN, neither pitch changes.
        if (HRESULT hr = devoziv::refuseNonFinite("IWafer.SetPitchCoordinates", {dX, dY}); FAILED(hr)) return hr;
        return run([&](Wafer& w) {
            w.setXPitch(dX);
            w.setYPitch(dY);
        });
    }
    HRESULT GetBindCoordinates(double* pX, double* pY) override
    {
        if (!pX || !pY) return E_POINTER;
        return run([&](Wafer& w) {
            *pX = w.getBindX();
            *pY = w.getBindY();
        });
    }
    HRESULT SetBindCoordinates(double dX, double dY) override
    {
        if (HRESULT hr = devoziv::refuseNonFinite("IWafer.SetBindCoordinates", {dX, dY}); FAILED(hr)) return hr;
        return run([&](Wafer& w) {
            w.setBindX(dX);
            w.setBindY(dY);
        });
    }
    HRESULT SetBindDieCorrectionCoordinates(double dX, double dY, double dT) override
    {
        // The three parts are checked together, so a non-finite angle also keeps the X and Y
        // corrections from being stored.
        if (HRESULT hr = devoziv::refuseNonFinite("IWafer.SetBindDieCorrectionCoordinates", {dX, dY, dT}); FAILED(hr)) return hr;
        return run([&](Wafer& w) { w.setBindDieCorrection(dX, dY, dT); });
    }
    HRESULT GetBindDieCorrectionCoordinates(double* dX, double* dY, double* dT) override
    {
        if (!dX || !dY || !dT) return E_POINTER;
        // The wafer fills the client's variables directly by reference, which is why the three
        // pointers must be tested beforehand.
        return run([&](Wafer& w) { w.getBindDieCorrection(*dX, *dY, *dT); });
    }
    HRESULT clearMap() override { return run([](Wafer& w) { w.clearMap(); }); }
    HRESULT get_MapFileName(BSTR* pVal) override
    {
        return get(pVal, [](Wafer& w) { return strToBSTR(w.getMapFileName()); });
    }
    HRESULT put_MapFileName(BSTR newVal) override
    {
        // The text is converted inside the callable, so the conversion runs under the same guard
        // as the engine call.
        return run([&](Wafer& w) { w.putMapFileName(devoziv::bstrToPtString(newVal)); });
    }
    HRESULT get_CurrentWaferMap(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.getCurrentWaferMap()); });
    }
    // Any value but VARIANT_FALSE selects the second map.
    HRESULT put_CurrentWaferMap(VARIANT_BOOL newVal) override
    {
        // VARIANT_TRUE is -1, so the value is mapped first: -1 and 1 both reach the wafer as 1,
        // and 0 stays 0.
        return run([&](Wafer& w) { w.putCurrentWaferMap(newVal != VARIANT_FALSE ? 1 : 0); });
    }
    HRESULT Save() override
    {
        // The lambda returns the result of Store, so guardedStore has the outcome of the write to
        // turn into the HRESULT, which run would not see.
        return devoziv::guardedStore("CWafer", "Save", m_binding.get(), [](Wafer& w) { return w.Store(3); });
    }
    HRESULT copyMap() override { return run([](Wafer& w) { w.copyMap(); }); }
    HRESULT moveToNextSlot(VARIANT_BOOL* retVal) override
    {
        // Two answers come back: the HRESULT tells whether the call was carried out, retVal what
        // the wafer answered. A client has to look at both.
        return get(retVal, [](Wafer& w) { return toVariantBool(w.moveToNextSlot()); });
    }
    HRESULT moveToPrevSlot(VARIANT_BOOL* retVal) override
    {
        return get(retVal, [](Wafer& w) { return toVariantBool(w.moveToPrevSlot()); });
    }
    HRESULT getNumberOfWafersPerCassette(int32_t* pVal) override
    {
        return get(pVal, [](Wafer& w) { return w.getNumberOfWafersPerCassette(); });
    }
    HRESULT getIndex(double* pVal) override { return get(pVal, [](Wafer& w) { return w.getIndex(); }); }
    HRESULT get_WCHEnabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.getWCHEnabled()); });
    }
    HRESULT get_firstSlotLocation(int32_t* pVal) override
    {
        return get(pVal, [](Wafer& w) { return w.getFirstSlotLocation(); });
    }
    HRESULT moveToFirstSlot(VARIANT_BOOL* retVal) override
    {
        return get(retVal, [](Wafer& w) { return toVariantBool(w.moveToFirstSlot()); });
    }
    HRESULT get_BarcodeReaderEnabled(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.getBarcodeReaderEnabled()); });
    }

    // --- IDieCarrier. The wrapper is bound through _setPointer2 only.
    HRESULT get_RefPointTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.isRefPointTaught()); });
    }
    HRESULT get_AlignTaught(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.getAlignTaught()); });
    }
    HRESULT Refresh() override { return run([](Wafer& w) { w.refreshAll(); }); }
    HRESULT get_DieName(BSTR* pVal) override { return get(pVal, [](Wafer& w) { return strToBSTR(w.getDieName()); }); }
    HRESULT put_DieName(BSTR newVal) override
    {
        return run([&](Wafer& w) { w.putDieName(devoziv::bstrToPtString(newVal)); });
    }
    HRESULT get_Name(BSTR* pVal) override { return get(pVal, [](Wafer& w) { return strToBSTR(w.getName()); }); }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // on lets the body turn a missing proxy into E_OUTOFMEMORY instead of returning S_OK with
        // a null list.
        return on([&](Wafer& w) {
            *pVal = w.getGeneralParList().getProxy();
            return *pVal ? S_OK : E_OUTOFMEMORY;
        });
    }
    // The argument is ignored and an existing binding stays as it is.
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    // The engine address, for IDieCarrier and ISite alike (one object, one address).
    HRESULT _getPointer(int32_t** pPointer) override
    {
        // The conversion to Site* comes before the reinterpretation, so the number handed out is
        // the address of the Site part. Code that turns it back into a pointer must read it as a
        // Site*, while _setPointer2 reads its argument as a Wafer*.
        return get(pPointer, [](Wafer& w) { return reinterpret_cast<int32_t*>(static_cast<Site*>(&w)); });
    }
    HRESULT get_Type(DIE_CARRIERS_TYPE* pVal) override { return get(pVal, [](Wafer& w) { return w.getType(); }); }
    // S_OK here does not mean a value was delivered: a variable holding 7.5 before the call still
    // holds 7.5 after it.
    HRESULT get_CavityLength(double* pVal) override { return keep(pVal); }
    // The value is dropped with S_OK, and the binding is not consulted, so the answer is the same
    // with or without a wafer.
    HRESULT put_CavityLength(double) override { return S_OK; }
    HRESULT get_CavityWidth(double* pVal) override { return keep(pVal); }
    HRESULT put_CavityWidth(double) override { return S_OK; }
    HRESULT get_XPitch(double* pVal) override { return keep(pVal); }
    HRESULT get_YPitch(double* pVal) override { return keep(pVal); }
    HRESULT get_TaughtByFile(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Wafer& w) { return toVariantBool(w.getTaughtByFile()); });
    }
    HRESULT put_TaughtByFile(VARIANT_BOOL v) override
    {
        // Reduced to 1 or 0 before it reaches the wafer, which takes the flag as a number.
        return run([&](Wafer& w) { w.putTaughtByFile(fromVariantBool(v) ? 1 : 0); });
    }

    // --- ISite: theta is the wafer's; writing it marks the alignment taught.
    HRESULT get_theta(double* pVal) override { return get(pVal, [](Wafer& w) { return w.getTheta(); }); }
    HRESULT put_theta(double newVal) override { return run([&](Wafer& w) { w.putTheta(newVal); }); }
    // The answer is constant, yet it goes through get so that a null pointer or a missing wafer is
    // still reported as in the other getters.
    HRESULT get_TeachingULC(VARIANT_BOOL* pVal) override { return get(pVal, [](Wafer&) { return VARIANT_FALSE; }); }
    // The empty body discards the value; going through run keeps the check for a bound wafer.
    HRESULT put_TeachingULC(VARIANT_BOOL) override { return run([](Wafer&) {}); }

protected:
    // Gives back the holds on elements handed to the client, so that they do not outlast the link
    // to the wafer.
    void onDetach() override
    {
        m_kept.releaseAll();
        // The keeper is shared with the enumerators, so it is emptied in place rather than
        // replaced; a new one here would leave theirs full.
        m_handedOut->releaseAll();
    }

private:
    // fn(wafer) -> HRESULT under the boundary guard; E_UNEXPECTED without a wafer.
    template <class Fn>
    HRESULT on(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        // Read once, and the same pointer is used for the test and the call. The default argument
        // call takes the name of the calling member, so get_map is guarded under "get_map".
        Wafer* w = m_binding.get();
        if (!w) return E_UNEXPECTED;
        return devoziv::guardCall("CWafer", call, [&] { return fn(*w); });
    }
    // For members with one output. The pointer and the wafer are passed on untested, since
    // guardedGet answers for both; fn only has to return the value.
    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedGet("CWafer", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    // For members whose fn returns nothing. Outputs written inside fn are not known to guardedRun,
    // so such members must test their pointers before calling run.
    template <class Fn>
    HRESULT run(Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        return devoziv::guardedRun("CWafer", call, m_binding.get(), std::forward<Fn>(fn));
    }
    // The members a wafer does not answer: the output stays as the caller passed it.
    template <class T>
    static HRESULT keep(T* out)
    {
        // Only the pointer is tested; the binding plays no part, so an unbound wrapper also gets
        // S_OK here.
        return out ? S_OK : E_POINTER;
    }
    // The wrapper of the element fn finds (given held, and kept), or null.
    template <class Fn>
    HRESULT element(IWaferElement** pVal, Fn&& fn, const char* call = __builtin_FUNCTION())
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // call is passed on explicitly; left to its default it would name this helper, "element",
        // instead of the member the client called, such as "GetElementByIndex".
        return on(
            [&](Wafer& w) {
                WaferElement* e = fn(w);
                // Nothing found is a normal answer: S_OK with a null pointer, so clients must test
                // the pointer as well as the HRESULT. An element that was found but got no wrapper
                // is E_OUTOFMEMORY instead.
                if (!e) return S_OK;
                *pVal = m_kept.faceOf(e);
                return *pVal ? S_OK : E_OUTOFMEMORY;
            },
            call);
    }

    // The elements handed out: the map read from the database does not hold them.
    devoziv::KeptObjects m_kept;
    // The map elements the enumerators of this face handed out.
    devoziv::Keeper m_handedOut = std::make_shared<devoziv::KeptObjects>();
};

}  // namespace

DEVOZIV_COCLASS(Wafer, CWafer)
