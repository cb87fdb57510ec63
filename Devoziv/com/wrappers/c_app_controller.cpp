// AppController: the client's face of the application controller. It starts the
// production commands, chooses the current application, builds and hands out the cycle
// sequence, reads and writes the controller's run flags, and its pump raises the
// controller's identifiers as _IAppControllerEvents on the client's thread, with their
// arguments read when they fire.
//
// The machine commands call the controller's command entries; the direct operations of
// later commands (the conveyor's load) do nothing yet and answer false, 0 or an empty
// text; the host link's server members reach the controller's host link.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/c_app_controller_commands.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/cycles_list.h"
#include "com/wrappers/device_access.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/trace_log.h"

#include <string>

namespace {

namespace ctl = devoziv::controller;
using devoziv::fromVariantBool;
using devoziv::toVariantBool;

// The current application's wrapper, once applications have one.
template <class App>
IApplication* applicationWrapper(App* app)
{
    // The requires test lets this build whether or not the application type has getProxy(): with
    // it the wrapper is returned, without it null. It has to be a template, because the branch not
    // taken is discarded only for a dependent type; in a plain function the missing member would
    // be a compile error.
    if constexpr (requires { app->getProxy(); })
        return app->getProxy();
    else
        return nullptr;
}

// Binds one engine controller and works in two directions. Client calls go inward through at() or
// guarded(), both of which start from m_binding; command() and result() are thin layers over
// guarded(). Events go outward: the controller's queue feeds m_pump, which calls _fireEvent with a
// number, and fire() turns that number into a sink method with its arguments. No run state is kept
// here, so flags and texts come from the controller at the time of the call.
class CAppController final
    : public comrt::Object<comrt::DualImpl<IAppController>, comrt::ConnectionPointContainerImpl<_IAppControllerEvents>,
                           comrt::EngineBoundImpl<AppController>> {
public:
    // Set in the constructor, so the rule holds before the first _setPointer can arrive. Because a
    // refused bind returns early there, the pump isn't started a second time for another
    // controller.
    CAppController() { m_binding.refuseRebind(); }

    // Binds once and starts the pump; a second bind is refused.
    HRESULT _setPointer(int32_t* pointer) override
    {
        // The interface passes the address as an int32_t pointer and the cast checks nothing, so
        // the caller must hand in the address of a real AppController.
        auto* controller = reinterpret_cast<AppController*>(pointer);
        // Binding comes before the pump starts: if it fails, the error goes back and no callback
        // is set up.
        if (HRESULT hr = m_binding.bind(controller); FAILED(hr)) return hr;
        // The two events() differ: the controller's is the queue the numbers are taken from, this
        // object's is the connection point that holds the advised sinks. The callback captures
        // this without a reference of its own, so the pump must not run on after the wrapper has
        // gone; onDetach stops it when the controller goes.
        devoziv::startDevicePump(m_pump, controller->events(), events(), identity(),
                                 [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }

    // An interface member, so a client can raise an event by its number on the same path as the
    // pump. It doesn't refuse an unbound wrapper: fire() copes with a missing controller, and the
    // guard keeps an exception from crossing the COM boundary.
    HRESULT _fireEvent(int32_t eventID) override
    {
        return devoziv::guardCall("CAppController", "_fireEvent", [&] { return fire(eventID); });
    }

    // --- Run --------------------------------------------------------------------------------
    HRESULT run() override { return at().run([](AppController& c) { c.executeProd(); }); }
    HRESULT continueApp() override { return at().run([](AppController& c) { c.continueProd(); }); }
    HRESULT stopApplication() override { return at().run([](AppController& c) { c.stopApplication(); }); }
    HRESULT setCurrentApplication(BSTR Name) override
    {
        // Converted into a string of its own first; the lambda borrows it by reference, so the
        // call has to be finished before this method returns.
        const PtString name = devoziv::bstrToPtString(Name);
        return guarded("setCurrentApplication", [&](AppController& c) { c.setCurrentApplicationWhenIdle(name); });
    }
    HRESULT get_Application(IApplication** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        AppController* c = m_binding.get();
        // An unbound wrapper is no error here: the client gets S_OK with null, the same answer as
        // for a controller without a current application. getCyclesFullList differs and answers
        // E_UNEXPECTED.
        if (!c) return S_OK;
        // The application comes back held, so it stays alive while its wrapper is fetched even if
        // another one becomes current meanwhile. Forget() gives that hold back, and it must stay
        // inside this branch, as there is nothing to release when no application is current.
        if (Application* app = c->holdCurrentApplication()) {
            *pVal = applicationWrapper(app);
            app->Forget();
        }
        return S_OK;
    }
    HRESULT get_isBusy(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](AppController& c) { return c.isBusy(); }); }
    HRESULT Wt(int32_t timeout) override { return at().run([timeout](AppController& c) { c.wt(timeout); }); }
    HRESULT BuildCycleSequence(VARIANT_BOOL* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = VARIANT_FALSE;
        // False is already stored at this point and is replaced only after the build has returned,
        // so an unbound wrapper or an exception leaves the client with false and a failing
        // HRESULT.
        return guarded("BuildCycleSequence",
                       [&](AppController& c) { *pVal = toVariantBool(c.buildCycleSequenceWhenIdle()); });
    }
    HRESULT getCyclesFullList(ICCyclesList** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        AppController* c = m_binding.get();
        if (!c) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        // Takes the full list as it is now and passes this wrapper along with it. A failure can
        // show in two ways, as a null list or as a code in hr, so both are looked at below.
        comrt::ComPtr<ICCyclesList> list = devoziv::makeCyclesList(this, c->getCyclesFullList(), &hr);
        // A null list with hr still at success becomes E_OUTOFMEMORY, so S_OK is returned only
        // together with a list. The detach() that follows hands the reference to the client
        // instead of dropping it at the end of the method.
        if (!list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        *pVal = list.detach();
        return S_OK;
    }
    HRESULT clearApplicationBondingCycles() override
    {
        return guarded("clearApplicationBondingCycles", [](AppController& c) { c.clearApplicationBondingCycles(); });
    }
    HRESULT get_GeneralParList(IParams** pVal) override
    {
        // The parameters are a member of the controller itself, so their proxy is asked for
        // directly, without the hold and release that get_Application needs.
        return at().wrapper(pVal, [](AppController& c) { return c.m_params.getProxy(); });
    }
    HRESULT get_LogLevel(enLogSegments logId, enDebugLevels* pVal) override
    {
        if (!pVal) return E_POINTER;
        return guarded("get_LogLevel", [&](AppController& c) {
            // The log comes back held and is let go with Forget() after its level is read. The
            // test must enclose both steps, because a segment can be without a log.
            if (TraceLog* log = c.getTraceLog(logId)) {
                *pVal = static_cast<enDebugLevels>(log->getLevel());
                log->Forget();
            }
        });
    }
    HRESULT put_LogLevel(enLogSegments logId, enDebugLevels newVal) override
    {
        return guarded("put_LogLevel", [&](AppController& c) {
            // Follows the same hold and release as the reader above. A segment without a log is
            // passed over and changes nothing.
            if (TraceLog* log = c.getTraceLog(logId)) {
                log->setLevel(newVal);
                log->Forget();
            }
        });
    }
    HRESULT stopAutoLoadMTS() override { return at().run([](AppController& c) { c.stopAutoLoadMTS(); }); }
    HRESULT setAutoLoadMTS() override { return at().run([](AppController& c) { c.setAutoLoadMTS(); }); }

    // --- Run flags and texts ------------------------------------------------------------------
    HRESULT get_NameOfDie(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](AppController& c) { return devoziv::strToBSTR(c.getNameOfDie()); });
    }
    HRESULT put_NameOfDie(BSTR newVal) override
    {
        const PtString name = devoziv::bstrToPtString(newVal);
        return at().run([&](AppController& c) { c.putNameOfDie(name); });
    }
    HRESULT getWAFER_BARCODE(BSTR* retVal) override
    {
        return at().readOrKeep(retVal, [](AppController& c) { return devoziv::strToBSTR(c.getWaferBarcode()); });
    }
    HRESULT get_SC_Control(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](AppController& c) { return c.getSCControl(); }); }
    HRESULT put_SC_Control(VARIANT_BOOL v) override
    {
        // VARIANT_TRUE is -1, while the engine entry is given 1 or 0, so the value is normalised
        // before it goes in. put_BCR does the same.
        return at().run([v](AppController& c) { c.putSCControl(fromVariantBool(v) ? 1 : 0); });
    }
    HRESULT get_BCR(VARIANT_BOOL* pVal) override { return at().flag(pVal, [](AppController& c) { return c.getBCR(); }); }
    HRESULT put_BCR(VARIANT_BOOL v) override { return at().run([v](AppController& c) { c.putBCR(fromVariantBool(v) ? 1 : 0); }); }
    HRESULT get_isWaferFromCassetteLoaded(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_isWaferFromCassetteLoaded); }
    HRESULT put_isWaferFromCassetteLoaded(VARIANT_BOOL v) override { return putRaw(v, &AppController::m_isWaferFromCassetteLoaded); }
    // The three readers below report the flag their put sets.
    HRESULT get_isAutoWCH(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_isAutoWCH); }
    HRESULT put_isAutoWCH(VARIANT_BOOL v) override { return putFlag(v, &AppController::m_isAutoWCH); }
    HRESULT get_RefreshAndUsedPU(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_refreshAndUsedPU); }
    HRESULT put_RefreshAndUsedPU(VARIANT_BOOL v) override { return putRaw(v, &AppController::m_refreshAndUsedPU); }
    HRESULT get_AppContinueRun(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_appContinueRun); }
    HRESULT put_AppContinueRun(VARIANT_BOOL v) override { return putRaw(v, &AppController::m_appContinueRun); }
    HRESULT get_ExchangeToolProc(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_exchangeToolProc); }
    HRESULT put_isResume(VARIANT_BOOL v) override { return putFlag(v, &AppController::m_bResume); }
    HRESULT getIsResume(VARIANT_BOOL* pRes) override { return getFlag(pRes, &AppController::m_bResume); }
    HRESULT get_IsCarrierFinished(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_isCarrierFinished); }
    HRESULT put_IsCarrierFinished(VARIANT_BOOL v) override { return putRaw(v, &AppController::m_isCarrierFinished); }
    HRESULT get_IsActivateErrCounter(VARIANT_BOOL* pVal) override { return getFlag(pVal, &AppController::m_isActivateErrCounter); }
    HRESULT put_IsActivateErrCounter(VARIANT_BOOL v) override { return putRaw(v, &AppController::m_isActivateErrCounter); }
    HRESULT get_DieCarrierIdx(int32_t* pVal) override
    {
        // The index is atomic, so it is read with one load() and needs no lock against engine
        // threads that change it. put_DieCarrierIdx stores it by plain assignment, which is an
        // atomic store as well.
        return at().read(pVal, int32_t{0}, [](AppController& c) { return c.m_dieCarrierIdx.load(); });
    }
    HRESULT put_DieCarrierIdx(int32_t v) override { return at().run([v](AppController& c) { c.m_dieCarrierIdx = v; }); }

    // --- Machine commands: each calls its controller entry and answers S_OK whatever the
    // entry answers (a refusal is in the log); loadWaferCassette, unloadWaferCassette and
    // DieAction hand the entry's result back as a boolean.
    HRESULT loadTray() override { return command("loadTray", [](AppController& c) { c.loadTray(); }); }
    HRESULT loadSubstrate() override { return command("loadSubstrate", [](AppController& c) { c.loadSubstrate(); }); }
    HRESULT unloadTray() override { return command("unloadTray", [](AppController& c) { c.unloadTray(); }); }
    HRESULT unloadSubstrate() override { return command("unloadSubstrate", [](AppController& c) { c.unloadSubstrate(); }); }
    HRESULT cancelApp() override { return command("cancelApp", [](AppController& c) { c.cancelProd(); }); }
    HRESULT loadWafer() override { return command("loadWafer", [](AppController& c) { c.loadWafer(); }); }
    HRESULT unloadWafer() override { return command("unloadWafer", [](AppController& c) { c.unloadWafer(); }); }
    HRESULT moveToWaferInjector() override
    {
        return command("moveToWaferInjector", [](AppController& c) { c.moveToWaferInjector(); });
    }
    HRESULT inspectLastBondSite() override
    {
        return command("inspectLastBondSite", [](AppController& c) { c.inspectLastBondSite(); });
    }
    HRESULT returnDieFromULC() override { return command("returnDieFromULC", [](AppController& c) { c.returnDieFromULC(); }); }
    HRESULT loadWaferCassette(VARIANT_BOOL* pVal) override
    {
        // The wrapper waits for the entry's answer, as the boolean has to be filled before the
        // call returns to the client.
        return result("loadWaferCassette", pVal, [](AppController& c) { return c.loadWaferCassette(); });
    }
    HRESULT unloadWaferCassette(VARIANT_BOOL* pVal) override
    {
        return result("unloadWaferCassette", pVal, [](AppController& c) { return c.unloadWaferCassette(); });
    }
    HRESULT teachResetHeight(ObjectType objType, BSTR ObjName) override
    {
        // The text is converted inside the lambda, so the conversion runs under the guard too and
        // is skipped when no controller is bound. The other commands that use ctl::text follow
        // this pattern.
        return command("teachResetHeight", [&](AppController& c) { c.teachResetHeight(objType, ctl::text(ObjName)); });
    }
    HRESULT TestAlign(BSTR siteName, ObjectType objType, BSTR visionFunc) override
    {
        return command("TestAlign", [&](AppController& c) { c.testAlign(ctl::text(siteName), objType, ctl::text(visionFunc)); });
    }
    HRESULT teachZHeight(BSTR ObjName, int32_t nSiteIndex, ObjectType enObjType) override
    {
        return command("teachZHeight", [&](AppController& c) { c.teachZHeight(ctl::text(ObjName), nSiteIndex, enObjType); });
    }
    HRESULT measureZHeight(HeightMeasuringType type) override
    {
        return command("measureZHeight", [&](AppController& c) { c.measureZHeight(type); });
    }
    HRESULT teachToolReplaceStation(int32_t slotIndex) override
    {
        return command("teachToolReplaceStation", [&](AppController& c) { c.teachToolReplaceStation(slotIndex); });
    }
    HRESULT teachBonderStation(TeachingBonderStationType Station) override
    {
        return command("teachBonderStation", [&](AppController& c) { c.teachBonderStation(Station); });
    }
    HRESULT TeachBarcodeReader(TeachingBarcodeReaderType option) override
    {
        return command("TeachBarcodeReader", [&](AppController& c) { c.teachBarcodeReader(option); });
    }
    HRESULT teachWaferXYIndexes(BSTR ObjName) override
    {
        return command("teachWaferXYIndexes", [&](AppController& c) { c.teachWaferXYIndexes(ctl::text(ObjName)); });
    }
    HRESULT teachWaferCenter(BSTR ObjName) override
    {
        return command("teachWaferCenter", [&](AppController& c) { c.teachWaferCenter(ctl::text(ObjName)); });
    }
    HRESULT partialByVideo(BSTR sObjName, BSTR sTrayName) override
    {
        return command("partialByVideo", [&](AppController& c) { c.teachPartialVideo(ctl::text(sObjName), ctl::text(sTrayName)); });
    }
    HRESULT moveToDie(int32_t nDieIdx, int32_t puSietIdx, int32_t nTrayIdx, BSTR sAppName) override
    {
        // The parameters go on in the interface's order: die, pick-up site, tray, application.
        // Three of them are plain int32_t values, so the compiler would not notice a swap.
        return command("moveToDie", [&](AppController& c) { c.moveToDie(nDieIdx, puSietIdx, nTrayIdx, ctl::text(sAppName)); });
    }
    HRESULT addSCMatrixToMC(MATRIX_TYPE MatrixType, BSTR sMCName, BSTR sSCName, BSTR sSiteNamePrefix, double dDeltaZ,
                            int32_t nMatrixRows, int32_t nMatrixColumns) override
    {
        return command("addSCMatrixToMC", [&](AppController& c) {
            // Rows come before columns in the interface and in the engine entry alike; both are
            // int32_t, so keep the order when changing either side.
            c.addSCMatrixToMC(MatrixType, ctl::text(sMCName), ctl::text(sSCName), ctl::text(sSiteNamePrefix), dDeltaZ, nMatrixRows,
                              nMatrixColumns);
        });
    }
    HRESULT addSCCircleMatrixToMC(MATRIX_TYPE MatrixType, BSTR sMCName, BSTR sSCName, BSTR sSiteNamePrefix,
                                  double dDeltaZ, double nYIndex, double nXIndex) override
    {
        return command("addSCCircleMatrixToMC", [&](AppController& c) {
            // Y comes before X here, while addSCMatrixToMCManual takes X before Y. Each order is
            // passed on as it stands, and as these are doubles a swapped pair would still compile.
            c.addSCCircleMatrixToMC(MatrixType, ctl::text(sMCName), ctl::text(sSCName), ctl::text(sSiteNamePrefix), dDeltaZ, nYIndex,
                                    nXIndex);
        });
    }
    HRESULT addSCMatrixToMCManual(MATRIX_TYPE MatrixType, BSTR sMCName, BSTR sSCName, BSTR sSiteNamePrefix,
                                  double dDeltaZ, int32_t nMatrixRows, int32_t nMatrixColumns, double nXIndex,
                                  double nYIndex) override
    {
        return command("addSCMatrixToMCManual", [&](AppController& c) {
            c.addSCMatrixToMCManual(MatrixType, ctl::text(sMCName), ctl::text(sSCName), ctl::text(sSiteNamePrefix), dDeltaZ,
                                    nMatrixRows, nMatrixColumns, nXIndex, nYIndex);
        });
    }
    // Nothing without an engine axis behind the argument.
    HRESULT calibrateAxisError(IAxis* pAxis, VARIANT_BOOL bInspection) override
    {
        return command("calibrateAxisError", [&](AppController& c) {
            // The leading colons name the engine's global axis type. The argument is an interface
            // pointer, so axisOf has to find the engine axis behind it; when it finds none, the
            // lambda ends without a calibration and the command still succeeds.
            if (::axis* engineAxis = ctl::axisOf(pAxis))
                c.calibrateAxisError(engineAxis, fromVariantBool(bInspection) ? 1 : 0);
        });
    }
    HRESULT DieAction(IDie* pDie, DieActionType enType, BSTR sDispSetName, VARIANT_BOOL* pVal) override
    {
        // Both the wrapped die and the set name are resolved inside the guarded lambda, just
        // before the entry is called, so the engine sees its own types and no COM ones.
        return result("DieAction", pVal,
                      [&](AppController& c) { return c.dieAction(ctl::dieOf(pDie), enType, ctl::text(sDispSetName)); });
    }
    HRESULT moveToWaferElement(IDieCarrier* pWafer, IWaferElement* pElement, BSTR sAppName, int32_t nPuIdx) override
    {
        return command("moveToWaferElement", [&](AppController& c) {
            c.moveToWaferElement(ctl::dieCarrierOf(pWafer), ctl::elementOf(pElement), ctl::text(sAppName), nPuIdx);
        });
    }
    HRESULT WaferStreetAlign(IDie* Die) override
    {
        return command("WaferStreetAlign", [&](AppController& c) { c.StreetWaferAlign(ctl::dieOf(Die)); });
    }
    HRESULT WaferTestDieAlign(IDie* Die) override
    {
        return command("WaferTestDieAlign", [&](AppController& c) { c.TestDieWaferAlign(ctl::dieOf(Die)); });
    }

    // --- The dispatchers: a value without an entry calls nothing ---------------------------
    HRESULT Align(BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName) override
    {
        // The strings go on as BSTR, so turning them into engine text is left to ctl::align, still
        // under this guard. The same holds for the other dispatchers in this group that take
        // names.
        return command("Align", [&](AppController& c) { ctl::align(c, ObjName, FuncName, enObjType, axCurrentName); });
    }
    HRESULT DefineRefPoint2Pt(BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName) override
    {
        return command("DefineRefPoint2Pt",
                       [&](AppController& c) { ctl::defineRefPoint2Pt(c, ObjName, FuncName, enObjType, axCurrentName); });
    }
    HRESULT DefineRefPointBox(BSTR ObjName, BSTR FuncName, ObjectType enObjType) override
    {
        return command("DefineRefPointBox",
                       [&](AppController& c) { ctl::defineRefPointBox(c, ObjName, FuncName, enObjType); });
    }
    HRESULT verifySites(BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex) override
    {
        return command("verifySites", [&](AppController& c) { ctl::verifySites(c, ObjName, enObjType, nSiteIndex); });
    }
    HRESULT teach(BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex, VARIANT_BOOL bAutoTeach) override
    {
        // bAutoTeach goes on as the raw VARIANT_BOOL, -1 for true, unlike the flags above that are
        // turned into 1 or 0 before they leave this class.
        return command("teach", [&](AppController& c) { ctl::teach(c, ObjName, enObjType, nSiteIndex, bAutoTeach); });
    }
    HRESULT gotoSite(BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex) override
    {
        return command("gotoSite", [&](AppController& c) { ctl::gotoSite(c, ObjName, enObjType, nSiteIndex); });
    }
    HRESULT calibrateSensor(CalibrationType enCalibType) override
    {
        return command("calibrateSensor", [&](AppController& c) { ctl::calibrateSensor(c, enCalibType); });
    }
    HRESULT Inspect(InspectionType enInspectionType) override
    {
        return command("Inspect", [&](AppController& c) { ctl::inspect(c, enInspectionType); });
    }
    HRESULT MoveToReferensePoint(BSTR Name, BSTR FuncName, ObjectType enType, IEP* pIEP) override
    {
        // The interface pointer is handed on unchanged, so finding the engine object behind it is
        // the task of ctl::moveToReferencePoint.
        return command("MoveToReferensePoint",
                       [&](AppController& c) { ctl::moveToReferencePoint(c, Name, FuncName, enType, pIEP); });
    }


    HRESULT getCycleComponentDescription(BSTR* retVal) override
    {
        if (!retVal) return E_POINTER;
        AppController* c = m_binding.get();
        *retVal = devoziv::strToBSTR(c ? c->getCycleComponentDescription() : PtString());
        return S_OK;
    }
    HRESULT get_DieStartIdx(int32_t puSiteIdx, int32_t TrayIdx, int32_t* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = -1;
        // The -1 stored before stays when the wrapper is unbound or the engine call throws, so a
        // client can't mistake the failure for index 0.
        return guarded("get_DieStartIdx", [&](AppController& c) { *pVal = c.getDieStartIdx(puSiteIdx, TrayIdx); });
    }
    HRESULT put_DieStartIdx(int32_t puSiteIdx, int32_t TrayIdx, int32_t newVal) override
    {
        // Refused while a command runs: E_FAIL with the reason.
        return devoziv::guardedChange("CAppController", "put_DieStartIdx", m_binding.get(),
                                      [&](AppController& c, engine::ErrorOut error) {
                                          // The entry returns whether the change was made and
                                          // writes its reason into error; guardedChange makes the
                                          // client's answer from both. That is why this put uses
                                          // it and not guarded(), which has no place for a
                                          // refusal.
                                          return c.setDieStartIdx(puSiteIdx, TrayIdx, newVal, error);
                                      });
    }
    // The engine's 1 for inside goes out as it is, not as VARIANT_TRUE.
    HRESULT IsDieInside(IDieCarrier* pWafer, IWaferElement* pElement, BSTR sAppName, int32_t nPuIdx,
                        VARIANT_BOOL* pVal) override
    {
        // Fails only for a null pVal; otherwise it has stored false, which is what an unbound
        // wrapper leaves behind.
        if (HRESULT hr = no(pVal); FAILED(hr)) return hr;
        // Clients have to test the answer for non-zero: inside gives 1, and a comparison with
        // VARIANT_TRUE, which is -1, would call that outside.
        return guarded("IsDieInside", [&](AppController& c) {
            *pVal = static_cast<VARIANT_BOOL>(
                c.isDieInside(ctl::dieCarrierOf(pWafer), ctl::elementOf(pElement), ctl::text(sAppName), nPuIdx));
        });
    }
    HRESULT loadMTS() override
    {
        return command("loadMTS", [](AppController& c) { c.loadMTS(); });
    }
    HRESULT get_IsMTSExists(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](AppController& c) { return c.isMTSExists(0); });
    }
    HRESULT ReadSpecialOrderFromFile(BSTR sFileName, VARIANT_BOOL* pVal) override
    {
        if (HRESULT hr = no(pVal); FAILED(hr)) return hr;
        const PtString name = devoziv::bstrToPtString(sFileName);
        // Here the result is turned into a proper VARIANT_BOOL, so true is -1, unlike in
        // IsDieInside.
        return guarded("ReadSpecialOrderFromFile",
                       [&](AppController& c) { *pVal = toVariantBool(c.ReadSpecialOrderFromFile(name)); });
    }
    HRESULT setCurMCId(BSTR Name) override
    {
        const PtString name = devoziv::bstrToPtString(Name);
        return at().run([&](AppController& c) { c.setCurMCId(name); });
    }
    HRESULT setCurCarrId(BSTR Name) override
    {
        const PtString name = devoziv::bstrToPtString(Name);
        return at().run([&](AppController& c) { c.setCurCarrId(name); });
    }
    HRESULT moveToNextSlot() override
    {
        // The engine's result is dropped, so S_OK says that the call was made and not that the
        // carrier moved. moveToPrevSlot and moveToSlotNumber answer in the same way.
        return at().run([](AppController& c) { (void)c.moveToNextSlot(); });
    }
    HRESULT moveToPrevSlot() override
    {
        return at().run([](AppController& c) { (void)c.moveToPrevSlot(); });
    }
    HRESULT get_IsWCHEnabled(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](AppController& c) { return c.isWCHEnabled(); });
    }
    HRESULT MoveBeforeLoadUnloadWCWafer(VARIANT_BOOL* pRes) override
    {
        return at().flag(pRes, [](AppController& c) { return c.MoveBeforeLoadUnloadWCWafer(); });
    }
    HRESULT isWCAxesAtCurPos(VARIANT_BOOL* pRes) override
    {
        return at().flag(pRes, [](AppController& c) { return c.isWCAxesAtCurPos(0); });
    }
    HRESULT isEndOfCassette(VARIANT_BOOL* pRes) override
    {
        return at().flag(pRes, [](AppController& c) { return c.isEndOfCassette(); });
    }
    HRESULT get_isBarcodeReaderEnabled(VARIANT_BOOL* pVal) override
    {
        return at().flag(pVal, [](AppController& c) { return c.isBarcodeReaderEnabled(); });
    }
    HRESULT readBarcode(BSTR* retVal) override
    {
        return at().readOrKeep(retVal, [](AppController& c) { return devoziv::strToBSTR(c.readBarcode()); });
    }
    HRESULT isWCHCylindersSafe(VARIANT_BOOL* pRes) override
    {
        return at().flag(pRes, [](AppController& c) { return c.isWCHCylindersSafe(); });
    }
    HRESULT isWpsAtLoadUnloadStation(VARIANT_BOOL* pRes) override
    {
        return at().flag(pRes, [](AppController& c) { return c.isWpsAtLoadUnloadStation(0); });
    }
    HRESULT moveToSlotNumber(int32_t idx) override
    {
        return at().run([idx](AppController& c) { (void)c.moveToSlotNumber(idx); });
    }
    HRESULT getCurSlot(int32_t* pVal) override
    {
        return at().read(pVal, int32_t{0}, [](AppController& c) { return c.getCurSlot(); });
    }
    HRESULT startSocketConnection(VARIANT_BOOL* bVal) override
    {
        return result("startSocketConnection", bVal, [](AppController& c) { return c.startSocketConnection(); });
    }
    HRESULT CloseServer(VARIANT_BOOL* bVal) override
    {
        return result("CloseServer", bVal, [](AppController& c) { return c.CloseServer(); });
    }
    // The last message built goes to the host whatever msg holds.
    HRESULT sendClient(BSTR, BSTR* msgVal) override
    {
        if (!msgVal) return E_POINTER;
        std::string text;
        // The text is collected in a local first and handed over after the guard has returned. So
        // the client gets a text on each path past the null test: the message on success, an empty
        // one when the wrapper is unbound or the call throws, with the failing code in hr.
        const HRESULT hr = guarded("sendClient", [&](AppController& c) { text = c.sendClient(); });
        *msgVal = devoziv::strToBSTR(text);
        return hr;
    }
    // Doesn't reach the controller: the text is empty whether or not one is bound.
    HRESULT receiveMSG(BSTR* msg) override { return empty(msg); }
    HRESULT setAppName4SC(BSTR Name) override
    {
        const PtString name = devoziv::bstrToPtString(Name);
        return at().run([&](AppController& c) { c.setAppName4SC(name); });
    }
    HRESULT getSCNextSlot(int32_t* pVal) override
    {
        return at().read(pVal, int32_t{0}, [](AppController& c) { return c.getSCNextSlot(); });
    }
    HRESULT setnRowCol(BSTR strVal) override
    {
        const PtString text = devoziv::bstrToPtString(strVal);
        return at().run([&](AppController& c) { c.setnRowCol(text); });
    }
    HRESULT get_RunDataAppName(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](AppController& c) { return devoziv::strToBSTR(c.getRunDataAppName()); });
    }
    HRESULT ULCinitIllumination() override
    {
        return command("ULCinitIllumination", [](AppController& c) { c.ULCinitIllumination(); });
    }
    HRESULT setSinterFinished(BSTR Name, VARIANT_BOOL bVal) override
    {
        const PtString name = devoziv::bstrToPtString(Name);
        return guarded("setSinterFinished",
                       [&](AppController& c) { c.setSinterFinished(name, fromVariantBool(bVal) ? 1 : 0); });
    }
    HRESULT getSinterFinished(BSTR Name, VARIANT_BOOL* bVal) override
    {
        if (!bVal) return E_POINTER;
        *bVal = VARIANT_FALSE;
        const PtString name = devoziv::bstrToPtString(Name);
        // The false stored above is overwritten only when the engine has answered, so a failing
        // code always comes with false.
        return guarded("getSinterFinished",
                       [&](AppController& c) { *bVal = toVariantBool(c.getSinterFinished(name)); });
    }

