// The one wrapper of the test server: a units converter stand-in that fills its coclass's
// factory slot the way every real wrapper does.

#include "com/devoziv_lib_classes.h"
#include "comrt/object.h"

namespace {

// Holds one factor for all units: the Units argument is ignored, so setting the scale of one unit
// changes the conversion of the others too.
class CTestUnitConverter final : public comrt::Object<IUnitConverter> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        // A count of 0 tells callers there is no type information, in line with GetTypeInfo's
        // E_NOTIMPL.
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }

    HRESULT setScaleFactor(Units, double scaleFactor) override
    {
        m_factor = scaleFactor;
        return S_OK;
    }
    // The inverse of GUI2System: with a factor of 1000, 2000 gives 2 here and 2 gives 2000 there.
    HRESULT System2GUI(Units, double value, double* pValue) override
    {
        *pValue = value / m_factor;
        return S_OK;
    }
    HRESULT GUI2System(Units, double value, double* pValue) override
    {
        *pValue = value * m_factor;
        return S_OK;
    }
    HRESULT getUnitsName(Units, BSTR* UnitsName) override
    {
        *UnitsName = comrt::bstrFromUtf8("test");
        return S_OK;
    }

private:
    // Starts at 1, so values pass unchanged both ways until setScaleFactor is called.
    double m_factor = 1.0;
};

}  // namespace

DEVOZIV_COCLASS(UnitConverter, CTestUnitConverter)
