#pragma once
// The motion-controller calls the machine makes, with their names and shapes.
//
// Every call is synchronous when its wait argument is ACSC_SYNCHRONOUS (null), takes a
// connection handle from one of the open calls and returns non-zero on success, 0 on
// failure; acsc_GetLastError then gives the reason. Axis numbers are controller axes;
// positions, velocities and accelerations are in controller counts (per second, per
// second squared). Behind the calls stands one simulated controller per card
// (sim_controller.h), so they answer on a machine without controller hardware.

#include <cstdint>

struct AcscConnection;
using ACSC_HANDLE = AcscConnection*;

// A wait block: ACSC_SYNCHRONOUS waits for the controller's reply, ACSC_IGNORE sends
// the command without waiting for it. The simulated controller answers at once either way.
struct ACSC_WAITBLOCK;
inline ACSC_WAITBLOCK* const ACSC_SYNCHRONOUS = nullptr;
inline ACSC_WAITBLOCK* const ACSC_IGNORE = reinterpret_cast<ACSC_WAITBLOCK*>(static_cast<intptr_t>(-1));

// The value the open calls return when no connection could be made.
inline ACSC_HANDLE const ACSC_INVALID = reinterpret_cast<ACSC_HANDLE>(static_cast<intptr_t>(-1));

// "None": the buffer number of a global variable, an unused index range.
constexpr int32_t ACSC_NONE = -1;
// An infinite time-out of the wait calls.
constexpr int32_t ACSC_INFINITE = -1;
// The Ethernet port of the controller.
constexpr int32_t ACSC_SOCKET_STREAM_PORT = 701;

// Motion flags of acsc_ToPoint, acsc_Jog and acsc_Segment.
constexpr int32_t ACSC_AMF_RELATIVE = 2;  // the point is relative to the current position
constexpr int32_t ACSC_AMF_VELOCITY = 4;  // use the velocity given, not the axis's setting

// Fault bits of acsc_GetFault and masks of acsc_EnableFault / acsc_DisableFault.
constexpr int32_t ACSC_FAULT_RIGHT_LIMIT = 1;
constexpr int32_t ACSC_FAULT_LEFT_LIMIT = 2;

// Motor state bits of acsc_GetMotorState. An enabled motor at rest reads exactly
// ACSC_MST_INPOS; a disabled motor reads 0.
constexpr int32_t ACSC_MST_INPOS = 16;
constexpr int32_t ACSC_MST_MOVE = 32;

// Index state bit of acsc_GetIndexState / mask of acsc_ResetIndexState.
constexpr int32_t ACSC_IST_IND = 1;

// Codes with which a motion ends (acsc_GetMotionError). 0: the motion reached its end.
constexpr int32_t ACSC_MOTION_END_HALT = 5001;         // stopped by acsc_Halt
constexpr int32_t ACSC_MOTION_END_DISABLED = 5002;     // the motor is (or was) disabled
constexpr int32_t ACSC_MOTION_END_KILL = 5003;         // stopped by acsc_Kill
constexpr int32_t ACSC_MOTION_END_BREAK = 5004;        // stopped by acsc_Break
constexpr int32_t ACSC_MOTION_END_LEFT_LIMIT = 5010;   // stopped at the left limit switch
constexpr int32_t ACSC_MOTION_END_RIGHT_LIMIT = 5011;  // stopped at the right limit switch

// Library errors of failed calls (acsc_GetLastError). Motion-end codes above also
// appear there when a motion cannot start.
constexpr int32_t ACSC_ERR_INVALID_HANDLE = 3001;
constexpr int32_t ACSC_ERR_INVALID_AXIS = 3002;
constexpr int32_t ACSC_ERR_INVALID_BUFFER = 3003;
constexpr int32_t ACSC_ERR_UNDECLARED_VARIABLE = 3004;
constexpr int32_t ACSC_ERR_INVALID_INDEX = 3005;
constexpr int32_t ACSC_ERR_INVALID_PORT = 3006;
constexpr int32_t ACSC_ERR_INVALID_ARGUMENT = 3007;
constexpr int32_t ACSC_ERR_READ_ONLY_VARIABLE = 3008;
constexpr int32_t ACSC_ERR_TIMEOUT = 3009;
constexpr int32_t ACSC_ERR_BUFFER_RUNNING = 3010;
constexpr int32_t ACSC_ERR_BUFFER_NOT_COMPILED = 3011;
constexpr int32_t ACSC_ERR_COMPILATION = 3012;     // the program text is not understood
constexpr int32_t ACSC_ERR_UNKNOWN_COMMAND = 3013;
constexpr int32_t ACSC_ERR_COMMUNICATION = 3014;   // the failure that the test hooks inject
constexpr int32_t ACSC_ERR_OPEN_FAILED = 3015;

