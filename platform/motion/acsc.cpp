// The acsc_ calls: handles, the call log and injected failures in front of the
// simulated controllers.

#include "motion/acsc.h"
#include "motion/sim_machine.h"

#include "motion/sim_controller.h"
#include "motion/test_hooks.h"

#include <charconv>
#include <deque>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

using motion::SimController;
using motion::hooks::CallRecord;

// One injected failure. While nth is above 0 the rule only counts matching calls; once nth is 0,
// times decides how often it still fires. A rule with both at 0 is spent and gets erased.
struct Rule {
    std::string name;
    int32_t error = 0;
    int32_t times = 0;  // -1: always
    int32_t nth = 0;    // > 0: fails on that call from now, once
};

// State shared by all threads and guarded by mutex. Cards outlive handles: closing a connection
// erases only its handle, so opening the same slot again finds the controller as it was left. Only
// resetControllers drops the cards.
struct Registry {
    std::mutex mutex;
    std::map<int32_t, std::shared_ptr<SimController>> cards;
    std::map<ACSC_HANDLE, int32_t> handles;
    intptr_t next = 0x1000;
    std::vector<Rule> rules;
    std::deque<CallRecord> log;  // the latest kLogLimit calls, while recording
    bool recording = false;
    // Calls per name, counted even while recording is off. The transparent std::less<> lets a
    // string_view be looked up without building a string.
    std::map<std::string, int64_t, std::less<>> counts;

    // Creates the controller on first use. The caller must hold mutex, which is not recursive, so
    // this function cannot take it itself.
    std::shared_ptr<SimController> cardLocked(int32_t card)
    {
        auto& c = cards[card];
        if (!c)
            c = std::make_shared<SimController>(card);
        return c;
    }

    // The error to inject into this call, or 0 (mutex held).
    int32_t injection(std::string_view name)
    {
        int32_t error = 0;
        // Rules are tried in the order they were added, and the first one due supplies the error.
        // With a one-time rule for acsc_Halt followed by a one-time "*" rule, the first acsc_Halt
        // uses up only the former, and the "*" rule is left for the next call of any name.
        for (Rule& r : rules) {
            if (r.name != "*" && r.name != name)
                continue;
            // Counts down on each matching call, even if an earlier rule already supplied the
            // error. With nth = 3, two calls pass and leave 2 and then 1; the third reaches 0,
            // takes the error and sets times to 0, so the rule is erased below.
            if (r.nth > 0) {
                if (--r.nth == 0 && error == 0) {
                    error = r.error;
                    r.times = 0;
                }
            } else if (r.times != 0 && error == 0) {
                error = r.error;
                // A negative times is not decremented, so such a rule stays until clearFailures.
                if (r.times > 0)
                    --r.times;
            }
        }
        std::erase_if(rules, [](const Rule& r) { return r.nth == 0 && r.times == 0; });
        return error;
    }
};

Registry& registry()
{
    // Never destroyed: the engine's threads call the controllers while a process that kept
    // them ends.
    static Registry* r = new Registry;
    return *r;
}

// Kept per thread, so a failure on one thread does not overwrite the reason another thread is
// about to read.
thread_local int32_t t_lastError = 0;

std::string text(int32_t v)
{
    return std::to_string(v);
}
std::string text(double v)
{
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, independent of the locale. That may be scientific: 0.5 gives "0.5", but 100000.0
    // gives "1e+05". The longest such text of a double is well below 40 characters, so the result
    // needs no error check.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
std::string text(const char* s)
{
    // A null pointer is logged as the bare word null, which keeps it distinct from an empty
    // string, logged as a pair of quotes.
    return s ? "\"" + std::string(s) + "\"" : "null";
}
std::string text(std::string_view s)
{
    return "\"" + std::string(s) + "\"";
}

// Joins the arguments with commas through the text overloads. The comma fold runs left to right,
// so the log keeps the argument order: args(2, 1, 0.5) gives 2,1,0.5.
template <class... A>
std::string args(const A&... a)
{
    std::string out;
    bool first = true;
    ((out += (first ? "" : ","), out += text(a), first = false), ...);
    return out;
}

// Called after the call has finished, so with several threads the log is in order of completion,
// not of start. It takes the registry mutex itself and must not be called with it held.
void record(std::string_view name, int32_t card, std::string a, bool ok)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.recording) {
        r.log.push_back(CallRecord{std::string(name), card, std::move(a), ok});
        if (r.log.size() > motion::hooks::kLogLimit)
            r.log.pop_front();
    }
    if (auto it = r.counts.find(name); it != r.counts.end())
        ++it->second;
    else
        r.counts.emplace(std::string(name), 1);
}

