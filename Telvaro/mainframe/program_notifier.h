#pragma once
// The operator program's notifier: the server's message boxes shown through the dialog
// service on the GUI thread. A box asked for on another thread (an engine thread) is
// queued to the GUI thread and answered at once with its cautious button, so that thread
// goes on; boxes show in the order asked. The end of the process (the server's fatal
// database error) comes after every box queued before it has been shown, with the code
// asked for.
//
//   auto notifier = std::make_shared<telvaro::ProgramNotifier>();   // always made shared
//   win::ScopedNotifier installed(notifier);   // in main, after the QApplication

#include "win/notify.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace telvaro {

class ProgramNotifier final : public win::Notifier, public std::enable_shared_from_this<ProgramNotifier> {
public:
    // Made on the GUI thread (the application's thread).
    ProgramNotifier();

    int messageBox(const std::string& text, const std::string& caption, UINT type) override;
    void exitProcess(UINT exitCode) override;

    // Runs just before the process ends (tests report what was shown).
    void setBeforeExit(std::function<void(UINT exitCode)> hook) { m_beforeExit = std::move(hook); }

private:
    int show(const std::string& text, const std::string& caption, UINT type);
    [[noreturn]] void endNow(UINT exitCode);

    std::thread::id m_guiThread;
    std::function<void(UINT)> m_beforeExit;
};

}  // namespace telvaro
