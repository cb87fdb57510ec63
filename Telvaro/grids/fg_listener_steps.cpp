/*
 * Moves values between a parameter list of the server and the rows of a grid, including parameters
 * that offer a choice among nested lists and so take several rows. BuildRowMap records those
 * nested entries, and LocateRow and GetRowParameter use the map to get from a grid row to its
 * parameter. PrepareEditor opens the fitting editor for that parameter and saves the old text,
 * which ApplyEdit puts back when the edit fails. ApplyEdit also stores the chosen alternative in
 * the map, so one map has to serve all calls for a grid and must be built from the same list. The
 * small accessors pass each COM result through telvaro::check.
 */
#include "fg_listener_steps.h"

#include "flex_grid_list_editor.h"
#include "flex_grid_text_editor.h"
#include "param_grid_fill.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include "com/devoziv_lib.h"
#include "comrt/variant.h"

#include <QComboBox>

#include <algorithm>
#include <stdexcept>

namespace grids {

namespace {

constexpr int32_t kNameCol = 1;
constexpr int32_t kValueCol = 2;

ParameterType typeOf(IParameter* parameter)
{
    ParameterType type = PT_STRING;
    telvaro::check(parameter->get_Type(&type), "IParameter::Type");
    return type;
}

// Throws instead of returning an empty pointer, so callers use the result without a test.
comrt::ComPtr<IParams> subList(IParameter* parameter)
{
    comrt::ComPtr<IParams> list;
    telvaro::check(parameter->get_ParListVal(list.put()), "IParameter::ParListVal");
    if (!list) throw telvaro::RuntimeError(91, "Object variable not set", "IParameter::ParListVal");
    return list;
}

// The rows of a nested list: from its choice row down, in the current column.
void writeAlternative(IParams* alternative, int32_t rowCount, FlexGridModel& grid)
{
    // The current row must be the choice row. rowCount is the space the map reserves, so a longer
    // alternative is cut before it overwrites the next parameter. A shorter one, say 2 parameters
    // in 4 rows, leaves the last two rows as they were.
    const int32_t count = std::min(ParamCount(alternative), rowCount);
    for (int32_t k = 0; k < count && grid.Row() + k < grid.Rows(); ++k)
        grid.setTextMatrix(grid.Row() + k, grid.Col(), parameterValue(ParamAt(alternative, k).get()));
}

}  // namespace

int32_t ParamCount(IParams* list)
{
    int32_t count = 0;
    telvaro::check(list->Count(&count), "IParams::Count");
    return count;
}

// The index counts from 0. The result is not empty: an item that is no object, or an object
// without IParameter, raises a type mismatch.
comrt::ComPtr<IParameter> ParamAt(IParams* list, int32_t index)
{
    comrt::Variant item;
    telvaro::check(list->Item(index, item.put()), "IParams::Item");
    const VARIANT* v = item.get();
    comrt::ComPtr<IParameter> parameter;
    // punkVal serves both variant types because IDispatch derives from IUnknown and the two
    // pointers share the variant's storage.
    if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal)
        parameter = comrt::queryInterface<IParameter>(v->punkVal);
    if (!parameter) throw telvaro::RuntimeError(13, "Type mismatch", "IParams::Item");
    return parameter;
}


std::string parameterName(IParameter* parameter)
{
    comrt::Bstr name;
    telvaro::check(parameter->get_Name(name.put()), "IParameter::Name");
    return name.utf8();
}

std::string parameterValue(IParameter* parameter)
{
    comrt::Bstr value;
    telvaro::check(parameter->get_Val(value.put()), "IParameter::Val");
    return value.utf8();
}

// Returning normally does not prove that the server took the value; ApplyEdit reads it back to
// find out.
void setParameterValue(IParameter* parameter, const std::string& value)
{
    const comrt::Bstr text(value);
    telvaro::check(parameter->put_Val(text.get()), "IParameter::Val");
}

bool parameterSelectable(IParameter* parameter)
{
    VARIANT_BOOL flag = VARIANT_FALSE;
    telvaro::check(parameter->get_Selectable(&flag), "IParameter::Selectable");
    // Compared with VARIANT_FALSE because a VARIANT_BOOL true is -1, so a test against 1 would
    // fail.
    return flag != VARIANT_FALSE;
}

