// ToolStation: the client's face of the tool-change station. Members keyed by a slot
// number (1-based) reach the slot of index number - 1; the others the slot of a tool
// name. When no slot matches, a getter leaves its output as it was, a setter changes
// nothing, and the call still succeeds. A setter stores the slot; a store the database
// refused is E_FAIL with the reason.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/tool_station.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A held slot, given back when the holder goes.
struct SlotRelease {
    // unique_ptr does not call its deleter for null, so s needs no check here.
    void operator()(ToolSlot* s) const { s->Forget(); }
};
using HeldSlot = std::unique_ptr<ToolSlot, SlotRelease>;

// Lets a COM client read and change the tool slots of a station, found by number or by name.
// byNumber and byName return a HeldSlot, which keeps the slot until the call is done with it and
// then calls Forget. The double fields share one get and one put, told by a member pointer which
// field to use. Setters change the slot first and then return what storedResult makes of that same
// slot, so the slot must stay held across both steps.
class CToolStation final
    : public comrt::Object<comrt::DualImpl<IToolStation>, comrt::EngineBoundImpl<ToolStation>> {
public:
    HRESULT _setPointer(int32_t* pointer) override
    {
        return m_binding.bind(reinterpret_cast<ToolStation*>(pointer));
    }

    HRESULT getToolName(int32_t slotIndex, BSTR* ToolName) override
    {
        if (!ToolName) return E_POINTER;
        // s lives to the end of the if statement, so the slot is still held while its name is
        // copied into the BSTR.
        if (HeldSlot s = byNumber(slotIndex)) *ToolName = devoziv::strToBSTR(s->getName());
        return S_OK;
    }
    HRESULT setToolName(int32_t slotIndex, BSTR ToolName) override
    {
        HeldSlot s = byNumber(slotIndex);
        if (!s) return S_OK;
        return devoziv::guardCall("CToolStation", "setToolName", [&] {
            s->setName(devoziv::bstrToPtString(ToolName));
            // Must follow setName, since it reports on the store that call made.
            return devoziv::storedResult("IToolStation.setToolName", *s);
        });
    }
    HRESULT getSlotHomePosition(int32_t slotIndex, double* homePosition) override
    {
        // The temporary HeldSlot lasts until the whole expression ends, so the slot stays held
        // while get reads it.
        return get(byNumber(slotIndex), &ToolSlot::m_homePosition, homePosition);
    }
    HRESULT setSlotHomePosition(int32_t slotIndex, double homePosition) override
    {
        return put(byNumber(slotIndex), &ToolSlot::m_homePosition, homePosition, "setSlotHomePosition");
    }
    HRESULT get_StamperDipHeight(int32_t slotIndex, double* pVal) override
    {
        return get(byNumber(slotIndex), &ToolSlot::m_dipHeight, pVal);
    }
    HRESULT put_StamperDipHeight(int32_t slotIndex, double newVal) override
    {
        // The last argument is only the label for errors; put turns it into
        // IToolStation.StamperDipHeight.
        return put(byNumber(slotIndex), &ToolSlot::m_dipHeight, newVal, "StamperDipHeight");
    }

    HRESULT get_isToolExist(BSTR ToolName, VARIANT_BOOL* pVal) override
    {
        // Unlike the other getters, this one writes its output when no slot matches:
        // VARIANT_FALSE, also when no station is bound.
        if (!pVal) return E_POINTER;
        *pVal = byName(ToolName) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

// Writes a getter and setter pair for one double field of the slot. XPos with m_x gives get_XPos
// and put_XPos, and #Property makes the label "XPos", so failures are reported as
// IToolStation.XPos. A renamed property must still match the interface, or override fails to
// compile.
#define DEVOZIV_SLOT_BY_NAME(Property, field)                                                          \
    HRESULT get_##Property(BSTR ToolName, double* pVal) override                                         \
    {                                                                                                   \
        return get(byName(ToolName), &ToolSlot::field, pVal);                                           \
    }                                                                                                   \
    HRESULT put_##Property(BSTR ToolName, double newVal) override                                        \
    {                                                                                                   \
        return put(byName(ToolName), &ToolSlot::field, newVal, #Property);                              \
    }
    // Reaches the same field as getSlotHomePosition and setSlotHomePosition, only keyed by tool
    // name.
    DEVOZIV_SLOT_BY_NAME(SlotHomePosition, m_homePosition)
    DEVOZIV_SLOT_BY_NAME(SlotReplacePosition, m_replacePosition)
    DEVOZIV_SLOT_BY_NAME(XPos, m_x)
    DEVOZIV_SLOT_BY_NAME(YPos, m_y)
    DEVOZIV_SLOT_BY_NAME(Angle, m_angle)
    DEVOZIV_SLOT_BY_NAME(XOffset, m_headXOffset)
    DEVOZIV_SLOT_BY_NAME(YOffset, m_headYOffset)
    DEVOZIV_SLOT_BY_NAME(RunoutRadius, m_runoutRadius)
    DEVOZIV_SLOT_BY_NAME(RunoutTheta, m_runoutTheta)
    DEVOZIV_SLOT_BY_NAME(MissDieSensDelta, m_missDieSensDelta)
#undef DEVOZIV_SLOT_BY_NAME

private:
    // Slot number n names the slot of index n - 1; null when there is none.
    HeldSlot byNumber(int32_t number) const
    {
        ToolStation* station = m_binding.get();
        // INT32_MIN is turned away because subtracting 1 from it would overflow, which is
        // undefined for a signed integer.
        if (!station || number == INT32_MIN) return nullptr;
        // Number 1 asks for index 0; number 0 asks for index -1, and the range check is left to
        // getSlotByIndex.
        return HeldSlot(station->getSlotByIndex(number - 1));
    }
    HeldSlot byName(BSTR name) const
    {
        ToolStation* station = m_binding.get();
        // The name is converted only when a station is bound; otherwise the holder is empty, just
        // as for an unknown name.
        return HeldSlot(station ? station->getSlot(devoziv::bstrToPtString(name)) : nullptr);
    }
    static HRESULT get(const HeldSlot& slot, double ToolSlot::*field, double* out)
    {
        // Checked before the slot, so a null output is E_POINTER even when no slot matches.
        if (!out) return E_POINTER;
        if (slot) *out = slot.get()->*field;
        return S_OK;
    }
    static HRESULT put(const HeldSlot& slot, double ToolSlot::*field, double value, const char* property)
    {
        if (!slot) return S_OK;
        return devoziv::guardCall("CToolStation", property, [&] {
            // Goes through setField, not the member pointer directly, because storedResult then
            // needs a store to report on.
            slot->setField(field, value);
            return devoziv::storedResult((std::string("IToolStation.") + property).c_str(), *slot);
        });
    }
};

}  // namespace

DEVOZIV_COCLASS(ToolStation, CToolStation)
