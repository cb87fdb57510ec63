// UnitConverter: the client's face of the process-wide units converter.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/devices/core/unit_converter.h"

namespace {

// Converts values between system and display units by forwarding to a single shared converter.
// There is no binding step: an object is usable once constructed, and the calls keep no state of
// their own. A scale factor set through one object therefore also governs conversions asked of the
// others.
class CUnitConverter final : public comrt::Object<comrt::DualImpl<IUnitConverter>> {
public:
    // Every object shares the one converter, which outlives them all.
    CUnitConverter() : m_converter(&engine::UnitConverter::instance()) {}

    HRESULT setScaleFactor(Units enUnits, double scaleFactor) override
    {
        m_converter->setScaleFactor(enUnits, scaleFactor);
        return S_OK;
    }
    HRESULT System2GUI(Units enUnits, double value, double* pValue) override
    {
        // The null test comes first, as the result is written straight through the pointer.
        if (!pValue) return E_POINTER;
        *pValue = m_converter->toDisplay(enUnits, value);
        return S_OK;
    }
    HRESULT GUI2System(Units enUnits, double value, double* pValue) override
    {
        if (!pValue) return E_POINTER;
        *pValue = m_converter->fromDisplay(enUnits, value);
        return S_OK;
    }
    HRESULT getUnitsName(Units enUnits, BSTR* UnitsName) override
    {
        // The client receives a newly made BSTR.
        if (!UnitsName) return E_POINTER;
        *UnitsName = devoziv::strToBSTR(m_converter->getUnitName(enUnits));
        return S_OK;
    }

private:
    engine::UnitConverter* m_converter;
};

}  // namespace

DEVOZIV_COCLASS(UnitConverter, CUnitConverter)
