#pragma once
// No exception leaves a Qt slot: each slot body runs inside guardSlot, which catches
// everything, writes one line naming the object and the call, and shows it through the
// error reporter (the program's error box; by default a critical box of the dialog
// service).
//
//   connect(cmdOk, &QPushButton::clicked, this, [this] {
//       telvaro::guardSlot(this, "cmdOk_Click", [&] { cmdOk_Click(); });
//   });

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

class QObject;

namespace telvaro {

// Shows a trapped error: number, description and source (the source names the object
// and the call).
using ErrorReporter = std::function<void(int32_t number, const QString& description, const QString& source)>;
// Installs the reporter (empty: the default box); returns the one it replaces.
ErrorReporter setErrorReporter(ErrorReporter reporter);

// Reports the exception in flight (call from a catch block) as an error of object.call.
void reportCurrentException(const QObject* object, const char* call) noexcept;

// Runs body; an exception it throws is reported and goes no further. True when body
// ended normally.
template <class Body>
bool guardSlot(const QObject* object, const char* call, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        reportCurrentException(object, call);
        return false;
    }
}

// Runs one step of a layout or handler whose steps are each carried out on their own: a
// step that fails is skipped silently and the caller goes on with the next.
template <class Step>
void ignoringFailure(Step&& step) noexcept
{
    try {
        std::forward<Step>(step)();
    } catch (...) {
    }
}

}  // namespace telvaro
