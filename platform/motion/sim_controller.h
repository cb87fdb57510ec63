#pragma once
// The simulated motion controller behind the acsc_ calls: one per card.
//
// Axes move on trapezoid profiles integrated by a tick thread in machine time (real
// time multiplied by the process time scale). Positions are counts. Each axis has a
// physical motor position; the reference position RPOS, the feedback position FPOS and
// the axis position APOS are views of it with offsets that SET commands redefine:
//   RPOS = APOS + correction(APOS)   (correction 0 unless a program connects one)
//   motor = RPOS - referenceOffset,   FPOS = motor + feedbackOffset.
// Motion targets are APOS values. Limit switches and the encoder index sit at motor
// positions, so redefining positions does not move them.
//
// Every operation returns 0 on success or a library error code (acsc.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace motion {

constexpr int32_t kAxisCount = 16;
constexpr int32_t kPortCount = 16;    // digital ports of 32 bits each
constexpr int32_t kAnalogCount = 16;  // analog channels
constexpr int32_t kBufferCount = 16;  // program buffers

using InterruptCallback = int32_t (*)(uint64_t mask);

// A rising edge of a digital input and the feedback positions the controller latched at it.
struct InputEdge {
    int64_t number = 0;   // 1 for the input's first rising edge since the controller started
    double timeMs = 0.0;  // machine time of the edge
    std::array<double, kAxisCount> fpos{};
};

class SimController;

// One run of a program buffer, as a native program model sees it.
class ProgramRun {
public:
    SimController& controller() const { return m_controller; }
    int32_t buffer() const { return m_buffer; }
    const std::string& text() const { return m_text; }
    const std::string& label() const { return m_label; }  // empty: from the start
    bool stopRequested() const;
    // Pauses for ms of machine time; false when the buffer was stopped meanwhile.
    bool pause(int64_t ms) const;
    // Polls the condition each millisecond of real time until it holds (true), the
    // buffer is stopped or timeoutMs of machine time have passed (false; -1: no limit).
    bool waitUntil(const std::function<bool()>& condition, int64_t timeoutMs = -1) const;
    // Raises the program interrupt to the host (the buffer's bit in the mask).
    void interrupt() const;
    // Variables visible to the buffer: its own, then the globals. index -1 for a
    // scalar, else the element of a one-dimensional array.
    int32_t read(std::string_view name, double& value, int32_t index = -1) const;
    int32_t write(std::string_view name, double value, int32_t index = -1) const;

    struct Control;  // the stop request of one run, shared with the controller
    ProgramRun(SimController& controller, int32_t buffer, std::string text, std::string label,
               std::shared_ptr<Control> control);

private:
    SimController& m_controller;
    int32_t m_buffer;
    std::string m_text;
    std::string m_label;
    std::shared_ptr<Control> m_control;
};

// A native stand-in for one of the system's controller programs: when a loaded text is
// recognised, compiling it declares the text's variables and running it runs body.
struct ProgramModel {
    std::string name;
    std::function<bool(std::string_view text)> recognises;
    // Optional; runs inside acsc_RunBuffer before the body starts. A non-zero code
    // becomes the library's last error although the call succeeds (the program's first
    // motion could not start).
    std::function<int32_t(ProgramRun&)> onStart;
    // Runs on the buffer's own thread; 0 when the program stopped normally, otherwise a
    // program error code (kept in PERR of the buffer). It waits only through
    // ProgramRun::pause / waitUntil or the controller's own waits, and returns soon after
    // they report a stop (acsc_StopBuffer, a discarded controller).
    std::function<int32_t(ProgramRun&)> body;
};

// Process-wide registry of program models; the first registered model that recognises
// a text wins. Texts that no model recognises run on the built-in interpreter of simple
// statements (declarations, assignments, ENABLE, DISABLE, SET, MFLAGS, STOP) or, when
// they hold anything else, fail to compile.
int32_t registerProgramModel(ProgramModel model);
void unregisterProgramModel(int32_t id);

