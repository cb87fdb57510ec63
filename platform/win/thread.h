#pragma once
// Threads with the C run time's and Windows' names: started with an entry procedure and
// an argument, waitable through their handle (signalled when the thread has ended, its
// own thread-local clean-up included), exit code STILL_ACTIVE (259) while running.
//
// A handle of _beginthread closes itself when the thread ends, as on Windows; reads of
// it afterwards fail cleanly (FALSE, WAIT_FAILED) and never reach another object. A
// handle of _beginthreadex stays valid until CloseHandle. Threads need no join to free
// their resources; win::joinThread waits until one has ended completely.

#include <cstdint>

#include "win/types.h"

// Returns the thread handle as an integer, or ~0 when no thread could be started. The
// stack size is accepted and ignored (the default size is used).
uintptr_t _beginthread(void (*entry)(void*), unsigned stackSize, void* argument);
// Returns the thread handle, or 0. The exit code is the entry's result. initFlag must
// be 0 (suspended start is not offered).
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*entry)(void*),
                         void* argument, unsigned initFlag, unsigned* threadId);

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();

namespace win {

// Waits until the thread has ended, whatever the shutdown state. False when the handle
// is not a thread (an auto-closed handle of an ended thread included) or names the
// calling thread itself.
bool joinThread(HANDLE thread);

// What the stop protocol saw.
struct StopReport {
    bool wasRunning = false;    // exit code 259 when the protocol began
    bool acknowledged = false;  // the acknowledge wait did not time out
    int polls = 0;              // 20 ms exit-code polls made
    bool aborted = false;       // the thread still ran afterwards: its waits were aborted
    bool joined = false;        // the thread has ended on return
};

// The machine objects' worker stop, for a caller that has already stored the quit
// command: when the thread still runs (exit code 259), sets wake and waits up to
// 1000 ms for ack; when the acknowledge came, polls the exit code every 20 ms, at most
// 51 times, until the thread has ended. Then, so that the owner is never freed while
// its thread runs, a thread still running has its waits aborted and is joined without a
// bound; when it still runs once the protocol's whole time is over, one debugger line
// says so. The handle is not closed. Times go through the process time scale. The caller must not
// hold a lock that the worker needs to end: aborting ends waits, not lock entries.
StopReport stopThread(HANDLE thread, HANDLE wake, HANDLE ack);

}  // namespace win
