/*
 * Builds a small stopwatch window and works its display from a timer. Start, Stop and Reset only
 * switch tmrTimer and set the start time or text; each tick then recomputes the elapsed time from
 * m_start, the state shared between them.
 */
#include "service/timer_form.h"

#include "service/stopwatch.h"
#include "shell/clock.h"
#include "shell/slot_guard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvaro {

frmTimer::frmTimer(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmTimer"));
    setWindowTitle(QStringLiteral("Timer"));
    auto* layout = new QVBoxLayout(this);
    m_txtTime = new QLineEdit(this);
    m_txtTime->setObjectName(QStringLiteral("txtTime"));
    m_txtTime->setAlignment(Qt::AlignCenter);
    QFont big = m_txtTime->font();
    big.setPointSize(big.pointSize() * 2);
    m_txtTime->setFont(big);
    layout->addWidget(m_txtTime);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    const auto add = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromUtf8(name));
        buttons->addWidget(b);
        return b;
    };
    connect(add("cmdStart", "Start"), &QPushButton::clicked, this, [this] {
        // Set before the timer goes on, so the first tick has a start to measure from. Pressing
        // Start again measures from zero.
        m_start = currentDateTime();
        tmrTimer.setEnabled(true);
    });
    connect(add("cmdStop", "Stop"), &QPushButton::clicked, this, [this] { tmrTimer.setEnabled(false); });
    connect(add("cmdReset", "Reset"), &QPushButton::clicked, this, [this] {
        tmrTimer.setEnabled(false);
        m_txtTime->setText(QStringLiteral("00:00:00"));
    });
    tmrTimer.setInterval(1000);
    tmrTimer.setEnabled(false);
    connect(&tmrTimer, &FormTimer::timer, this, [this] { guardSlot(this, "tmrTimer_Timer", [&] { tmrTimer_Timer(); }); });
}

frmTimer::~frmTimer()
{
    // Members die in reverse order, m_start before tmrTimer, so ticks are stopped while both still
    // exist.
    tmrTimer.setEnabled(false);
}

void frmTimer::tmrTimer_Timer()
{
    // Taken from two clock readings, not a tick count, so late ticks add no drift.
    m_txtTime->setText(stopwatchText(m_start, currentDateTime()));
}

}  // namespace telvaro
