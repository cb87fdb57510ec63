/*
 * Runs a repeating QTimer from two settings, interval and enabled flag; each setter ends in
 * restart(), so the timer is active only while both allow it.
 */
#include "form_timer.h"

namespace telvaro {

FormTimer::FormTimer(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
    m_timer.setSingleShot(false);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FormTimer::timer);
}

void FormTimer::setInterval(int ms)
{
    // A negative interval is stored as 0, which restart() never starts.
    m_interval = ms < 0 ? 0 : ms;
    restart();
}

void FormTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    restart();
}

void FormTimer::restart()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0) m_timer.start(m_interval);
}

}  // namespace telvaro
