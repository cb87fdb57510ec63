// DispenseShape: the client's face of a dispense pattern. The operator program also
// creates it by class identifier for a new pattern: such an object makes a new engine
// shape and owns it until it is bound elsewhere or released; a shape the engine took over
// meanwhile (a dispense set holds it) stays.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/set_enumeration.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/dispense.h"

#include <memory>

namespace {

using devoziv::DeviceAccess;
using devoziv::toVariantBool;

// Resolves an element argument: null is reported as a null element (no error), an object
// of another origin as E_INVALIDARG.
HRESULT elementOf(IDispenseElement* argument, DispenseElement*& element)
{
    element = nullptr;
    if (!argument) return S_OK;
    return comrt::resolveEngineObject(argument, &element);
}

class CDispenseShape final : public comrt::Object<comrt::DualImpl<IDispenseShape>,
                                                  comrt::EngineBoundImpl<DispenseShape>> {
public:
    // Made by a client: a new engine shape of its own, linked to this object.
    CDispenseShape()
    {
        auto* shape = new DispenseShape;
        shape->Remember();
        (void)m_binding.bind(shape);
        m_owned = true;
        shape->setProxy(this);
    }

    // Another address: an owned shape is given up first; the new one is not owned.
    HRESULT _setPointer(int32_t* pObj) override
    {
        auto* shape = reinterpret_cast<DispenseShape*>(pObj);
        if (!shape) return E_POINTER;
        if (shape == m_binding.get()) return S_OK;
        giveUpOwned();
        return m_binding.bind(shape);
    }
    HRESULT _getPointer(int32_t** pObj) override
    {
        if (!pObj) return E_POINTER;
        *pObj = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }

    HRESULT get_Size(IPoint** pPoint) override
    {
        return at().readOrKeep(pPoint, [](DispenseShape& s) -> IPoint* {
            Point* size = s.getSize();
            return size ? size->getProxy() : nullptr;
        });
    }
    HRESULT AddNewElement(IDispenseElement** pDispElem) override
    {
        if (!pDispElem) return E_POINTER;
        *pDispElem = nullptr;
        return at().run([pDispElem](DispenseShape& s) {
            if (DispenseElement* e = s.AddNewElement()) {
                *pDispElem = e->getProxy();
                e->Forget();  // the shape's set holds it
            }
        });
    }
    HRESULT Save() override { return at().store([](DispenseShape& s) { return s.Store(3); }); }
    HRESULT IsChanged(VARIANT_BOOL* pRes) override
    {
        return at().readOrKeep(pRes, [](DispenseShape& s) { return toVariantBool(s.IsChanged()); });
    }
    // A snapshot of the elements as they are now.
    HRESULT GetDispenseElements(ISetEnumeration** ppEnum) override
    {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        DispenseShape* shape = m_binding.get();
        if (!shape) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        comrt::ComPtr<ISetEnumeration> e = devoziv::makeDispenseElementEnum(shape->GetDispenseElements(), true, &hr, m_handedOut);
        if (!e) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        *ppEnum = e.detach();
        return S_OK;
    }
    HRESULT DeleteElement(IDispenseElement* pIDispenseElement) override
    {
        DispenseElement* element = nullptr;
        if (HRESULT hr = elementOf(pIDispenseElement, element); FAILED(hr) || !element) return hr;
        return at().run([element](DispenseShape& s) {
            element->Remember();  // held for the call: the shape deletes it
            s.DeleteElement(element);
            element->Forget();
        });
    }
    HRESULT PositionElement(IDispenseElement* pIDispenseElement, int32_t newPosition, VARIANT_BOOL* pRes) override
    {
        if (!pRes) return E_POINTER;
        *pRes = VARIANT_FALSE;
        DispenseElement* element = nullptr;
        if (HRESULT hr = elementOf(pIDispenseElement, element); FAILED(hr) || !element) return hr;
        return at().run([&](DispenseShape& s) { *pRes = toVariantBool(s.PositionElement(element, newPosition)); });
    }
    HRESULT ScaleSize(double xSize, double ySize) override
    {
        return at().run([xSize, ySize](DispenseShape& s) { s.ScaleSize(Point(xSize, ySize)); });
    }
    HRESULT Refresh() override { return at().run([](DispenseShape& s) { s.Refresh(); }); }
    HRESULT ConnectElements(IDispenseElement* pIDE1, IDispenseElement* pIDE2, VARIANT_BOOL* pRes) override
    {
        return pair(pIDE1, pIDE2, pRes, &DispenseShape::ConnectElements);
    }
    HRESULT CombineElements(IDispenseElement* pIDE1, IDispenseElement* pIDE2, VARIANT_BOOL* pRes) override
    {
        return pair(pIDE1, pIDE2, pRes, &DispenseShape::CombineElements);
    }

private:
    // Final release: an owned shape is unlinked and given back (freed unless the engine
    // holds it).
    ~CDispenseShape() override { giveUpOwned(); }

    void giveUpOwned()
    {
        DispenseShape* shape = m_binding.get();
        if (!m_owned || !shape) {
            m_owned = false;
            return;
        }
        m_owned = false;
        shape->unlinkProxy(this);
        shape->Forget();
    }

    HRESULT pair(IDispenseElement* a, IDispenseElement* b, VARIANT_BOOL* pRes,
                 bool (DispenseShape::*op)(DispenseElement*, DispenseElement*))
    {
        if (!pRes) return E_POINTER;
        *pRes = VARIANT_FALSE;
        DispenseElement* first = nullptr;
        DispenseElement* second = nullptr;
        if (HRESULT hr = elementOf(a, first); FAILED(hr)) return hr;
        if (HRESULT hr = elementOf(b, second); FAILED(hr)) return hr;
        if (!first || !second) return S_OK;
        return at().run([&](DispenseShape& s) { *pRes = toVariantBool((s.*op)(first, second)); });
    }

    DeviceAccess<DispenseShape> at() const { return DeviceAccess<DispenseShape>(m_binding); }

    void onDetach() override { m_handedOut->releaseAll(); }

    bool m_owned = false;  // the engine shape was made here and is held here
    // The elements the enumerators of this face handed out, kept as long as it.
    devoziv::Keeper m_handedOut = std::make_shared<devoziv::KeptObjects>();
};

}  // namespace

DEVOZIV_COCLASS(DispenseShape, CDispenseShape)
