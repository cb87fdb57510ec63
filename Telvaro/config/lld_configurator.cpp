/*
 * Moves device choices between in-memory rows and the server's factory, one device kind at a time.
 * Filling, saving and undoing each ask the factory for the id list afresh and match it to the rows
 * by position, so a save or undo needs a fill before it. Choosing and scrolling change only the
 * in-memory state. The factory work of those three operations runs inside trapErrors, and a
 * failing call skips the rest of that operation.
 */
#include "config/lld_configurator.h"

#include "shell/device_ids.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"

#include "comrt/variant.h"

#include <QString>

namespace telvaro {

namespace {

// Indexed by kind, then by operation (0 fill, 1 save, 2 undo); the outer order must match the
// values of DeviceKind.
constexpr const char* kProcedures[3][3] = {
    {"ctlLLDConfigurator.FillAxes", "ctlLLDConfigurator.cmdSaveAx_Click", "ctlLLDConfigurator.cmdUndoAx_Click"},
    {"ctlLLDConfigurator.FillSensors", "ctlLLDConfigurator.cmdSaveSen_Click", "ctlLLDConfigurator.cmdUndoSen_Click"},
    {"ctlLLDConfigurator.FillEffectors", "ctlLLDConfigurator.cmdSaveEff_Click",
     "ctlLLDConfigurator.cmdUndoEff_Click"},
};

// Row k of a list the rows do not reach: the runtime's subscript error.
DeviceRow& rowAt(DeviceKindState& state, size_t k, const char* source)
{
    // Reached when the factory lists more devices than were filled, for example index 13 with 13
    // rows.
    if (k >= state.rows.size()) throw RuntimeError(9, QStringLiteral("Subscript out of range"), QString::fromUtf8(source));
    return state.rows[k];
}

}  // namespace

// Without a factory this throws error 91, so fill, save and undo need no check of their own: each
// calls it inside trapErrors.
std::vector<int32_t> LLDConfigurator::ids(DeviceKind kind)
{
    if (!m_factory) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                       QStringLiteral("ctlLLDConfigurator"));
    comrt::Variant list;
    switch (kind) {
    case DeviceKind::Axes: check(m_factory->GetAllAxesID(list.put()), "ILLDConfigurator.GetAllAxesID"); break;
    case DeviceKind::Sensors: check(m_factory->GetAllSensorsID(list.put()), "ILLDConfigurator.GetAllSensorsID"); break;
    case DeviceKind::Effectors:
        check(m_factory->GetAllEffectorsID(list.put()), "ILLDConfigurator.GetAllEffectorsID");
        break;
    }
    return deviceIds(*list.get());
}

int32_t LLDConfigurator::objectType(int32_t id)
{
    enLLDObjType type = LLD_OT_HARDWARE;
    check(m_factory->get_ObjectType(static_cast<enLLDObj>(id), &type), "ILLDConfigurator.ObjectType");
    return type;
}

void LLDConfigurator::fill(DeviceKind kind)
{
    DeviceKindState& state = m_kinds[index(kind)];
    trapErrors(kProcedures[index(kind)][0], [&] {
        const std::vector<int32_t> list = ids(kind);
        const int n = static_cast<int>(list.size());
        for (int k = 0; k < n; ++k) {
            // Rows from an earlier fill are reused by index, so filling again does not duplicate
            // them.
            if (k >= static_cast<int>(state.rows.size())) state.rows.emplace_back();
            DeviceRow& row = state.rows[static_cast<size_t>(k)];
            row.id = list[static_cast<size_t>(k)];
            row.slot = k;
            comrt::Bstr name;
            check(m_factory->get_objectName(static_cast<enLLDObj>(row.id), name.put()), "ILLDConfigurator.objectName");
            row.name = name.utf8();
            if (k < kShownRows) {
                row.visible = true;
            } else {
                state.scrollVisible = true;
                row.visible = false;
                state.scrollMin = 0;
                // The last row sets the final value: with 13 rows, k = 12 gives 12 - 6 = 6, the
                // position that shows rows 6 to 12.
                state.scrollMax = k - (kShownRows - 1);
            }
            row.simulated = showsSimulated(objectType(row.id));
        }
        // Reached only when every listed device was read; after a failure the buttons keep their
        // earlier state.
        state.buttonsEnabled = false;
    });
}

void LLDConfigurator::choose(DeviceKind kind, int row, bool simulated)
{
    DeviceKindState& state = m_kinds[index(kind)];
    // A row outside the list is ignored and does not enable the buttons.
    if (row < 0 || row >= static_cast<int>(state.rows.size())) return;
    state.rows[static_cast<size_t>(row)].simulated = simulated;
    state.buttonsEnabled = true;
}

void LLDConfigurator::scrollTo(DeviceKind kind, int position)
{
    DeviceKindState& state = m_kinds[index(kind)];
    state.scrollPos = position;
    for (DeviceRow& row : state.rows)
        row.visible = false;
    for (int j = 0; j < kShownRows; ++j) {
        const int k = position + j;
        // Places past the end stay empty: with 13 rows, position 8 puts rows 8 to 12 in slots 0 to
        // 4 and skips the last two.
        if (k < 0 || k >= static_cast<int>(state.rows.size())) continue;
        DeviceRow& row = state.rows[static_cast<size_t>(k)];
        row.slot = j;
        row.visible = true;
    }
}

void LLDConfigurator::save(DeviceKind kind)
{
    DeviceKindState& state = m_kinds[index(kind)];
    const char* procedure = kProcedures[index(kind)][1];
    trapErrors(procedure, [&] {
        state.buttonsEnabled = false;
        const std::vector<int32_t> list = ids(kind);
        for (size_t k = 0; k < list.size(); ++k) {
            const enLLDObjType type = chosenType(rowAt(state, k, procedure).simulated);
            const auto id = static_cast<enLLDObj>(list[k]);
            // Each device is written and stored before the next one, so a failure midway leaves
            // the earlier devices saved, and the restart note is not shown.
            check(m_factory->put_ObjectType(id, type), "ILLDConfigurator.ObjectType");
            check(m_factory->Save(id), "ILLDConfigurator.Save");
        }
        // The answer is not used: the choices are stored whichever button closes the note.
        dialogs().message(QString::fromUtf8(kRestartNoteText), MsgButtons::OkCancel,
                          QString::fromUtf8(kRestartNoteTitle));
    });
}

void LLDConfigurator::undo(DeviceKind kind)
{
    DeviceKindState& state = m_kinds[index(kind)];
    const char* procedure = kProcedures[index(kind)][2];
    trapErrors(procedure, [&] {
        const std::vector<int32_t> list = ids(kind);
        for (size_t k = 0; k < list.size(); ++k) {
            // The stored type is read back from the factory, which discards an unsaved choice
            // without keeping a copy of the old one.
            const int32_t type = objectType(list[k]);
            rowAt(state, k, procedure).simulated = showsSimulated(type);
        }
        // Runs only after all listed rows were restored; a failure before this leaves the buttons
        // as they were, so undo can be tried again.
        state.buttonsEnabled = false;
    });
}

}  // namespace telvaro
