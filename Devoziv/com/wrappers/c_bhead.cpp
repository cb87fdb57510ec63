// BHead: the client's face of the bond head. Commands are posted to the head's worker and
// return at once (the client waits with Wt or for the events); its pump delivers the
// head's events as _IHeadEvents on the client's thread. The tool station's face and the
// slot interpolation are here.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/bondhead/bhead_runtime.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/tool_station.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/axes/axis.h"

namespace {

// The engine object behind an interface argument, or null.
template <class T, class I>
T* engineOf(I* face)
{
    if (!face) return nullptr;
    int32_t* pointer = nullptr;
    // The comparison is with S_OK itself, so another success code such as S_FALSE also counts as
    // no object. pointer starts as null for a face that answers S_OK without writing to it.
    if (face->_getPointer(&pointer) != S_OK) return nullptr;
    // T must be the very type the face stores behind that pointer, because the cast checks and
    // adjusts nothing: ::Die for an IDie, ::MC for an IMC.
    return reinterpret_cast<T*>(pointer);
}

// Passes client commands to the bound BHead and brings its events back. Commands go through at()
// and mostly drop the head's own result with a void cast, so a client that needs the outcome waits
// and then asks; verifyULC is the command here that returns a refusal. Getters for sub-objects
// answer S_OK with null when the head or the object is absent. Binding starts m_pump, which feeds
// _fireEvent, and onDetach stops it.
class CBHead final : public comrt::Object<comrt::DualImpl<IBHead>, comrt::ConnectionPointContainerImpl<_IHeadEvents>,
                                          comrt::EngineBoundImpl<BHead>> {
public:
    // Fixed before the first bind, as the pump listens to one head's events.
    CBHead() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* head = reinterpret_cast<BHead*>(pointer);
        // A refused pointer returns here, before head is dereferenced to reach its events.
        if (HRESULT hr = m_binding.bind(head); FAILED(hr)) return hr;
        devoziv::startDevicePump(m_pump, head->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        using Sink = _IHeadEvents;
        // The switch only chooses which sink method to call, and one fire below does the work. The
        // null start value is not called, since an unknown identifier leaves through the default
        // case.
        HRESULT (Sink::*member)() = nullptr;
        switch (eventID) {
        case engine::HEAD_AXIS_INIT_FINISHED: member = &Sink::AxisInitFinished; break;
        case engine::HEAD_AXIS_INIT_FAILED: member = &Sink::AxisInitFailed; break;
        case engine::HEAD_CURRENT_T_AXIS_CHANGED: member = &Sink::CurrentTAxisChanged; break;
        default: return S_OK;
        }
        events().fire<Sink>([member](Sink* sink) { (sink->*member)(); });
        return S_OK;
    }

    // The axis getters differ just in the BHead getter they name; the helper axis holds the null
    // handling for them.
    HRESULT get_XAxis(IAxis** pVal) override { return axis(pVal, &BHead::getXAxis); }
    HRESULT get_YAxis(IAxis** pVal) override { return axis(pVal, &BHead::getYAxis); }
    HRESULT get_ZAxis(IAxis** pVal) override { return axis(pVal, &BHead::getZAxis); }
    // This reads getHeadTAxis, while get_CurrentTAxis reads getTAxis. The similar names are easy
    // to mix up, and the second is the one that goes with SetCurrentTAxis.
    HRESULT get_TAxis(IAxis** pVal) override { return axis(pVal, &BHead::getHeadTAxis); }
    HRESULT get_FocusAxis(IAxis** pVal) override { return axis(pVal, &BHead::getFocusAxis); }
    HRESULT get_USTAxis(IAxis** pVal) override { return axis(pVal, &BHead::getUSTAxis); }
    HRESULT get_CurrentTAxis(IAxis** pVal) override { return axis(pVal, &BHead::getTAxis); }
    HRESULT get_force(IForce** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        BHead* head = m_binding.get();
        Force* force = head ? head->getForce() : nullptr;
        // No head or no force is not an error: the client gets S_OK with null and has to test the
        // pointer. E_OUTOFMEMORY means the force exists but its wrapper could not be had. The tool
        // station, dispenser and pick-up tool getters follow the same rule.
        if (!force) return S_OK;
        *pVal = force->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_ToolStation(IToolStation** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        BHead* head = m_binding.get();
        ToolStation* station = head ? head->getToolStation() : nullptr;
        if (!station) return S_OK;
        *pVal = station->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    // A refused row is reported in the log; the call itself succeeds.
    HRESULT interpolate(int32_t firstSlot, int32_t lastSlot) override
    {
        return at().run([=](BHead& h) { (void)h.interpolateSlots(firstSlot, lastSlot); });
    }
    HRESULT get_Dispenser(IDispenser** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        BHead* head = m_binding.get();
        Dispenser* dispenser = head ? head->getDispenser() : nullptr;
        if (!dispenser) return S_OK;
        *pVal = dispenser->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        return at().wrapper(pVal, [](BHead& h) { return h.getGeneralParList().getProxy(); });
    }
    HRESULT MoveToPoint(double X, double Y, double T, enMoveType nMoveType, enJointMoveHint nJointMoveHint) override
    {
        // The client gives no height, so the reset height of the head's bonder fills that place.
        // The result of moveToPoint is dropped, and S_OK does not mean the point was reached.
        return at().run([&](BHead& h) {
            (void)h.moveToPoint(X, Y, T, engine::bonderResetHeight(h.getBonder()), nMoveType, nJointMoveHint, 0);
        });
    }
    HRESULT Wt(int32_t timeout) override
    {
        // The result of wt is dropped, so a successful return does not tell the client how the
        // wait ended.
        return at().run([timeout](BHead& h) { (void)h.wt(timeout); });
    }
    HRESULT get_DisableHeadTimeout(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](BHead& h) { return h.getDisableHeadTimeout(); });
    }
    HRESULT put_DisableHeadTimeout(VARIANT_BOOL newVal) override
    {
        // Normalised to 1 or 0, so a client's -1 for true reaches the head as 1.
        return at().run([newVal](BHead& h) { h.setDisableHeadTimeout(devoziv::fromVariantBool(newVal) ? 1 : 0); });
    }
    HRESULT initAxes() override
    {
        return at().run([](BHead& h) { (void)h.initAxes(); });
    }
    HRESULT initSimAxes() override
    {
        return at().run([](BHead& h) { (void)h.initSimAxes(); });
    }
    // The value as the client gives it: non-zero selects the ultrasonic T axis.
    HRESULT SetCurrentTAxis(VARIANT_BOOL newVal) override
    {
        // The value is narrowed but not normalised: VARIANT_TRUE arrives as -1, where SetLight
        // would pass 1.
        return at().run([newVal](BHead& h) { h.setCurrentTAxis(static_cast<int16_t>(newVal)); });
    }

    // The MC and tray arguments are not used and may be null; a null die or multi cell
    // starts nothing.
    HRESULT bond(double X, double Y, double Z, double T, IDie* Die, IMC*) override
    {
        ::Die* die = engineOf<::Die>(Die);
        // The die is resolved before the head is looked at, so a missing die gives E_POINTER even
        // on an unbound face. The :: is needed because the parameter Die hides the type of that
        // name.
        if (!die) return E_POINTER;
        return at().run([&](BHead& h) { (void)h.bond(X, Y, Z, T, die, 0, 0.0, 0); });
    }
    HRESULT pick(double X, double Y, double Z, double T, IDie* Die, ITray*) override
    {
        ::Die* die = engineOf<::Die>(Die);
        if (!die) return E_POINTER;
        // As in bond, the head's answer is dropped, so S_OK says nothing about whether the die was
        // picked.
        return at().run([&](BHead& h) { (void)h.pick(X, Y, Z, T, die, 0, 0); });
    }
    HRESULT detectSurface(double X, double Y, double Z, IMC* MC, VARIANT_BOOL useTool) override
    {
        ::MC* cell = engineOf<::MC>(MC);
        // The cell has to be there because its height is one of the arguments to detectSurf below.
        if (!cell) return E_POINTER;
        return at().run([&](BHead& h) {
            Bonder* bonder = h.getBonder();
            // A head without a bonder still gets the call, with a search velocity of 0.0.
            const double velocity = bonder ? bonder->getSearchVelocity() : 0.0;
            (void)h.detectSurf(X, Y, Z, static_cast<int16_t>(useTool), 0, velocity, cell->getHeight(), 0, 1);
        });
    }
    HRESULT get_PickUpTool(IPUpTool** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        BHead* head = m_binding.get();
        PUpTool* tool = head ? head->getPUpTool() : nullptr;
        if (!tool) return S_OK;
        *pVal = tool->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT autofocus(VARIANT_BOOL dlc) override
    {
        return at().run([dlc](BHead& h) { (void)h.performAutoFocus(devoziv::fromVariantBool(dlc) ? 1 : 0); });
    }
    // The tool commands answer success whatever the head does; the client waits with Wt
    // and reads the head's error.
    HRESULT takeTool(int32_t slotIndex) override
    {
        return at().run([slotIndex](BHead& h) { (void)h.takeTool(slotIndex); });
    }
    HRESULT putTool(int32_t slotIndex) override
    {
        return at().run([slotIndex](BHead& h) { (void)h.putTool(slotIndex); });
    }
    HRESULT exchangeTool(BSTR newTool) override
    {
        // The tool's name is converted inside the lambda, while the client's BSTR is still valid.
        return at().run([newTool](BHead& h) { (void)h.exchangeTool(devoziv::bstrToPtString(newTool)); });
    }
    HRESULT purgeDispenser() override
    {
        // Unlike the commands that just post, this one also waits in the same call, so the
        // client's thread is held until wt returns. purgeDispenserOff does the same.
        return at().run([](BHead& h) {
            (void)h.purgeDispenser();
            (void)h.wt(-1);
        });
    }
    // Posted only; a refusal (the head is busy) is E_FAIL with its reason, so that a
    // check that did not start is never taken for one that ran.
    HRESULT verifyULC() override
    {
        // change is used in place of run because it takes both the returned verdict and the error
        // text. The return in the lambda must stay for a refusal to reach the client.
        return at().change([](BHead& h, engine::ErrorOut error) { return h.verifyULC(1, error); });
    }
    HRESULT get_isDiePicked(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](BHead& h) { return h.isDiePicked(); });
    }
    HRESULT purgeDispenserOff() override
    {
        return at().run([](BHead& h) {
            (void)h.purgeDispenserOff();
            (void)h.wt(-1);
        });
    }
    HRESULT SetLight(enLLDObj IdEff, VARIANT_BOOL bLight) override
    {
        return at().run([&](BHead& h) { h.setLight(IdEff, devoziv::fromVariantBool(bLight) ? 1 : 0); });
    }
    HRESULT ThrowDie() override
    {
        return at().run([](BHead& h) { (void)h.throwDie(); });
    }

protected:
    // Ends event delivery before the face is left without its head, because the pump's callback
    // calls into this object.
    void onDetach() override { m_pump.stop(); }

private:
    devoziv::DeviceAccess<BHead> at() const { return devoziv::DeviceAccess<BHead>(m_binding); }

    // The axis's wrapper; null while the head or the axis is not there.
    HRESULT axis(IAxis** pVal, linAx* (BHead::*getter)() const)
    {
        // pVal is checked and cleared before the head is asked, so the paths that find nothing
        // leave null and not an old value.
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        BHead* head = m_binding.get();
        // getter is a pointer to a BHead member and is called on the head only when there is one.
        // A null head and a null axis then share the return below.
        linAx* a = head ? (head->*getter)() : nullptr;
        if (!a) return S_OK;
        *pVal = a->getProxy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }
    // Runs from a successful _setPointer until onDetach and carries event identifiers, not data.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(BHead, CBHead)
