/*
 * Finishes an operator's drag or typed entry and commands the axis. release brings both pointers
 * to the same value and returns whether pointerMoved was set; moveToTyped parses the text and
 * hands the number to move; moveUnlessBusy queries the axis before it sends a position.
 */
#include "widgets/operator_drag.h"

#include "widgets/cw_scale_control.h"
#include "widgets/device_support.h"

#include "mainframe/server_calls.h"
#include "shell/log_pane.h"

#include <QLineEdit>

#include <stdexcept>

namespace telvaro {

namespace {
const QColor kScrollBarColour(200, 200, 200);  // the system colour of scroll bars
}  // namespace

bool OperatorDrag::release(CwScaleControl& control)
{
    moveInProgress = true;
    // setPointerValue can emit pointerValueChanged at once, so tracking is off around this change
    // made by the program.
    tracking = false;
    control.setPointerValue(1, control.pointerValue(2));
    control.setPointerColour(1, QColor(255, 0, 0));
    control.setPointerColour(2, kScrollBarColour);
    tracking = true;
    // A press and release that moved no pointer commands nothing.
    if (!pointerMoved) return false;
    pointerMoved = false;
    return true;
}

void OperatorDrag::moveToTyped(QLineEdit& text, const std::function<bool(double)>& move)
{
    moveInProgress = false;
    bool moved = false;
    try {
        const std::optional<double> x = readNumber(text.text());
        // Joins the path of a move that throws: both are logged and the last accepted text comes
        // back.
        if (!x) throw std::invalid_argument("not a number");
        moved = move(*x);
    } catch (...) {
        AddLogMessage("Invalid Axis Value", 0);
    }
    if (moved)
        lastText = text.text();
    else
        text.setText(lastText);
}

void moveUnlessBusy(IAxis& axis, double position)
{
    // A moving or blocked axis ends the call before absMove, so the request is dropped, not
    // queued.
    if (flag(&axis, &IAxis::isMoving, "IAxis::isMoving")) return;
    if (flag(&axis, &IAxis::isBlocked, "IAxis::isBlocked")) return;
    VARIANT_BOOL accepted = VARIANT_FALSE;
    check(axis.absMove(position, &accepted), "IAxis::absMove");
}

}  // namespace telvaro
