// Dispenser: the client's face of the paste dispenser. catchDispenser posts the command and
// returns at once (false when the dispenser is busy); the client waits with Wt. The offset
// puts do not store: Save does.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/dispenser.h"

#include <cmath>
#include <limits>

namespace {

// A Z offset as a whole number, truncated toward zero; kept inside the long range.
int32_t wholeOffset(double v)
{
    // NaN has to be caught first: comparisons with it are false, so it would slip past both range
    // tests below and reach the integer cast, whose result is undefined for it.
    if (std::isnan(v)) return 0;
    // Truncation drops the fraction on either side of zero, so 12.9 gives 12 and -12.9 gives -12.
    const double t = std::trunc(v);
    // The range tests come before the cast because casting a double outside the int32_t range is
    // undefined. Both limits are exact as doubles, so 3e9 gives 2147483647 and -3e9 gives
    // -2147483648; the infinities end at the same limits.
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

// Calls reach the engine through a DeviceAccess on the binding, and the object keeps no dispenser
// data of its own. Puts change the engine object in memory, and a later Save writes the record.
class CDispenser final : public comrt::Object<comrt::DualImpl<IDispenser>, comrt::EngineBoundImpl<Dispenser>> {
public:
    CDispenser() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        // The cast is unchecked and adjusts nothing, so the caller must pass the address of a
        // Dispenser itself, not of some other object or base part.
        return m_binding.bind(reinterpret_cast<Dispenser*>(pointer));
    }
    HRESULT get_CalibrationParameters(IParams** pVal) override
    {
        return at().wrapper(pVal, [](Dispenser& d) { return d.getCalibrationParList().getProxy(); });
    }
    HRESULT catchDispenser(VARIANT_BOOL* retVal) override
    {
        return at().flag(retVal, [](Dispenser& d) { return d.catchDispenser(); });
    }
    HRESULT Wt(int32_t timeout) override
    {
        // The value returned by wt is dropped, so the client learns nothing of it from this call.
        return at().run([timeout](Dispenser& d) { (void)d.wt(timeout); });
    }
    HRESULT get_totalPasteTime(int32_t* pVal) override
    {
        return at().readOrKeep(pVal, [](Dispenser& d) { return d.getTotalPasteTime(); });
    }
    HRESULT put_totalPasteTime(int32_t newVal) override
    {
        return at().run([newVal](Dispenser& d) { d.setTotalPasteTime(newVal); });
    }
    HRESULT get_RemainedTime(int32_t* pVal) override
    {
        return at().readOrKeep(pVal, [](Dispenser& d) { return d.getRemainedTime(); });
    }
    HRESULT get_UsedTime(int32_t* pVal) override
    {
        return at().readOrKeep(pVal, [](Dispenser& d) { return d.getUsedTime(); });
    }
    HRESULT loadNewPaste() override { return at().run([](Dispenser& d) { d.loadNewPaste(); }); }
    HRESULT get_Zoffset(int32_t* pVal) override
    {
        // Reads the same engine value as get_DispenserZOffset, but whole: 12.7 is seen here as 12.
        // Writing that 12 back through put_DispenserZOffset would lose the fraction.
        return at().readOrKeep(pVal, [](Dispenser& d) { return wholeOffset(d.getZOffset()); });
    }
    HRESULT get_Zoffset2(int32_t* pVal) override
    {
        return at().readOrKeep(pVal, [](Dispenser& d) { return wholeOffset(d.getZOffset2()); });
    }
    // The twelve offset properties from here on differ just in the member pointer they pass to get
    // or put. Each pair must name the getter and setter of the same offset, since the compiler
    // accepts any of them: their signatures are alike.
    HRESULT get_DispenserXOffset(double* pVal) override { return get(pVal, &Dispenser::getXOffset); }
    HRESULT put_DispenserXOffset(double v) override { return put(v, &Dispenser::setXOffset); }
    HRESULT get_DispenserYOffset(double* pVal) override { return get(pVal, &Dispenser::getYOffset); }
    HRESULT put_DispenserYOffset(double v) override { return put(v, &Dispenser::setYOffset); }
    HRESULT get_DispenserZOffset(double* pVal) override { return get(pVal, &Dispenser::getZOffset); }
    HRESULT put_DispenserZOffset(double v) override { return put(v, &Dispenser::setZOffset); }
    HRESULT get_DispenserXOffset2(double* pVal) override { return get(pVal, &Dispenser::getXOffset2); }
    HRESULT put_DispenserXOffset2(double v) override { return put(v, &Dispenser::setXOffset2); }
    HRESULT get_DispenserYOffset2(double* pVal) override { return get(pVal, &Dispenser::getYOffset2); }
    HRESULT put_DispenserYOffset2(double v) override { return put(v, &Dispenser::setYOffset2); }
    HRESULT get_DispenserZOffset2(double* pVal) override { return get(pVal, &Dispenser::getZOffset2); }
    HRESULT put_DispenserZOffset2(double v) override { return put(v, &Dispenser::setZOffset2); }
    // The dispenser's own record: its offsets, number and paste times. The calibration list
    // is stored by its own IParams.Save.
    HRESULT Save() override { return at().store([](Dispenser& d) { return d.Store(0); }); }
    HRESULT get_DispenserNumber(int32_t* pVal) override
    {
        return at().readOrKeep(pVal, [](Dispenser& d) { return d.getDispenserNumber(); });
    }
    HRESULT put_DispenserNumber(int32_t newVal) override
    {
        // Like the offsets, the number changes in memory and waits for Save.
        return at().run([newVal](Dispenser& d) { d.setDispenserNumber(newVal); });
    }

private:
    devoziv::DeviceAccess<Dispenser> at() const { return devoziv::DeviceAccess<Dispenser>(m_binding); }

    // The getter must be a const member returning double. It is called on the dispenser bound at
    // the time of the call.
    HRESULT get(double* pVal, double (Dispenser::*getter)() const)
    {
        return at().readOrKeep(pVal, [getter](Dispenser& d) { return (d.*getter)(); });
    }
    // Uses run rather than store, so a client can set several offsets and write them with a single
    // Save.
    HRESULT put(double v, void (Dispenser::*setter)(double))
    {
        return at().run([v, setter](Dispenser& d) { (d.*setter)(v); });
    }
};

}  // namespace

// Has to stand in this file, because CDispenser lives in an unnamed namespace and cannot be named
// from another one.
DEVOZIV_COCLASS(Dispenser, CDispenser)
