#include "clock.h"

#include <QLocale>
#include <QRegularExpression>

namespace telvaro {

namespace {

std::function<QDateTime()>& clockOverride()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// The locale's separator in a format, read from the character that follows `field` in it
// ("HH:mm:ss" gives ':' after "H"); fallback when the format has none.
QChar separatorAfter(const QString& format, QChar field, QChar fallback)
{
    const qsizetype i = format.indexOf(field);
    if (i < 0) return fallback;
    for (qsizetype j = i; j < format.size(); ++j)
        if (format[j] != field) return format[j].isLetter() || format[j].isSpace() ? fallback : format[j];
    return fallback;
}

}  // namespace

QDateTime currentDateTime()
{
    const auto& clock = clockOverride();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    clockOverride() = std::move(clock);
}

QString shortDateText(const QDate& date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString timeText(const QTime& time)
{
    // The long form carries the seconds; its time zone part goes.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    if (!format.contains(QLatin1Char('s'))) format = QStringLiteral("HH:mm:ss");
    return QLocale().toString(time, format.trimmed());
}

QString menuClockText(const QDateTime& when)
{
    const QLocale locale = QLocale();
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    const QChar timeSep = separatorAfter(timeFormat, timeFormat.contains(QLatin1Char('H')) ? QLatin1Char('H') : QLatin1Char('h'),
                                         QLatin1Char(':'));
    const QChar dateSep = separatorAfter(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('M'), QLatin1Char('/'));
    const QString format = QStringLiteral("HH%1mm yyyy%2MM%2dd ").arg(timeSep).arg(dateSep);
    return locale.toString(when, format) + locale.dayName(when.date().dayOfWeek(), QLocale::ShortFormat);
}

}  // namespace telvaro
