#pragma once
// frmTimer: a stopwatch tool window. Start takes the time and ticks every second, showing
// the time since Start as "hh:mm:ss"; Stop keeps the last display; Reset stops and shows
// 00:00:00. No screen of the program opens it. Time is read on the program's clock.

#include "shell/form_timer.h"

#include <QDateTime>
#include <QWidget>

class QLineEdit;

namespace telvaro {

class frmTimer final : public QWidget {
    Q_OBJECT
public:
    explicit frmTimer(QWidget* parent = nullptr);
    ~frmTimer() override;

    FormTimer tmrTimer{this, QStringLiteral("tmrTimer")};

private:
    void tmrTimer_Timer();

    QLineEdit* m_txtTime;
    QDateTime m_start;
};

}  // namespace telvaro
