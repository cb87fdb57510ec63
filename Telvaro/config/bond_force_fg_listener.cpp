#include "bond_force_fg_listener.h"

#include "device_listener_steps.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "shell/error_box.h"

namespace telvaro {

namespace {

using devicelisteners::kDoubleType;

double limit(IForce& force, HRESULT (IForce::*get)(VARIANT_BOOL, double*), const char* call)
{
    double value = 0;
    check((force.*get)(VARIANT_TRUE, &value), call);
    return value;
}
}  // namespace

// The force device has no writable limits: an editor here would take an edit, enable the
// screen's Save and then write nothing.
void CBondForceFGListener::OnDataChangeRequest(grids::FlexGridModel&, grids::FlexGridTextEditor&,
                                               grids::FlexGridListEditor&)
{
}

void CBondForceFGListener::OnDataChanged(grids::FlexGridModel&) {}

void CBondForceFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CBondForceFGListener::SaveAddParams(grids::CFlexGridCommander&, IForce*) {}

void CBondForceFGListener::FillGridBody(grids::CFlexGridCommander& commander, IForce* force)
{
    trapErrors("CBondForceFGListener.FillGridBody", [&] {
        commander.ClearAll();
        auto top = commander.AddGroup("BondForce Parameters");
        if (!force) throw RuntimeError(91, "Object variable not set", "IForce");
        grids::DataTypes types;
        const auto add = [&](const char* caption, double value) {
            devicelisteners::addPropertyRow(*top, caption, devicelisteners::numberText(value), "");
            types.push_back(kDoubleType);
        };
        // The feedback rows show the same side of the calibration table as the force rows.
        add("Force Min", limit(*force, &IForce::get_minForce, "IForce::minForce"));
        add("Force Max", limit(*force, &IForce::get_maxForce, "IForce::maxForce"));
        add("FeedBack Min", limit(*force, &IForce::get_minForce, "IForce::minForce"));
        add("FeedBack Max", limit(*force, &IForce::get_maxForce, "IForce::maxForce"));
        devicelisteners::setRowTypes(commander, types);
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(5);
    });
}

}  // namespace telvaro
