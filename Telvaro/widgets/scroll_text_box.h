#pragma once
// ScrollTextBox: a read-only, word-wrapped text in a label that scrolls. A text taller than
// the control gets a vertical scroll bar at the right edge; scrolling moves the label up
// inside the control, which clips it. Scrolling only moves the label: no key goes to any
// window.
//
//   auto* box = new ScrollTextBox(QStringLiteral("WizardTxtBox"), frame);
//   box->setCaption(message);           // or setProperty("Caption", message)

#include <QWidget>

class QLabel;
class QScrollBar;

namespace telvaro {

class ScrollTextBox final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit ScrollTextBox(const QString& name, QWidget* parent = nullptr);

    QString Caption() const;
    // Lays the label and the scroll bar out for the text; the range is worked out from the
    // label's height at the width it has now, before it is narrowed for the bar.
    void setCaption(const QString& text);

    QScrollBar* scrollBar() const { return m_scrollBar; }
    QLabel* label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitLabel(int width);
    void scrolled(int value);

    QScrollBar* m_scrollBar = nullptr;
    QLabel* m_label = nullptr;
};

}  // namespace telvaro
