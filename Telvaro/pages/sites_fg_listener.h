#pragma once
// The listener of every site grid of the programming screen: single-cell sites, multi-cell
// sites, tray sites and the application's bond, pick-up and sinter-film sites. It chooses
// the editor of a clicked cell, checks and writes committed cells into the server's site
// objects, hands completed new rows to the page's commit and keeps the site panel's buttons
// in step with the selected row.
//
// Rows the page adds through its site panel stay pending until the page's commit turns
// them into sites. Their number is never kept apart: it is the grid's data rows beyond the
// site list (PendingSiteRows), so a refill that drops them also drops them from the count.
//
//   CSitesFGListener listener;
//   listener.SetSiteType(SiteListMode::SingleCellSites);
//   SitesPageHooks hooks;
//   hooks.commitNewSites = [] { return mdlFGCell::CommitNewSCSites(); };
//   listener.SetPageHooks(std::move(hooks));
//   screen->GetSCellFlexGrid(1)->InitListener(&listener);
//   listener.SetSitesList(sc.get(), sites.get());          // each time an object is loaded
//   if (!listener.ReadyToSave(grid.FlexGrid())) ...         // before the page saves

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace grids {
class FlexGridModel;
}

namespace telvaro {

class ctlTeachSiteNew;

// The kind of a site grid; also the site panel's index for IProgrammingScreen::
// GetTeachSiteCntrl.
enum class SiteListMode : int32_t {
    None = 0,
    SingleCellSites = 1,
    MultiCellSites = 2,
    TraySites = 3,
    AppBondSites = 4,
    AppPickUpSites = 5,
    AppSinterSites = 6,
};

// Logical site columns (MapColumn maps them to grid columns).
inline constexpr int32_t kSiteColName = 0;      // site name (alias)
inline constexpr int32_t kSiteColObject = 1;    // die, single cell, carrier, multi cell or device name
inline constexpr int32_t kSiteColX = 2;
inline constexpr int32_t kSiteColY = 3;
inline constexpr int32_t kSiteColZ = 4;
inline constexpr int32_t kSiteColT = 5;
inline constexpr int32_t kSiteColEnabled = 6;
inline constexpr int32_t kSiteColPreBond = 7;  // single-cell sites only
// The application grids' Device Type column.
inline constexpr int32_t kSiteColDeviceType = 1;

// Texts of the site grids.
inline constexpr const char* kSiteEnabled = "Enabled";
inline constexpr const char* kSiteDisabled = "Disabled";
inline constexpr const char* kSiteYes = "Yes";
inline constexpr const char* kSiteNo = "No";
inline constexpr const char* kDevTypeManualTray = "Manual Tray";
inline constexpr const char* kDevTypeWafer = "Wafer";
inline constexpr const char* kDevTypeWorkholder = "Workholder";
inline constexpr const char* kDevTypeNone = "None";
inline constexpr const char* kBondDevTypeWorkHolder = "Manual WorkHolder";
inline constexpr const char* kBondDevTypeMTS = "MTS";

inline constexpr const char* kAnotherSiteName = "Please, Insert another site name";
inline constexpr const char* kAnotherWaferName = "Please, Insert another wafer name";
inline constexpr const char* kAnotherDieName = "Please, Insert another Die name";

// User category operator plus: may switch bond sites on and off, edits nothing else.
inline constexpr int32_t kUserOperatorPlus = 5;

// The grid column of logical column c in a mode: c itself in modes 1 to 3 and for the site
// name; c + 1 in modes 4 to 6, whose grids carry the Device Type in column 1.
int32_t siteGridColumn(SiteListMode mode, int32_t c);

// The grid's data rows that are not yet sites: Rows - 1 beyond the list's Count (never
// below 0; a missing list counts 0 sites). A failed Count throws ComError.
int32_t PendingSiteRows(const grids::FlexGridModel& grid, ISiteParams* sites);

// Site names compare without regard to case and leading or trailing blanks.
bool sameSiteName(const std::string& a, const std::string& b);

// What the page that owns a site grid gives its listener.
struct SitesPageHooks {
    // The page's commit of the mode (CommitNewSCSites, CommitNewMCSites, CommitNewTraySites,
    // CommitNewBondSites, CommitNewPUSites, CommitNewSinterSites): turns the completed
    // pending rows of its grid into sites. The result is not used. Unset: nothing is
    // committed.
    std::function<bool()> commitNewSites;
    // Tray sites: re-binds the site to the die carrier named (mdlFGTray.EditTraySite),
    // before the listener writes the new name into the site. A throw counts as a failed
    // write: the cell gets its old text back.
    std::function<void(ISiteParameter* site, const QString& carrierName)> editTraySite;
};

class CSitesFGListener final : public grids::IFlexGridListener {
public:
    CSitesFGListener() = default;
    CSitesFGListener(const CSitesFGListener&) = delete;
    CSitesFGListener& operator=(const CSitesFGListener&) = delete;

    void SetSiteType(SiteListMode mode) { m_mode = mode; }
    void SetSiteType(int32_t mode) { m_mode = SiteListMode(mode); }
    SiteListMode SiteType() const { return m_mode; }

    void SetPageHooks(SitesPageHooks hooks) { m_hooks = std::move(hooks); }

    // The edited object and its site list (the owner's RefPointTaught and AlignTaught rule
    // the Teach button in modes 1 to 3). Null clears.
    void SetSitesList(ISC* owner, ISiteParams* sites);
    void SetSitesList(IMC* owner, ISiteParams* sites);
    void SetSitesList(ITray* owner, ISiteParams* sites);
    void SetSitesList(IApplication* owner, ISiteParams* sites);
    ISiteParams* SitesList() const { return m_sites.get(); }

    // True when every data row has a site name, a text in grid column 1 and, unless that
    // reads "None", a text in grid column 2.
    bool ReadyToSave(const grids::FlexGridModel& grid) const;

    // The grid rows not yet sites (PendingSiteRows with this listener's list).
    int32_t PendingRows(const grids::FlexGridModel& grid) const;

    // The grid column of logical column c in this listener's mode.
    int32_t MapColumn(int32_t c) const { return siteGridColumn(m_mode, c); }

    // "Manual Tray", "Wafer", "Workholder", the reel feeders' names, "None". A failure is
    // shown in the error box and the list built so far returned.
    QStringList GetDeviceTypes() const;

    // The text saved by the last editor request.
    const std::string& SavedCellText() const { return m_savedText; }

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

private:
    using Owner = std::variant<std::monostate, comrt::ComPtr<ISC>, comrt::ComPtr<IMC>, comrt::ComPtr<ITray>,
                               comrt::ComPtr<IApplication>>;

    void setSites(Owner owner, ISiteParams* sites);
    bool teachAllowed() const;
    ctlTeachSiteNew* sitePanel() const;
    void fillDeviceCombo(grids::FlexGridModel& grid, grids::FlexGridListEditor& listEditor) const;
    bool refusedSiteName(grids::FlexGridModel& grid);
    void checkDeviceTypeChange(grids::FlexGridModel& grid);
    void checkDeviceName(grids::FlexGridModel& grid);
    void writeSite(grids::FlexGridModel& grid);
    void OnSitesChanged();

    SiteListMode m_mode = SiteListMode::None;
    Owner m_owner;
    comrt::ComPtr<ISiteParams> m_sites;
    SitesPageHooks m_hooks;
    std::string m_savedText;
};

}  // namespace telvaro