class ScopedProgramModel {
public:
    explicit ScopedProgramModel(ProgramModel model) : m_id(registerProgramModel(std::move(model))) {}
    ~ScopedProgramModel() { unregisterProgramModel(m_id); }
    ScopedProgramModel(const ScopedProgramModel&) = delete;
    ScopedProgramModel& operator=(const ScopedProgramModel&) = delete;

private:
    int32_t m_id;
};

class SimController {
public:
    explicit SimController(int32_t card);
    ~SimController();
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    int32_t card() const;
    // Ends every wait and running program; the controller then only awaits its
    // destruction (test_hooks' resetControllers).
    void shutdown();

    // Motion. With ACSC_AMF_VELOCITY and a velocity above 0, toPoint moves at that
    // velocity and leaves the axis's setting alone (a program's PTP/V).
    int32_t toPoint(int32_t flags, int32_t axis, double point, double velocity = 0.0);
    int32_t jog(int32_t flags, int32_t axis, double velocity);
    int32_t halt(int32_t axis);
    int32_t kill(int32_t axis);
    int32_t breakMotion(int32_t axis);
    int32_t segment(int32_t flags, const std::vector<int32_t>& axes, const std::vector<double>& start);
    int32_t extLine(const std::vector<int32_t>& axes, const std::vector<double>& point, double velocity);
    int32_t endSequence(const std::vector<int32_t>& axes);

    // Settings.
    int32_t setVelocity(int32_t axis, double value);
    int32_t setAcceleration(int32_t axis, double value);
    int32_t setDeceleration(int32_t axis, double value);
    int32_t setKillDeceleration(int32_t axis, double value);

    // Motor and faults.
    int32_t enable(int32_t axis);
    int32_t disable(int32_t axis);
    int32_t waitMotorEnabled(int32_t axis, int32_t state, int32_t timeoutMs);
    int32_t enableFault(int32_t axis, int32_t mask);
    int32_t disableFault(int32_t axis, int32_t mask);

    // State.
    int32_t waitMotionEnd(int32_t axis, int32_t timeoutMs);
    int32_t motionError(int32_t axis, int32_t& error);
    int32_t motorState(int32_t axis, int32_t& state);
    int32_t fault(int32_t axis, int32_t& fault);
    int32_t rPosition(int32_t axis, double& value);
    int32_t fPosition(int32_t axis, double& value);
    int32_t aPosition(int32_t axis, double& value);
    int32_t setRPosition(int32_t axis, double value);
    int32_t setFPosition(int32_t axis, double value);
    int32_t fVelocity(int32_t axis, double& value);
    int32_t resetIndexState(int32_t axis, int32_t mask);
    int32_t indexState(int32_t axis, int32_t& state);

    // Variables; see acsc_ReadReal for buffer and index ranges.
    int32_t readVariable(int32_t buffer, std::string_view name, int32_t from1, int32_t to1, int32_t from2,
                         int32_t to2, std::vector<double>& values);
    int32_t writeVariable(int32_t buffer, std::string_view name, int32_t from1, int32_t to1, int32_t from2,
                          int32_t to2, const std::vector<double>& values);

    // Inputs and outputs.
    int32_t input(int32_t port, int32_t bit, int32_t& value);
    int32_t inputPort(int32_t port, int32_t& value);
    int32_t analogInput(int32_t port, double& value);
    int32_t safetyInput(int32_t axis, int32_t mask, int32_t& state);
    int32_t output(int32_t port, int32_t bit, int32_t& value);
    int32_t setOutput(int32_t port, int32_t bit, int32_t value);
    int32_t analogOutput(int32_t port, int32_t& value);
    int32_t setAnalogOutput(int32_t port, int32_t value);

    // Programs.
    int32_t loadBuffer(int32_t buffer, std::string_view text);
    int32_t compileBuffer(int32_t buffer);
    // startError receives the model's start code (see ProgramModel::onStart).
    int32_t runBuffer(int32_t buffer, std::string_view label, int32_t& startError);
    int32_t stopBuffer(int32_t buffer);
    int32_t waitProgramEnd(int32_t buffer, int32_t timeoutMs);
    int32_t command(std::string_view line);
    int32_t setCallback(int32_t kind, InterruptCallback callback);
    int32_t setCallbackPriority(int32_t priority);

