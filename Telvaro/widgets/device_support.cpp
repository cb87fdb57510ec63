/*
 * Small helpers that query an axis, format and parse numbers, find a widget's named controls and
 * run a timer for a visible widget. The functions keep no state of their own. In ShownTimer,
 * painted starts the timer and tick stops it once the widget is hidden, so the next paint is what
 * resumes it.
 */
#include "widgets/device_support.h"

#include "mainframe/server_calls.h"
#include "shell/error_box.h"
#include "shell/slot_guard.h"

#include <QWidget>

#include <charconv>
#include <cmath>

namespace telvaro {

bool axisReady(IAxis* axis, const QObject* widget, const char* call)
{
    if (!axis) return false;
    // Stays false when the guarded call fails.
    bool ready = false;
    guardSlot(widget, call, [&] { ready = flag(axis, &IAxis::isInit, "IAxis::isInit"); });
    return ready;
}

QString positionText(double value)
{
    QString text = QString::number(value, 'f', 4);
    // Rounding turns -0.00001 into "-0.0000", so the sign is dropped.
    if (text == QLatin1String("-0.0000")) text.remove(0, 1);
    return text;
}

std::optional<double> readNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) return std::nullopt;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars accepts no leading plus.
    if (*first == '+') ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    // "1,5" stops at the comma and fails on end, "1e999" fails on range, and "inf" parses but is
    // not finite.
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

QList<QWidget*> namedControls(const QWidget* widget)
{
    QList<QWidget*> controls;
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            controls.append(child);
    return controls;
}

ShownTimer::ShownTimer(QWidget* widget, int intervalMs, std::function<void()> tick)
    : QObject(widget), m_widget(widget), m_work(std::move(tick))
{
    m_timer.setInterval(intervalMs);
    // this-> selects the method, as plain tick would name the constructor's parameter.
    connect(&m_timer, &QTimer::timeout, this, [this] { this->tick(); });
}

void ShownTimer::painted()
{
    if (m_widget->isVisible() && !m_timer.isActive() && m_timer.interval() > 0) m_timer.start();
}

void ShownTimer::tick()
{
    if (!m_widget->isVisible()) m_timer.stop();
    if (m_work) m_work();
}

}  // namespace telvaro
