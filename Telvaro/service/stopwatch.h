#pragma once
// The stopwatch's display without widgets: the time since Start as "hh:mm:ss", whole days
// dropped (25 hours read 01:00:00).

#include <QDateTime>
#include <QString>

namespace telvaro {

QString stopwatchText(const QDateTime& start, const QDateTime& now);

}  // namespace telvaro
