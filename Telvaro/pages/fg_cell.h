#pragma once
// mdlFGCell: the Single Cell page of the programming screen. It edits one single cell at a
// time (EditedSC, kept for the program's life until another is loaded or it is removed):
// the select dialog SelCreateObj(1) chooses, creates, copies, removes, saves and undoes
// single cells; ctlSCellFG(0) shows the general parameters, ctlSCellFG(1) the sites (one die
// each) beside the site panel TeachSite(0), ctlSCellFG(2) the vision panel's eye points.
// New sites are typed into the sites grid as new rows and committed once a row names its
// site and its die.
//
//   mdlFGCell::InitSCPage();                  // the programming screen's page set-up
//   mdlFGCell::LoadSC("SC1");                 // the select dialog's choice
//   mdlFGCell::AddSCSiteRow(kSiteInsertAfter);
//   ... the user types a site name and a die; the sites listener commits the row ...
//   mdlFGCell::SaveSC("");
//
// Every procedure shows its own errors (ShowError) and returns, but InvertSCSites,
// SetSCSitesEnabled, RefreshSCSitesGrid and ShowSCCaption, which leave them to their caller
// (RuntimeError).

#include "pages/page_module.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace telvaro {

class SitePage;

class mdlFGCell {
public:
    static void InitSCPage();
    static void InitSCParamsGrid();
    static void InitSCSelectDialog();
    static void InitSCSitesGrid();
    static void FillSCSelectOptions();
    // The names of every single cell in the server's order; empty after an error.
    static QStringList GetSCNames();
    static void CreateSC(const QString& name);
    static void CreateSCFrom(const QString& source, const QString& name);
    // Asks first when multi cells use the single cell; Cancel sets cancel and keeps it.
    static void RemoveSC(const QString& name, bool& cancel);
    // False when none is edited, a site row lacks a name (with the message) or on an error.
    static bool SaveSC(const QString& name);
    static void ReloadSC(const QString& name);
    static void LoadSC(const QString& name);
    static void ShowSC(const QString& name);
    // Doubles every "&" of text so the caption shows it, and writes it into CurrentObjName(1).
    static void ShowSCCaption(QString& text);
    static void FillSCSitesGrid();
    static void RefreshSCSitesGrid();
    // placeState: SitePlaceState (0 at the end, 1 at the current row, 2 after it).
    static void AddSCSiteRow(int32_t placeState);
    // Commits the complete new rows, oldest first; False when a row lacks its die or name.
    static bool CommitNewSCSites();
    static void InvertSCSites();
    static void SetSCSitesEnabled(const QString& aliases, bool enabled);
    static void RemoveSelectedSCSites(const QString& aliases);
    static void UndoSCSites();
    static comrt::ComPtr<ISC> GetEditedSC();

    // The new rows the sites grid shows (its rows beyond the site list).
    static int32_t NewSiteRowCount();

    static SitePage& page();
};

// The page place of single cells (object kind 3): the select dialog's calls routed to
// mdlFGCell.
class SingleCellPageModule final : public PageModule {
public:
    void InitPage() override { mdlFGCell::InitSCPage(); }
    void CreateObject(const QString& name) override { mdlFGCell::CreateSC(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override { mdlFGCell::CreateSCFrom(source, name); }
    void LoadObject(const QString& name) override { mdlFGCell::LoadSC(name); }
    void ReloadObject(const QString& name) override { mdlFGCell::ReloadSC(name); }
    void RemoveObject(const QString& name, bool& cancel) override { mdlFGCell::RemoveSC(name, cancel); }
    bool SaveObject(const QString& name) override { return mdlFGCell::SaveSC(name); }
};

}  // namespace telvaro
