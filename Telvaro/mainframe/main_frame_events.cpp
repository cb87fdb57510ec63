/*
 * Turns calls on the server's event interfaces into one uniform call on the window. Each sink
 * class joins an interface base to Forward, which holds the source and the target, and its methods
 * hand their own name, for some events with a text detail, to Forward::fire. makeSink picks the
 * sink class for a source and eventInterfaceOf the interface to connect it under, so the two
 * switches have to agree. The holder of a SinkHandle must call detach() before the target dies;
 * from then on the sink still answers S_OK but forwards nothing.
 */
#include "mainframe/main_frame_events.h"

#include "com/devoziv_lib_sinks.h"

#include <atomic>
#include <string>

namespace telvaro {

namespace {

// The forwarding half every sink shares. Events arrive on the GUI thread only, so the
// target pointer is read and cleared there; detach() may come from the window's destructor.
class Forward : public EventSink {
public:
    // The source stays fixed for the sink's life and is what lets one class serve several objects:
    // two EffSink instances send the same event names and differ only in it. The target is not
    // owned and has to stay valid until detach().
    Forward(EventSource source, EventTarget* target) : m_source(source), m_target(target) {}
    // Storing null is all it takes to cut the sink off, because fire() then finds no target and
    // drops the event. The sink object itself lives on until its last reference is released. The
    // store does not wait for a serverEvent call that is already running.
    void detach() override { m_target.store(nullptr); }

protected:
    // Both texts are views, and detail often points into a temporary string of the calling method
    // that lives only until fire() returns. A target that wants to keep the text has to copy it.
    void fire(std::string_view event, std::string_view detail = {})
    {
        if (EventTarget* target = m_target.load()) target->serverEvent(m_source, event, detail);
    }

private:
    EventSource m_source;
    std::atomic<EventTarget*> m_target;
};

// The event text is the method name itself, so renaming a method also renames the event the target
// receives. The comma expression runs fire() first and then yields S_OK, so the server sees
// success whether or not a target is attached. It fits only methods without parameters; the others
// are written out.
#define FORWARD0(name) \
    HRESULT name() override { return fire(#name), S_OK; }

class AppControllerSink final : public _IAppControllerEventsSink, public Forward {
public:
    using Forward::Forward;
    // Forward leaves identity() pure, so each sink class has to define it before it can be
    // created. The call is qualified with the interface base because an unqualified one would land
    // in this override again and never end.
    IUnknown* identity() override { return _IAppControllerEventsSink::identity(); }
    FORWARD0(TeachingFinished)
    FORWARD0(AlignCompleted)
    FORWARD0(AlignCancelled)
    FORWARD0(RefPointCompleted)
    FORWARD0(WizardAlreadyStarted)
    FORWARD0(TeachingCancelled)
    FORWARD0(ApplicationStarted)
    FORWARD0(ApplicationStopped)
    FORWARD0(ApplicationCompleted)
    HRESULT LoadCarriers(BSTR) override { return fire("LoadCarriers"), S_OK; }
    FORWARD0(CarriersWereLoaded)
    FORWARD0(SubstrateLoaded)
    FORWARD0(MTSLoaded)
    FORWARD0(LoadSubstrates)
    FORWARD0(LoadAll)
    FORWARD0(CalibrationCompleted)
    FORWARD0(CalibrationCancelled)
    FORWARD0(CalibrationSkipped)
    FORWARD0(ResetHeightTeachingFinished)
    FORWARD0(ResetHeightTeachingCancelled)
    FORWARD0(ZHeightTeachingFinished)
    FORWARD0(ZHeightTeachingCancelled)
    FORWARD0(InspectionCompleted)
    FORWARD0(InspectionCancelled)
    FORWARD0(DisableControls)
    FORWARD0(EnableControls)
    FORWARD0(AddMatrixFinished)
    FORWARD0(AddMatrixCancelled)
    FORWARD0(BonderStationTeachingFinished)
    FORWARD0(BonderStationTeachingCancelled)
    HRESULT verifiedSite(BSTR siteName) override
    {
        return fire("verifiedSite", comrt::utf8FromBstr(siteName)), S_OK;
    }
    HRESULT ManualSubstrateAlignmentStarted(VARIANT_BOOL isDieAligned) override
    {
        return fire("ManualSubstrateAlignmentStarted", word(isDieAligned)), S_OK;
    }
    HRESULT ManualSubstrateAlignmentFinished(VARIANT_BOOL) override
    {
        return fire("ManualSubstrateAlignmentFinished"), S_OK;
    }
    FORWARD0(DiePickupReturnFinished)
    FORWARD0(NewCycleStarts)
    FORWARD0(CalibrationErrMapCompleted)
    FORWARD0(CalibrationErrMapCancelled)
    FORWARD0(InterfaceUpdatingOn)
    FORWARD0(InterfaceUpdatingOff)
    FORWARD0(HourglassCursorOn)
    FORWARD0(HourglassCursorOff)
    FORWARD0(OriginalZeroPositionFinished)
    HRESULT AdvanceDieIndex(int32_t, int32_t) override { return fire("AdvanceDieIndex"), S_OK; }
    FORWARD0(WCHLoaded)
    FORWARD0(WCHUnloaded)
    FORWARD0(Connected2Client)
    FORWARD0(SocketConnectionSuccess)
    FORWARD0(SocketConnectionFailed)
    FORWARD0(DisconnectedClient)
    // The three choices, the bond flag, then the substrate identifier (which may hold commas).
    HRESULT RunDataSC(VARIANT_BOOL sub1, VARIANT_BOOL pickup, VARIANT_BOOL wc, BSTR subID, VARIANT_BOOL bond1) override
    {
        // The identifier goes last, out of parameter order, so a reader can split at the first
        // four commas and take the rest whole. With sub1 and bond1 true, the other two false and
        // the identifier "A,7", the detail is "True,False,False,True,A,7".
        return fire("RunDataSC", word(sub1) + "," + word(pickup) + "," + word(wc) + "," + word(bond1) + "," +
                                     comrt::utf8FromBstr(subID)),
               S_OK;
    }
    HRESULT LoadBondSC(BSTR subID) override { return fire("LoadBondSC", comrt::utf8FromBstr(subID)), S_OK; }
    FORWARD0(EndOfWC)
    FORWARD0(PUPointOffsetTeachingFinished)
    FORWARD0(moveWithHead)
    HRESULT SinterDevastated(BSTR emptySinterName) override
    {
        return fire("SinterDevastated", comrt::utf8FromBstr(emptySinterName)), S_OK;
    }

private:
    // The test is against VARIANT_FALSE, not VARIANT_TRUE (-1), so a caller that passes 1 for true
    // still gives "True".
    static std::string word(VARIANT_BOOL value) { return value != VARIANT_FALSE ? "True" : "False"; }
};

class AssistantSink final : public _IAssistantEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IAssistantEventsSink::identity(); }
    HRESULT resetGUI(int32_t) override { return fire("resetGUI"), S_OK; }
    HRESULT showGUI(IWizardState**) override { return fire("showGUI"), S_OK; }
    FORWARD0(Start)
    FORWARD0(stop)
    HRESULT buttonCaption(enAssistButtons, BSTR) override { return fire("buttonCaption"), S_OK; }
    HRESULT message(BSTR) override { return fire("message"), S_OK; }
    HRESULT showUserInput(ParameterType, BSTR, BSTR) override { return fire("showUserInput"), S_OK; }
    FORWARD0(error)
};

class CheckListSink final : public _ICheckListEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _ICheckListEventsSink::identity(); }
    FORWARD0(resetCheckList)
    HRESULT showCheckListItem(BSTR, VARIANT_BOOL, VARIANT_BOOL, int32_t) override
    {
        return fire("showCheckListItem"), S_OK;
    }
};

