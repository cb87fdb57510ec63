/*
 * Sends message boxes, process exit and debugger text to the installed notifier, or to stderr when
 * there is none. Each call first takes its own reference through installed(), which frees the
 * mutex again, so a box that waits for an answer holds up neither other threads nor setNotifier.
 */
#include "win/notify.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace win {

namespace {

struct Hook {
    std::mutex mutex;
    std::shared_ptr<Notifier> notifier;  // guarded by mutex
};

Hook& hook()
{
    static Hook* h = new Hook;  // never destroyed: threads may report at exit
    return *h;
}

std::shared_ptr<Notifier> installed()
{
    Hook& h = hook();
    std::lock_guard lock(h.mutex);
    return h.notifier;
}

std::mutex& stderrMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

void writeStderr(const std::string& line)
{
    std::lock_guard lock(stderrMutex());
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The mask strips icon and modality bits first: fatalExit's 0x1010 & 0xF is 0, which falls to the
// default and answers IDOK.
int cautiousAnswer(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

}  // namespace

void Notifier::debugOutput(const std::string& text)
{
    writeStderr(text);
}

std::shared_ptr<Notifier> setNotifier(std::shared_ptr<Notifier> notifier)
{
    Hook& h = hook();
    std::lock_guard lock(h.mutex);
    // After the swap the parameter holds the old notifier, so its destructor cannot run here while
    // the mutex is held.
    std::swap(h.notifier, notifier);
    return notifier;
}

void fatalExit(const std::string& text, const std::string& caption)
{
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONSTOP | MB_SYSTEMMODAL);
    ExitProcess(1);
}

}  // namespace win

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string t = text ? text : "";
    const std::string c = caption ? caption : "Error";
    if (auto n = win::installed())
        return n->messageBox(t, c, type);
    win::writeStderr("[message box] " + c + ": " + t);
    return win::cautiousAnswer(type);
}

void ExitProcess(UINT exitCode)
{
    if (auto n = win::installed()) {
        n->exitProcess(exitCode);
        throw win::ProcessExit{exitCode};
    }
    win::writeStderr("[process exit] code " + std::to_string(exitCode));
    // _Exit runs no exit handlers and need not flush stdio, so buffered output of all streams is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}

void OutputDebugStringA(LPCSTR text)
{
    const std::string t = text ? text : "";
    if (auto n = win::installed())
        n->debugOutput(t);
    else
        win::writeStderr(t);
}
