#pragma once
// What the single-cell page and the tray page have in common: one edited object holding a
// site list, shown in a parameter grid and a sites grid of the programming screen, chosen
// through a select dialog, its sites typed in as new rows and committed once complete.
// SitePage runs the page; each page fills in the server calls and rules of its object kind
// (fg_cell.h, fg_tray.h) and offers them under its own procedure names.
//
// New rows are never counted apart: their number is the sites grid's data rows beyond the
// site list (PendingSiteRows), so a refill that drops them drops them from the count too.
// Each new row carries a mark in its RowData that moves with it, so the commit finds it
// (and its place among the sites) wherever later insertions pushed it.
//
// The page's controls belong to the programming screen; the page binds them in InitPage
// and lets go of them (and of the edited object) when the screen goes away.

#include "pages/sites_fg_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace grids {
class ctlFlexGrid;
class CFlexGridCommander;
class CFlexGridParameter;
class FlexGridModel;
}  // namespace grids

namespace telvaro {

class CFGListener;
class CSelCreatDlgListener;
class IProgrammingScreen;
class SelectDlgForm;
class ctlTeachSiteNew;

// A typed number of a site cell: blanks around it ignored, "." or "," as decimal separator;
// nullopt for anything else.
std::optional<double> siteNumber(const QString& text);

class SitePage {
public:
    virtual ~SitePage();
    SitePage(const SitePage&) = delete;
    SitePage& operator=(const SitePage&) = delete;

    void InitPage();
    void InitParamsGrid();
    void InitSelectDialog();
    void InitSitesGrid();
    void FillSelectOptions();
    void CreateObject(const QString& name);
    void CreateObjectFrom(const QString& source, const QString& name);
    void RemoveObject(const QString& name, bool& cancel);
    bool SaveObject();
    void ReloadObject(const QString& name);
    void LoadObject(const QString& name);
    void ShowObject(const QString& name);
    void ShowCaption(QString& text);
    void FillSitesGrid();
    void AddSiteRow(int32_t placeState);
    bool CommitNewSites();
    // These two leave errors to their caller (RuntimeError).
    void InvertSites();
    void SetSitesEnabled(const QString& aliases, bool enabled);
    void RemoveSelectedSites(const QString& aliases);
    void UndoSites();

    // The sites grid's rows not yet committed (0 without a bound grid).
    int32_t PendingRows() const;
    // The page's grids (null before InitPage or after the screen went).
    grids::ctlFlexGrid* paramGrid() const;
    grids::ctlFlexGrid* sitesGrid() const;
    CSitesFGListener& sitesListener();

protected:
    // The names a page's errors carry ("mdlFGCell.CommitNewSCSites").
    struct Procedures {
        const char* module;
        const char* init;
        const char* initParams;
        const char* initSelect;
        const char* initSites;
        const char* fillSelect;
        const char* create;
        const char* createFrom;
        const char* remove;
        const char* save;
        const char* reload;
        const char* load;
        const char* show;
        const char* fillSites;
        const char* addRow;
        const char* commit;
        const char* removeSelected;
        const char* undo;
    };
    struct Layout {
        int32_t page;        // ProgrammingPage: select dialog and caption index
        int32_t siteKind;    // SiteListMode: the listener's mode and the site panel
        int32_t objectType;  // the select listener's object kind
        QStringList siteTitles;
        std::vector<uint8_t> siteWidths;
        bool withPreBond;    // the sites grid's "PreBond Enabled" column
        bool visionGrid;     // a third grid for the vision panel's eye points
        bool emptyNameReloadsEdited;  // a reload without a name reloads the edited object
        Procedures names;
    };
    // The values of a new row, read before anything is changed on the server.
    struct NewSite {
        QString alias;
        QString object;  // die or carrier name
        double x = 0, y = 0, z = 0, t = 0;
        bool enabled = true;
        bool preBond = false;
    };

    explicit SitePage(Layout layout);

    // --- what each object kind fills in ---
    virtual grids::ctlFlexGrid* screenGrid(IProgrammingScreen& screen, int32_t index) const = 0;
    virtual QStringList objectNames() const = 0;
    virtual void serverCreate(const QString& name) = 0;
    virtual void serverCreateFrom(const QString& source, const QString& name) = 0;
    // The removal question when other objects use the object; nullopt when none does.
    virtual std::optional<QString> removalQuestion(const QString& name) = 0;
    virtual void serverRemove(const QString& name) = 0;
    virtual bool hasObject() const = 0;
    virtual QString objectName() const = 0;
    // Makes the object of that name the edited one (none when the server has none).
    virtual void fetchObject(const QString& name) = 0;
    virtual void dropObject() = 0;
    virtual void saveObject() = 0;
    virtual void refreshObject() = 0;
    virtual comrt::ComPtr<IParams> generalParList() const = 0;
    virtual comrt::ComPtr<ISiteParams> sitesList() const = 0;
    virtual void bindSitesList(ISiteParams* sites) = 0;
    // The row is complete enough to commit; otherwise its message was shown.
    virtual bool acceptNewSite(const NewSite& site) = 0;
    // Appends (append) or inserts at offset the site of the row; the new site comes back.
    virtual void addSite(const NewSite& site, bool append, int32_t offset) = 0;
    // Teach, Verify and GoTo allowed on an enabled site.
    virtual bool teachAllowed() const = 0;
    // The tray's removal goes on through the whole list for each alias, and commits the
    // grid's open edit once before; the single cell's removes the first site and commits
    // the open edit before each removal.
    virtual bool removeEverySiteOfAlias() const = 0;
    // The listener's re-binding of a site to the object named in its row (trays only).
    virtual std::function<void(ISiteParameter*, const QString&)> editSiteHook() const { return {}; }

    [[noreturn]] void notSetUp(const char* procedure) const;
    IProgrammingScreen& screen(const char* procedure) const;

private:
    struct Bindings;

    SelectDlgForm* selectDialog(const char* procedure) const;
    grids::ctlFlexGrid& boundSitesGrid(const char* procedure) const;
    grids::CFlexGridCommander& sitesCommander(const char* procedure) const;
    // Bindings of the current screen's controls (new ones for a new screen).
    void bindScreen(const char* procedure);
    void addRow(int32_t placeState);
    NewSite readNewSite(const grids::FlexGridModel& grid, int32_t row) const;
    // The grid rows not yet sites, oldest first.
    std::vector<int32_t> newRows() const;
    void removeAlias(ISiteParams* sites, const QString& alias);
    void putPendingRowBack(int32_t pendingBefore);
    void updateAddButton();
    ctlTeachSiteNew* sitePanel() const;

    Layout m_layout;
    std::shared_ptr<CSelCreatDlgListener> m_selectListener;
    std::unique_ptr<Bindings> m_bind;
};

// Site i of a list, or null when it is no site parameter.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i);
int32_t siteCount(ISiteParams* sites);
QString siteAlias(ISiteParameter* site);

}  // namespace telvaro
