#pragma once
// ctlAxisSW: a two-state switch with a label under it and a name label beside it. It knows
// no device: each flip raises SwitchChanged with the new state, before the switch recolours
// (on: blue switch, black "Off" label; off: black switch, blue label); the host turns the
// event into an axis action. The widget always takes the size of the switch and its labels.
//
//   auto* x = new ctlAxisSW(QStringLiteral("cmdX"), frame);
//   x->Caption(QStringLiteral("X"));
//   connect(x, &ctlAxisSW::SwitchChanged, host, [](bool on) { ... enableAxis / disableAxis ... });

#include <QWidget>

class QLabel;

namespace telvaro {

class CwButton;

class ctlAxisSW : public QWidget {
    Q_OBJECT
public:
    explicit ctlAxisSW(const QString& name, QWidget* parent = nullptr);

    // The switch's caption and the label under it.
    void Init(const QString& UpCaption, const QString& DownCaption);
    QString Caption() const;
    void Caption(const QString& caption);
    // The switch and both labels.
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwButton& button() const { return *m_btn; }
    QLabel& offLabel() const { return *m_lblOff; }
    QLabel& nameLabel() const { return *m_lblName; }

signals:
    void SwitchChanged(bool state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void recolour();
    void ArrangeControls();

    CwButton* m_btn;
    QLabel* m_lblOff;
    QLabel* m_lblName;
    bool m_arranging = false;
};

}  // namespace telvaro
