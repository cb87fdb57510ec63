/*
 * Runs dialogs and the process end directly when called on the thread that built the object, and
 * otherwise posts them to the application's event queue. Both kinds go through that one queue,
 * which keeps them in order. The posted calls hold a weak pointer, so a box whose notifier is gone
 * is dropped, while the process end still happens.
 */
#include "mainframe/program_notifier.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace telvaro {

ProgramNotifier::ProgramNotifier() : m_guiThread(std::this_thread::get_id()) {}

int ProgramNotifier::show(const std::string& text, const std::string& caption, UINT type)
{
    return static_cast<int>(dialogs().message(messageRequest(text, type, caption)).answer);
}

int ProgramNotifier::messageBox(const std::string& text, const std::string& caption, UINT type)
{
    if (std::this_thread::get_id() == m_guiThread) return show(text, caption, type);
    // Another thread: the box waits for the GUI thread; the caller does not wait for it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [self = weak_from_this(), text, caption, type] {
                if (auto notifier = self.lock()) (void)notifier->show(text, caption, type);
            },
            Qt::QueuedConnection);
    else
        win::Notifier::debugOutput("[message box] " + caption + ": " + text);
    // Worked out from the button set alone; what the operator later clicks is discarded in the
    // queued call.
    return static_cast<int>(cautiousAnswer(messageRequest(text, type, caption).buttons));
}

void ProgramNotifier::exitProcess(UINT exitCode)
{
    // Without an application no event loop would run a queued call, so the process then ends on
    // the calling thread.
    if (std::this_thread::get_id() == m_guiThread || !QCoreApplication::instance()) endNow(exitCode);
    // Behind the boxes already queued to the GUI thread; this thread goes no further.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = weak_from_this(), exitCode] {
            if (auto notifier = self.lock()) notifier->endNow(exitCode);
            std::fflush(nullptr);
            std::_Exit(static_cast<int>(exitCode));
        },
        Qt::QueuedConnection);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void ProgramNotifier::endNow(UINT exitCode)
{
    // The hook comes first so that what it writes to C streams is still flushed; _Exit runs no
    // atexit handlers or static destructors.
    if (m_beforeExit) m_beforeExit(exitCode);
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}

}  // namespace telvaro