    // ---- What a test or a program model drives or inspects (the machine's side). ----
    // Inputs set here change at the machine time of the call; a rising edge latches the
    // positions of that moment.
    void setInput(int32_t port, int32_t bit, bool on);
    void setInputPort(int32_t port, uint32_t word);
    // Drives an input from the motor position of an axis: the input is on while the
    // position lies in [from, to) (either end may be infinite); several ranges on one
    // input add up. The controller's time step applies the rule at the exact crossing, so
    // the edge's time and latched position do not depend on when any thread runs. A rule
    // applies at once to the present position. Returns the rule's id.
    int32_t addInputRule(int32_t port, int32_t bit, int32_t axis, double from, double to);
    // Ends every rule; the inputs keep their present values.
    void clearInputRules();
    // Rising edges of an input since the controller started.
    int64_t risingEdgeCount(int32_t port, int32_t bit) const;
    // The first rising edge after the first `after` ones, while the controller's recent
    // history (the latest kInputHistory changes of all inputs) holds it; when older ones
    // dropped out, the oldest one held.
    std::optional<InputEdge> risingEdge(int32_t port, int32_t bit, int64_t after) const;
    // The input's value at a machine time of the recent history; a time still to come
    // reads the present value.
    bool inputAt(int32_t port, int32_t bit, double timeMs) const;
    static constexpr size_t kInputHistory = 1024;
    // FPOS of an axis at a machine time of the last few seconds (a program's sample at a
    // moment it computed); a time still to come reads the present value. Axes on a path
    // read as of the start of the controller's time step.
    int32_t fPositionAt(int32_t axis, double timeMs, double& value) const;
    void setAnalogInput(int32_t port, double value);
    void setSafetyInputs(int32_t axis, uint32_t word);  // axis -1: the controller's own
    uint32_t outputPort(int32_t port) const;
    // Limit switches at motor positions: the left one is active at or below left, the
    // right one at or above right.
    void setLimits(int32_t axis, double left, double right);
    void clearLimits(int32_t axis);
    // True while the axis has a switch on either side (none until setLimits places one).
    bool hasLimits(int32_t axis) const;
    // The encoder index at a motor position.
    void setIndexPosition(int32_t axis, double position);
    void clearIndexPosition(int32_t axis);
    // While frozen, FPOS keeps its value and the feedback velocity reads 0.
    void freezeFeedback(int32_t axis, bool frozen);
    // The code acsc_GetMotionError reports for the axis's last motion, as a drive fault
    // that the simulation does not produce itself leaves it.
    void setMotionError(int32_t axis, int32_t code);
    // A refused drive accepts acsc_Enable but never reports enabled.
    void refuseEnable(int32_t axis, bool refused);
    double motorPosition(int32_t axis) const;
    bool isMoving(int32_t axis) const;
    bool isEnabled(int32_t axis) const;
    int32_t motorFlags(int32_t axis) const;
    // Connects RPOS to APOS + correction(APOS); an empty function disconnects.
    void setPositionCorrection(int32_t axis, std::function<double(double)> correction);

    // Variables that programs of the controller declared (sizes 0: a scalar).
    void declareGlobal(const std::string& name, bool real, int32_t size1 = 0, int32_t size2 = 0);
    void declareLocal(int32_t buffer, const std::string& name, bool real, int32_t size1 = 0, int32_t size2 = 0);
    void undeclareGlobal(const std::string& name);
    std::string bufferText(int32_t buffer) const;
    bool isBufferRunning(int32_t buffer) const;
    // The next compilation of the buffer succeeds as a call but leaves code in PERR.
    void setCompileError(int32_t buffer, int32_t code);
    // Machine time since the controller started, in ms.
    double timeMs() const;

    struct State;

private:
    friend class ProgramRun;
    std::unique_ptr<State> m;
};

// Text of a library error or motion-end code.
std::string errorText(int32_t code);

}  // namespace motion