// Interrupt kinds of acsc_SetCallback. The callback receives a mask: one bit per
// program buffer (ACSC_INTR_PROGRAM), per axis (ACSC_INTR_MOTION_END) or per input
// port (ACSC_INTR_INPUT). It runs on a thread of the library, one per card.
constexpr int32_t ACSC_INTR_MOTION_END = 1;
constexpr int32_t ACSC_INTR_INPUT = 2;
constexpr int32_t ACSC_INTR_PROGRAM = 22;
using ACSC_INTR_CALLBACK_FUNC = int32_t (*)(uint64_t mask);

// Connection.
ACSC_HANDLE acsc_OpenCommEthernet(const char* address, int32_t port);
ACSC_HANDLE acsc_OpenCommPCI(int32_t slot);
int32_t acsc_CloseComm(ACSC_HANDLE handle);
// The error of the calling thread's last call: 0 when it succeeded (acsc_RunBuffer may
// succeed with the code of a program motion that could not start).
int32_t acsc_GetLastError();
// The text of a library error or motion-end code, zero-terminated, cut to count - 1.
int32_t acsc_GetErrorString(ACSC_HANDLE handle, int32_t code, char* text, int32_t count, int32_t* received);

// Motion.
int32_t acsc_ToPoint(ACSC_HANDLE handle, int32_t flags, int32_t axis, double point, ACSC_WAITBLOCK* wait);
int32_t acsc_Jog(ACSC_HANDLE handle, int32_t flags, int32_t axis, double velocity, ACSC_WAITBLOCK* wait);
int32_t acsc_Halt(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK* wait);
int32_t acsc_Kill(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK* wait);
int32_t acsc_Break(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK* wait);
// A segmented motion of several axes: the axis list ends with -1; points hold one value
// per listed axis. The motion runs once the sequence is ended.
int32_t acsc_Segment(ACSC_HANDLE handle, int32_t flags, int32_t* axes, double* point, ACSC_WAITBLOCK* wait);
int32_t acsc_ExtLine(ACSC_HANDLE handle, int32_t* axes, double* point, double velocity, ACSC_WAITBLOCK* wait);
int32_t acsc_EndSequenceM(ACSC_HANDLE handle, int32_t* axes, ACSC_WAITBLOCK* wait);

// Settings, taking effect for the next motion.
int32_t acsc_SetVelocity(ACSC_HANDLE handle, int32_t axis, double velocity, ACSC_WAITBLOCK* wait);
int32_t acsc_SetAcceleration(ACSC_HANDLE handle, int32_t axis, double acceleration, ACSC_WAITBLOCK* wait);
int32_t acsc_SetDeceleration(ACSC_HANDLE handle, int32_t axis, double deceleration, ACSC_WAITBLOCK* wait);
int32_t acsc_SetKillDeceleration(ACSC_HANDLE handle, int32_t axis, double deceleration, ACSC_WAITBLOCK* wait);

// Motor and faults.
int32_t acsc_Enable(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK* wait);
int32_t acsc_Disable(ACSC_HANDLE handle, int32_t axis, ACSC_WAITBLOCK* wait);
int32_t acsc_WaitMotorEnabled(ACSC_HANDLE handle, int32_t axis, int32_t state, int32_t timeoutMs);
int32_t acsc_EnableFault(ACSC_HANDLE handle, int32_t axis, int32_t fault, ACSC_WAITBLOCK* wait);
int32_t acsc_DisableFault(ACSC_HANDLE handle, int32_t axis, int32_t fault, ACSC_WAITBLOCK* wait);

// State.
int32_t acsc_WaitMotionEnd(ACSC_HANDLE handle, int32_t axis, int32_t timeoutMs);
int32_t acsc_WaitLogicalMotionEnd(ACSC_HANDLE handle, int32_t axis, int32_t timeoutMs);
int32_t acsc_GetMotionError(ACSC_HANDLE handle, int32_t axis, int32_t* error, ACSC_WAITBLOCK* wait);
int32_t acsc_GetMotorState(ACSC_HANDLE handle, int32_t axis, int32_t* state, ACSC_WAITBLOCK* wait);
int32_t acsc_GetFault(ACSC_HANDLE handle, int32_t axis, int32_t* fault, ACSC_WAITBLOCK* wait);
int32_t acsc_GetRPosition(ACSC_HANDLE handle, int32_t axis, double* position, ACSC_WAITBLOCK* wait);
int32_t acsc_GetFPosition(ACSC_HANDLE handle, int32_t axis, double* position, ACSC_WAITBLOCK* wait);
int32_t acsc_SetRPosition(ACSC_HANDLE handle, int32_t axis, double position, ACSC_WAITBLOCK* wait);
int32_t acsc_SetFPosition(ACSC_HANDLE handle, int32_t axis, double position, ACSC_WAITBLOCK* wait);
int32_t acsc_GetFVelocity(ACSC_HANDLE handle, int32_t axis, double* velocity, ACSC_WAITBLOCK* wait);
int32_t acsc_ResetIndexState(ACSC_HANDLE handle, int32_t axis, int32_t mask, ACSC_WAITBLOCK* wait);
int32_t acsc_GetIndexState(ACSC_HANDLE handle, int32_t axis, int32_t* state, ACSC_WAITBLOCK* wait);