bool parameterDisabled(IParameter* parameter)
{
    VARIANT_BOOL flag = VARIANT_FALSE;
    telvaro::check(parameter->get_Disable(&flag), "IParameter::Disable");
    return flag != VARIANT_FALSE;
}

// An empty list gives an empty result, and so does a search that succeeds without setting the
// pointer, so callers have to test it.
comrt::ComPtr<IParameter> findParameter(IParams* list, const std::string& name)
{
    if (!list) return {};
    const comrt::Bstr key(name);
    comrt::ComPtr<IParameter> parameter;
    telvaro::check(list->Find(key.get(), parameter.put()), "IParams::Find");
    return parameter;
}

// A missing bonder and an unknown name both throw, so an empty string returned here is the
// parameter's real value.
std::string bonderGeneralValue(const std::string& name)
{
    if (!g_Bonder)
        throw telvaro::RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                    QStringLiteral("g_Bonder"));
    comrt::ComPtr<IParams> list;
    telvaro::check(g_Bonder->get_GeneralParList(list.put()), "IBonder::GeneralParList");
    const comrt::ComPtr<IParameter> parameter = findParameter(list.get(), name);
    if (!parameter)
        throw telvaro::RuntimeError(91, QStringLiteral("The bonder has no parameter ") + QString::fromStdString(name),
                                    QStringLiteral("IParams::Find"));
    return parameterValue(parameter.get());
}

// 0 can mean "not found" because the search starts below the title row. A grid too narrow to have
// the name column gives 0 as well.
int32_t findNamedRow(const FlexGridModel& grid, const std::string& name)
{
    if (grid.Cols() <= kNameCol) return 0;
    for (int32_t r = 1; r < grid.Rows(); ++r)
        if (grid.TextMatrix(r, kNameCol) == name) return r;
    return 0;
}

// The map ends with an empty entry that the readers leave out, so it has one entry even without a
// list. For a plain parameter, a nested one whose first alternative has 3 parameters and another
// plain one, the map is {1, 3, 0} and the end entry.
void BuildRowMap(RowMap& rowMap, IParams* list)
{
    rowMap.assign(1, RowMapEntry{});
    if (!list) return;  // no list: nothing is nested
    telvaro::trapErrors("BuildRowMap", [&] {
        const int32_t count = ParamCount(list);
        for (int32_t k = 0; k < count; ++k) {
            auto parameter = ParamAt(list, k);
            if (typeOf(parameter.get()) != PT_PARLIST) continue;
            auto alternatives = subList(parameter.get());
            if (ParamCount(alternatives.get()) <= 0) continue;
            auto first = ParamAt(alternatives.get(), 0);
            // Only a list whose first item is itself a list counts as a choice; any other list
            // parameter keeps a single row.
            if (typeOf(first.get()) != PT_PARLIST) continue;
            // The first alternative sets how many rows are reserved, whichever one is shown later.
            const int32_t rows = ParamCount(subList(first.get()).get());
            // A new end entry is appended first, then the former one is filled: with the size
            // grown from 1 to 2, index 0 is written.
            rowMap.emplace_back();
            rowMap[rowMap.size() - 2] = RowMapEntry{int16_t(k), int16_t(rows), 0};
        }
    });
}

// With one nested entry at index 1 taking 3 rows, row 1 is parameter 0 and rows 2 to 4 are
// positions 0 to 2 of the nested list. For row 5, added is 2, so the result is 5 - 2 - 1 = 2. Row
// 0 gives -1, which GetRowParameter rejects.
RowPlace LocateRow(IParams* list, const RowMap& rowMap, int32_t row)
{
    RowPlace place;
    int32_t added = 0;  // rows that nested lists before this entry take beyond their one position
    // Written as i + 1 < size() so that the end entry is skipped and an empty map causes no
    // unsigned wrap.
    for (size_t i = 0; i + 1 < rowMap.size(); ++i) {
        const RowMapEntry& entry = rowMap[i];
        const int32_t first = entry.ParIndex + added + 1;
        if (row < first) break;
        if (row <= entry.ParIndex + added + entry.RowCount) {
            place.nested = true;
            place.indexInAlternative = int16_t(row - first);
            place.mapIndex = int16_t(i);
            if (list) place.alternatives = subList(ParamAt(list, entry.ParIndex).get());
            return place;
        }
        // A nested entry holds one position in the list but RowCount rows in the grid, so only the
        // surplus shifts what follows.
        added += entry.RowCount - 1;
    }
    place.topLevelIndex = row - added - 1;
    return place;
}

