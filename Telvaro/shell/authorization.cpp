/*
 * Applies one enabled state to the controls of a ControlList, handling its three kinds separately.
 * Each control is tested by hasEnabled before setControlEnabled changes it, and the walk stops at
 * the first that fails.
 */
#include "authorization.h"

#include "error_box.h"
#include "forms.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

namespace telvaro {

namespace {

// Accepts widgets, actions and objects with a property named "Enabled"; null gives false.
bool hasEnabled(const QObject* control)
{
    return qobject_cast<const QWidget*>(control) || qobject_cast<const QAction*>(control) ||
           (control && control->property("Enabled").isValid());
}

}  // namespace

void SetControlsEnabled(const ControlList& controls, bool enabled)
{
    switch (controls.kind) {
    case ControlList::Kind::Empty: return;
    case ControlList::Kind::One:
        // A null single control is skipped silently, whereas a null array element is reported as
        // error 91.
        if (!controls.controls.empty() && controls.controls.front()) {
            if (!hasEnabled(controls.controls.front())) {
                ShowError(438, "Object doesn't support this property or method", "mdlAuthorization.SetControlsEnabled");
                return;
            }
            setControlEnabled(controls.controls.front(), enabled);
        }
        return;
    case ControlList::Kind::Array:
        for (QObject* control : controls.controls) {
            if (!control) {
                ShowError(91, "Object variable or With block variable not set", "mdlAuthorization.SetControlsEnabled");
                return;
            }
            if (!hasEnabled(control)) {
                ShowError(438, "Object doesn't support this property or method", "mdlAuthorization.SetControlsEnabled");
                return;
            }
            // Set one at a time, with no test of the whole array beforehand.
            setControlEnabled(control, enabled);
        }
        return;
    }
}

}  // namespace telvaro
