/*
 * Handles edits in a parameter-list grid and locks or unlocks the rows that depend on another
 * parameter or on the machine's equipment. SetParamList binds a list, maps its grid rows and runs
 * the binding rules over grids reached through the listener hooks. An edit then passes through
 * OnDataChangeRequest, which opens an editor unless the parameter is disabled, and OnDataChanged,
 * which applies the value and runs the rule for that parameter's name. These two share m_rowMap
 * and m_oldValue and rely on a list bound beforehand. Rules find parameters by their displayed
 * names, so the spelling, case and spaces of a name all matter.
 */
#include "device_listener_steps.h"
#include "fg_listener.h"

#include "listener_hooks.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/param_grid_fill.h"
#include "shell/application_ready.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"
#include "win/notify.h"

#include <initializer_list>

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;

using grids::findNamedRow;
using grids::findParameter;
using grids::parameterName;
using grids::parameterValue;
using grids::setParameterValue;

// Turns a null pointer into error 91 carrying the given name, so the callers can go on with a
// plain reference.
template <class Object>
Object& required(const comrt::ComPtr<Object>& object, const char* name)
{
    if (!object) throw RuntimeError(91, "Object variable not set", name);
    return *object;
}

template <class Object>
bool flag(Object& object, HRESULT (Object::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object.*get)(&value), call);
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and any other value counts as true.
    return value != VARIANT_FALSE;
}

bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    return flag(required(g_Equipment, "g_Equipment"), get, call);
}

bool bonderFlag(HRESULT (IBonder::*get)(VARIANT_BOOL*), const char* call)
{
    return flag(required(g_Bonder, "g_Bonder"), get, call);
}

// The machine's wafer cassette handler (IEquipment.WCH).
comrt::ComPtr<IWCH> cassetteHandler()
{
    comrt::ComPtr<IWCH> wch;
    check(required(g_Equipment, "g_Equipment").get_WCH(wch.put()), "IEquipment::WCH");
    return wch;
}

bool handlerFlag(HRESULT (IWCH::*get)(VARIANT_BOOL*), const char* call)
{
    auto wch = cassetteHandler();
    // A machine without a cassette handler answers false here, while a missing g_Equipment or a
    // failed call still raises an error.
    return wch && flag(*wch, get, call);
}

bool wchEnabled()
{
    return handlerFlag(&IWCH::get_WCHEnabled, "IWCH::WCHEnabled");
}

bool barcodeReaderEnabled()
{
    return handlerFlag(&IWCH::get_BarcodeReaderEnabled, "IWCH::BarcodeReaderEnabled");
}

void saveList(IParams* list)
{
    check(list->Save(), "IParams::Save");
}

// The value cell of the first data row bearing the name gets text.
void setNamedCell(grids::FlexGridModel& grid, const std::string& name, const std::string& text)
{
    // A row of 0 or less means that no data row bears the name. Only the cell text changes here;
    // the parameter has to be set separately.
    if (const int32_t row = findNamedRow(grid, name); row > 0) grid.setTextMatrix(row, kValueCol, text);
}

// The enabled value is worked out before a scan starts, so the rows of one pass are judged by the
// same readings.
struct RowRule {
    const char* name;
    bool enabled;
};

}  // namespace

// Locks or unlocks the parameter and paints its row to match, first the value cell and then the
// name cell. The colour setters work on the current cell, so the cursor has to move, and it is
// left on the row's name column. Callers that need the value column must set it again.
void SetRowEnabled(bool enabled, IParameter* parameter, grids::FlexGridModel& grid, int32_t row)
{
    grid.setRowCol(row, kValueCol);
    // The server's flag has the opposite sense, so enabled writes VARIANT_FALSE. The call comes
    // before the painting, so a refused change leaves the colours as they were.
    check(parameter->put_Disable(enabled ? VARIANT_FALSE : VARIANT_TRUE), "IParameter::Disable");
    if (!enabled) {
        grid.setCellBackColor(grids::buttonFaceColour());
        grid.setCellForeColor(grids::greyTextColour());
    } else if (grids::parameterSelectable(parameter)) {
        grid.setCellForeColor(grids::kWhite);
        grid.setCellBackColor(grids::highlightColour());
    } else {
        grid.setCellBackColor(grids::kWhite);
        grid.setCellForeColor(grids::kDefaultColour);
    }
    grid.setRowCol(row, kNameCol);
    grid.setCellForeColor(enabled ? grids::kDefaultColour : grids::greyTextColour());
}