// Runs one call: injected failure, handle, then the controller; 1 or 0 with the last error.
template <class F>
int32_t dispatch(const char* name, ACSC_HANDLE handle, std::string a, F&& f)
{
    // Cleared on entry, so even a successful call wipes the previous error. Callers must read
    // acsc_GetLastError before making another call.
    t_lastError = 0;
    std::shared_ptr<SimController> ctl;
    int32_t card = -1;
    int32_t rc = 0;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // The rule is consumed before the handle is checked, so a call on an unknown handle also
        // counts towards an injection. The handle is looked up even when an error is injected, so
        // that the log still names the card.
        rc = r.injection(name);
        auto it = r.handles.find(handle);
        if (it != r.handles.end()) {
            card = it->second;
            ctl = r.cardLocked(card);
        }
    }
    // Runs without the registry mutex: a long wait in one controller must not block other calls,
    // and acsc_CloseComm takes the mutex again inside f. The shared_ptr copy keeps the controller
    // alive meanwhile. An injected error skips f entirely, so the controller's state does not
    // change.
    if (rc == 0)
        rc = ctl ? f(*ctl) : ACSC_ERR_INVALID_HANDLE;
    record(name, card, std::move(a), rc == 0);
    if (rc != 0) {
        t_lastError = rc;
        return 0;
    }
    return 1;
}

// Counterpart of dispatch for calls that have no handle yet. An injected error takes precedence
// over bad arguments, and a failed open returns ACSC_INVALID, creates no card and is logged with
// card -1.
ACSC_HANDLE open(const char* name, int32_t card, std::string a, bool argumentsOk)
{
    t_lastError = 0;
    int32_t rc = 0;
    ACSC_HANDLE h = ACSC_INVALID;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        rc = r.injection(name);
        if (rc == 0 && !argumentsOk)
            rc = ACSC_ERR_OPEN_FAILED;
        if (rc == 0) {
            r.cardLocked(card);
            // The handle is a number used as a map key and is not dereferenced. Values run 0x1000,
            // 0x1010 and so on; resetControllers does not rewind them, so handles from before a
            // reset stay unknown afterwards.
            h = reinterpret_cast<ACSC_HANDLE>(r.next);
            r.next += 0x10;
            r.handles[h] = card;
        }
    }
    record(name, rc == 0 ? card : -1, std::move(a), rc == 0);
    t_lastError = rc;
    return h;
}

int32_t badPointer()
{
    return ACSC_ERR_INVALID_ARGUMENT;
}

// The axes of a list that ends with -1.
bool axisList(const int32_t* axes, std::vector<int32_t>& out)
{
    // Accepts 1 to kAxisCount axes. The loop reads one element beyond that count to find the
    // terminator; a list without -1 by then is rejected, as is an empty one. The axis numbers
    // themselves are not checked here.
    out.clear();
    if (!axes)
        return false;
    for (int32_t i = 0; i <= motion::kAxisCount; ++i) {
        if (axes[i] == -1)
            return !out.empty();
        out.push_back(axes[i]);
    }
    return false;
}

// Used for the log before axisList has checked the list, so it has to cope with null and stops at
// the same bound. The list 0, 2, -1 gives {0 2}, and null gives {}.
std::string listText(const int32_t* axes)
{
    std::string out = "{";
    for (int32_t i = 0; axes && i <= motion::kAxisCount && axes[i] != -1; ++i)
        out += (i ? " " : "") + std::to_string(axes[i]);
    return out + "}";
}

}  // namespace

