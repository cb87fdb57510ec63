/*
 * Carries pointer changes from the program and the mouse into the shared scale state. Both go
 * through changePointer, which stores the value, asks for a repaint and emits the signals. A mouse
 * place becomes a fraction by the subclass's fractionAt and then a value by valueAt. The press
 * sets m_held, moves use it and the release clears it.
 */
#include "widgets/cw_scale_control.h"

#include <QMouseEvent>

namespace telvaro {

// The codes add up, so left and right held together during a move give 3.
int mouseButtonCode(Qt::MouseButtons buttons)
{
    int code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int shiftCode(Qt::KeyboardModifiers modifiers)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

CwScaleControl::CwScaleControl(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is down.
    setMouseTracking(false);
}

void CwScaleControl::setAxisMinimum(double minimum)
{
    m_scale.setMinimum(minimum);
    update();
}

void CwScaleControl::setAxisMaximum(double maximum)
{
    m_scale.setMaximum(maximum);
    update();
}

void CwScaleControl::setAxisRange(double minimum, double maximum)
{
    m_scale.setMinimum(minimum);
    m_scale.setMaximum(maximum);
    update();
}

void CwScaleControl::setPointerValue(int key, double value)
{
    changePointer(key, value, false);
}

void CwScaleControl::setPointerColour(int key, const QColor& colour)
{
    m_scale.pointer(key).colour = colour;
    update();
}

void CwScaleControl::setMark(const QString& text, double position)
{
    m_scale.markText = text;
    m_scale.markPosition = position;
    m_scale.markShown = true;
    update();
}

void CwScaleControl::setSinglePointer(bool single)
{
    m_single = single;
    update();
}

void CwScaleControl::setPositions(const QStringList& names, const std::vector<double>& values)
{
    m_scale.setPositions(names, values);
    update();
}

void CwScaleControl::setPosition(int number)
{
    setValue(m_scale.positionValue(number));
}

void CwScaleControl::changePointer(int key, double value, bool byOperator)
{
    ScalePointer& p = m_scale.pointer(key);
    // An equal value ends here without repaint or signal; otherwise the value is stored before the
    // signals, so a directly connected slot already reads the new one.
    if (p.value == value) return;
    p.value = value;
    update();
    emit pointerValueChanged(key, value);
    if (byOperator) emit operatorValueChanged(key, value);
}

void CwScaleControl::mousePressEvent(QMouseEvent* event)
{
    if (m_readOnly) return;
    if (m_single) {
        m_held = 1;
        // Taken before the press moves the pointer, because the release compares against it.
        m_pressValue = Value();
        emit mouseDown(mouseButtonCode(event->button()), shiftCode(event->modifiers()), event->position().x(),
                       event->position().y());
        // A switch passes false for byOperator here, as its operator signal waits for the release.
        if (event->button() == Qt::LeftButton)
            changePointer(1, m_scale.valueAt(fractionAt(event->position())), !m_scale.discrete());
        return;
    }
    // With two pointers a press only picks one; its value changes with the first left-button move.
    m_held = m_scale.nearestPointer(fractionAt(event->position()));
    emit mouseDown(mouseButtonCode(event->button()), shiftCode(event->modifiers()), event->position().x(),
                   event->position().y());
}

void CwScaleControl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_readOnly) return;
    if (m_held != 0 && (event->buttons() & Qt::LeftButton))
        changePointer(m_held, m_scale.valueAt(fractionAt(event->position())), !(m_single && m_scale.discrete()));
    emit mouseMove(mouseButtonCode(event->buttons()), shiftCode(event->modifiers()), event->position().x(),
                   event->position().y());
}

void CwScaleControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_readOnly) return;
    // With positions 0, 1 and 2, a drag from 0 to 2 gives one operator signal with 2, and a drag
    // that returns to 0 gives none.
    const bool switched = m_single && m_scale.discrete() && m_held == 1 && Value() != m_pressValue;
    m_held = 0;
    if (switched) emit operatorValueChanged(1, Value());
    emit mouseUp(mouseButtonCode(event->button()), shiftCode(event->modifiers()), event->position().x(),
                 event->position().y());
}

}  // namespace telvaro
