#pragma once
// mdlFGMCell: the Multi Cell page of the programming screen. It keeps the edited multi
// cell, fills its parameter grid (ctlMCellFG(0)) and its sites grid (ctlMCellFG(1)), serves
// the page's select dialog (SelCreateObj(2)) and edits the site list: rows added through the
// site panel stay pending in the grid until they name a single cell and are committed to the
// server; enable, disable, invert, single-cell rename and removal change the server's sites
// at once; Save stores the multi cell and Undo re-reads its sites.
//
//   mdlFGMCell::InitMCPage();                    // at every set-up of the programming screen
//   mdlFGMCell::LoadMC("MC1");                   // through the select dialog
//   mdlFGMCell::AddMCSiteRow(kSiteInsertAfter);  // the site panel's Add request
//   ... the sites listener hands the completed row to CommitNewMCSites() ...
//   mdlFGMCell::SaveMC("MC1");
//
// Pending rows are the sites grid's rows beyond the multi cell's site list: the count is
// read from the grid, so a refill of the grid (load, undo, an edit by alias) never leaves a
// count behind that would commit a saved site's row a second time.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace telvaro {

// The texts of the page.
inline constexpr const char* kSCellNotDefinedTitle = "SCell not defined!";
inline constexpr const char* kSCellNotDefinedText = "Define Single Cell please";
inline constexpr const char* kSiteNamesEmptyText = "One or more sites names is empty and can't be saved.";

namespace mdlFGMCell {

// ctlProgramming.GetInsertPlace: the placement of the site panels' last add request (1
// before, 2 after the current row). Until the screen installs it, the placement of the last
// AddMCSiteRow call stands in.
void setInsertPlaceSource(std::function<int32_t()> source);

void InitMCPage();
comrt::ComPtr<IMC> GetEditedMC();
// The names of all multi cells in the server's order; a failure gives an empty list.
QStringList GetMCNames();
void FillMCSelectOptions();
// Doubles every "&" of name (the caller's text too) and shows it as the page's caption.
void ShowMCCaption(QString& name);

void CreateMC(const QString& name);
void CreateMCFrom(const QString& source, const QString& name);
// Asks before removing a multi cell that applications use; Cancel sets cancel and keeps it.
void RemoveMC(const QString& name, bool& cancel);
// False without an edited multi cell (no message) or with an incomplete site row.
bool SaveMC(const QString& name);
void ReloadMC(const QString& name);
void LoadMC(const QString& name);
void ShowMC(const QString& name);

void FillMCSitesGrid();
void RefreshMCSites();
// place: 0 at the end, 1 before the current row, 2 after it.
void AddMCSiteRow(int32_t place);
// Pending rows to the server, oldest first; False when a row names no single cell (it and
// the rows after it stay pending).
bool CommitNewMCSites();
// aliases joined by "|"; the first empty part ends the walk.
void SetMCSitesCellName(const QString& aliases, const QString& cellName);
void SetMCSitesEnabled(const QString& aliases, bool enabled);
void InvertMCSites();
void RemoveSelectedMCSites(const QString& aliases);
void UndoMCSites();

// The rows of the sites grid not yet committed: data rows beyond the site list's count.
int32_t NewMCSiteRows();

// Drops the module's server references (the edited multi cell, the listeners' lists) when
// the server goes away.
void dropServerObjects();

}  // namespace mdlFGMCell

// The module in its page place (kind 4): InitPage InitMCPage, CreateObject CreateMC,
// CreateObjectFrom CreateMCFrom, LoadObject LoadMC, ReloadObject ReloadMC, RemoveObject
// RemoveMC, SaveObject SaveMC.
void installMCellPage();

}  // namespace telvaro