// ---- Connection ----

ACSC_HANDLE acsc_OpenCommEthernet(const char* address, int32_t port)
{
    const bool ok = address != nullptr && address[0] != '\0' && port > 0;
    // Ethernet connections all lead to card 0, whatever the address, so they share a controller
    // with PCI slot 0.
    return open("acsc_OpenCommEthernet", 0, args(address, port), ok);
}

ACSC_HANDLE acsc_OpenCommPCI(int32_t slot)
{
    return open("acsc_OpenCommPCI", slot, args(slot), slot >= 0);
}

int32_t acsc_CloseComm(ACSC_HANDLE handle)
{
    // Only the handle goes; the controller keeps its state and any motion. A second close of the
    // same handle fails with ACSC_ERR_INVALID_HANDLE. If a failure is injected here, the handle
    // stays open.
    return dispatch("acsc_CloseComm", handle, "", [&](SimController&) {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.handles.erase(handle);
        return 0;
    });
}

int32_t acsc_GetLastError()
{
    // Not passed through dispatch, so it neither clears the error nor shows up in the log or the
    // counts.
    return t_lastError;
}

int32_t acsc_GetErrorString(ACSC_HANDLE handle, int32_t code, char* out, int32_t count, int32_t* received)
{
    return dispatch("acsc_GetErrorString", handle, args(code), [&](SimController&) {
        if (!out || count <= 0)
            return badPointer();
        const std::string t = motion::errorText(code);
        // One byte is reserved for the terminator: with count = 5 and a text of 12 characters, 4
        // are copied and out[4] is zero. received then gets 4, the length without the terminator.
        // With count = 1 the result is an empty string.
        const size_t n = std::min(t.size(), static_cast<size_t>(count - 1));
        std::memcpy(out, t.data(), n);
        out[n] = '\0';
        if (received)
            *received = static_cast<int32_t>(n);
        return 0;
    });
}

// ---- Motion ----

int32_t acsc_ToPoint(ACSC_HANDLE handle, int32_t flags, int32_t axis, double point, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_ToPoint", handle, args(flags, axis, point),
                    [&](SimController& c) { return c.toPoint(flags, axis, point); });
}

int32_t acsc_Jog(ACSC_HANDLE handle, int32_t flags, int32_t axis, double velocity, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Jog", handle, args(flags, axis, velocity),
                    [&](SimController& c) { return c.jog(flags, axis, velocity); });
}

int32_t acsc_Halt(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Halt", handle, args(axis), [&](SimController& c) { return c.halt(axis); });
}

int32_t acsc_Kill(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Kill", handle, args(axis), [&](SimController& c) { return c.kill(axis); });
}

int32_t acsc_Break(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Break", handle, args(axis), [&](SimController& c) { return c.breakMotion(axis); });
}

int32_t acsc_Segment(ACSC_HANDLE handle, int32_t flags, int32_t* axes, double* point, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Segment", handle, args(flags) + "," + listText(axes), [&](SimController& c) {
        std::vector<int32_t> list;
        if (!axisList(axes, list) || !point)
            return badPointer();
        // point must hold one value per listed axis, in list order; its length is taken from the
        // list, since the array carries none.
        return c.segment(flags, list, std::vector<double>(point, point + list.size()));
    });
}

int32_t acsc_ExtLine(ACSC_HANDLE handle, int32_t* axes, double* point, double velocity, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_ExtLine", handle, listText(axes) + "," + args(velocity), [&](SimController& c) {
        std::vector<int32_t> list;
        if (!axisList(axes, list) || !point)
            return badPointer();
        return c.extLine(list, std::vector<double>(point, point + list.size()), velocity);
    });
}

int32_t acsc_EndSequenceM(ACSC_HANDLE handle, int32_t* axes, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_EndSequenceM", handle, listText(axes), [&](SimController& c) {
        std::vector<int32_t> list;
        if (!axisList(axes, list))
            return badPointer();
        return c.endSequence(list);
    });
}

