/*
 * Turns the exception in flight into a number, a description and a source, prints them to stderr,
 * then hands them to the installed reporter or, when none is set, to a critical box. The reporter
 * lives in one function-local static that setErrorReporter swaps and reportCurrentException reads.
 */
#include "slot_guard.h"

#include "dialog_service.h"
#include "forms.h"

#include <QObject>

#include <cstdio>
#include <stdexcept>

namespace telvaro {

namespace {

ErrorReporter& reporter()
{
    static ErrorReporter r;
    return r;
}

void defaultReport(int32_t number, const QString& description, const QString& source)
{
    // The two strings go in through one arg call, so a "%3" inside the description stays text and
    // is not filled with the source.
    dialogs().message(QStringLiteral("Error %1: %2\nSource: %3").arg(number).arg(description, source),
                      MsgButtons::OkOnly, {}, MsgIcon::Critical);
}

}  // namespace

ErrorReporter setErrorReporter(ErrorReporter r)
{
    return std::exchange(reporter(), std::move(r));
}

void reportCurrentException(const QObject* object, const char* call) noexcept
{
    try {
        const QString name = object && !object->objectName().isEmpty()
                                 ? object->objectName()
                                 : QString::fromLatin1(object ? object->metaObject()->className() : "?");
        QString where = name + QLatin1Char('.') + QString::fromLatin1(call ? call : "?");
        int32_t number = -1;
        QString description;
        try {
            // Rethrows the caller's exception to sort it by type; outside a catch block this would
            // end the program. A RuntimeError keeps its number, others report -1.
            throw;
        } catch (const RuntimeError& e) {
            number = e.number;
            description = e.description;
            if (!e.source.isEmpty() && e.source != where) where += QStringLiteral(" (") + e.source + QLatin1Char(')');
        } catch (const std::exception& e) {
            description = QString::fromUtf8(e.what());
        } catch (...) {
            description = QStringLiteral("unknown error");
        }
        std::fprintf(stderr, "Telvaro: error %d in %s: %s\n", number, where.toLocal8Bit().constData(),
                     description.toLocal8Bit().constData());
        if (reporter())
            reporter()(number, description, where);
        else
            defaultReport(number, description, where);
    } catch (...) {
        // Reporting must not throw out of a slot either.
    }
}

}  // namespace telvaro
