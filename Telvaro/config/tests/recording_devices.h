/*
 * Wraps a device object behind its own interface, so that the code under test can be handed the
 * wrapper and still act on the real device. A property setter first appends its name to a list the
 * test owns, then passes the value on; reads, moves and switching go straight through without an
 * entry. Wrappers given the same list write into one sequence, but an entry does not say which
 * device it came from. Nothing here empties the list, so a test that checks several saves must
 * clear it between them or count on the earlier entries.
 */
#pragma once
// Device objects for the property listener tests: each forwards every call to the
// server's own object and records the names of the properties written, in order, so a
// test sees which writes a save made and in which order.
//
//   Calls calls;
//   auto axis = comrt::make<RecordingAxis>(realAxis, calls);
//   listener.SaveAddParams(commander, axis.get());   // calls == {"acc", "maxVel"}

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"

#include <string>
#include <utility>
#include <vector>

namespace telvarotest {

using Calls = std::vector<std::string>;

// Entries are the setter's name without "put_", in the same upper and lower case: "Type" but
// "threshold". They are plain strings, so an expected list has to match that spelling exactly.
class RecordingSen final : public comrt::Object<comrt::DualImpl<ISen>> {
public:
    // The wrapper keeps its own reference to the device, but only refers to calls: the list must
    // outlive the wrapper. real must be set, because the methods go through it without testing it.
    explicit RecordingSen(comrt::ComPtr<ISen> real, Calls& calls) : m_real(std::move(real)), m_calls(calls) {}

    // The out pointer is handed on as it is and the device's HRESULT comes back unchanged. Nothing
    // is cached, so after a write a read shows what the device itself reports.
    HRESULT get_Val(double* pVal) override { return m_real->get_Val(pVal); }
    HRESULT isAnalog(VARIANT_BOOL* retVal) override { return m_real->isAnalog(retVal); }
    HRESULT isOn(VARIANT_BOOL* retVal) override { return m_real->isOn(retVal); }
    // Acts on the wrapped device, not on the wrapper, and leaves no entry because it is a method
    // and not a property write.
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    HRESULT get_threshold(double* pVal) override { return m_real->get_threshold(pVal); }
    // The entry is made before the device is asked. A write that the device refuses is therefore
    // listed as well, and its failure code still reaches the caller.
    HRESULT put_threshold(double newVal) override { m_calls.push_back("threshold"); return m_real->put_threshold(newVal); }
    HRESULT _fireEvent(int32_t eventID) override { return m_real->_fireEvent(eventID); }
    // The list handed out comes from the device and is not a recording one: values changed through
    // it leave nothing in m_calls.
    HRESULT get_GeneralParList(IParams** pVal) override { return m_real->get_GeneralParList(pVal); }
    HRESULT get_averagingTime(int32_t* pVal) override { return m_real->get_averagingTime(pVal); }
    // Two writes of the same value give two entries. The value is not kept, so a test that cares
    // about it has to read it back from the device.
    HRESULT put_averagingTime(int32_t newVal) override { m_calls.push_back("averagingTime"); return m_real->put_averagingTime(newVal); }
    HRESULT get_calibrationSlope(double* pVal) override { return m_real->get_calibrationSlope(pVal); }
    HRESULT put_calibrationSlope(double newVal) override { m_calls.push_back("calibrationSlope"); return m_real->put_calibrationSlope(newVal); }
    HRESULT get_calibrationOffset(double* pVal) override { return m_real->get_calibrationOffset(pVal); }
    HRESULT put_calibrationOffset(double newVal) override { m_calls.push_back("calibrationOffset"); return m_real->put_calibrationOffset(newVal); }
    HRESULT get_Type(IOType* pVal) override { return m_real->get_Type(pVal); }
    HRESULT put_Type(IOType newVal) override { m_calls.push_back("Type"); return m_real->put_Type(newVal); }
    HRESULT get_minVal(double* pVal) override { return m_real->get_minVal(pVal); }
    // put_minVal followed by put_maxVal gives {"minVal", "maxVal"}, the reverse gives {"maxVal",
    // "minVal"}; this is how a test can pin the order in which the limits are set.
    HRESULT put_minVal(double newVal) override { m_calls.push_back("minVal"); return m_real->put_minVal(newVal); }
    HRESULT get_maxVal(double* pVal) override { return m_real->get_maxVal(pVal); }
    HRESULT put_maxVal(double newVal) override { m_calls.push_back("maxVal"); return m_real->put_maxVal(newVal); }
    HRESULT get_Name(BSTR* pVal) override { return m_real->get_Name(pVal); }

private:
    // Keeps the device alive for as long as the wrapper exists, even if the test lets go of its
    // own pointer.
    comrt::ComPtr<ISen> m_real;
    // A reference and not a copy, so the test sees each entry in its own vector while the wrapper
    // is still in use.
    Calls& m_calls;
};

// Follows the scheme of RecordingSen for a device that can also be switched. on(), off() and the
// repetitive switching pass through without an entry, so a test cannot tell from the list that
// they were called.
class RecordingEff final : public comrt::Object<comrt::DualImpl<IEff>> {
public:
    // The same conditions hold as for RecordingSen: real is set, and calls lives longer than this
    // object.
    explicit RecordingEff(comrt::ComPtr<IEff> real, Calls& calls) : m_real(std::move(real)), m_calls(calls) {}