// ---- Settings ----

int32_t acsc_SetVelocity(ACSC_HANDLE handle, int32_t axis, double v, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetVelocity", handle, args(axis, v), [&](SimController& c) { return c.setVelocity(axis, v); });
}

int32_t acsc_SetAcceleration(ACSC_HANDLE handle, int32_t axis, double v, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetAcceleration", handle, args(axis, v),
                    [&](SimController& c) { return c.setAcceleration(axis, v); });
}

int32_t acsc_SetDeceleration(ACSC_HANDLE handle, int32_t axis, double v, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetDeceleration", handle, args(axis, v),
                    [&](SimController& c) { return c.setDeceleration(axis, v); });
}

int32_t acsc_SetKillDeceleration(ACSC_HANDLE handle, int32_t axis, double v, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetKillDeceleration", handle, args(axis, v),
                    [&](SimController& c) { return c.setKillDeceleration(axis, v); });
}

// ---- Motor and faults ----

int32_t acsc_Enable(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Enable", handle, args(axis), [&](SimController& c) { return c.enable(axis); });
}

int32_t acsc_Disable(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_Disable", handle, args(axis), [&](SimController& c) { return c.disable(axis); });
}

int32_t acsc_WaitMotorEnabled(ACSC_HANDLE handle, int32_t axis, int32_t state, int32_t timeoutMs)
{
    return dispatch("acsc_WaitMotorEnabled", handle, args(axis, state, timeoutMs),
                    [&](SimController& c) { return c.waitMotorEnabled(axis, state, timeoutMs); });
}

int32_t acsc_EnableFault(ACSC_HANDLE handle, int32_t axis, int32_t fault, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_EnableFault", handle, args(axis, fault),
                    [&](SimController& c) { return c.enableFault(axis, fault); });
}

int32_t acsc_DisableFault(ACSC_HANDLE handle, int32_t axis, int32_t fault, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_DisableFault", handle, args(axis, fault),
                    [&](SimController& c) { return c.disableFault(axis, fault); });
}

// ---- State ----

int32_t acsc_WaitMotionEnd(ACSC_HANDLE handle, int32_t axis, int32_t timeoutMs)
{
    return dispatch("acsc_WaitMotionEnd", handle, args(axis, timeoutMs),
                    [&](SimController& c) { return c.waitMotionEnd(axis, timeoutMs); });
}

int32_t acsc_WaitLogicalMotionEnd(ACSC_HANDLE handle, int32_t axis, int32_t timeoutMs)
{
    // The simulation makes no difference between logical and physical motion end: this runs the
    // same wait as acsc_WaitMotionEnd. Only the name seen by the log, the counts and the failure
    // rules differs.
    return dispatch("acsc_WaitLogicalMotionEnd", handle, args(axis, timeoutMs),
                    [&](SimController& c) { return c.waitMotionEnd(axis, timeoutMs); });
}

// Generates the getters that return one value through a pointer. #callName makes the logged name
// match the function's own, which failure rules depend on. A null out fails with
// ACSC_ERR_INVALID_ARGUMENT before the controller is asked. For the analog calls the parameter
// named axis carries the port.
#define OUT_CALL(callName, member, Type)                                                           \
    int32_t callName(ACSC_HANDLE handle, int32_t axis, Type* out, ACSC_WAITBLOCK*)                 \
    {                                                                                              \
        return dispatch(#callName, handle, args(axis), [&](SimController& c) {                     \
            return out ? c.member(axis, *out) : badPointer();                                      \
        });                                                                                        \
    }

OUT_CALL(acsc_GetMotionError, motionError, int32_t)
OUT_CALL(acsc_GetMotorState, motorState, int32_t)
OUT_CALL(acsc_GetFault, fault, int32_t)
OUT_CALL(acsc_GetRPosition, rPosition, double)
OUT_CALL(acsc_GetFPosition, fPosition, double)
OUT_CALL(acsc_GetFVelocity, fVelocity, double)
OUT_CALL(acsc_GetIndexState, indexState, int32_t)
OUT_CALL(acsc_GetAnalogInputNT, analogInput, double)
OUT_CALL(acsc_GetAnalogOutput, analogOutput, int32_t)

