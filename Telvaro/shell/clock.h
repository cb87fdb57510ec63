#pragma once
// The program's clock and the locale's date and time texts. The clock is the wall clock
// unless a test has set one of its own; the texts follow the user's locale (the system
// locale Qt reads from LANG and LC_*).

#include <QDateTime>
#include <QString>

#include <functional>

namespace telvaro {

// Now, on the program's clock.
QDateTime currentDateTime();
// A clock of a test; an empty function restores the wall clock.
void setClock(std::function<QDateTime()> clock);

// The locale's short date ("12/15/26", "15.12.26").
QString shortDateText(const QDate& date);
// The locale's time of day with seconds, without a time zone ("14:03:07").
QString timeText(const QTime& time);
// "hh:mm yyyy/mm/dd ddd" with the locale's separators and weekday name: the menu bar's
// clock.
QString menuClockText(const QDateTime& when);

}  // namespace telvaro
