#include "service/stopwatch.h"

namespace telvaro {

QString stopwatchText(const QDateTime& start, const QDateTime& now)
{
    constexpr qint64 kDay = 24 * 3600;
    // A clock set back reads as the time left to the next whole day, as a negative
    // difference of dates does.
    const qint64 seconds = ((start.secsTo(now) % kDay) + kDay) % kDay;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace telvaro