#undef OUT_CALL

int32_t acsc_SetRPosition(ACSC_HANDLE handle, int32_t axis, double position, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetRPosition", handle, args(axis, position),
                    [&](SimController& c) { return c.setRPosition(axis, position); });
}

int32_t acsc_SetFPosition(ACSC_HANDLE handle, int32_t axis, double position, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetFPosition", handle, args(axis, position),
                    [&](SimController& c) { return c.setFPosition(axis, position); });
}

int32_t acsc_ResetIndexState(ACSC_HANDLE handle, int32_t axis, int32_t mask, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_ResetIndexState", handle, args(axis, mask),
                    [&](SimController& c) { return c.resetIndexState(axis, mask); });
}

// ---- Variables ----

namespace {

// Number of values a write takes from the caller's array. A dimension given as ACSC_NONE, or with
// to below from, counts as 1. Rows 0..1 by columns 0..3 give 2 * 4 = 8; 0..3 with an unused second
// dimension gives 4 * 1 = 4.
size_t elementCount(int32_t from1, int32_t to1, int32_t from2, int32_t to2)
{
    const auto n = [](int32_t from, int32_t to) -> size_t {
        return (from == ACSC_NONE && to == ACSC_NONE) || to < from ? 1 : static_cast<size_t>(to - from + 1);
    };
    return n(from1, to1) * n(from2, to2);
}

}  // namespace

int32_t acsc_ReadReal(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                      int32_t from2, int32_t to2, double* values, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_ReadReal", handle, args(buffer, variable, from1, to1, from2, to2), [&](SimController& c) {
        if (!variable || !values)
            return badPointer();
        std::vector<double> out;
        const int32_t rc = c.readVariable(buffer, variable, from1, to1, from2, to2, out);
        // The caller's array is touched only on success and must have room for the whole selected
        // range, as no size is passed in.
        if (rc == 0)
            std::copy(out.begin(), out.end(), values);
        return rc;
    });
}

int32_t acsc_ReadInteger(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                         int32_t from2, int32_t to2, int32_t* values, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_ReadInteger", handle, args(buffer, variable, from1, to1, from2, to2), [&](SimController& c) {
        if (!variable || !values)
            return badPointer();
        std::vector<double> out;
        const int32_t rc = c.readVariable(buffer, variable, from1, to1, from2, to2, out);
        if (rc == 0) {
            for (size_t i = 0; i < out.size(); ++i)
                values[i] = static_cast<int32_t>(out[i]);
        }
        return rc;
    });
}

int32_t acsc_WriteReal(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                       int32_t from2, int32_t to2, double* values, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_WriteReal", handle, args(buffer, variable, from1, to1, from2, to2), [&](SimController& c) {
        if (!variable || !values)
            return badPointer();
        // The array is copied whole before the controller sees it, so it must hold the full
        // product of both ranges.
        const size_t n = elementCount(from1, to1, from2, to2);
        return c.writeVariable(buffer, variable, from1, to1, from2, to2, std::vector<double>(values, values + n));
    });
}

int32_t acsc_WriteInteger(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                          int32_t from2, int32_t to2, int32_t* values, ACSC_WAITBLOCK*)
{
    std::string a = args(buffer, variable, from1, to1, from2, to2);
    // The first value goes into the log as well, so a test can see what was written; further
    // values are not logged. The null check is needed here because this runs before the one inside
    // the call.
    if (values)
        a += "," + args(values[0]);
    return dispatch("acsc_WriteInteger", handle, std::move(a), [&](SimController& c) {
        if (!variable || !values)
            return badPointer();
        const size_t n = elementCount(from1, to1, from2, to2);
        return c.writeVariable(buffer, variable, from1, to1, from2, to2, std::vector<double>(values, values + n));
    });
}

// ---- Inputs and outputs ----

