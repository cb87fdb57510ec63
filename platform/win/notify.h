#pragma once
// Message boxes, process exit and debugger output go through one installable notifier.
// The operator program installs one that shows the boxes; tests install a recorder.
// Without one, boxes and debugger output are written to stderr, a box answers with
// its cautious button (OK, Cancel where there is one, No for Yes/No), and ExitProcess
// ends the process at once with the given code.

#include <memory>
#include <string>

#include "win/types.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

// Never returns: the notifier ends the process, or, when an installed notifier
// returns (a test recorder), win::ProcessExit is thrown to unwind the caller.
[[noreturn]] void ExitProcess(UINT exitCode);

void OutputDebugStringA(LPCSTR text);
inline void OutputDebugString(LPCSTR text)
{
    OutputDebugStringA(text);
}

namespace win {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows a box and returns the button pressed (IDOK, IDYES, ...).
    virtual int messageBox(const std::string& text, const std::string& caption, UINT type) = 0;
    // Ends the process with the code; a recorder may return instead.
    virtual void exitProcess(UINT exitCode) = 0;
    // One debugger output text.
    virtual void debugOutput(const std::string& text);
};

// Thrown by ExitProcess when an installed notifier returned from exitProcess.
struct ProcessExit {
    UINT exitCode;
};

// Installs a notifier (nullptr: the default) and returns the one it replaces. Calls in
// progress keep the notifier they started with alive.
std::shared_ptr<Notifier> setNotifier(std::shared_ptr<Notifier> notifier);

// Installs a notifier for one scope and puts the old one back.
class ScopedNotifier {
public:
    explicit ScopedNotifier(std::shared_ptr<Notifier> notifier)
        : m_old(setNotifier(std::move(notifier)))
    {
    }
    ~ScopedNotifier() { setNotifier(std::move(m_old)); }
    ScopedNotifier(const ScopedNotifier&) = delete;
    ScopedNotifier& operator=(const ScopedNotifier&) = delete;

private:
    std::shared_ptr<Notifier> m_old;
};

// A fatal error of the system: a system-modal box with the stop icon, then the end of
// the process with exit code 1.
[[noreturn]] void fatalExit(const std::string& text, const std::string& caption);

}  // namespace win