class LogSink final : public _ILogEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _ILogEventsSink::identity(); }
    // The line itself travels with the event: the log's handler place names it.
    HRESULT logMessage(BSTR message) override
    {
        return fire("logMessage", comrt::utf8FromBstr(message)), S_OK;
    }
};

class HeadSink final : public _IHeadEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IHeadEventsSink::identity(); }
    FORWARD0(AxisInitFinished)
    FORWARD0(AxisInitFailed)
    FORWARD0(CurrentTAxisChanged)
};

class WaferDeviceSink final : public _IWaferDeviceEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IWaferDeviceEventsSink::identity(); }
    FORWARD0(XAxisMoving)
    FORWARD0(XAxisStopped)
    FORWARD0(YAxisMoving)
    FORWARD0(YAxisStopped)
    FORWARD0(TAxisMoving)
    FORWARD0(TAxisStopped)
    FORWARD0(WaferDeviceOff)
    FORWARD0(WaferDeviceOn)
};

class PickUpToolSink final : public _IPUpToolEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IPUpToolEventsSink::identity(); }
    HRESULT ToolNameChanged() override { return fire("ToolNameChanged"), S_OK; }
};

class DLCSink final : public _IDLCEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IDLCEventsSink::identity(); }
    HRESULT MagnificationChanged(CameraMagnification mag) override
    {
        // The detail is the enumerator's number in decimal, so a value of 2 arrives as "2" and the
        // target has to convert it back.
        return fire("MagnificationChanged", std::to_string(int(mag))), S_OK;
    }
    FORWARD0(Activated)
};

class ULCSink final : public _IULCEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IULCEventsSink::identity(); }
    // DLCSink sends an event of the same name, so only the source tells the target which of the
    // two objects was activated.
    FORWARD0(Activated)
};

// Shared by eight sources, from PUVac to ObliqIllum. The event names are the same for all of them,
// so a handler has to look at the source as well.
class EffSink final : public _IEffEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IEffEventsSink::identity(); }
    FORWARD0(EffectorOff)
    FORWARD0(EffectorOn)
    FORWARD0(EffectorValueChanged)
};