int32_t acsc_GetInput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t* value, ACSC_WAITBLOCK*)
{
    // Output values are not logged, only the port and bit asked for.
    return dispatch("acsc_GetInput", handle, args(port, bit),
                    [&](SimController& c) { return value ? c.input(port, bit, *value) : badPointer(); });
}

int32_t acsc_GetInputPort(ACSC_HANDLE handle, int32_t port, int32_t* value, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_GetInputPort", handle, args(port),
                    [&](SimController& c) { return value ? c.inputPort(port, *value) : badPointer(); });
}

int32_t acsc_GetSafetyInput(ACSC_HANDLE handle, int32_t axis, int32_t mask, int32_t* state, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_GetSafetyInput", handle, args(axis, mask),
                    [&](SimController& c) { return state ? c.safetyInput(axis, mask, *state) : badPointer(); });
}

int32_t acsc_GetOutput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t* value, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_GetOutput", handle, args(port, bit),
                    [&](SimController& c) { return value ? c.output(port, bit, *value) : badPointer(); });
}

int32_t acsc_SetOutput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t value, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetOutput", handle, args(port, bit, value),
                    [&](SimController& c) { return c.setOutput(port, bit, value); });
}

int32_t acsc_SetAnalogOutput(ACSC_HANDLE handle, int32_t port, int32_t value, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_SetAnalogOutput", handle, args(port, value),
                    [&](SimController& c) { return c.setAnalogOutput(port, value); });
}

// ---- Programs ----

int32_t acsc_LoadBuffer(ACSC_HANDLE handle, int32_t buffer, const char* text, int32_t count, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_LoadBuffer", handle, args(buffer, count), [&](SimController& c) {
        // The text is taken by length and needs no terminator. A count of 0 loads an empty
        // program, but the pointer must still be non-null. The log holds the length, not the text.
        if (!text || count < 0)
            return badPointer();
        return c.loadBuffer(buffer, std::string_view(text, static_cast<size_t>(count)));
    });
}

int32_t acsc_CompileBuffer(ACSC_HANDLE handle, int32_t buffer, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_CompileBuffer", handle, args(buffer), [&](SimController& c) { return c.compileBuffer(buffer); });
}

int32_t acsc_RunBuffer(ACSC_HANDLE handle, int32_t buffer, const char* label, ACSC_WAITBLOCK*)
{
    // Carries the code of a motion that could not start out of the lambda, separate from the
    // result of the call itself.
    int32_t startError = 0;
    const int32_t ok = dispatch("acsc_RunBuffer", handle, args(buffer, label), [&](SimController& c) {
        return c.runBuffer(buffer, label ? std::string_view(label) : std::string_view(), startError);
    });
    // Has to follow dispatch, which clears the last error on entry and leaves it 0 on success. The
    // call then returns 1 while acsc_GetLastError gives a non-zero code.
    if (ok && startError != 0)
        t_lastError = startError;
    return ok;
}

int32_t acsc_StopBuffer(ACSC_HANDLE handle, int32_t buffer, ACSC_WAITBLOCK*)
{
    return dispatch("acsc_StopBuffer", handle, args(buffer), [&](SimController& c) { return c.stopBuffer(buffer); });
}

int32_t acsc_WaitProgramEnd(ACSC_HANDLE handle, int32_t buffer, int32_t timeoutMs)
{
    return dispatch("acsc_WaitProgramEnd", handle, args(buffer, timeoutMs),
                    [&](SimController& c) { return c.waitProgramEnd(buffer, timeoutMs); });
}

int32_t acsc_Command(ACSC_HANDLE handle, const char* text, int32_t count, ACSC_WAITBLOCK*)
{
    // Built before dispatch because the log needs it. Null or a count of 0 or less becomes an
    // empty view here, so logging does not read the pointer; the lambda then rejects the call.
    const std::string_view cmd = text && count > 0 ? std::string_view(text, static_cast<size_t>(count)) : std::string_view();
    return dispatch("acsc_Command", handle, args(cmd), [&](SimController& c) {
        if (!text || count <= 0)
            return badPointer();
        return c.command(cmd);
    });
}

