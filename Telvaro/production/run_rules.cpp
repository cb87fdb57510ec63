#include "production/run_rules.h"

namespace telvaro::production {

QStringList chainEntries(const QString& stored)
{
    QStringList out;
    for (const QString& part : stored.split(QLatin1Char('|')))
        if (!part.isEmpty()) out << part;
    return out;
}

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
    if ((no && !s.completed && !s.stopRequested && !s.chainFirstIsCurrent) || (yes && s.chainFirstIsCurrent))
        return StoppedTab::ManualLoad;
    return StoppedTab::Run;
}

bool& chainStoppedFlag()
{
    static bool stopped = false;
    return stopped;
}

}  // namespace telvaro::production
