// Bonder: the client's way to every recipe object, the bonder's parameter lists, its
// devices and the wafer table. Every member runs under one guard: an exception from the
// engine ends here as a result code. Without an engine object the members answer
// E_UNEXPECTED. An element whose kind has no face in this build is handed out as null.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/kept_objects.h"
#include "com/wrappers/set_enumeration.h"
#include "com/wrappers/store_result.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/binding.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <memory>

namespace {

using devoziv::bstrToPtString;
using devoziv::strToBSTR;
using devoziv::toVariantBool;

// The element's face with one reference for the caller; null when it has none.
template <class I, class T>
I* faceOf(T* element)
{
    // The null test comes before the compile-time branch, so a lookup that finds nothing ends as a
    // null face and callers need no test of their own.
    if (!element)
        return nullptr;
    // The requires test is settled at compile time, per element class. A class without getProxy
    // still compiles here and yields null, so a getter can be in place before its element has a
    // face; once the class gains getProxy, the same getter hands the face out with no change here.
    if constexpr (requires { element->getProxy(); })
        return static_cast<I*>(element->getProxy());
    else
        return nullptr;
}

// The same for an element handed out held: the hold is given back.
template <class I, class T>
I* heldFaceOf(T* element)
{
    I* face = faceOf<I>(element);
    if (element)
        element->Forget();
    return face;
}

// The engine object behind a face of this server; null for a null face or a foreign one.
template <class T, class I>
T* engineOf(I* face)
{
    // Clients may pass null for an object argument. It becomes a null engine pointer here, the
    // same answer a foreign face gets, so callers have one case to handle.
    if (!face)
        return nullptr;
    // The interface carries the engine address as an int32_t*, although it points at an engine
    // object and not at a number. It must not be dereferenced before the cast back.
    int32_t* pointer = nullptr;
    if (face->_getPointer(&pointer) != S_OK)
        return nullptr;
    // Nothing checks T at run time. The call has to name the engine class that belongs to the
    // interface, as Tip with ITip, Paste with IPaste and Die with IDie; a wrong pairing would
    // compile and then read the object as something else.
    return reinterpret_cast<T*>(pointer);
}

// Turns a factory's pair of pointer and result code into what the client gets. The pointer
// decides: with an enumeration present the answer is S_OK and hr is not looked at. Without one, a
// failed hr is passed on, so E_FAIL stays E_FAIL, while an empty pointer with hr still S_OK
// becomes E_OUTOFMEMORY, so that a client never sees success together with null.
HRESULT enumerate(ISetEnumeration** out, comrt::ComPtr<ISetEnumeration> e, HRESULT hr)
{
    *out = e.get();
    // By now *out already holds null in this case, so the failing path leaves the client's pointer
    // defined.
    if (!e)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The client needs a reference of its own, because e gives up its reference when this function
    // returns.
    e->AddRef();
    return S_OK;
}

// A thin layer over the engine's Bonder. Members pick one of a few private helpers by the shape of
// their result: get for one value out, run for none, list for enumerations, whereUsed for a text
// with a flag, removal for deletions by name. The helpers fetch the engine object from m_binding
// at the time of the call and run the lambda under the guard. put_ChainApps calls the guard
// itself, since it has a result code of its own to return. m_kept is the one piece of state
// declared here.
class CBonder final : public comrt::Object<comrt::DualImpl<IBonder>, comrt::EngineBoundImpl<Bonder>> {
public:
    // Takes the engine object in the same int32_t* disguise that engineOf undoes on the way out.
    // The address must be that of a Bonder, as the cast cannot check it.
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<Bonder*>(pointer)); }

    // ---- Collections
    HRESULT get_DieNumber(int32_t* pVal) override { return get("DieNumber", pVal, [](Bonder& b) { return b.getDieNumber(); }); }
    HRESULT get_SCNumber(int32_t* pVal) override { return get("SCNumber", pVal, [](Bonder& b) { return b.getSCNumber(); }); }
    HRESULT get_MCNumber(int32_t* pVal) override { return get("MCNumber", pVal, [](Bonder& b) { return b.getMCNumber(); }); }
    HRESULT get_TrayNumber(int32_t* pVal) override { return get("TrayNumber", pVal, [](Bonder& b) { return b.getTrayNumber(); }); }
    HRESULT get_ApplicationsNumber(int32_t* pVal) override
    {
        return get("ApplicationsNumber", pVal, [](Bonder& b) { return b.getApplicationsNumber(); });
    }
    // The BSTR is converted inside the lambda and not before it, so that an exception from the
    // conversion, for instance for lack of memory, is caught by the guard too. Capturing by
    // reference is fine because the lambda is done before the member returns. The same holds for
    // the other members that take names.
    HRESULT addNewDie(BSTR Name) override { return run("addNewDie", [&](Bonder& b) { b.addNewDie(bstrToPtString(Name)); }); }
    HRESULT addNewSingleCell(BSTR Name) override
    {
        return run("addNewSingleCell", [&](Bonder& b) { b.addNewSingleCell(bstrToPtString(Name)); });
    }
    HRESULT addNewMultiCell(BSTR Name) override
    {
        return run("addNewMultiCell", [&](Bonder& b) { b.addNewMultiCell(bstrToPtString(Name)); });
    }
    HRESULT addNewTray(BSTR Name) override { return run("addNewTray", [&](Bonder& b) { b.addNewTray(bstrToPtString(Name)); }); }
    HRESULT addNewApplication(BSTR Name) override
    {
        return run("addNewApplication", [&](Bonder& b) { b.addNewApplication(bstrToPtString(Name)); });
    }
    HRESULT getDieByName(BSTR Name, IDie** retVal) override
    {
        // This lookup uses the free faceOf, so m_kept takes no part in it; getDieByIndex below
        // does go through m_kept. Before moving a getter from one to the other, check whether the
        // engine call behind it gives the object held.
        return get("getDieByName", retVal, [&](Bonder& b) { return faceOf<IDie>(b.getDieByName(bstrToPtString(Name))); });
    }
    HRESULT getSingleCellByName(BSTR Name, ISC** retVal) override
    {
        // The lookup gives the cell held, so the face is made through m_kept, which has to
        // remember the hold until a removal or the detach gives it back. With the free faceOf
        // nobody would return it.
        return get("getSingleCellByName", retVal,
                   [&](Bonder& b) { return m_kept.faceOf<ISC>(b.getSingleCellByName(bstrToPtString(Name))); });
    }
    HRESULT getMultiCellByName(BSTR Name, IMC** retVal) override
    {
        return get("getMultiCellByName", retVal,
                   [&](Bonder& b) { return m_kept.faceOf<IMC>(b.getMultiCellByName(bstrToPtString(Name))); });
    }
    HRESULT getTrayByName(BSTR Name, ITray** retVal) override
    {
        return get("getTrayByName", retVal, [&](Bonder& b) { return faceOf<ITray>(b.getTrayByName(bstrToPtString(Name))); });
    }
    // The application's carrier states are brought up to date before it is handed out.
    HRESULT getApplicationByName(BSTR Name, IApplication** retVal) override
    {
        return get("getApplicationByName", retVal, [&](Bonder& b) {
            // The refresh needs the application itself, so the lookup result is kept in a local
            // first. An unknown name leaves app null: the refresh is skipped and null goes on to
            // m_kept.
            Application* app = b.getApplicationByName(bstrToPtString(Name));
            // Must come before the face is made, so that a client reading carrier states through
            // it finds them current. The bonder is passed along because the application is asked
            // to refresh against it.
            if (app) app->refreshCarrierStates(&b);
            return m_kept.faceOf<IApplication>(app);
        });
    }
    HRESULT getDieByIndex(int32_t Index, IDie** retVal) override
    {
        // The index reaches the engine just as the client gave it; this class neither shifts nor
        // limits it.
        return get("getDieByIndex", retVal, [&](Bonder& b) { return m_kept.faceOf<IDie>(b.getDieByIndex(Index)); });
    }
    HRESULT getSingleCellByIndex(int32_t Index, ISC** retVal) override
    {
        return get("getSingleCellByIndex", retVal, [&](Bonder& b) { return m_kept.faceOf<ISC>(b.getSingleCellByIndex(Index)); });
    }
    HRESULT getMultiCellByIndex(int32_t Index, IMC** retVal) override
    {
        return get("getMultiCellByIndex", retVal, [&](Bonder& b) { return m_kept.faceOf<IMC>(b.getMultiCellByIndex(Index)); });
    }
    HRESULT getTrayByIndex(int32_t Index, ITray** retVal) override
    {
        return get("getTrayByIndex", retVal, [&](Bonder& b) { return m_kept.faceOf<ITray>(b.getTrayByIndex(Index)); });
    }
    HRESULT getApplicationByIndex(int32_t Index, IApplication** retVal) override
    {
        // Carrier states are not refreshed on this path; in this class getApplicationByName is the
        // member that does so.
        return get("getApplicationByIndex", retVal,
                   [&](Bonder& b) { return m_kept.faceOf<IApplication>(b.getApplicationByIndex(Index)); });
    }
    // Goes through removal and not run, because holds in m_kept would otherwise keep the deleted
    // cell in memory. A new member that deletes elements needs the same treatment.
    HRESULT removeSC(BSTR Name) override { return removal("removeSC", [&](Bonder& b) { b.removeSC(bstrToPtString(Name)); }); }
    HRESULT removeDie(BSTR Name) override { return removal("removeDie", [&](Bonder& b) { b.removeDie(bstrToPtString(Name)); }); }
    HRESULT removeMC(BSTR Name) override { return removal("removeMC", [&](Bonder& b) { b.removeMC(bstrToPtString(Name)); }); }
    HRESULT removeTray(BSTR Name) override { return removal("removeTray", [&](Bonder& b) { b.removeTray(bstrToPtString(Name)); }); }
    HRESULT removeApplication(BSTR Name) override
    {
        return removal("removeApplication", [&](Bonder& b) { b.removeApplication(bstrToPtString(Name)); });
    }
    HRESULT createSingleCellFrom(BSTR srcName, BSTR destName) override
    {
        // Source first, destination second, here and in the other copy members. Both are plain
        // strings, so a swapped pair would compile and copy the wrong way round.
        return run("createSingleCellFrom",
                   [&](Bonder& b) { b.createSingleCellFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }
    HRESULT createTrayFrom(BSTR srcName, BSTR destName) override
    {
        return run("createTrayFrom", [&](Bonder& b) { b.createTrayFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }
    HRESULT crateMultiCellFrom(BSTR srcName, BSTR destName) override
    {
        // The member's name is spelled as IBonder declares it, and override ties it to that
        // spelling. The engine method behind it is createMultiCellFrom, so the two names differ on
        // purpose of the interface, not of the call.
        return run("crateMultiCellFrom",
                   [&](Bonder& b) { b.createMultiCellFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }
    HRESULT createDieFrom(BSTR srcName, BSTR destName) override
    {
        return run("createDieFrom", [&](Bonder& b) { b.createDieFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }
    HRESULT createApplicationFrom(BSTR srcName, BSTR destName) override
    {
        return run("createApplicationFrom",
                   [&](Bonder& b) { b.createApplicationFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }

    // ---- Devices and station objects
    // The head's face is handed out once the head has one.
    HRESULT get_Head(IBHead** pVal) override
    {
        return get("Head", pVal, [](Bonder& b) { return faceOf<IBHead>(b.getHead()); });
    }
    // The device getters go through the free faceOf, so a device the bonder lacks turns into a
    // null face instead of a call through a null pointer.
    HRESULT get_PUVacuumSen(ISen** pVal) override { return get("PUVacuumSen", pVal, [](Bonder& b) { return faceOf<ISen>(b.getPUVacuumSen()); }); }
    HRESULT get_PUVacuumEff(IEff** pVal) override { return get("PUVacuumEff", pVal, [](Bonder& b) { return faceOf<IEff>(b.getPUVacuumEff()); }); }
    HRESULT get_WHVacuumEff(IEff** pVal) override { return get("WHVacuumEff", pVal, [](Bonder& b) { return faceOf<IEff>(b.getWHVacuumEff()); }); }
    HRESULT get_WHVacuumSen(ISen** pVal) override { return get("WHVacuumSen", pVal, [](Bonder& b) { return faceOf<ISen>(b.getWHVacuumSen()); }); }
    HRESULT get_WHAxis(IAxis** pVal) override { return get("WHAxis", pVal, [](Bonder& b) { return faceOf<IAxis>(b.getWHAxis()); }); }
    HRESULT get_PUAxis(IAxis** pVal) override { return get("PUAxis", pVal, [](Bonder& b) { return faceOf<IAxis>(b.getPUAxis()); }); }
    HRESULT get_WaferDevice(IWaferDevice** pVal) override
    {
        return get("WaferDevice", pVal, [](Bonder& b) { return faceOf<IWaferDevice>(b.getWaferDevice()); });
    }

    // ---- Parameters
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        // The parameter lists are asked for their face directly, without faceOf. That relies on
        // the engine having the list whenever it has a bonder; a list that may be absent would
        // need faceOf's null test.
        return get("GeneralParList", pVal, [](Bonder& b) { return b.generalParList()->getProxy(); });
    }
    HRESULT get_BonderStationsParList(IParams** pVal) override
    {
        return get("BonderStationsParList", pVal, [](Bonder& b) { return b.bonderStationsParList()->getProxy(); });
    }
    HRESULT get_FlipStationParLists(IParams** pVal) override
    {
        return get("FlipStationParLists", pVal, [](Bonder& b) { return b.flipStationParList()->getProxy(); });
    }
    HRESULT get_FluxStationParLists(IParams** pVal) override
    {
        return get("FluxStationParLists", pVal, [](Bonder& b) { return b.fluxStationParList()->getProxy(); });
    }
    HRESULT get_ResetHeight(double* pVal) override { return get("ResetHeight", pVal, [](Bonder& b) { return b.getResetHeight(); }); }
    // Changes the value in memory only; the list is saved through its own face.
    HRESULT put_ResetHeight(double newVal) override { return run("ResetHeight", [&](Bonder& b) { b.setResetHeight(newVal); }); }
    HRESULT get_IsMTSExist(VARIANT_BOOL* pVal) override
    {
        // The sense is turned round: the engine tells whether bond material is loaded by hand, the
        // client asks for the opposite. Manual loading true gives false here, manual loading false
        // gives true.
        return get("IsMTSExist", pVal, [](Bonder& b) { return toVariantBool(!b.isBondMaterialLoadingManual()); });
    }
    HRESULT setPeriodicZInit(VARIANT_BOOL Val) override
    {
        // VARIANT_BOOL is a 16-bit COM type whose true is -1, not 1, so flags pass through the
        // conversion helpers in both directions and are not cast to bool or compared with 1.
        return run("setPeriodicZInit", [&](Bonder& b) { b.setPeriodicZInit(devoziv::fromVariantBool(Val)); });
    }
    HRESULT get_UltrasonicEnable(VARIANT_BOOL* pVal) override
    {
        return get("UltrasonicEnable", pVal, [](Bonder& b) { return toVariantBool(b.getUltrasonicEnabled()); });
    }
    HRESULT get_TraceabilityEnable(VARIANT_BOOL* pVal) override
    {
        return get("TraceabilityEnable", pVal, [](Bonder& b) { return toVariantBool(b.isTraceabilityEnabled()); });
    }
    HRESULT get_TraceAutonames(VARIANT_BOOL* pVal) override
    {
        return get("TraceAutonames", pVal, [](Bonder& b) { return toVariantBool(b.isTraceAutonames()); });
    }
    HRESULT get_DoubleDispenserEnable(VARIANT_BOOL* pVal) override
    {
        return get("DoubleDispenserEnable", pVal, [](Bonder& b) { return toVariantBool(b.isDoubleDispenserEnabled()); });
    }

    // ---- Die carriers
    HRESULT addNewDieCarrier(BSTR Name) override
    {
        return run("addNewDieCarrier", [&](Bonder& b) { b.addNewDieCarrier(bstrToPtString(Name)); });
    }
    HRESULT get_DieCarrierNumber(int32_t* pVal) override
    {
        return get("DieCarrierNumber", pVal, [](Bonder& b) { return b.getDieCarrierNumber(); });
    }
    HRESULT getDieCarrierByIndex(int32_t Index, IDieCarrier** retVal) override
    {
        return get("getDieCarrierByIndex", retVal, [&](Bonder& b) { return m_kept.faceOf<IDieCarrier>(b.getDieCarrierByIndex(Index)); });
    }
    HRESULT getDieCarrierByName(BSTR Name, IDieCarrier** retVal) override
    {
        return get("getDieCarrierByName", retVal,
                   [&](Bonder& b) { return faceOf<IDieCarrier>(b.getDieCarrierByName(bstrToPtString(Name))); });
    }
    HRESULT removeDieCarrier(BSTR Name) override
    {
        return removal("removeDieCarrier", [&](Bonder& b) { b.removeDieCarrier(bstrToPtString(Name)); });
    }
    HRESULT createDieCarrierFrom(BSTR srcName, BSTR destName) override
    {
        return run("createDieCarrierFrom",
                   [&](Bonder& b) { b.createDieCarrierFrom(bstrToPtString(srcName), bstrToPtString(destName)); });
    }
    // The type is the given die's carrier type; no die counts nothing.
    HRESULT get_DieCarrierNumberOfType(IDie* pIDie, int32_t* pVal) override
    {
        // The return type is spelled out so that both outcomes, the engine's count and the plain
        // 0, come back as the int32_t that pVal expects.
        return get("DieCarrierNumberOfType", pVal, [&](Bonder& b) -> int32_t {
            int32_t type = 0;
            // The condition runs first and fills type, and only then is the engine asked. With a
            // null die typeOfDie answers false, the engine is not called and the count is 0. A
            // face from another server takes the same path.
            return typeOfDie(pIDie, type) ? b.getDieCarrierNumberOfType(type) : 0;
        });
    }
    HRESULT getDieCarrierByIndexOfType(IDie* pIDie, int32_t Index, IDieCarrier** retVal) override
    {
        return get("getDieCarrierByIndexOfType", retVal, [&](Bonder& b) -> IDieCarrier* {
            int32_t type = 0;
            // Follows the same pattern as the count above: without a usable die the answer is a
            // null carrier. The index goes to the engine together with the type, so it must be
            // taken from a count made for that same type and not from get_DieCarrierNumber.
            return typeOfDie(pIDie, type) ? m_kept.faceOf<IDieCarrier>(b.getDieCarrierByIndexOfType(type, Index)) : nullptr;
        });
    }

    // ---- Tips, pastes, tools, reel feeders, users
    HRESULT createTip(BSTR Name, ITip** retVal) override
    {
        // A new tip is handed out through m_kept just like one that was looked up, which is why
        // deleteTip has to clean up there afterwards.
        return get("createTip", retVal, [&](Bonder& b) { return m_kept.faceOf<ITip>(b.createTip(bstrToPtString(Name))); });
    }
    HRESULT deleteTip(ITip* pITip, VARIANT_BOOL* retVal) override
    {
        // The result is put aside first, so that the client gets the outcome of the deletion and
        // not of the clean-up that follows. A null or foreign face reaches the engine as a null
        // tip.
        const HRESULT hr =
            get("deleteTip", retVal, [&](Bonder& b) { return toVariantBool(b.deleteTip(engineOf<Tip>(pITip))); });
        // Has to follow the engine call, since before it there is nothing deleted to let go of. It
        // runs whatever hr says. The removal helper is not used here because this member also has
        // a flag to return.
        m_kept.dropDeleted();
        return hr;
    }
    HRESULT createPaste(BSTR Name, IPaste** retVal) override
    {
        return get("createPaste", retVal, [&](Bonder& b) { return m_kept.faceOf<IPaste>(b.createPaste(bstrToPtString(Name))); });
    }
    HRESULT deletePaste(IPaste* pIPaste, VARIANT_BOOL* retVal) override
    {
        // Same order as in deleteTip: delete, keep the result, then give back the holds on what
        // was deleted.
        const HRESULT hr =
            get("deletePaste", retVal, [&](Bonder& b) { return toVariantBool(b.deletePaste(engineOf<Paste>(pIPaste))); });
        m_kept.dropDeleted();
        return hr;
    }
    HRESULT getTipByName(BSTR Name, ITip** retVal) override
    {
        return get("getTipByName", retVal, [&](Bonder& b) { return m_kept.faceOf<ITip>(b.getTipByName(bstrToPtString(Name))); });
    }
    HRESULT getPasteByName(BSTR Name, IPaste** retVal) override
    {
        return get("getPasteByName", retVal,
                   [&](Bonder& b) { return m_kept.faceOf<IPaste>(b.getPasteByName(bstrToPtString(Name))); });
    }
    HRESULT getTips(ISetEnumeration** ppEnum) override
    {
        // The false says that the set is not a temporary one: it stays the bonder's, and nothing
        // here frees it. The hr taken by reference carries the factory's reason out to enumerate.
        return list("getTips", ppEnum, [](Bonder& b, HRESULT& hr) { return devoziv::makeTipEnum(*b.getTips(), false, &hr); });
    }
    HRESULT getPastes(ISetEnumeration** ppEnum) override
    {
        return list("getPastes", ppEnum, [](Bonder& b, HRESULT& hr) { return devoziv::makePasteEnum(*b.getPastes(), false, &hr); });
    }
    // TOOL_TYPE_ALL enumerates the bonder's own set; any other type a snapshot of the selection.
    HRESULT getTools(ToolType Type, ISetEnumeration** ppVal) override
    {
        // The engine reports through owned whether the set it returned was made for this call.
        // That flag decides two things below: who deletes the set, and how the enumeration is
        // built on it.
        return list("getTools", ppVal, [&](Bonder& b, HRESULT& hr) {
            bool owned = false;
            ToolSet* tools = b.getTools(Type, owned);
            // Deletes a set made for this call when the lambda ends, also if makeToolEnum throws.
            // For the bonder's own set it holds null and deletes nothing; without that test the
            // bonder would lose its tools.
            std::unique_ptr<ToolSet> selection(owned ? tools : nullptr);
            // The enumeration is built before selection is destroyed, but the client walks it
            // afterwards. With owned true it must therefore not depend on the set any longer,
            // which is why the flag is passed on here while the other lists pass a fixed false.
            return devoziv::makeToolEnum(*tools, owned, &hr);
        });
    }
    HRESULT getRFDevices(ISetEnumeration** ppEnum) override
    {
        return list("getRFDevices", ppEnum,
                    [](Bonder& b, HRESULT& hr) { return devoziv::makeRFDeviceEnum(*b.getRFDevices(), false, &hr); });
    }
    HRESULT get_ReelFeederDevice(BSTR Name, IReelFeederDevice** pVal) override
    {
        return get("ReelFeederDevice", pVal,
                   [&](Bonder& b) { return m_kept.faceOf<IReelFeederDevice>(b.getReelFeederDevice(bstrToPtString(Name))); });
    }
    HRESULT getUsers(ISetEnumeration** ppEnum) override
    {
        return list("getUsers", ppEnum, [](Bonder& b, HRESULT& hr) { return devoziv::makeUserEnum(*b.getUsers(), false, &hr); });
    }
    // The category arrives as its display name; an unknown one is refused.
    HRESULT addUser(BSTR Name, BSTR pass, BSTR Category, VARIANT_BOOL* retVal) override
    {
        return get("addUser", retVal, [&](Bonder& b) {
            const int32_t category = Bonder::getUserCategoryIndex(bstrToPtString(Category));
            // The test on category comes first and cuts the expression short: a negative index
            // means the name was not recognised, addUser is not called and the flag is false.
            // Index 0 is a valid category, so the comparison has to stay >= 0.
            return toVariantBool(category >= 0 && b.addUser(bstrToPtString(Name), bstrToPtString(pass), category));
        });
    }
    HRESULT removeUser(BSTR Name, VARIANT_BOOL* retVal) override
    {
        return get("removeUser", retVal, [&](Bonder& b) { return toVariantBool(b.removeUser(bstrToPtString(Name))); });
    }
    HRESULT get_UserCategory(UserCategory id, BSTR* pVal) override
    {
        // The lookup is static and leaves the bonder unused, yet the member still goes through get
        // and so needs a bound engine object like its neighbours.
        return get("UserCategory", pVal, [&](Bonder&) { return strToBSTR(Bonder::getUserCategory(id)); });
    }

    // ---- Plain members
    HRESULT get_ChainApps(BSTR* pVal) override { return get("ChainApps", pVal, [](Bonder& b) { return strToBSTR(b.getChainApps()); }); }
    // Stores the bonder at once; a store the database refused is E_FAIL with the reason.
    HRESULT put_ChainApps(BSTR newVal) override
    {
        // Does not use run, because the code that saveResult returns has to reach the client. The
        // engine test that the helpers otherwise cover is therefore written out here.
        Bonder* b = m_binding.get();
        if (!b) return E_UNEXPECTED;
        return devoziv::guardCall("Bonder", "ChainApps", [&] {
            // setChainApps is an argument, so the change and its store are finished before
            // saveResult is entered; saveResult then turns the outcome into the result code, with
            // the bonder at hand for the reason.
            return devoziv::saveResult("IBonder.ChainApps", *b, b->setChainApps(bstrToPtString(newVal)));
        });
    }
    HRESULT get_CurrentUserName(BSTR* pVal) override
    {
        return get("CurrentUserName", pVal, [](Bonder& b) { return strToBSTR(b.getCurrentUserName()); });
    }
    HRESULT put_CurrentUserName(BSTR newVal) override
    {
        return run("CurrentUserName", [&](Bonder& b) { b.setCurrentUserName(bstrToPtString(newVal)); });
    }
    HRESULT get_SpecialWaferMapEnable(VARIANT_BOOL* pVal) override
    {
        return get("SpecialWaferMapEnable", pVal, [](Bonder& b) { return toVariantBool(b.getSpecialWaferMapEnable()); });
    }

    // ---- Members that come with the where-used queries, the database copies and
    // restores, the flipper and fluxer, the wafer coordinates and the dispense copies.
    HRESULT singleCellsContainingDie(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        // The query fills the text it is given and returns whether there was a match. whereUsed
        // owns that text and turns both into the client's two out-values.
        return whereUsed("singleCellsContainingDie", names, found, [&](Bonder& b, PtString& out) { return b.singleCellsContainingDie(bstrToPtString(name), out); });
    }
    HRESULT traysContainingDieCarrier(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("traysContainingDieCarrier", names, found, [&](Bonder& b, PtString& out) { return b.traysContainingDieCarrier(bstrToPtString(name), out); });
    }
    HRESULT multiCellsContainingSC(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("multiCellsContainingSC", names, found, [&](Bonder& b, PtString& out) { return b.multiCellsContainingSC(bstrToPtString(name), out); });
    }
    HRESULT applicationsContainingMC(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("applicationsContainingMC", names, found, [&](Bonder& b, PtString& out) { return b.applicationsContainingMC(bstrToPtString(name), out); });
    }
    HRESULT applicationsContainingTray(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("applicationsContainingTray", names, found, [&](Bonder& b, PtString& out) { return b.applicationsContainingTray(bstrToPtString(name), out); });
    }
    HRESULT diceContainingTip(ITip* item, BSTR* names, VARIANT_BOOL* found) override
    {
        // Tips and pastes are searched for by object and not by name, so the face is first traced
        // back to its engine object. A null or foreign face arrives in the query as null.
        return whereUsed("diceContainingTip", names, found, [&](Bonder& b, PtString& out) { return b.diceContainingTip(engineOf<Tip>(item), out); });
    }
    HRESULT diceContainingPaste(IPaste* item, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("diceContainingPaste", names, found, [&](Bonder& b, PtString& out) { return b.diceContainingPaste(engineOf<Paste>(item), out); });
    }
    HRESULT applicationsContainingTip(ITip* item, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("applicationsContainingTip", names, found, [&](Bonder& b, PtString& out) { return b.applicationsContainingTip(engineOf<Tip>(item), out); });
    }
    HRESULT applicationsContainingPaste(IPaste* item, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("applicationsContainingPaste", names, found, [&](Bonder& b, PtString& out) { return b.applicationsContainingPaste(engineOf<Paste>(item), out); });
    }
    HRESULT applicationsContainingDieOnSinter(BSTR name, BSTR* names, VARIANT_BOOL* found) override
    {
        return whereUsed("applicationsContainingDieOnSinter", names, found, [&](Bonder& b, PtString& out) { return b.applicationsContainingDieOnSinter(bstrToPtString(name), out); });
    }
    HRESULT copyAllDB(BSTR path, VARIANT_BOOL* retVal) override
    {
        // The engine's yes or no travels in retVal, so a client has to read the flag as well as
        // the result code: a refused copy need not show up as a failed call.
        return get("copyAllDB", retVal, [&](Bonder& b) { return toVariantBool(b.copyAllDB(bstrToPtString(path))); });
    }
    HRESULT restoreALLDB(BSTR path, VARIANT_BOOL* retVal) override
    {
        return get("restoreALLDB", retVal, [&](Bonder& b) { return toVariantBool(b.restoreALLDB(bstrToPtString(path))); });
    }
    HRESULT copyAllDBBack(BSTR path, VARIANT_BOOL* retVal) override
    {
        return get("copyAllDBBack", retVal, [&](Bonder& b) { return toVariantBool(b.copyAllDBBack(bstrToPtString(path))); });
    }
    HRESULT createStampShapeFrom(BSTR srcDieName, BSTR dstDieName, VARIANT_BOOL* res) override
    {
        return get("createStampShapeFrom", res, [&](Bonder& b) {
            return toVariantBool(b.createStampShapeFrom(bstrToPtString(srcDieName), bstrToPtString(dstDieName)));
        });
    }
    HRESULT createDispenseSetFrom(BSTR srcDieName, BSTR srcSetName, BSTR dstDieName, BSTR dstSetName,
                                  VARIANT_BOOL* res) override
    {
        return get("createDispenseSetFrom", res, [&](Bonder& b) {
            // Four strings of the same type in a fixed order: source die, source set, destination
            // die, destination set. The compiler would not notice a mix-up.
            return toVariantBool(b.createDispenseSetFrom(bstrToPtString(srcDieName), bstrToPtString(srcSetName),
                                                         bstrToPtString(dstDieName), bstrToPtString(dstSetName)));
        });
    }
    HRESULT get_listRestoreApplication(BSTR* pVal) override
    {
        return get("listRestoreApplication", pVal, [](Bonder& b) { return strToBSTR(b.listRestoreApplication()); });
    }
    HRESULT restoreAllApplications(BSTR path, VARIANT_BOOL* retVal) override
    {
        return get("restoreAllApplications", retVal,
                   [&](Bonder& b) { return toVariantBool(b.restoreAllApplications(bstrToPtString(path))); });
    }
    HRESULT addRestoreSelectedApp(BSTR srcName, BSTR* destName, VARIANT_BOOL* retVal) override
    {
        // get looks after retVal alone, so the second out-parameter is tested and cleared here.
        // Clearing it before the call means that a missing engine object or an exception leaves
        // the client with null and not with an undefined pointer.
        if (!destName) return E_POINTER;
        *destName = nullptr;
        return get("addRestoreSelectedApp", retVal, [&](Bonder& b) {
            PtString destination;
            // The engine writes the destination name into the local text while it works. The name
            // is handed over whatever the flag says, so a false in retVal does not imply a null
            // destName.
            const bool restored = b.addRestoreSelectedApp(bstrToPtString(srcName), destination);
            *destName = strToBSTR(destination);
            return toVariantBool(restored);
        });
    }
    // The result has no place in the member; the text out is left empty.
    HRESULT addRestoreAllApp(BSTR* pVal) override
    {
        // A null BSTR counts as an empty string in COM. A null pVal is tolerated here, since
        // nothing is to be returned through it, whereas addRestoreSelectedApp refuses a null
        // destName.
        if (pVal) *pVal = nullptr;
        return run("addRestoreAllApp", [](Bonder& b) { b.addRestoreAllApp(); });
    }
    HRESULT closeRestoreDB(VARIANT_BOOL* retVal) override
    {
        return get("closeRestoreDB", retVal, [](Bonder& b) { return toVariantBool(b.closeRestoreDB()); });
    }
    HRESULT get_FlipperPos(MoveDirection* pVal) override
    {
        // The position is carried over by its number, so the engine's numbering and MoveDirection
        // have to stay in step. FluxerMove makes the conversion the other way.
        return get("FlipperPos", pVal, [](Bonder& b) { return static_cast<MoveDirection>(b.FlipperPos()); });
    }
    // Both incoming values are read before either is written.
    HRESULT CalcWaferXY(double* pX, double* pY) override
    {
        if (!pX || !pY) return E_POINTER;
        return run("CalcWaferXY", [&](Bonder& b) {
            // The engine works on copies. If calcWaferXY throws, the two assignments at the end
            // are not reached and the client's coordinates stay as they came in, never half
            // converted.
            double x = *pX;
            double y = *pY;
            b.calcWaferXY(x, y);
            *pX = x;
            *pY = y;
        });
    }
    HRESULT FluxerMove(MoveDirection dir) override
    {
        // The engine takes the direction as a plain number. Its result is dropped on purpose,
        // which the cast to void makes plain, as the member has nowhere to put it.
        return run("FluxerMove", [dir](Bonder& b) { (void)b.FluxerMove(static_cast<int32_t>(dir)); });
    }
    // The rotation's result is not handed back: the member has no out-parameter.
    HRESULT Flip(MoveDirection dir) override { return run("Flip", [&](Bonder& b) { (void)b.Flip(dir); }); }
    HRESULT GetDiceOnDevice(DIE_CARRIERS_TYPE pType, BSTR* pVal) override
    {
        return get("GetDiceOnDevice", pVal, [&](Bonder& b) { return strToBSTR(b.GetDiceOnDevice(pType)); });
    }

protected:
    // Holds end in two ways in this class: after a deletion those on the deleted objects go, and
    // here all that are left go at once.
    void onDetach() override { m_kept.releaseAll(); }

private:
    // A removal, then the holds on what it deleted are given back: the object leaves
    // memory and its wrapper is unbound, as it would be without a client.
    template <class Fn>
    HRESULT removal(const char* call, Fn&& fn) noexcept
    {
        // The deletion comes first, as the clean-up looks for objects already deleted. It follows
        // even when the call failed, and the client is still given the deletion's own result.
        const HRESULT hr = run(call, std::forward<Fn>(fn));
        m_kept.dropDeleted();
        return hr;
    }

    // The carrier type of the die given, not of the first die of its name.
    static bool typeOfDie(IDie* die, int32_t& type)
    {
        // Covers both a null die and a face from another server. In either case type is left
        // untouched, so callers set it beforehand and must go by the returned flag.
        Die* d = engineOf<Die>(die);
        if (!d)
            return false;
        type = d->getCarrierType();
        return true;
    }

    // T is the type behind the out-pointer: int32_t for get_DieNumber, IDie* for getDieByName.
    // What the lambda returns has to convert to it. The engine pointer may be null here;
    // guardedGet receives it as it is and gives the answer for that case. As the helper is
    // noexcept, an exception that got past the guard would end the process, so code that can throw
    // belongs inside fn.
    template <class T, class Fn>
    HRESULT get(const char* call, T* out, Fn&& fn) noexcept
    {
        return devoziv::guardedGet("Bonder", call, m_binding.get(), out, std::forward<Fn>(fn));
    }
    template <class Fn>
    HRESULT run(const char* call, Fn&& fn) noexcept
    {
        // The counterpart of get for calls with nothing to hand back; a value the lambda might
        // return is of no use here.
        return devoziv::guardedRun("Bonder", call, m_binding.get(), std::forward<Fn>(fn));
    }
    // The names out and the found flag out of one where-used query.
    template <class Fn>
    HRESULT whereUsed(const char* call, BSTR* names, VARIANT_BOOL* found, Fn&& fn) noexcept
    {
        // Both pointers are tested before either is written, and both values are cleared before
        // the engine object is looked at. So after E_UNEXPECTED, or an exception in the query, the
        // client reads null and false and nothing left over.
        if (!names || !found) return E_POINTER;
        *names = nullptr;
        *found = toVariantBool(false);
        Bonder* b = m_binding.get();
        if (!b) return E_UNEXPECTED;
        return devoziv::guardCall("Bonder", call, [&] {
            // The text is local, so a query that throws halfway leaves no partial list with the
            // client. The flag is set last: should the conversion of the text fail, found is still
            // false.
            PtString text;
            const bool any = fn(*b, text);
            *names = strToBSTR(text);
            *found = toVariantBool(any);
            // Finding no user of the item is a normal answer: the call succeeds and found is
            // false.
            return S_OK;
        });
    }
    template <class Fn>
    HRESULT list(const char* call, ISetEnumeration** out, Fn&& fn) noexcept
    {
        // The pointer is checked and cleared before anything can fail, so each later exit leaves
        // null or a valid enumeration.
        if (!out) return E_POINTER;
        *out = nullptr;
        Bonder* b = m_binding.get();
        if (!b) return E_UNEXPECTED;
        return devoziv::guardCall("Bonder", call, [&] {
            HRESULT hr = S_OK;
            // fn gives back the enumeration and puts its reason for failing into hr; enumerate
            // weighs the two. Counted from one reference in e, the by-value argument makes two and
            // AddRef three; the argument and e then drop theirs, and the client's one remains.
            comrt::ComPtr<ISetEnumeration> e = fn(*b, hr);
            return enumerate(out, e, hr);
        });
    }

    // What the collection getters handed out (their lookups give the objects held).
    devoziv::KeptObjects m_kept;
};

}  // namespace

// CBonder sits in the unnamed namespace, so other sources cannot name it. The line that ties it to
// Bonder therefore has to stand in this file, after the class is complete.
DEVOZIV_COCLASS(Bonder, CBonder)