int32_t acsc_SetCallback(ACSC_HANDLE handle, ACSC_INTR_CALLBACK_FUNC callback, int32_t interrupt)
{
    return dispatch("acsc_SetCallback", handle, args(interrupt),
                    [&](SimController& c) { return c.setCallback(interrupt, callback); });
}

int32_t acsc_SetCallbackPriority(ACSC_HANDLE handle, int32_t priority)
{
    return dispatch("acsc_SetCallbackPriority", handle, args(priority),
                    [&](SimController& c) { return c.setCallbackPriority(priority); });
}

// ---- The simulated machine ----

namespace motion::sim {

// Returns true when switches exist afterwards, whether placed now or earlier; existing ones keep
// their positions. It bypasses dispatch, so it is not logged, cannot be made to fail by a rule and
// leaves the last error alone.
bool placeLimitSwitchesIfNone(ACSC_HANDLE handle, int32_t axis, double left, double right)
{
    const int32_t card = hooks::cardOf(handle);
    if (card < 0 || axis < 0 || axis >= kAxisCount)
        return false;
    SimController& c = hooks::controller(card);
    if (!c.hasLimits(axis))
        c.setLimits(axis, left, right);
    return true;
}

}  // namespace motion::sim

// ---- Test hooks ----

namespace motion::hooks {

// Creates the card if needed. The reference holds no share of the controller, so it is valid only
// until the next resetControllers.
SimController& controller(int32_t card)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return *r.cardLocked(card);
}

void resetControllers()
{
    std::map<int32_t, std::shared_ptr<SimController>> old;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Cards and handles go under one lock, so a call that starts later finds no handle and
        // fails with ACSC_ERR_INVALID_HANDLE instead of reaching a controller being shut down.
        old.swap(r.cards);
        r.handles.clear();
    }
    // Calls still inside a controller return once it shuts down; each controller is
    // then destroyed here, which joins its threads outside the registry's lock.
    for (auto& [card, c] : old)
        c->shutdown();
    for (auto& [card, c] : old) {
        // Each dispatch in progress holds its own reference. Waiting for the count to fall to 1
        // makes this thread the one that destroys the controller. Calling this from inside a
        // dispatched call would wait forever on that call's own reference.
        while (c.use_count() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.reset();
    }
}

// -1 cannot be mistaken for a card, because acsc_OpenCommPCI rejects negative slots.
int32_t cardOf(ACSC_HANDLE handle)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.handles.find(handle);
    return it == r.handles.end() ? -1 : it->second;
}

// A times of -1 fails every matching call and 0 adds no rule. The name "*" matches all calls.
void failCall(const std::string& name, int32_t error, int32_t times)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (times != 0)
        r.rules.push_back(Rule{name, error, times, 0});
}

// Counting starts with the next matching call, so n = 1 fails that one; n of 0 or less adds no
// rule.
void failNthCall(const std::string& name, int32_t n, int32_t error)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (n > 0)
        r.rules.push_back(Rule{name, error, 1, n});
}

void clearFailures()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.rules.clear();
}

// Returns a copy, so the caller can go through it while other threads keep logging.
std::vector<CallRecord> callLog()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return std::vector<CallRecord>(r.log.begin(), r.log.end());
}

// Clears the counts too, but leaves the recording switch as it is.
void clearCallLog()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.log.clear();
    r.counts.clear();
}

void recordCalls(bool on)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.recording = on;
}

int64_t callCount(const std::string& name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(name);
    return it == r.counts.end() ? 0 : it->second;
}

// Starts from fresh controllers with no rules, log or counts. Recording is not switched on here; a
// test that wants the log calls recordCalls(true).
ScopedMachine::ScopedMachine()
{
    resetControllers();
    clearFailures();
    clearCallLog();
}

ScopedMachine::~ScopedMachine()
{
    recordCalls(false);
    resetControllers();
    clearFailures();
    // Comes after resetControllers because calls it waits for still add to the counts as they
    // finish.
    clearCallLog();
}

}  // namespace motion::hooks