class SenSink final : public _ISenEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _ISenEventsSink::identity(); }
    FORWARD0(SensorOff)
    FORWARD0(SensorOn)
    FORWARD0(SensorChanged)
};

class WCHSink final : public _IWCHEventsSink, public Forward {
public:
    using Forward::Forward;
    IUnknown* identity() override { return _IWCHEventsSink::identity(); }
    FORWARD0(WCHFinished)
    FORWARD0(WCHStarted)
    FORWARD0(WCHContPerformLoad)
    FORWARD0(WCHAbortPerformLoad)
};

#undef FORWARD0

// Creates the sink and packs it with two views of the same object: the counted IUnknown and the
// plain EventSink pointer used for detach(). Sink has to derive from both an interface sink and
// Forward, with the constructor inherited from Forward.
template <class Sink>
SinkHandle made(EventSource source, EventTarget* target)
{
    comrt::ComPtr<Sink> sink = comrt::make<Sink>(source, target);
    Sink* raw = sink.get();
    // The handle's IUnknown is taken while the local pointer still holds the sink, so the object
    // has an owner throughout. The raw pointer beside it owns nothing and is good only as long as
    // that IUnknown is held.
    return SinkHandle{comrt::ComPtr<IUnknown>(raw->identity()), raw};
}

}  // namespace

std::string_view memberName(EventSource source)
{
    // Indexed by the enumerator's number, so the names must keep the order of EventSource: SenWPS
    // is 14 and finds "m_pSenWPS". A new source needs its name at the same position and a higher
    // kEventSourceCount.
    static constexpr std::array<std::string_view, kEventSourceCount> kNames = {
        "m_AppController", "m_pHead",     "m_WaferDevice",  "m_Assistent",
        "m_CheckList",     "m_PickUpTool", "m_DLC",         "m_Ulc",
        "m_effPUVac",      "m_effWHVac",  "m_Stretcher",    "m_Elevator",
        "m_effPressureActivate", "m_effCoverProtectionOverwrite", "m_pSenWPS", "m_Logger",
        "m_WchEv",         "m_effVertIllum", "m_effObliqIllum",
    };
    const auto i = static_cast<size_t>(source);
    // A negative number becomes a huge size_t in the cast, so this one comparison catches values
    // below and above the range; both give an empty name.
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

SinkHandle makeSink(EventSource source, EventTarget* target)
{
    switch (source) {
    case EventSource::AppController:
        return made<AppControllerSink>(source, target);
    case EventSource::Head:
        return made<HeadSink>(source, target);
    case EventSource::WaferDevice:
        return made<WaferDeviceSink>(source, target);
    case EventSource::Assistant:
        return made<AssistantSink>(source, target);
    case EventSource::CheckList:
        return made<CheckListSink>(source, target);
    case EventSource::PickUpTool:
        return made<PickUpToolSink>(source, target);
    case EventSource::DLC:
        return made<DLCSink>(source, target);
    case EventSource::ULC:
        return made<ULCSink>(source, target);
    case EventSource::PUVac:
    case EventSource::WHVac:
    case EventSource::Stretcher:
    case EventSource::Elevator:
    case EventSource::PressureActivate:
    case EventSource::CoverProtectionOverwrite:
    case EventSource::VertIllum:
    case EventSource::ObliqIllum:
        return made<EffSink>(source, target);
    case EventSource::SenWPS:
        return made<SenSink>(source, target);
    case EventSource::Logger:
        return made<LogSink>(source, target);
    case EventSource::WCH:
        return made<WCHSink>(source, target);
    }
    // Reached only by a number that is no enumerator. The empty handle has a null sink, which the
    // caller has to test before use.
    return {};
}

const IID& eventInterfaceOf(EventSource source)
{
    switch (source) {
    case EventSource::AppController:
        return _IAppControllerEvents::iid;
    case EventSource::Head:
        return _IHeadEvents::iid;
    case EventSource::WaferDevice:
        return _IWaferDeviceEvents::iid;
    case EventSource::Assistant:
        return _IAssistantEvents::iid;
    case EventSource::CheckList:
        return _ICheckListEvents::iid;
    case EventSource::PickUpTool:
        return _IPUpToolEvents::iid;
    case EventSource::DLC:
        return _IDLCEvents::iid;
    case EventSource::ULC:
        return _IULCEvents::iid;
    case EventSource::SenWPS:
        return _ISenEvents::iid;
    case EventSource::Logger:
        return _ILogEvents::iid;
    case EventSource::WCH:
        return _IWCHEvents::iid;
    default:
        // The eight sources that makeSink serves with EffSink end here. A new source with another
        // interface needs its own case, or it would be given this identifier without notice.
        return _IEffEvents::iid;
    }
}

}  // namespace telvaro