// Variables by name. buffer ACSC_NONE: a global variable; otherwise the buffer's own
// variable (a global of that name is found too). from1..to1 and from2..to2 select the
// elements (ACSC_NONE for a dimension the variable does not have); values hold them
// row by row. The controller's own variables are arrays by axis ("APOS", "RPOS",
// "FPOS", "FVEL", "IND", "VEL", "ACC", "DEC", "KDEC", "MST", "FAULT", "MERR",
// "MFLAGS"), by port ("IN", "OUT", "AIN", "AOUT") or by buffer ("PERR"); "TIME" is
// the controller's time in ms. Of these only "MFLAGS", "OUT" and "AOUT" can be written.
int32_t acsc_ReadReal(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                      int32_t from2, int32_t to2, double* values, ACSC_WAITBLOCK* wait);
int32_t acsc_WriteReal(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                       int32_t from2, int32_t to2, double* values, ACSC_WAITBLOCK* wait);
int32_t acsc_ReadInteger(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                         int32_t from2, int32_t to2, int32_t* values, ACSC_WAITBLOCK* wait);
int32_t acsc_WriteInteger(ACSC_HANDLE handle, int32_t buffer, const char* variable, int32_t from1, int32_t to1,
                          int32_t from2, int32_t to2, int32_t* values, ACSC_WAITBLOCK* wait);

// Inputs and outputs: digital bits by port and bit, analog channels by port.
int32_t acsc_GetInput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t* value, ACSC_WAITBLOCK* wait);
// The 32 bits of an input port at once (bit n of value is input n).
int32_t acsc_GetInputPort(ACSC_HANDLE handle, int32_t port, int32_t* value, ACSC_WAITBLOCK* wait);
int32_t acsc_GetAnalogInputNT(ACSC_HANDLE handle, int32_t port, double* value, ACSC_WAITBLOCK* wait);
// 1 when any bit of mask is set in the safety inputs of axis (ACSC_NONE: the
// controller's own safety inputs), else 0.
int32_t acsc_GetSafetyInput(ACSC_HANDLE handle, int32_t axis, int32_t mask, int32_t* state, ACSC_WAITBLOCK* wait);
int32_t acsc_GetOutput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t* value, ACSC_WAITBLOCK* wait);
int32_t acsc_SetOutput(ACSC_HANDLE handle, int32_t port, int32_t bit, int32_t value, ACSC_WAITBLOCK* wait);
int32_t acsc_GetAnalogOutput(ACSC_HANDLE handle, int32_t port, int32_t* value, ACSC_WAITBLOCK* wait);
int32_t acsc_SetAnalogOutput(ACSC_HANDLE handle, int32_t port, int32_t value, ACSC_WAITBLOCK* wait);

// Program buffers. label null runs from the start.
int32_t acsc_LoadBuffer(ACSC_HANDLE handle, int32_t buffer, const char* text, int32_t count, ACSC_WAITBLOCK* wait);
int32_t acsc_CompileBuffer(ACSC_HANDLE handle, int32_t buffer, ACSC_WAITBLOCK* wait);
int32_t acsc_RunBuffer(ACSC_HANDLE handle, int32_t buffer, const char* label, ACSC_WAITBLOCK* wait);
int32_t acsc_StopBuffer(ACSC_HANDLE handle, int32_t buffer, ACSC_WAITBLOCK* wait);
int32_t acsc_WaitProgramEnd(ACSC_HANDLE handle, int32_t buffer, int32_t timeoutMs);
// One command line of the controller's language, run at once.
int32_t acsc_Command(ACSC_HANDLE handle, const char* text, int32_t count, ACSC_WAITBLOCK* wait);
int32_t acsc_SetCallback(ACSC_HANDLE handle, ACSC_INTR_CALLBACK_FUNC callback, int32_t interrupt);
int32_t acsc_SetCallbackPriority(ACSC_HANDLE handle, int32_t priority);
