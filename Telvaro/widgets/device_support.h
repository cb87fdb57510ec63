#pragma once
// What the device widgets share: the ready test of a bound axis, the position format, a
// strict reading of a typed number, the Enabled and Controls faces that EnableAllControls
// and FreezeControl switch, and the timer that runs only while its widget is shown.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QList>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

namespace telvaro {

// An axis is ready when it is bound and its isInit answers true; a failed call goes to the
// error box and counts as not ready.
bool axisReady(IAxis* axis, const QObject* widget, const char* call);

// A position as the widgets show it: "0.0000".
QString positionText(double value);

// The whole text as a finite number (blanks around it allowed); nothing otherwise.
std::optional<double> readNumber(const QString& text);

// The inner controls of a widget that carry an object name (its Controls collection).
QList<QWidget*> namedControls(const QWidget* widget);

// A timer that a paint of its widget starts and that stops at its first tick while the widget
// is hidden (each tick still runs the work once).
class ShownTimer : public QObject {
public:
    ShownTimer(QWidget* widget, int intervalMs, std::function<void()> tick);
    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }
    bool isActive() const { return m_timer.isActive(); }
    // Called from the widget's paint.
    void painted();
    // One tick now (tests, and the timer itself).
    void tick();

private:
    QWidget* m_widget;
    QTimer m_timer;
    std::function<void()> m_work;
};

}  // namespace telvaro
