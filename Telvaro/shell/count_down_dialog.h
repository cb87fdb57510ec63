#pragma once
// The count-down dialog ITODB ("Initialization"): asks the operator to wait and counts a
// given number of seconds down, one a tick, closing itself at zero. The operator cannot
// close or shorten it. A start value of 0 or below closes it at once.
//
//   telvaro::CountDownDialog wait;
//   wait.SetTimeOut(5);
//   telvaro::dialogs().execDialog(wait);

#include "form_timer.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

namespace telvaro {

inline constexpr const char* kCountDownText =
    "wait for initialization being finished. this dialog box will disappear automatically";

class CountDownDialog final : public QDialog {
public:
    explicit CountDownDialog(QWidget* parent = nullptr);

    void SetTimeOut(int16_t seconds) { m_nTimeOut = seconds; }
    int16_t remaining() const { return m_nRemaining; }
    // One second passed: the label shows the seconds left; at zero the dialog closes.
    void IDBTimer_Timer();

    FormTimer IDBTimer{nullptr, QStringLiteral("IDBTimer")};

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    QLabel* m_text;
    QLabel* m_remainingLabel;
    QPushButton* m_ok;
    int16_t m_nTimeOut = 0;
    int16_t m_nRemaining = 0;
    bool m_closing = false;
};

}  // namespace telvaro
