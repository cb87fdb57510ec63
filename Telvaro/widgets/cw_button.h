#pragma once
// A custom-painted two-state button: a Boolean value drawn in its on or off colour with a
// caption. Mode 1 the operator toggles it by a click; mode 3 it only indicates.
// valueChanged comes only when the value really changes (the program's changes included);
// operatorClicked comes after a click of the operator has toggled the value, never for a
// value set by the program.

#include <QColor>
#include <QWidget>

namespace telvaro {

// The value logic of the button, without painting.
class CwButtonState {
public:
    enum Mode { Operable = 1, Indicator = 3 };

    bool value() const { return m_value; }
    // True when the value changed.
    bool setValue(bool value)
    {
        if (value == m_value) return false;
        m_value = value;
        return true;
    }
    // An operator's click: toggles in mode 1; false (nothing changed) in indicator mode.
    bool click() { return m_mode == Operable && setValue(!m_value); }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

private:
    bool m_value = false;
    Mode m_mode = Operable;
};

class CwButton : public QWidget {
    Q_OBJECT
public:
    explicit CwButton(QWidget* parent = nullptr);

    bool Value() const { return m_state.value(); }
    void setValue(bool value);

    CwButtonState::Mode mode() const { return m_state.mode(); }
    void setMode(CwButtonState::Mode mode) { m_state.setMode(mode); }

    QColor onColour() const { return m_on; }
    QColor offColour() const { return m_off; }
    void setOnColour(const QColor& colour);
    void setOffColour(const QColor& colour);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    QSize sizeHint() const override { return QSize(33, 49); }

signals:
    void valueChanged(bool value);
    void operatorClicked(bool value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void operatorToggle();

    CwButtonState m_state;
    QColor m_on{0, 255, 0};
    QColor m_off{0, 96, 0};
    QString m_caption;
    bool m_pressed = false;
};

}  // namespace telvaro