void ShowCellEditor(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                    grids::FlexGridListEditor& listEditor, bool useCombo)
{
    // Only the value and units columns open an editor.
    if (grid.Col() != 2 && grid.Col() != 3) return;
    if (useCombo) {
        const bool selected = listEditor.currentIndex() >= 0;
        listEditor.openOverCell(listEditor.currentText());
        // Opening is given the current text, so a list that had no selection is set back to none
        // and shows no choice the user did not make.
        if (!selected) listEditor.setCurrentIndex(-1);
        return;
    }
    textEditor.openOverCell(QString::fromStdString(grid.Text()));
}

// The row map is built before the rules run. With a null list the rules return at once.
void CFGListener::SetParamList(IParams* list)
{
    m_list = comrt::ComPtr<IParams>(list);
    grids::BuildRowMap(m_rowMap, m_list.get());
    applyBindingRules();
}

void CFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                      grids::FlexGridListEditor& listEditor)
{
    auto parameter = grids::GetRowParameter(m_list.get(), m_rowMap, grid.Row());
    // Only a disabled parameter stops the edit here; a row without a parameter goes on to
    // PrepareEditor.
    if (parameter && grids::parameterDisabled(parameter.get())) return;
    grids::PrepareEditor(m_list.get(), m_rowMap, m_oldValue, grid, textEditor, listEditor);
}

void CFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    // The edit is applied first because the change rule reads its value back from the parameter
    // and not from the cell.
    grids::ApplyEdit(m_list.get(), m_rowMap, m_oldValue, grid);
    auto parameter = grids::GetRowParameter(m_list.get(), m_rowMap, grid.Row());
    // A row that maps to no parameter has no rule to run.
    if (!parameter) return;
    runChangeRule(parameterName(parameter.get()), parameter.get(), grid);
}

void CFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

// ---- Binding rules

