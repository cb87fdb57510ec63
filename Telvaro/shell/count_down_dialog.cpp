/*
 * Shows a modal wait text and counts seconds down until the dialog closes itself. Showing it loads
 * the start value and starts the timer, each tick lowers the count, and finish ends the dialog at
 * zero. SetTimeOut must come before showing, since the value is copied then.
 */
#include "count_down_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace telvaro {

CountDownDialog::CountDownDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ITODB"));
    setWindowTitle(QStringLiteral("Initialization"));
    // A fixed frame without minimise, maximise or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(420, 170);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lblTimeOutInit"));
    m_text->setWordWrap(true);
    QFont textFont = m_text->font();
    textFont.setPointSizeF(13.5);
    m_text->setFont(textFont);
    m_text->setGeometry(12, 12, 300, 100);
    m_remainingLabel = new QLabel(this);
    m_remainingLabel->setObjectName(QStringLiteral("lblTimeRemaining"));
    QFont big = m_remainingLabel->font();
    big.setPointSize(18);
    big.setBold(true);
    m_remainingLabel->setFont(big);
    m_remainingLabel->setAlignment(Qt::AlignCenter);
    m_remainingLabel->setGeometry(12, 118, 300, 40);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKButton"));
    m_ok->setGeometry(324, 12, 84, 28);
    // Disabled so that a click cannot end the wait early.
    m_ok->setEnabled(false);

    // A member with a Qt parent: it is destroyed before the base class deletes its children, so it
    // is not deleted twice.
    IDBTimer.setParent(this);
    connect(&IDBTimer, &FormTimer::timer, this, [this] { IDBTimer_Timer(); });
}

void CountDownDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Load: every showing counts from the start value again.
    m_closing = false;
    m_nRemaining = m_nTimeOut;
    m_text->setText(QString::fromLatin1(kCountDownText));
    m_remainingLabel->clear();
    if (m_nRemaining <= 0) {
        // Nothing to count: the dialog goes as soon as it has been shown.
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        return;
    }
    IDBTimer.setInterval(1000);
    IDBTimer.setEnabled(true);
}

void CountDownDialog::IDBTimer_Timer()
{
    // With a start value of 5 the label is blank for the first second, then shows 4, 3, 2, 1 and
    // 0, and the fifth tick closes the dialog.
    m_nRemaining = int16_t(m_nRemaining - 1);
    m_remainingLabel->setText(QString::number(m_nRemaining));
    if (m_nRemaining <= 0) finish();
}

void CountDownDialog::finish()
{
    // Stopped first, so no further tick can count below zero.
    IDBTimer.setEnabled(false);
    // Set before done, so that closeEvent lets a resulting close through.
    m_closing = true;
    done(QDialog::Accepted);
}

void CountDownDialog::closeEvent(QCloseEvent* event)
{
    // Only the count closes the dialog.
    if (!m_closing) event->ignore();
    else QDialog::closeEvent(event);
}

void CountDownDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape by rejecting the dialog.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

}  // namespace telvaro
