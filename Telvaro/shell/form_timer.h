#pragma once
// The forms runtime's timer: ticks every Interval milliseconds while Enabled. An interval
// of 0 never ticks. Enabling, or changing the interval while enabled, starts the count
// afresh; disabling stops it. The tick runs on the GUI thread through the event loop.
//
//   FormTimer tmrWizard{this, "tmrWizard"};
//   tmrWizard.setInterval(1);
//   connect(&tmrWizard, &FormTimer::timer, this, [this] { tmrWizard_Timer(); });
//   tmrWizard.setEnabled(true);

#include <QObject>
#include <QTimer>

namespace telvaro {

class FormTimer : public QObject {
    Q_OBJECT
public:
    explicit FormTimer(QObject* parent = nullptr, const QString& name = {});

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // True while a tick is due (enabled with an interval above 0).
    bool running() const { return m_timer.isActive(); }

signals:
    void timer();

private:
    void restart();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};

}  // namespace telvaro
