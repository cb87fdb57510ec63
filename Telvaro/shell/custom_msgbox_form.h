#pragma once
// frmMessage: the program's own message box, placed over the screen that asks, and
// ShowMessage, its one entry. Answers like the platform's box (IDOK ... IDNO); every press
// of one of its buttons also acknowledges a pending machine error.
//
//   if (telvaro::ShowMessage("Save the changes?", MB_YESNO | MB_ICONQUESTION, "Die", this) == IDYES) ...

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace telvaro {

struct MessageLayout;

class MessageForm final : public QDialog {
    Q_OBJECT
public:
    explicit MessageForm(QWidget* parent = nullptr);

    // Lays the box out for the prompt and style over the owner (null: none).
    void prepare(const QString& prompt, int32_t style, const QString& title, QWidget* owner,
                 std::optional<double> left, std::optional<double> top);

    QPushButton* button(int index) const;
    int buttonCount() const { return int(m_buttons.size()); }
    QLabel* messageLabel() const { return m_label; }
    const QString& iconKey() const { return m_iconKey; }

    int16_t DefaultButton = 0;
    QString ButtonHit;
    bool IsModeless = false;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void pressed(int index);

    std::vector<QPushButton*> m_buttons;
    QLabel* m_label = nullptr;
    QLabel* m_icon = nullptr;
    QString m_iconKey;
};

int32_t ShowMessage(const QString& prompt, int32_t style, const QString& title, QWidget* owner,
                    std::optional<double> left = std::nullopt, std::optional<double> top = std::nullopt,
                    bool modal = true);

}  // namespace telvaro
