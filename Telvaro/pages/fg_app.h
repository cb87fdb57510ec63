#pragma once
// mdlFGApp: the Application page of the programming screen. It keeps the edited application,
// fills its parameter grid (GetAppFlexGrid(0)) and its three site grids (pick-up 1, bond 2,
// sinter film 3 on a machine with silver sintering), serves the page's select dialog
// (GetSelCreateDialog(4)) and edits the site lists: rows added through a site panel stay
// pending in their grid until they name their device and are committed to the server;
// enable, disable, invert and removal change the server's sites at once; Save stores the
// application after its checks and Undo re-reads it.
//
//   mdlFGApp::InitAppPage();                          // at every set-up of the programming screen
//   mdlFGApp::LoadApp("A1");                          // through the select dialog
//   mdlFGApp::AddBondSiteRow(kSiteInsertAfter);       // the bond site panel's Add request
//   ... the sites listener hands the completed row to CommitNewBondSites() ...
//   mdlFGApp::SaveApp("A1");
//
// Pending rows are each site grid's rows beyond its site list: the count is read from the
// grid, so a refill (load, undo, a teaching end) never leaves a count behind that would
// commit a saved site's row a second time.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace grids {
class FlexGridModel;
}

namespace telvaro {

// The texts of the page.
inline constexpr const char* kWaffleAndWaferText = "Can't save: It's forbidden to work with Waffle and Wafer simultaneously";
inline constexpr const char* kAppSiteNamesEmptyText = "One or more sites names is empty and can't be saved.";
inline constexpr const char* kBondSiteNotDefinedText = "Define Bond Site Please";
inline constexpr const char* kBondSiteNotDefinedTitle = "Bond site not defined";
inline constexpr const char* kPUSiteNotDefinedText = "Define PU Site Please";
inline constexpr const char* kPUSiteNotDefinedTitle = "PU site not defined";
inline constexpr const char* kSinterSiteNotDefinedText = "Define Sintered Film Site Please";
inline constexpr const char* kSinterSiteNotDefinedTitle = "Sintered Film site not defined";

namespace mdlFGApp {

// ctlProgramming.GetInsertPlace: the placement of the site panels' last add request (1
// before, 2 after the current row). Until the screen installs it, the placement of the last
// Add…SiteRow call stands in.
void setInsertPlaceSource(std::function<int32_t()> source);

void InitAppPage();
void InitAppParamsGrid();
void InitAppSelectDialog();
void FillAppSelectOptions();
// The names of all applications in the server's order; a failure gives the names read so far.
QStringList GetAppNames();
comrt::ComPtr<IApplication> GetEditedApp();
// Doubles every "&" of name (the caller's text too) and shows it as the page's caption.
void ShowAppCaption(QString& name);

void CreateApp(const QString& name);
void CreateAppFrom(const QString& source, const QString& name);
// Empties the page whichever application is removed.
void RemoveApp(const QString& name);
void LoadApp(const QString& name);
void ShowApp(const QString& name);
void ReloadApp(const QString& name);
// False without an edited application (no message), with an incomplete bond or pick-up
// row, or with enabled waffle and wafer pick-up rows together; otherwise stores the
// application. The sinter films are not examined here: the sinter-film site panel's Save
// asks CheckSinterSitesOverlap (sinter_overlap.h) before it saves.
bool SaveApp(const QString& name);
// False when the pick-up grid holds an enabled "Manual Tray" row and an enabled "Wafer" row
// (always True with MultisysEnabled).
bool IsPresentationMixOk(const grids::FlexGridModel& grid);
// The overlap check of the edited application's sinter films: True when two overlap
// (False also when the check failed; a caller that must not save then asks the
// application's check of sinter_overlap.h, which tells the two apart).
bool CheckSinterSitesOverlap();

// ---- The site grids (bond, pick-up, sinter film)
void InitBondSitesGrid();
void InitPUSitesGrid();
void InitSinterSitesGrid();
void FillAppBondSitesGrid();
void FillAppPUSitesGrid();
void FillAppSinterSitesGrid();
void RefreshAppBondSites();
void RefreshAppPUSites();
void RefreshAppSinterSites();
// place: 0 at the end, 1 before the current row, 2 after it.
void AddBondSiteRow(int32_t place);
void AddPUSiteRow(int32_t place);
void AddSinterSiteRow(int32_t place);
// Pending rows to the server, oldest first; False when a row has no name (it and the rows
// after it stay pending).
bool CommitNewBondSites();
bool CommitNewPUSites();
bool CommitNewSinterSites();
// aliases joined by "|"; the first empty part ends the walk.
void RemoveSelectedBondSites(const QString& aliases);
void RemoveSelectedPUSites(const QString& aliases);
void RemoveSelectedSinterSites(const QString& aliases);
void InvertBondSites();
void InvertPUSites();
void InvertSinterSites();
void SetBondSitesEnabled(const QString& aliases, bool enabled);
void SetPUSitesEnabled(const QString& aliases, bool enabled);
void SetSinterSitesEnabled(const QString& aliases, bool enabled);
void UndoBondSites();
void UndoPUSites();
void UndoSinterSites();
// Dispensing machine: one disabled pick-up site per distinct die met walking the bond
// sites' multi cells and their single cells, aliases "1", "2", ..., device type the die's
// carrier type. Throws on a failure (the pick-up fill shows it).
void BuildPUSitesFromBondSites();

// The rows of each site grid not yet committed: data rows beyond the site list's count.
int32_t NewBondSiteRows();
int32_t NewPUSiteRows();
int32_t NewSinterSiteRows();

// Drops the module's server references (the edited application, the listeners' lists)
// when the server goes away.
void dropServerObjects();

}  // namespace mdlFGApp

// The module in its page place (kind 6): InitPage InitAppPage, CreateObject CreateApp,
// CreateObjectFrom CreateAppFrom, LoadObject LoadApp, ReloadObject ReloadApp, RemoveObject
// RemoveApp, SaveObject SaveApp.
void installAppPage();

}  // namespace telvaro