// Empty for the title row, for a row past the list and for a reserved row that the shown
// alternative does not fill. place is still set in those cases, but not when list is null or a
// lookup throws.
comrt::ComPtr<IParameter> GetRowParameter(IParams* list, const RowMap& rowMap, int32_t row, RowPlace* place)
{
    if (!list) return {};
    RowPlace found = LocateRow(list, rowMap, row);
    comrt::ComPtr<IParameter> parameter;
    if (!found.nested) {
        if (found.topLevelIndex >= 0 && found.topLevelIndex < ParamCount(list))
            parameter = ParamAt(list, found.topLevelIndex);
    } else {
        const RowMapEntry& entry = rowMap[size_t(found.mapIndex)];
        // Choice selects the alternative now shown; ApplyEdit updates it, so the same row can lead
        // to a different parameter afterwards.
        auto shown = subList(ParamAt(found.alternatives.get(), entry.Choice).get());
        if (found.indexInAlternative < ParamCount(shown.get())) parameter = ParamAt(shown.get(), found.indexInAlternative);
    }
    if (place) *place = std::move(found);
    return parameter;
}

// Acts on the value column alone. Every step is guarded separately: if the parameter cannot be
// found, the code goes on to the plain text editor.
void PrepareEditor(IParams* list, const RowMap& rowMap, std::string& oldValue, FlexGridModel& grid,
                   FlexGridTextEditor& textEditor, FlexGridListEditor& listEditor)
{
    if (!list || grid.ColSel() != kValueCol) return;
    // Saved before an editor opens, because ApplyEdit needs this text to undo an edit that fails.
    telvaro::ignoringFailure([&] { oldValue = grid.TextMatrix(grid.Row(), grid.Col()); });
    RowPlace place;
    comrt::ComPtr<IParameter> parameter;
    telvaro::ignoringFailure([&] { parameter = GetRowParameter(list, rowMap, grid.Row(), &place); });

    // Position 0 of a nested block is the choice row, whose list offers the alternatives; the rows
    // below it are edited like ordinary parameters.
    if (place.nested && place.indexInAlternative == 0) {
        telvaro::ignoringFailure([&] { FillComboFromLists(place.alternatives.get(), listEditor); });
        telvaro::ignoringFailure([&] { ShowComboOverCell(grid, listEditor); });
        return;
    }
    bool selectable = false;
    telvaro::ignoringFailure([&] { selectable = parameter && parameterSelectable(parameter.get()); });
    if (selectable) {
        telvaro::ignoringFailure([&] {
            comrt::Bstr values;
            telvaro::check(parameter->get_SelectValues(values.put()), "IParameter::SelectValues");
            FillComboFromList(&listEditor, QString::fromStdString(values.utf8()));
        });
        telvaro::ignoringFailure([&] {
            // findText gives -1 when the cell's text is not among the values, which leaves the
            // list without a selection instead of showing a wrong one.
            listEditor.setCurrentIndex(listEditor.findText(QString::fromStdString(grid.Text()),
                                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
        });
        telvaro::ignoringFailure([&] { ShowComboOverCell(grid, listEditor); });
        return;
    }
    telvaro::ignoringFailure([&] { textEditor.openOverCell(QString::fromStdString(grid.Text())); });
}

void ApplyEdit(IParams* list, RowMap& rowMap, const std::string& oldValue, FlexGridModel& grid)
{
    if (!list) return;
    try {
        RowPlace place;
        auto parameter = GetRowParameter(list, rowMap, grid.Row(), &place);
        // Ordinary parameters and the lower rows of a nested block go to the server; the choice
        // row is handled further down.
        if (!place.nested || place.indexInAlternative != 0) {
            if (!parameter) throw telvaro::RuntimeError(91, "Object variable not set", "ApplyEdit");
            // The server answers a text it refuses by keeping its value.
            const std::string before = parameterValue(parameter.get());
            const std::string text = grid.Text();
            setParameterValue(parameter.get(), text);
            // With "5" stored and "abc" typed, reading "5" back means refusal, and the handler
            // below restores the cell. Typing the stored value again is not taken for a refusal,
            // hence the first comparison.
            if (text != before && parameterValue(parameter.get()) == before)
                throw telvaro::RuntimeError(380, "Invalid property value", "IParameter::Val");
            return;
        }
        // A choice: the named alternative is shown; nothing is written to the server.
        IParams* alternatives = place.alternatives.get();
        const int32_t count = ParamCount(alternatives);
        const std::string& chosen = grid.Text();
        for (int32_t j = 0; j < count; ++j) {
            auto alternative = subList(ParamAt(alternatives, j).get());
            // An alternative is named by the value of its first parameter, the same text
            // FillComboFromLists puts into the list. Empty alternatives are skipped.
            if (ParamCount(alternative.get()) <= 0 || parameterValue(ParamAt(alternative.get(), 0).get()) != chosen)
                continue;
            RowMapEntry& entry = rowMap.at(size_t(place.mapIndex));
            // From here on GetRowParameter resolves the rows of this block to the chosen
            // alternative, matching the values written next.
            entry.Choice = int16_t(j);
            writeAlternative(alternative.get(), entry.RowCount, grid);
            return;
        }
        throw telvaro::RuntimeError(5, "Invalid procedure call or argument", "ApplyEdit");
    } catch (...) {
        // The failure ends here: the caller gets no exception and sees the old text in the cell
        // again.
        telvaro::ignoringFailure([&] { grid.setTextMatrix(grid.Row(), grid.Col(), oldValue); });
    }
}

// openOverCell is given the current text and may leave an item selected. Setting the index back to
// -1 keeps "nothing chosen yet", so that closing the list without a pick commits nothing.
void ShowComboOverCell(FlexGridModel&, FlexGridListEditor& listEditor)
{
    const bool selected = listEditor.currentIndex() >= 0;
    listEditor.openOverCell(listEditor.currentText());
    if (!selected) listEditor.setCurrentIndex(-1);
}

void FillComboFromLists(IParams* alternatives, QComboBox& listEditor)
{
    listEditor.clear();
    if (!alternatives) throw telvaro::RuntimeError(91, "Object variable not set", "FillComboFromLists");
    const int32_t count = ParamCount(alternatives);
    for (int32_t j = 0; j < count; ++j) {
        auto alternative = subList(ParamAt(alternatives, j).get());
        listEditor.addItem(QString::fromStdString(parameterValue(ParamAt(alternative.get(), 0).get())));
    }
    // A QComboBox selects the first item added to an empty list, so the selection is taken away
    // again.
    listEditor.setCurrentIndex(-1);
}

// The row is found by the parameter's name; a parameter the grid does not show is passed over
// without an error.
void CopyValueToRow(IParameter* parameter, FlexGridModel& grid)
{
    const int32_t row = findNamedRow(grid, parameterName(parameter));
    if (row > 0) grid.setTextMatrix(row, kValueCol, parameterValue(parameter));
}

// The colour calls act on the current cell, so the cell is moved first and ends up on the name
// column of this row. The server is told before any colour changes, so a failure there leaves the
// row looking as it did. The value cell gets background and text colour, the name cell the text
// colour alone.
void EnableRow(bool enabled, IParameter* parameter, FlexGridModel& grid, int32_t row)
{
    grid.setRowCol(row, kValueCol);
    telvaro::check(parameter->put_Disable(enabled ? VARIANT_FALSE : VARIANT_TRUE), "IParameter::Disable");
    grid.setCellBackColor(enabled ? kWhite : buttonFaceColour());
    grid.setCellForeColor(enabled ? kDefaultColour : greyTextColour());
    grid.setRowCol(row, kNameCol);
    grid.setCellForeColor(enabled ? kDefaultColour : greyTextColour());
}

}  // namespace grids
