#pragma once
// What the axis widgets share of the operator's moves. The operator drags pointer 2 of the
// scale control (the target, followed while tracking) and lets go: pointer 1 goes there and,
// when a pointer moved since the last release, the move is asked for. A position typed into
// the text box is moved to on Enter. While a move the operator asked for runs, the host's
// readings leave the control's value alone.

#include "com/devoziv_lib.h"

#include <QString>

#include <functional>

class QLineEdit;

namespace telvaro {

class CwScaleControl;

struct OperatorDrag {
    bool moveInProgress = false;
    bool tracking = false;      // pointer changes set the target
    bool pointerMoved = false;  // a pointer moved by the operator (or an arrow) since the last release
    QString lastText;           // the position text of the last accepted move
    double target = 0.0;

    // The release: pointer 1 to pointer 2 (not taken as a target), the pointers' resting
    // colours. True when a pointer moved since the last release, so that a move is due.
    bool release(CwScaleControl& control);
    // Enter in the position text: move is asked for the typed number and answers whether the
    // server accepted it. The text stays when accepted and returns to lastText otherwise; a
    // text that is no number or a failed call logs "Invalid Axis Value".
    void moveToTyped(QLineEdit& text, const std::function<bool(double)>& move);
};

// Asks the axis to move to the position unless it is moving or blocked.
void moveUnlessBusy(IAxis& axis, double position);

}  // namespace telvaro