    HRESULT on(VARIANT_BOOL* retVal) override { return m_real->on(retVal); }
    HRESULT off(VARIANT_BOOL* retVal) override { return m_real->off(retVal); }
    HRESULT get_Val(double* pVal) override { return m_real->get_Val(pVal); }
    // on() followed by put_Val(1) lists only "Val", since the wrapper notes what is called on it
    // and not what the device does as a result.
    HRESULT put_Val(double newVal) override { m_calls.push_back("Val"); return m_real->put_Val(newVal); }
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    HRESULT _fireEvent(int32_t eventID) override { return m_real->_fireEvent(eventID); }
    HRESULT get_GeneralParList(IParams** pVal) override { return m_real->get_GeneralParList(pVal); }
    HRESULT get_settlingTime(int32_t* pVal) override { return m_real->get_settlingTime(pVal); }
    HRESULT put_settlingTime(int32_t newVal) override { m_calls.push_back("settlingTime"); return m_real->put_settlingTime(newVal); }
    HRESULT get_Type(IOType* pVal) override { return m_real->get_Type(pVal); }
    HRESULT put_Type(IOType newVal) override { m_calls.push_back("Type"); return m_real->put_Type(newVal); }
    HRESULT isBusy(VARIANT_BOOL* pVal) override { return m_real->isBusy(pVal); }
    // Returns when the device's own Wt returns; the wrapper adds no timing of its own.
    HRESULT Wt(int32_t timeout) override { return m_real->Wt(timeout); }
    HRESULT get_minVal(double* pVal) override { return m_real->get_minVal(pVal); }
    HRESULT put_minVal(double newVal) override { m_calls.push_back("minVal"); return m_real->put_minVal(newVal); }
    HRESULT get_maxVal(double* pVal) override { return m_real->get_maxVal(pVal); }
    HRESULT put_maxVal(double newVal) override { m_calls.push_back("maxVal"); return m_real->put_maxVal(newVal); }
    HRESULT get_calibrationOffset(double* pVal) override { return m_real->get_calibrationOffset(pVal); }
    HRESULT put_calibrationOffset(double newVal) override { m_calls.push_back("calibrationOffset"); return m_real->put_calibrationOffset(newVal); }
    HRESULT get_calibrationSlope(double* pVal) override { return m_real->get_calibrationSlope(pVal); }
    HRESULT put_calibrationSlope(double newVal) override { m_calls.push_back("calibrationSlope"); return m_real->put_calibrationSlope(newVal); }
    HRESULT get_defaultValue(double* pVal) override { return m_real->get_defaultValue(pVal); }
    HRESULT put_defaultValue(double newVal) override { m_calls.push_back("defaultValue"); return m_real->put_defaultValue(newVal); }
    HRESULT get_ScriptName(BSTR* pVal) override { return m_real->get_ScriptName(pVal); }
    // The string is passed on without being copied or freed here, so its ownership is the same as
    // in a direct call. The entry is the property's name, not the script's.
    HRESULT put_ScriptName(BSTR newVal) override { m_calls.push_back("ScriptName"); return m_real->put_ScriptName(newVal); }
    // Listed apart from "Val", so a test can tell which of the two setters a caller chose. This
    // property has a setter here but no getter.
    HRESULT put_rawVal(double newVal) override { m_calls.push_back("rawVal"); return m_real->put_rawVal(newVal); }
    HRESULT StartRepetitiveSwitch(int32_t lDelay) override { return m_real->StartRepetitiveSwitch(lDelay); }
    HRESULT StopRepetitiveSwitch() override { return m_real->StopRepetitiveSwitch(); }

private:
    // Held by a counted pointer, so the device cannot go away between two forwarded calls.
    comrt::ComPtr<IEff> m_real;
    Calls& m_calls;
};

// Mixes property writes, which are listed, with motion and error map methods, which are not. An
// empty list therefore means that no property was set through this wrapper, not that the axis was
// left alone.
class RecordingAxis final : public comrt::Object<comrt::DualImpl<IAxis>> {
public:
    // One list may be shared with wrappers of other devices to see the order across them; as for
    // those, it must outlive this object.
    explicit RecordingAxis(comrt::ComPtr<IAxis> real, Calls& calls) : m_real(std::move(real)), m_calls(calls) {}

