/*
 * Turns stored texts, controller values and log lines into what the production screens show or do
 * next. Apart from the flag behind chainStoppedFlag, which lives as long as the program, results
 * depend on the arguments alone. The longest path is runStopReason: it tries wordsOf on the lines
 * first, falls back to refusalInWords, and both strip the log's time through withoutTime before
 * they match.
 */
#include "production/run_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace telvaro::production {

QStringList chainEntries(const QString& stored)
{
    QStringList out;
    for (const QString& part : stored.split(QLatin1Char('|')))
        if (!part.isEmpty()) out << part;
    return out;
}

// "A||B" gives A, an empty entry and B here, where chainEntries gives just A and B, so joining
// these parts with chainText restores the stored text exactly.
QStringList chainParts(const QString& stored)
{
    if (stored.isEmpty()) return {QString()};
    return stored.split(QLatin1Char('|'));
}

QString chainText(const QStringList& entries)
{
    return entries.join(QLatin1Char('|'));
}

QString cycleDescriptionText(const QString& description)
{
    QString out;
    // An empty description still splits into one empty part, so it yields a single line break.
    for (const QString& part : description.split(QLatin1Char('|')))
        out += part + QLatin1Char('\n');
    return out;
}

QString runCaption(bool canResume, bool chainStopped, bool completed)
{
    return (canResume || chainStopped) && !completed ? QStringLiteral("Resume") : QStringLiteral("Run");
}

bool refreshAndUsedPU(bool newRun, bool pickupNew, int32_t dieCarrierIdx, bool specialOrder)
{
    return newRun && !pickupNew && dieCarrierIdx > 0 && !specialOrder;
}

StoppedTab stoppedTab(const StopState& s)
{
    const bool yes = s.chainApplications == QLatin1String("Yes");
    const bool no = s.chainApplications == QLatin1String("No");
    // With "No", all four conditions must hold for the manual load tab; with "Yes", completed and
    // stopRequested play no part. The comparison is exact, so another text or letter case leads to
    // Run.
    if ((no && !s.completed && !s.stopRequested && !s.chainFirstIsCurrent) || (yes && s.chainFirstIsCurrent))
        return StoppedTab::ManualLoad;
    return StoppedTab::Run;
}

bool& chainStoppedFlag()
{
    static bool stopped = false;
    return stopped;
}

namespace {

// A log line without the time the log put before it ("08:05:03,875 - ").
QString withoutTime(const QString& line)
{
    static const QRegularExpression time(QStringLiteral("^\\s*\\d{1,2}:\\d{2}:\\d{2}(,\\d+)?\\s+-\\s+"));
    return QString(line).remove(time).trimmed();
}

// The words of one error line; empty for a controller error that gives none.
QString wordsOf(const QString& line)
{
    static const QRegularExpression code(QStringLiteral("^ERROR -?\\d+\\b"));
    const QString text = withoutTime(line);
    if (!code.match(text).hasMatch()) return text;
    const int description = text.indexOf(QLatin1String(" DESCRIPTION: "));
    // 14 is the length of " DESCRIPTION: " with both its blanks; a code line without that label
    // counts as wordless.
    return description >= 0 ? text.mid(description + 14).trimmed() : QString();
}

// A controller error without words, said in words: the command it refused and its number.
QString refusalInWords(const QString& line)
{
    static const QRegularExpression code(QStringLiteral("^ERROR (-?\\d+)\\b"));
    const QString text = withoutTime(line);
    const QRegularExpressionMatch m = code.match(text);
    if (!m.hasMatch()) return {};
    const int operation = text.indexOf(QLatin1String(" OPERATION: "));
    QString command = operation >= 0 ? text.mid(operation + 12).section(QLatin1Char(' '), 0, 0).trimmed() : QString();
    // A qualified name keeps its last part: "X::EXEC_PROD" becomes EXEC_PROD and reads as "the
    // run".
    command = command.section(QLatin1String("::"), -1);
    const QString what = command == QLatin1String("EXEC_PROD")       ? QStringLiteral("the run")
                         : command == QLatin1String("CONTINUE_PROD") ? QStringLiteral("the resume")
                         : command.isEmpty()                         ? QStringLiteral("a command")
                                                                     : QStringLiteral("the command ") + command;
    return QStringLiteral("The controller refused %1 without giving a reason (error %2).").arg(what, m.captured(1));
}

}  // namespace

QString runStopReason(const QStringList& errorLines)
{
    constexpr qsizetype kShown = 3;
    QStringList words;
    for (const QString& line : errorLines) {
        const QString w = wordsOf(line);
        if (!w.isEmpty() && !words.contains(w)) words.append(w);
    }
    // A bare code is said only when no line gave words.
    if (words.isEmpty())
        for (const QString& line : errorLines) {
            const QString w = refusalInWords(line);
            if (!w.isEmpty() && !words.contains(w)) words.append(w);
        }
    if (words.isEmpty()) return {};
    // Repeats are already gone, each text keeping its first place: A, B, A, C, D became A, B, C,
    // D, and the message shows B / C / D.
    if (words.size() > kShown) words = words.mid(words.size() - kShown);
    return QStringLiteral("The run stopped on an error: ") + words.join(QStringLiteral(" / "));
}

}  // namespace telvaro::production