void CFGListener::applyBindingRules()
{
    // Runs over the grids the hooks offer, whichever list has just been bound. A grid that shows
    // another list does no harm, because a row is touched only when the bound list holds a
    // parameter of that name. Hooks that return no grid are passed over.
    IParams* list = m_list.get();
    if (!list) return;
    ListenerHooks& hooks = listenerHooks();

    // One top-down pass over a grid's data rows: each row whose name a rule bears, and
    // whose parameter the bound list holds, is locked or unlocked by that rule.
    const auto scan = [&](grids::ctlFlexGrid* control, std::initializer_list<RowRule> rules, bool firstOnly = false) {
        if (!control) return;
        grids::FlexGridModel& grid = control->FlexGrid();
        // A grid that has no name column yet is skipped, since there would be no names to compare.
        if (grid.Cols() <= kNameCol) return;
        for (int32_t r = 1; r < grid.Rows(); ++r) {
            const std::string name = grid.TextMatrix(r, kNameCol);
            for (const RowRule& rule : rules) {
                if (name != rule.name) continue;
                if (auto parameter = findParameter(list, name)) {
                    SetRowEnabled(rule.enabled, parameter.get(), grid, r);
                    // The pass ends only after a row has really been set; a matching name without
                    // a parameter in the list does not stop it.
                    if (firstOnly) return;
                }
            }
        }
    };
    // A parameter the list does not hold answers false, whatever value is asked for.
    const auto valueIs = [&](const char* name, const char* value) {
        auto parameter = findParameter(list, name);
        return parameter && parameterValue(parameter.get()) == value;
    };

    // Read for each non-null list, so g_Equipment must be set before a list is bound; without it
    // binding ends with error 91.
    const bool wch = wchEnabled();
    const bool barcode = barcodeReaderEnabled();

    if (auto* carrier = hooks.GetDieFlexGrid(1)) {
        const bool trace = bonderFlag(&IBonder::get_TraceabilityEnable, "IBonder::TraceabilityEnable") &&
                           bonderFlag(&IBonder::get_SpecialWaferMapEnable, "IBonder::SpecialWaferMapEnable");
        const bool w = valueIs("WCH enabled", "Yes");
        // A list without "Wafer Type" counts as rectangular: rows and columns open, diameter
        // locked. With "Round" it is the other way about.
        const bool r = !findParameter(list, "Wafer Type") || valueIs("Wafer Type", "Rectangular");
        // The switch row needs only the machine's handler, while the rows below it also need the
        // switch to be on. With a handler present and "WCH enabled" at "No", the switch stays
        // open, and the wafer count, first slot, index and barcode rows are locked.
        scan(carrier, {{"First Die ID", trace},
                       {"WCH enabled", wch},
                       {"Number of Wafers per Cassete", w && wch},
                       {"First Slot Location", w && wch},
                       {"Index", w && wch},
                       {"Barcode Reader enabled", w && barcode && wch},
                       {"Diameter", !r},
                       {"Number of Rows", r},
                       {"Number of Columns", r}});
    }
    if (auto* bonder = hooks.FlexGridControl(0))
        scan(bonder, {{"Trace - autonames(Wafers only)",
                       bonderFlag(&IBonder::get_TraceabilityEnable, "IBonder::TraceabilityEnable")}});

    // Values the machine forces on the list, stored at once.
    if (auto cycle = findParameter(list, "Dispense Cycle")) {
        const bool dispensing = equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment::DispensingMachine");
        // Written as the choice is spelt: the server takes only one of the list's choices.
        if (dispensing) setParameterValue(cycle.get(), "Dispense only");
        // Written in both cases, so a lock kept in the list from before is lifted when the machine
        // is not a dispensing one.
        check(cycle->put_Disable(dispensing ? VARIANT_TRUE : VARIANT_FALSE), "IParameter::Disable");
        saveList(list);
    }
    // Both belong to the second dispenser and are open only when the bonder has it enabled; a list
    // without them is not saved here.
    for (const char* name : {"Tip Disp2", "Paste Disp2"}) {
        if (auto second = findParameter(list, name)) {
            const bool doubleDispenser = bonderFlag(&IBonder::get_DoubleDispenserEnable, "IBonder::DoubleDispenserEnable");
            check(second->put_Disable(doubleDispenser ? VARIANT_FALSE : VARIANT_TRUE), "IParameter::Disable");
            saveList(list);
        }
    }

    // A fixed false locks the row whatever the equipment, just as the fixed true for "Reset
    // Height" below opens its row.
    scan(hooks.GetDieFlexGrid(3), {{"Dipping Height", false}});
    if (auto* stations = hooks.FlexGridControl(7)) {
        const bool preciser = equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment::PreciserEnabled");
        scan(stations, {{"Preciser Station X", preciser}, {"Preciser Station Y", preciser}, {"Preciser Station Z", preciser}});
    }
    scan(hooks.FlexGridControl(0), {{"Reset Height", true}});
    if (auto* process = hooks.GetDieFlexGrid(7))
        scan(process, {{"Silver Sintering", equipmentFlag(&IEquipment::get_SilverSinteringEnabled,
                                                          "IEquipment::SilverSinteringEnabled")},
                       {"Precising", equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment::PreciserEnabled")}});

    // The sinter list: the solenoid's rows follow a "Bond Solenoid" row above them.
    if (auto* sinter = hooks.GetDieFlexGrid(11)) {
        grids::FlexGridModel& grid = sinter->FlexGrid();
        // Starts as off and turns on only when the pass meets a "Bond Solenoid" row with "Yes", so
        // row order matters. With the rows in the order Bond Solenoid = Yes, Solenoid delay,
        // Solenoid time, both followers open; a delay row standing above the switch would be
        // locked.
        bool solenoid = false;
        for (int32_t r = 1; r < grid.Rows() && grid.Cols() > kNameCol; ++r) {
            const std::string name = grid.TextMatrix(r, kNameCol);
            if (name != "Bond Solenoid" && name != "Solenoid delay" && name != "Solenoid time") continue;
            auto parameter = findParameter(list, name);
            if (!parameter) continue;
            if (name == "Bond Solenoid") {
                SetRowEnabled(true, parameter.get(), grid, r);
                if (parameterValue(parameter.get()) == "Yes") solenoid = true;
            } else {
                SetRowEnabled(solenoid, parameter.get(), grid, r);
            }
        }
    }

    // The cell and tray dimension rows are locked on every binding, and "Shape" only in its first
    // matching row.
    scan(hooks.GetSCellFlexGrid(0), {{"Shape", false}}, true);
    scan(hooks.GetSCellFlexGrid(0), {{"Width (X Dimension)", false}});
    scan(hooks.GetSCellFlexGrid(0), {{"Height (Y Dimension)", false}});
    scan(hooks.GetMCellFlexGrid(0), {{"Length (X Dimension)", false}});
    // The two spaces in this name count, because the grid text is compared as a whole.
    scan(hooks.GetMCellFlexGrid(0), {{"Width  (Y Dimension)", false}});
    scan(hooks.GetMCellFlexGrid(0), {{"Height (Z Dimension)", false}});
    scan(hooks.GetTrayFlexGrid(0), {{"Width (X Dimension)", false}});
    scan(hooks.GetTrayFlexGrid(0), {{"Height (Y Dimension)", false}});
}

// ---- Change rules

void CFGListener::dependentRow(const std::string& name, bool enabled, grids::FlexGridModel& grid)
{
    // Acts only when the list holds the parameter and the grid has a row for it. A rule may
    // therefore name rows that the current list lacks.
    auto parameter = findParameter(m_list.get(), name);
    const int32_t row = findNamedRow(grid, name);
    if (parameter && row > 0) SetRowEnabled(enabled, parameter.get(), grid, row);
}

// Picks the rule by exact name, so "WCH Enabled" and "WCH enabled" are two parameters with
// different dependent rows, and so are "Solenoid Delay" and "Solenoid delay". A name without a
// rule only has the grid's column set.
void CFGListener::runChangeRule(const std::string& name, IParameter* parameter, grids::FlexGridModel& grid)
{
    ListenerHooks& hooks = listenerHooks();
    // Taken once, before a rule may write the parameter back, so the branches below judge the
    // value the edit left.
    const std::string value = parameterValue(parameter);
    const bool yes = value == "Yes";

    if (name == "Bond Solenoid") {
        for (const char* row : {"Solenoid delay", "Solenoid time"}) dependentRow(row, yes, grid);
    } else if (name == "Traceability") {
        dependentRow("Trace - autonames(Wafers only)", value == "Enable", grid);
    } else if (name == "Special Pickup Order") {
        if (value == "Enable") {
            auto app = hooks.GetEditedApp();
            comrt::Bstr appName;
            // With no application being edited this raises error 91 before the readiness check.
            check(required(app, "GetEditedApp").get_Name(appName.put()), "IApplication::Name");
            if (!CheckApplicationReady(appName.utf8())) {
                // The parameter and the cell are set back separately, because writing the
                // parameter does not change the text already in the grid.
                setParameterValue(parameter, "Disable");
                setNamedCell(grid, name, "Disable");
            } else {
                MsgBox(kProductionRefreshNote, MB_OK);
            }
        }
    } else if (name == "Chain Applications") {
        dependentRow("Continues Run", yes, grid);
    } else if (name == "Controlled by SC") {
        if (value == "Enabled") hostControlCheck();
    } else if (name == "Wafer Type") {
        // "Round" opens the diameter and "Rectangular" the rows and columns; another value would
        // lock all three.
        dependentRow("Diameter", value == "Round", grid);
        for (const char* row : {"Number of Rows", "Number of Columns"}) dependentRow(row, value == "Rectangular", grid);
    } else if (name == "Multi Reticule Wafer") {
        for (const char* row : {"Increase map size by", "Use Wafer Limit Sensor"}) dependentRow(row, yes, grid);
    } else if (name == "WCH Enabled") {
        for (const char* row :
             {"Index Delay", "Gripper Small Delay", "Conveyor Cylinder Delay", "Gripper Large Delay", "Barcode Reader Enabled"})
            dependentRow(row, yes, grid);
        // The reader's row above follows the switch alone, but the barcode test also needs a
        // reader on the machine. With the handler on and no reader, the row is open and the test
        // is off.
        const bool barcode = barcodeReaderEnabled();
        hooks.BarcodeTestUpdate(yes && barcode);
        hooks.UpdateInitWCmnu(yes);
        if (value == "No") hooks.updateSelectedTab();
    } else if (name == "WCH enabled") {
        for (const char* row : {"Number of Wafers per Cassete", "Index", "First Slot Location"}) dependentRow(row, yes, grid);
        const bool barcode = barcodeReaderEnabled();
        // Here the reader's row itself needs both the switch and the machine's reader, so it is
        // kept out of the loop above.
        dependentRow("Barcode Reader enabled", yes && barcode, grid);
        hooks.SetMoveSlotsButtonsEnable(yes);
    } else if (name == "Barcode Reader Enabled") {
        hooks.BarcodeTestUpdate(yes);
    } else if (name == "Ultrasonic") {
        // Every choice that switches the ultrasonic on asks first ("Yes" of the older
        // choices, a theta loop of the current ones); Cancel puts back the list's own
        // "off" choice, as the server takes only one of its choices.
        const bool on = yes || value == "Closed Loop Theta" || value == "Open Loop Theta";
        if (on && MsgBox(kUltrasonicQuestion, MB_OKCANCEL) == IDCANCEL) {
            comrt::Bstr choices;
            check(parameter->get_SelectValues(choices.put()), "IParameter::SelectValues");
            // Bars at both ends let the search match whole choices only, the first and last
            // included. "None|Closed Loop Theta" becomes "|None|Closed Loop Theta|" and yields
            // "None"; "No|Yes" does not contain "|None|" and yields "No".
            const std::string list = "|" + choices.utf8() + "|";
            const char* off = list.find("|None|") != std::string::npos ? "None" : "No";
            setParameterValue(parameter, off);
            setNamedCell(grid, name, off);
        }
    } else if (name == "Periodic Z Init") {
        dependentRow("Number of Cycles", yes, grid);
    } else if (name == "Double Dispenser") {
        // Comes before the test for an edited application, so the dispenser selector is set to 0
        // even when no application is being edited.
        if (value == "Disable") {
            comrt::ComPtr<ILLDConfigurator> config;
            check(required(g_Equipment, "g_Equipment").get_LLDConfig(config.put()), "IEquipment::LLDConfig");
            comrt::ComPtr<IEff> selector;
            check(required(config, "IEquipment::LLDConfig").getEffector(enLLDObj(kDispenserSelector), selector.put()),
                  "ILLDConfigurator::getEffector");
            check(required(selector, "ILLDConfigurator::getEffector").put_Val(0), "IEff::Val");
        }
        auto app = hooks.GetEditedApp();
        if (!app) return;
        // The dependent rows stand in the application's own grid and list, so dependentRow, which
        // works on m_list and the edited grid, cannot be used.
        if (grids::ctlFlexGrid* appGrid = hooks.GetAppFlexGrid(0)) {
            comrt::ComPtr<IParams> general;
            check(app->get_GeneralParList(general.put()), "IApplication::GeneralParList");
            grids::FlexGridModel& rows = appGrid->FlexGrid();
            for (const char* row : {"Tip Disp2", "Paste Disp2"}) {
                auto second = findParameter(general.get(), row);
                const int32_t r = findNamedRow(rows, row);
                if (second && r > 0) SetRowEnabled(value == "Enable", second.get(), rows, r);
            }
            // SetRowEnabled leaves that grid on its name column. The edited grid was not moved in
            // this branch, so the return can skip the step at the end.
            rows.setCol(kValueCol);
        }
        return;
    } else if (name == "Solenoid Delay") {
        // A negative delay is raised to 0 in both places: "-5" in the cell writes "0" to the
        // parameter and to the cell.
        if (const int32_t row = findNamedRow(grid, name); row > 0) {
            if (val(QString::fromStdString(grid.TextMatrix(row, kValueCol))) < 0) {
                setParameterValue(parameter, "0");
                grid.setTextMatrix(row, kValueCol, "0");
            }
        }
        // Tests the parameter itself as well, which also covers a grid where no row bears the
        // name.
        if (val(QString::fromStdString(parameterValue(parameter))) < 0) setParameterValue(parameter, "0");
    } else if (name == "Temperature Compensation") {
        for (const char* row : {"Maximum temperature factor", "Minimum temperature factor"})
            dependentRow(row, value == "Enable", grid);
    } else if (name == "Activate Solenoid") {
        for (const char* row : {"Solenoid Delay", "Solenoid Time"}) dependentRow(row, yes, grid);
    } else if (name == "Activate Ultrasonic") {
        for (const char* row : {"Ultrasonic Delay", "Ultrasonic Time"}) dependentRow(row, yes, grid);
    }
    // Changing a dependent row leaves the cursor on the name column, so it is put back on the
    // value column.
    grid.setCol(kValueCol);
}

// "Controlled by SC" set to "Enabled": the host may take control only when traceability,
// the wafer system, the cassette handler and a connected client are there, and the
// database allows it.
void CFGListener::hostControlCheck()
{
    // Collects the unmet conditions into one message and does not stop at the first. With
    // traceability off and no client, the prefix is followed by "traceability | " and the line
    // about connecting. The edited value itself is not changed here.
    ListenerHooks& hooks = listenerHooks();
    std::string message = kHostControlPrefix;
    bool passed = true;
    if (!bonderFlag(&IBonder::get_TraceabilityEnable, "IBonder::TraceabilityEnable")) {
        message += "traceability | ";
        passed = false;
    }
    if (hooks.getWPS() != "Wafer") {
        message += "WPS | ";
        passed = false;
    }
    if (!wchEnabled()) {
        message += "WCH | ";
        passed = false;
    }
    if (!hooks.ClientConnected()) {
        message += "\r\n\r\n* Please Connect to Client ";
        passed = false;
    }
    // Stands before the database test, so a refusal by the database alone does not refresh the run
    // parameters.
    if (!passed) hooks.RefreshRunParams();
    if (!equipmentFlag(&IEquipment::get_SCEnabled, "IEquipment::SCEnabled")) {
        // Replaces the collected text, since the database setting rules out host control whatever
        // else is in place.
        message = kHostControlDbDisabled;
        passed = false;
    }
    if (!passed) MsgBox(message, MB_OK);
}

}  // namespace telvaro
