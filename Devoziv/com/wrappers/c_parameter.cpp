// Parameter: the client's face of one engine parameter.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/bonder.h"
#include "engine/db/par_list.h"

namespace {

using devoziv::strToBSTR;
using devoziv::toVariantBool;

class CParameter final : public comrt::Object<comrt::DualImpl<IParameter>, comrt::EngineBoundImpl<Parameter>> {
public:
    HRESULT _setPointer(int32_t* pointer) override
    {
        return m_binding.bind(reinterpret_cast<Parameter*>(pointer));
    }

    HRESULT get_Val(BSTR* pVal) override { return get(pVal, [](Parameter& p) { return strToBSTR(p.getVal()); }); }
    // A text the parameter refuses changes nothing and is E_FAIL with the reason; a list
    // parameter takes no text and stays as it is.
    HRESULT put_Val(BSTR newVal) override
    {
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        if (p->getType() == PT_PARLIST) return S_OK;
        const PtString text = devoziv::bstrToPtString(newVal);
        return devoziv::guardedChange("IParameter", "Val", p, [&text](Parameter& q, engine::ErrorOut error) {
            // A selection list takes one of its choices only: another text would reach the
            // run as an option it does not know.
            if (!q.takesChoice(text) && !isPresentUltrasonicChoice(q, text.str())) {
                *error = refusal(q, "IParameter.Val",
                                 "the parameter \"" + q.getName().str() + "\" takes one of \"" +
                                     shown(q.getChoices().str()) + "\", not \"" + shown(text.str()) + "\"");
                return false;
            }
            return q.putVal(text, error) != 0;
        });
    }
    HRESULT get_Selectable(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Parameter& p) { return toVariantBool(p.getSelectable()); });
    }
    HRESULT get_Teachable(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Parameter& p) { return toVariantBool(p.getTeachable()); });
    }
    HRESULT get_Name(BSTR* pVal) override { return get(pVal, [](Parameter& p) { return strToBSTR(p.getName()); }); }
    HRESULT get_SelectValues(BSTR* pVal) override
    {
        return get(pVal, [](Parameter& p) { return strToBSTR(p.getChoices()); });
    }
    HRESULT get_Category(BSTR* pVal) override
    {
        return get(pVal, [](Parameter& p) { return strToBSTR(p.getCategory()); });
    }
    HRESULT get_Unit(Units* pVal) override { return get(pVal, [](Parameter& p) { return p.getUnits(); }); }
    HRESULT get_Numeric(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Parameter& p) { return toVariantBool(p.isNumeric()); });
    }
    HRESULT get_LongVal(int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        return p->getLongVal(*pVal) ? S_OK : S_FALSE;
    }
    // A number the parameter does not take (of another type, or not finite) changes
    // nothing and is E_FAIL with the reason, as every refused setter.
    HRESULT put_LongVal(int32_t newVal) override
    {
        return devoziv::guardedChange("IParameter", "LongVal", m_binding.get(),
                                      [newVal](Parameter& p, engine::ErrorOut error) {
                                          if (p.setLongVal(newVal)) return true;
                                          *error = typeRefusal(p, "IParameter.LongVal", PT_LONG);
                                          return false;
                                      });
    }
    HRESULT get_DoubleVal(double* pVal) override
    {
        if (!pVal) return E_POINTER;
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        return p->getDoubleVal(*pVal) ? S_OK : S_FALSE;
    }
    HRESULT put_DoubleVal(double newVal) override
    {
        return devoziv::guardedChange("IParameter", "DoubleVal", m_binding.get(),
                                      [newVal](Parameter& p, engine::ErrorOut error) {
                                          if (p.setDoubleVal(newVal)) return true;
                                          *error = p.getType() == PT_DOUBLE
                                                       ? refusal(p, "IParameter.DoubleVal", "the value is not a finite number")
                                                       : typeRefusal(p, "IParameter.DoubleVal", PT_DOUBLE);
                                          return false;
                                      });
    }
    HRESULT get_ParListVal(IParams** pVal) override
    {
        if (!pVal) return E_POINTER;
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        ParList* list = nullptr;
        if (!p->getParListVal(list) || !list) return S_FALSE;
        *pVal = list->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;  // the wrapper could not be made
    }
    HRESULT get_Type(ParameterType* pVal) override { return get(pVal, [](Parameter& p) { return p.getType(); }); }
    HRESULT get_UnitsName(BSTR* pVal) override
    {
        return get(pVal, [](Parameter& p) { return strToBSTR(p.getUnitsName()); });
    }
    HRESULT get_Disable(VARIANT_BOOL* pVal) override
    {
        return get(pVal, [](Parameter& p) { return toVariantBool(p.getDisable()); });
    }
    HRESULT put_Disable(VARIANT_BOOL newVal) override
    {
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        p->putDisable(devoziv::fromVariantBool(newVal) ? 1 : 0);
        return S_OK;
    }
    HRESULT put_changeParlist(IParams**) override { return S_OK; }

private:
    // A refusal record that is not reported again (the caller gets it with the answer).
    static std::unique_ptr<engine::EngineError> refusal(Parameter& p, const char* call, std::string why)
    {
        return std::make_unique<engine::EngineError>(engine::ErrorSource(p.getName().str()), kIllegalValue, call,
                                                     std::move(why), 1);
    }
    static std::unique_ptr<engine::EngineError> typeRefusal(Parameter& p, const char* call, int32_t wanted)
    {
        return refusal(p, call, "the parameter \"" + p.getName().str() + "\" holds " + typeName(p.getType()) +
                                    ", not " + typeName(wanted));
    }
    // The bonder's "Ultrasonic" still holding its older choices takes the present ones too:
    // they are what the machine works with, and the next store brings them to the list.
    static bool isPresentUltrasonicChoice(const Parameter& p, const std::string& text)
    {
        return p.getName().str() == bonder_par::kUltrasonic &&
               p.getChoices().str() == bonder_par::kOlderUltrasonicChoices &&
               isOneOf(bonder_par::kUltrasonicChoices, text);
    }
    // A text as it goes into a refusal: one line, bounded.
    static std::string shown(const std::string& text)
    {
        constexpr size_t kMax = 200;
        std::string out;
        for (char c : text) {
            if (out.size() >= kMax) {
                out += "...";
                break;
            }
            const auto u = static_cast<unsigned char>(c);
            out += (u < 0x20 || u == 0x7f) ? '?' : c;
        }
        return out;
    }
    static std::string typeName(int32_t type)
    {
        switch (type) {
        case PT_INTEGER: return "an integer";
        case PT_LONG: return "a long integer";
        case PT_DOUBLE: return "a number";
        case PT_STRING: return "a text";
        case PT_PARLIST: return "a parameter list";
        default: return "a value of type " + std::to_string(type);
        }
    }
    static constexpr int32_t kIllegalValue = 1001;  // an illegal recipe value

    template <class T, class Fn>
    HRESULT get(T* out, Fn&& fn)
    {
        if (!out) return E_POINTER;
        Parameter* p = m_binding.get();
        if (!p) return E_UNEXPECTED;
        *out = fn(*p);
        return S_OK;
    }
};

}  // namespace

DEVOZIV_COCLASS(Parameter, CParameter)
