#pragma once
// What a slide and a knob share: the scale state, the program's calls (value, scale ends,
// pointers, mark, read-only gauge mode, discrete positions) and the operator's mouse. Every
// change of a pointer's value is reported by pointerValueChanged, also a change made by the
// program; operatorValueChanged comes only for changes the operator's mouse made.
//
// Mouse notifications carry the button (1 left, 2 right, 4 middle), the shift state
// (1 Shift, 2 Ctrl, 4 Alt) and the place in pixels.

#include "widgets/cw_scale.h"

#include <QWidget>

namespace telvaro {

class CwScaleControl : public QWidget {
    Q_OBJECT
public:
    explicit CwScaleControl(QWidget* parent = nullptr);

    // The control's value: pointer 1.
    double Value() const { return m_scale.pointer(1).value; }
    void setValue(double value) { setPointerValue(1, value); }

    double axisMinimum() const { return m_scale.minimum(); }
    double axisMaximum() const { return m_scale.maximum(); }
    void setAxisMinimum(double minimum);
    void setAxisMaximum(double maximum);
    void setAxisRange(double minimum, double maximum);

    // Pointers keyed 1 and 2; another key throws std::out_of_range.
    double pointerValue(int key) const { return m_scale.pointer(key).value; }
    void setPointerValue(int key, double value);
    QColor pointerColour(int key) const { return m_scale.pointer(key).colour; }
    void setPointerColour(int key, const QColor& colour);

    // The one labelled mark of the scale.
    void setMark(const QString& text, double position);
    QString markText() const { return m_scale.markText; }
    double markPosition() const { return m_scale.markPosition; }

    // A gauge: the operator's mouse changes nothing and raises nothing.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }

    // One pointer: the operator's mouse always takes pointer 1 (the value), a press puts it
    // at the place pressed, and pointer 2 is not drawn. A switch (discrete mode) reports the
    // operator's choice once, on release, so that a drag across a position does not switch
    // through it. Off (the default), the mouse takes the nearer pointer, a tie going to
    // pointer 2 (the axis widgets' target).
    void setSinglePointer(bool single);
    bool singlePointer() const { return m_single; }

    // Discrete mode: named positions; setPosition selects one by its 1-based number.
    void setPositions(const QStringList& names, const std::vector<double>& values);
    void setPosition(int number);

    const CwScale& scale() const { return m_scale; }
    // The pointer the operator holds (0 none).
    int heldPointer() const { return m_held; }

signals:
    void pointerValueChanged(int pointer, double value);
    void operatorValueChanged(int pointer, double value);
    void mouseDown(int button, int shift, double x, double y);
    void mouseMove(int button, int shift, double x, double y);
    void mouseUp(int button, int shift, double x, double y);

protected:
    // Where a place of the control lies on the scale (0 minimum, 1 maximum).
    virtual double fractionAt(const QPointF& place) const = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    CwScale m_scale;

private:
    void changePointer(int key, double value, bool byOperator);

    bool m_readOnly = false;
    bool m_single = false;
    double m_pressValue = 0.0;  // a switch's value when the operator pressed it
    int m_held = 0;
};

int mouseButtonCode(Qt::MouseButtons buttons);
int shiftCode(Qt::KeyboardModifiers modifiers);

}  // namespace telvaro
