#pragma once
// Filling grids from the server: a parameter list as grouped rows (category, name, value,
// units) with one row value type each, site rows, and choice lists ("a|b|c") into combo
// and list boxes.
//
//   grids::FillParamGrid(params, commander, "", false, -1);   // every category, a new table
//   grids::FillComboFromList(combo, "Yes|No");
//
// The fillers of rows show a failure in the error box and keep the rows added before it;
// the choice-list helpers let failures reach the caller.

#include "flex_grid_model.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QListWidget;
struct IParams;
struct ISiteParameter;

namespace grids {

class CFlexGridCommander;

// Parameters shown read-only in every grid: a name occurring within one of these.
inline constexpr const char* kReadOnlyParameterNames[] = {"Flipping Method", "Log To Screen", "Log To File",
                                                          "AutoIllum"};

// Whether a parameter of this name is shown read-only: its name occurs within one of the
// fixed names (so "Log" does, and an empty name).
bool IsReadOnlyParameterName(const QString& name);

// The system colours the fillers paint with, as grid colour values.
Colour buttonFaceColour();
Colour greyTextColour();
Colour highlightColour();

// category empty: every category. nested: rows are added below those already there, with
// a light grey value cell. axisId 5 or 77 (the rotary axes): lengths show as angles.
void FillParamGrid(IParams* params, CFlexGridCommander& commander, const QString& category, bool nested,
                   int32_t axisId);
// A new table of the list; the grid's selection end row is then 0.
void FillParamGridPlain(IParams* params, CFlexGridCommander& commander, const QString& category);

// One group per site, one row: alias, name, X, Y, Z (display length unit), T, "Enabled" or
// "Disabled" and, with withPreBond, "Yes" or "No".
void AddSiteRow(CFlexGridCommander& commander, ISiteParameter* site, bool withPreBond);
// alias, device type, name, X, Y, Z, T, "Enabled" or "Disabled".
void AddSiteRowWithDevType(CFlexGridCommander& commander, ISiteParameter* site);

// The parts of text between the delimiters, always one more than there are delimiters
// (the first part is element 0). An empty delimiter throws std::invalid_argument.
QStringList SplitText(const QString& text, const QString& delimiter);

// Clears the box and adds the items in order; "Ultrasonic" only while the bonder has
// ultrasonic bonding enabled.
void FillComboFromArray(QComboBox* box, const QStringList& items);
void FillComboFromArray(QListWidget* box, const QStringList& items);
// SplitText(text, "|") into the box as FillComboFromArray does.
void FillComboFromList(QComboBox* box, const QString& text);
void FillComboFromList(QListWidget* box, const QString& text);

}  // namespace grids