protected:
    // Ends the flow of identifiers when the controller goes, so that the pump doesn't read from
    // the queue of an engine object that no longer exists.
    void onDetach() override { m_pump.stop(); }

private:
    // Made anew for each call from m_binding and used within the same statement. Don't store it:
    // it is meant to see the binding as it is at that moment.
    devoziv::DeviceAccess<AppController> at() const { return devoziv::DeviceAccess<AppController>(m_binding); }

    // The way to the controller for members that name themselves. The call text is written by hand
    // and goes to the guard, so when a member is renamed or copied its text has to be changed with
    // it.
    template <class Fn>
    HRESULT guarded(const char* call, Fn&& fn)
    {
        return devoziv::guardedRun("CAppController", call, m_binding.get(), std::forward<Fn>(fn));
    }
    // The member pointer says which atomic is read, so one function serves the flags that need no
    // further engine work. For example, get_isAutoWCH passes the address of m_isAutoWCH and gets
    // that flag's current value.
    HRESULT getFlag(VARIANT_BOOL* out, std::atomic<int32_t> AppController::*flag)
    {
        return at().flag(out, [flag](AppController& c) { return (c.*flag).load(); });
    }
    // Normalised to 1 or 0.
    HRESULT putFlag(VARIANT_BOOL v, std::atomic<int32_t> AppController::*flag)
    {
        // VARIANT_TRUE comes in as -1 and is stored as 1, so engine code may compare these flags
        // with 1.
        return at().run([&](AppController& c) { (c.*flag) = fromVariantBool(v) ? 1 : 0; });
    }
    // Stored as given: any non-zero value reads back as true.
    HRESULT putRaw(VARIANT_BOOL v, std::atomic<int32_t> AppController::*flag)
    {
        // VARIANT_TRUE is stored as -1 and a client's 1 as 1, so engine code has to test these
        // flags for non-zero and not compare them with 1.
        return at().run([&](AppController& c) { (c.*flag) = static_cast<int16_t>(v); });
    }
    // A command member: fn under the guard (nothing escapes); E_UNEXPECTED when unbound.
    template <class Fn>
    HRESULT command(const char* call, Fn&& fn)
    {
        return guarded(call, std::forward<Fn>(fn));
    }
    // A command member whose entry's result goes back as a boolean (false when unbound).
    template <class Fn>
    HRESULT result(const char* call, VARIANT_BOOL* out, Fn&& fn)
    {
        // The null test comes before the engine is asked, so a command that can't report its
        // result isn't started at all.
        if (!out) return E_POINTER;
        *out = VARIANT_FALSE;
        // The two answers mean different things: the HRESULT says whether the call got through,
        // the boolean what the entry returned. A refused unloadWaferCassette thus gives S_OK with
        // false, and an exception gives a failing code with false.
        return guarded(call, [&](AppController& c) { *out = toVariantBool(fn(c)); });
    }
    // Prepares a boolean result: after success *out is valid and false, so the caller may go
    // straight on to the engine call.
    static HRESULT no(VARIANT_BOOL* out)
    {
        if (!out) return E_POINTER;
        *out = VARIANT_FALSE;
        return S_OK;
    }
    static HRESULT zero(int32_t* out)
    {
        if (!out) return E_POINTER;
        *out = 0;
        return S_OK;
    }
    static HRESULT empty(BSTR* out)
    {
        if (!out) return E_POINTER;
        *out = devoziv::strToBSTR(std::string());
        return S_OK;
    }

    // The event of the identifier, with its arguments read now; nothing outside 0 to 54.
    HRESULT fire(int32_t id)
    {
        using Sink = _IAppControllerEvents;
        // May be null, since a client can call _fireEvent on an unbound wrapper. The cases that
        // read from c test it first and then fire with an empty text, zeros or default data.
        AppController* c = m_binding.get();
        // Set by the cases whose event has no arguments; they break and share the one fire call at
        // the end. Number 29, for example, sets NewCycleStarts. Cases with arguments return by
        // themselves, so a new case must either set plain or return, or the last call would go
        // through a null member pointer.
        HRESULT (Sink::*plain)() = nullptr;
        // These numbers are the ones the engine puts into its queue, so they can't be renumbered
        // on this side alone.
        switch (id) {
        case 0: plain = &Sink::TeachingFinished; break;
        case 1: plain = &Sink::TeachingCancelled; break;
        case 2: plain = &Sink::AlignCompleted; break;
        case 3: plain = &Sink::AlignCancelled; break;
        case 4: plain = &Sink::RefPointCompleted; break;
        case 5: plain = &Sink::WizardAlreadyStarted; break;
        case 6: plain = &Sink::ApplicationStarted; break;
        case 7: plain = &Sink::ApplicationStopped; break;
        // This event's signature wants a text, but there is none to report, so an empty one is
        // sent.
        case 8: return fireText(&Sink::LoadCarriers, std::string());
        case 9: plain = &Sink::CarriersWereLoaded; break;
        case 10: plain = &Sink::SubstrateLoaded; break;
        case 11: plain = &Sink::LoadSubstrates; break;
        case 12: plain = &Sink::LoadAll; break;
        case 13: plain = &Sink::CalibrationCompleted; break;
        case 14: plain = &Sink::CalibrationCancelled; break;
        case 15: plain = &Sink::InspectionCompleted; break;
        case 16: plain = &Sink::InspectionCancelled; break;
        case 17: plain = &Sink::ResetHeightTeachingFinished; break;
        case 18: plain = &Sink::ResetHeightTeachingCancelled; break;
        case 19: plain = &Sink::ZHeightTeachingFinished; break;
        case 20: plain = &Sink::ZHeightTeachingCancelled; break;
        case 21: plain = &Sink::AddMatrixFinished; break;
        case 22: plain = &Sink::AddMatrixCancelled; break;
        case 23: plain = &Sink::BonderStationTeachingFinished; break;
        case 24: plain = &Sink::BonderStationTeachingCancelled; break;
        // The name is fetched once before the sinks are called, so they are all given the same
        // text.
        case 25: return fireText(&Sink::verifiedSite, c ? c->takeVerifiedSiteName() : std::string());
        // Numbers 26 and 30 raise the same event with false and with true; 27 and 31 do so for its
        // end. The flag is thus part of the number and nothing has to be read from the controller.
        case 26: return fireFlag(&Sink::ManualSubstrateAlignmentStarted, VARIANT_FALSE);
        case 27: return fireFlag(&Sink::ManualSubstrateAlignmentFinished, VARIANT_FALSE);
        case 28: plain = &Sink::DiePickupReturnFinished; break;
        case 29: plain = &Sink::NewCycleStarts; break;
        case 30: return fireFlag(&Sink::ManualSubstrateAlignmentStarted, VARIANT_TRUE);
        case 31: return fireFlag(&Sink::ManualSubstrateAlignmentFinished, VARIANT_TRUE);
        case 32: plain = &Sink::CalibrationErrMapCompleted; break;
        case 33: plain = &Sink::CalibrationErrMapCancelled; break;
        case 34: plain = &Sink::InterfaceUpdatingOn; break;
        case 35: plain = &Sink::InterfaceUpdatingOff; break;
        case 36: plain = &Sink::HourglassCursorOn; break;
        case 37: plain = &Sink::HourglassCursorOff; break;
        case 38: plain = &Sink::MTSLoaded; break;
        case 39: plain = &Sink::OriginalZeroPositionFinished; break;
        case 40: {
            int32_t current = 0, next = 0;
            // One call fills both indexes, so the pair is read together. Without a controller both
            // stay 0 and the event is still raised.
            if (c) c->getDieIndexes(current, next);
            events().fire<Sink>([current, next](Sink* sink) { sink->AdvanceDieIndex(current, next); });
            return S_OK;
        }
        case 41: plain = &Sink::ApplicationCompleted; break;
        case 42: plain = &Sink::CalibrationSkipped; break;
        case 43: plain = &Sink::WCHLoaded; break;
        case 44: plain = &Sink::WCHUnloaded; break;
        case 45: plain = &Sink::Connected2Client; break;
        case 46: plain = &Sink::SocketConnectionSuccess; break;
        case 47: plain = &Sink::SocketConnectionFailed; break;
        case 48: plain = &Sink::DisconnectedClient; break;
        // The host's running data, read at fire time.
        case 49: {
            // A copy is taken once, so the sinks get the same set of values even if the host
            // changes the data while they are being called.
            const AppController::HostRunData data = c ? c->getHostRunData() : AppController::HostRunData{};
            // Declared outside the lambda, so the string outlives the calls to the sinks. They
            // only borrow it, as COM has it for in-parameters.
            comrt::Bstr subId{std::string_view(data.substrateId.str())};
            events().fire<Sink>([&](Sink* sink) {
                // Three flags and the substrate's id come from the copy; the last argument is a
                // fixed true.
                sink->RunDataSC(toVariantBool(data.substrateNew), toVariantBool(data.pickupNew),
                                toVariantBool(data.waferCassetteNew), subId.get(), VARIANT_TRUE);
            });
            return S_OK;
        }
        case 50: return fireText(&Sink::LoadBondSC, c ? c->getHostRunData().substrateId.str() : std::string());
        case 51: plain = &Sink::EndOfWC; break;
        case 52: plain = &Sink::PUPointOffsetTeachingFinished; break;
        case 53: plain = &Sink::moveWithHead; break;
        case 54: return fireText(&Sink::SinterDevastated, c ? c->getEmptySinterName() : std::string());
        // Has to return and not break, because plain is still null for an unknown number. S_OK
        // makes such a number pass without an error.
        default: return S_OK;
        }
        // What a sink returns is ignored, so a failing sink changes nothing in the answer, which
        // is S_OK.
        events().fire<Sink>([plain](Sink* sink) { (sink->*plain)(); });
        return S_OK;
    }
    // Raises an event with one text argument. The string is owned here and lent to the sinks until
    // the call ends, so a sink that wants to keep it must make its own copy.
    HRESULT fireText(HRESULT (_IAppControllerEvents::*member)(BSTR), const std::string& text)
    {
        comrt::Bstr value{std::string_view(text)};
        events().fire<_IAppControllerEvents>([&](_IAppControllerEvents* sink) { (sink->*member)(value.get()); });
        return S_OK;
    }
    // The flag is already a VARIANT_BOOL and goes out unchanged, so callers pass VARIANT_TRUE or
    // VARIANT_FALSE and not 1 or 0.
    HRESULT fireFlag(HRESULT (_IAppControllerEvents::*member)(VARIANT_BOOL), VARIANT_BOOL flag)
    {
        events().fire<_IAppControllerEvents>([&](_IAppControllerEvents* sink) { (sink->*member)(flag); });
        return S_OK;
    }

    // Carries the identifiers from the engine's queue to _fireEvent. It does nothing until
    // _setPointer has bound a controller and started it, and onDetach stops it.
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

// The class sits in an unnamed namespace, so this line is its link to the outside: it ties the
// class to the AppController coclass, through which clients get their instances.
DEVOZIV_COCLASS(AppController, CAppController)