    HRESULT get_curPos(double* pVal) override { return m_real->get_curPos(pVal); }
    HRESULT get_travel(double* pVal) override { return m_real->get_travel(pVal); }
    HRESULT put_travel(double newVal) override { m_calls.push_back("travel"); return m_real->put_travel(newVal); }
    HRESULT get_curVel(double* pVal) override { return m_real->get_curVel(pVal); }
    HRESULT get_acc(double* pVal) override { return m_real->get_acc(pVal); }
    // The related setters keep separate entries: put_acc, put_slowAcc and put_fastAcc give "acc",
    // "slowAcc" and "fastAcc", so a value sent to the wrong one shows up by name.
    HRESULT put_acc(double newVal) override { m_calls.push_back("acc"); return m_real->put_acc(newVal); }
    HRESULT get_decel(double* pVal) override { return m_real->get_decel(pVal); }
    HRESULT put_decel(double newVal) override { m_calls.push_back("decel"); return m_real->put_decel(newVal); }
    HRESULT get_killDec(double* pVal) override { return m_real->get_killDec(pVal); }
    HRESULT put_killDec(double newVal) override { m_calls.push_back("killDec"); return m_real->put_killDec(newVal); }
    HRESULT get_maxVel(double* pVal) override { return m_real->get_maxVel(pVal); }
    HRESULT put_maxVel(double newVal) override { m_calls.push_back("maxVel"); return m_real->put_maxVel(newVal); }
    HRESULT get_vel(double* pVal) override { return m_real->get_vel(pVal); }
    HRESULT put_vel(double newVal) override { m_calls.push_back("vel"); return m_real->put_vel(newVal); }
    HRESULT get_tarpos(double* pVal) override { return m_real->get_tarpos(pVal); }
    HRESULT get_slowVel(double* pVal) override { return m_real->get_slowVel(pVal); }
    HRESULT put_slowVel(double newVal) override { m_calls.push_back("slowVel"); return m_real->put_slowVel(newVal); }
    HRESULT get_fastVel(double* pVal) override { return m_real->get_fastVel(pVal); }
    HRESULT put_fastVel(double newVal) override { m_calls.push_back("fastVel"); return m_real->put_fastVel(newVal); }
    HRESULT get_SF(double* pVal) override { return m_real->get_SF(pVal); }
    HRESULT put_SF(double newVal) override { m_calls.push_back("SF"); return m_real->put_SF(newVal); }
    // Moves are not simulated here: they go to the wrapped axis, and retVal is whatever that axis
    // answers.
    HRESULT infMove(int16_t dir, VARIANT_BOOL* retVal) override { return m_real->infMove(dir, retVal); }
    HRESULT motKill(VARIANT_BOOL* retVal) override { return m_real->motKill(retVal); }
    HRESULT isMoving(VARIANT_BOOL* retVal) override { return m_real->isMoving(retVal); }
    HRESULT absMove(double tarpos, VARIANT_BOOL* retVal) override { return m_real->absMove(tarpos, retVal); }
    HRESULT init(VARIANT_BOOL* retVal) override { return m_real->init(retVal); }
    HRESULT pntIDGet(int32_t Index, int32_t* retVal) override { return m_real->pntIDGet(Index, retVal); }
    HRESULT pntCrdGet(int32_t Index, double* retVal) override { return m_real->pntCrdGet(Index, retVal); }
    // Takes a new coordinate but is a method with an index, not a property, so it leaves no entry.
    HRESULT pntCrdSet(int32_t Index, double newCrd, VARIANT_BOOL* retVal) override { return m_real->pntCrdSet(Index, newCrd, retVal); }
    // The velocity and acceleration travel as arguments of the move; neither "vel" nor "acc" is
    // listed for them.
    HRESULT absVelMove(double tarpos, double motVel, double motAcc, VARIANT_BOOL* retVal) override { return m_real->absVelMove(tarpos, motVel, motAcc, retVal); }
    HRESULT infFastMove(int16_t dir, VARIANT_BOOL* retVal) override { return m_real->infFastMove(dir, retVal); }
    HRESULT infSlowMove(int16_t dir, VARIANT_BOOL* retVal) override { return m_real->infSlowMove(dir, retVal); }
    HRESULT infVelMove(int16_t dir, double motVel, VARIANT_BOOL* retVal) override { return m_real->infVelMove(dir, motVel, retVal); }
    HRESULT isOK(VARIANT_BOOL* retVal) override { return m_real->isOK(retVal); }
    HRESULT isInit(VARIANT_BOOL* retVal) override { return m_real->isInit(retVal); }
    HRESULT isBlocked(VARIANT_BOOL* retVal) override { return m_real->isBlocked(retVal); }
    HRESULT pntCrdIdIndGet(int32_t pntID, double* retVal) override { return m_real->pntCrdIdIndGet(pntID, retVal); }
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    HRESULT _fireEvent(int32_t eventID) override { return m_real->_fireEvent(eventID); }
    HRESULT get_GeneralParList(IParams** pVal) override { return m_real->get_GeneralParList(pVal); }
    HRESULT Wt(int32_t timeout) override { return m_real->Wt(timeout); }
    HRESULT enableAxis() override { return m_real->enableAxis(); }
    HRESULT disableAxis() override { return m_real->disableAxis(); }
    HRESULT get_slowAcc(double* pVal) override { return m_real->get_slowAcc(pVal); }
    HRESULT put_slowAcc(double newVal) override { m_calls.push_back("slowAcc"); return m_real->put_slowAcc(newVal); }
    HRESULT get_fastAcc(double* pVal) override { return m_real->get_fastAcc(pVal); }
    HRESULT put_fastAcc(double newVal) override { m_calls.push_back("fastAcc"); return m_real->put_fastAcc(newVal); }
    // Hands out the pointer the wrapped axis gives, not one to the wrapper, so work done through
    // it passes the list by.
    HRESULT _getPointer(int32_t** pointer) override { return m_real->_getPointer(pointer); }
    HRESULT get_isErrorMapExists(VARIANT_BOOL* pVal) override { return m_real->get_isErrorMapExists(pVal); }
    HRESULT clearErrorMap() override { return m_real->clearErrorMap(); }
    HRESULT get_BackLashDistance(double* pVal) override { return m_real->get_BackLashDistance(pVal); }
    // The capital L belongs to the property's name and so to the entry: "BackLashDistance".
    HRESULT put_BackLashDistance(double newVal) override { m_calls.push_back("BackLashDistance"); return m_real->put_BackLashDistance(newVal); }
    // Changes go unlisted here in spite of the name, because only the put_ methods append.
    HRESULT setInit(VARIANT_BOOL Val) override { return m_real->setInit(Val); }
    HRESULT StartRepetitiveMove(double dMinTestPos, double dMaxTestPos, double dMaxTestVel) override { return m_real->StartRepetitiveMove(dMinTestPos, dMaxTestPos, dMaxTestVel); }
    HRESULT StopRepetitiveMove() override { return m_real->StopRepetitiveMove(); }
    HRESULT ExportErrMapToXML(BSTR path) override { return m_real->ExportErrMapToXML(path); }
    // Like clearErrorMap, passes to the axis without an entry; a test that needs to know about it
    // has to ask the axis, for example through get_isErrorMapExists.
    HRESULT ImportErrMapFromXML(BSTR path) override { return m_real->ImportErrMapFromXML(path); }
    HRESULT StartInfiniteMove(double dVel) override { return m_real->StartInfiniteMove(dVel); }
    HRESULT StopInfiniteMove() override { return m_real->StopInfiniteMove(); }
    HRESULT MTSInit(VARIANT_BOOL* retVal) override { return m_real->MTSInit(retVal); }
    HRESULT moveToLimit() override { return m_real->moveToLimit(); }

private:
    comrt::ComPtr<IAxis> m_real;
    // Shared with the test, which owns it; the wrapper only appends and does not read or clear it.
    Calls& m_calls;
};

// Only two entries can come from this wrapper, "MissDieSensDelta" and "ToolName"; the corrections
// can be read but not set through it.
class RecordingPUpTool final : public comrt::Object<comrt::DualImpl<IPUpTool>> {
public:
    // Takes over the reference passed in real and, as in the other wrappers, refers to a list that
    // must live longer.
    explicit RecordingPUpTool(comrt::ComPtr<IPUpTool> real, Calls& calls) : m_real(std::move(real)), m_calls(calls) {}

    HRESULT get_MissDieSensDelta(double* pVal) override { return m_real->get_MissDieSensDelta(pVal); }
    HRESULT put_MissDieSensDelta(double newVal) override { m_calls.push_back("MissDieSensDelta"); return m_real->put_MissDieSensDelta(newVal); }
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    // T is passed on unchanged and the correction is the tool's own answer, so a test sees the
    // same figures with or without the wrapper.
    HRESULT get_XCorrection(double T, double* pVal) override { return m_real->get_XCorrection(T, pVal); }
    HRESULT get_YCorrection(double T, double* pVal) override { return m_real->get_YCorrection(T, pVal); }
    HRESULT get_ToolName(BSTR* pVal) override { return m_real->get_ToolName(pVal); }
    // Lists "ToolName" whatever the new name is; the text itself goes only to the tool.
    HRESULT put_ToolName(BSTR newVal) override { m_calls.push_back("ToolName"); return m_real->put_ToolName(newVal); }
    HRESULT _fireEvent(int32_t eventID) override { return m_real->_fireEvent(eventID); }

private:
    comrt::ComPtr<IPUpTool> m_real;
    Calls& m_calls;
};

}  // namespace telvarotest
