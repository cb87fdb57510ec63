#pragma once
// mdlFGTray: the Tray page of the programming screen, built like the single-cell page
// (fg_cell.h) for trays: a plate of sites, each holding a die carrier such as a waffle pack.
// SelCreateObj(3) chooses the tray, TrayParamsTable(0) shows its parameters and
// TrayParamsTable(1) its sites beside the site panel TeachSite(4). A new row is committed
// once it names an existing die carrier; its site name may stay empty until the save,
// which refuses nameless sites.
//
//   mdlFGTray::LoadTray("T1");
//   mdlFGTray::AddTraySiteRow(kSiteInsertAfter);
//   ... the user types the carrier name; the sites listener commits the row ...
//   mdlFGTray::ReloadTray("");                // an empty name: the edited tray
//
// Errors are shown (ShowError) but by InvertTraySites, SetTraySitesEnabled,
// RefreshTraySitesGrid, ShowTrayCaption and EditTraySite, which leave them to their caller.

#include "pages/page_module.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telvaro {

class SitePage;

class mdlFGTray {
public:
    static void InitTrayPage();
    static void InitTrayParamsGrid();
    static void InitTraySelectDialog();
    static void InitTraySitesGrid();
    static void FillTraySelectOptions();
    static QStringList GetTrayNames();
    static void CreateTray(const QString& name);
    static void CreateTrayFrom(const QString& source, const QString& name);
    // Asks first when applications use the tray; Cancel sets cancel and keeps it.
    static void RemoveTray(const QString& name, bool& cancel);
    static bool SaveTray(const QString& name);
    static void ReloadTray(const QString& name);
    static void LoadTray(const QString& name);
    static void ShowTray(const QString& name);
    static void ShowTrayCaption(QString& text);
    static void FillTraySitesGrid();
    static void RefreshTraySitesGrid();
    static void AddTraySiteRow(int32_t placeState);
    // Puts the die carrier of that name at the site; nothing when no carrier has the name.
    static void EditTraySite(ISiteParameter* site, const QString& carrierName);
    static bool CommitNewTraySites();
    static void InvertTraySites();
    static void SetTraySitesEnabled(const QString& aliases, bool enabled);
    static void RemoveSelectedTraySites(const QString& aliases);
    static void UndoTraySites();
    static comrt::ComPtr<ITray> GetEditedTray();

    static int32_t NewSiteRowCount();
    static SitePage& page();
};

// The page place of trays (object kind 5).
class TrayPageModule final : public PageModule {
public:
    void InitPage() override { mdlFGTray::InitTrayPage(); }
    void CreateObject(const QString& name) override { mdlFGTray::CreateTray(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override
    {
        mdlFGTray::CreateTrayFrom(source, name);
    }
    void LoadObject(const QString& name) override { mdlFGTray::LoadTray(name); }
    void ReloadObject(const QString& name) override { mdlFGTray::ReloadTray(name); }
    void RemoveObject(const QString& name, bool& cancel) override { mdlFGTray::RemoveTray(name, cancel); }
    bool SaveObject(const QString& name) override { return mdlFGTray::SaveTray(name); }
};

}  // namespace telvaro
