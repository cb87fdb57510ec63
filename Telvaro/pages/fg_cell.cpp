/*
 * Connects the single cell page to the server: SingleCellPage fills in the SitePage overrides with
 * calls on IBonder, ISC and the site list, and the static mdlFGCell procedures forward to one
 * shared instance of it. The state they share is the edited cell, which fetchObject sets and
 * dropObject clears. Overrides that need a cell reach it through object(), so a cell has to be
 * fetched before they are used. Listing, creating and removing cells go through the bonder by
 * index or name and need no edited cell.
 */
#include "pages/fg_cell.h"

#include "pages/site_page.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

QString text(const comrt::Bstr& b)
{
    return QString::fromStdString(b.utf8());
}

// Returns an owning temporary. Used as bstr(name).get() inside a call, it lives until the full
// expression ends, so the raw string stays valid while the server runs.
comrt::Bstr bstr(const QString& s)
{
    return comrt::Bstr(s.toStdString());
}

// Tests g_Bonder on each call instead of keeping the pointer, and throws if it is empty. The
// procedure name becomes the error's source, so the message tells which operation was tried.
IBonder& bonder(const char* procedure)
{
    if (!g_Bonder)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QString::fromUtf8(procedure));
    return *g_Bonder;
}

class SingleCellPage final : public SitePage {
public:
    // The braces fill Layout by position, so the values must follow the order of its members. The
    // eight titles pair with the eight widths in the same way: Die Name is second and takes 15.
    SingleCellPage()
        : SitePage(Layout{
              1,
              int32_t(SiteListMode::SingleCellSites),
              int32_t(SelCreateObjectType::SingleCell),
              {"Site Name", "Die Name", "X", "Y", "Delta Z", "T", "Is Enabled", "PreBond Enabled"},
              {10, 15, 10, 10, 10, 10, 10, 15},
              true,
              true,
              false,
              {"mdlFGCell", "mdlFGCell.InitSCPage", "mdlFGCell.InitSCParamsGrid", "mdlFGCell.InitSCSelectDialog",
               "mdlFGCell.InitSCSitesGrid", "mdlFGCell.FillSCSelectOptions", "mdlFGCell.CreateSC",
               "mdlFGCell.CreateSCFrom", "mdlFGCell.RemoveSC", "mdlFGCell.SaveSC", "mdlFGCell.ReloadSC",
               "mdlFGCell.LoadSC", "mdlFGCell.ShowSC", "mdlFGCell.FillSCSitesGrid", "mdlFGCell.AddSCSiteRow",
               "mdlFGCell.CommitNewSCSites", "mdlFGCell.RemoveSelectedSCSites", "mdlFGCell.UndoSCSites"}})
    {
    }

    comrt::ComPtr<ISC> edited() const { return m_sc; }

    // Static, so GetSCNames can list the cells without touching the page instance. It throws on
    // failure; GetSCNames traps that, while objectNames passes it on to its caller.
    static QStringList names()
    {
        IBonder& b = bonder("mdlFGCell.GetSCNames");
        QStringList result;
        int32_t n = 0;
        check(b.get_SCNumber(&n), "IBonder.SCNumber");
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<ISC> sc;
            check(b.getSingleCellByIndex(i, sc.put()), "IBonder.getSingleCellByIndex");
            // One missing cell abandons the whole list, so a caller never gets a shortened list
            // that looks complete.
            if (!sc) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                        QStringLiteral("mdlFGCell.GetSCNames"));
            comrt::Bstr name;
            check(sc->get_Name(name.put()), "ISC.Name");
            result.append(text(name));
        }
        return result;
    }

protected:
    grids::ctlFlexGrid* screenGrid(IProgrammingScreen& screen, int32_t index) const override
    {
        return screen.GetSCellFlexGrid(index);
    }
    QStringList objectNames() const override { return names(); }
    void serverCreate(const QString& name) override
    {
        check(bonder("mdlFGCell.CreateSC").addNewSingleCell(bstr(name).get()), "IBonder.addNewSingleCell");
    }
    void serverCreateFrom(const QString& source, const QString& name) override
    {
        check(bonder("mdlFGCell.CreateSCFrom").createSingleCellFrom(bstr(source).get(), bstr(name).get()),
              "IBonder.createSingleCellFrom");
    }
    std::optional<QString> removalQuestion(const QString& name) override
    {
        comrt::Bstr users;
        VARIANT_BOOL found = VARIANT_FALSE;
        check(bonder("mdlFGCell.RemoveSC").multiCellsContainingSC(bstr(name).get(), users.put(), &found),
              "IBonder.multiCellsContainingSC");
        // The server's flag decides, not whether the users text is empty. No value means there is
        // nothing to ask; if SC1 is used by MC1, the question names both.
        if (!found) return std::nullopt;
        return "The single cell " + name + " is used by multi cells: " + text(users) +
               ". Press 'OK' to remove the single cell along " +
               "with all its references, press 'Cancel' to abort deletion.";
    }
    void serverRemove(const QString& name) override
    {
        check(bonder("mdlFGCell.RemoveSC").removeSC(bstr(name).get()), "IBonder.removeSC");
    }
    bool hasObject() const override { return bool(m_sc); }
    // Read from the server object each time, so no copy of the name is kept here that could fall
    // out of step with it.
    QString objectName() const override
    {
        comrt::Bstr name;
        check(object()->get_Name(name.put()), "ISC.Name");
        return text(name);
    }
    void fetchObject(const QString& name) override
    {
        comrt::ComPtr<ISC> sc;
        const HRESULT hr = bonder("mdlFGCell.LoadSC").getSingleCellByName(bstr(name).get(), sc.put());
        // Stored before the result is checked. The local pointer starts empty, so a failed lookup
        // that returns nothing clears the edited cell instead of leaving the previous one in place
        // under the new request.
        m_sc = sc;
        check(hr, "IBonder.getSingleCellByName");
    }
    void dropObject() override { m_sc = nullptr; }
    void saveObject() override { check(object()->Save(), "ISC.Save"); }
    void refreshObject() override { check(object()->Refresh(), "ISC.Refresh"); }
    comrt::ComPtr<IParams> generalParList() const override
    {
        comrt::ComPtr<IParams> list;
        check(object()->get_GeneralParList(list.put()), "ISC.GeneralParList");
        return list;
    }
    comrt::ComPtr<ISiteParams> sitesList() const override
    {
        comrt::ComPtr<ISiteParams> list;
        check(object()->get_SitesList(list.put()), "ISC.SitesList");
        return list;
    }
    // Passes m_sc directly instead of going through object(), so binding does not depend on a cell
    // being edited; without one the listener is given a null cell.
    void bindSitesList(ISiteParams* sites) override { sitesListener().SetSitesList(m_sc.get(), sites); }
    bool acceptNewSite(const NewSite& site) override
    {
        // On this page the site's object is its die and its alias is the site name. The die is
        // tested first and each test returns, so a row lacking both brings up only the message
        // about the die.
        if (site.object.isEmpty()) {
            MsgBox("Define Die, please", kCritical, "Die not defined");
            return false;
        }
        if (site.alias.isEmpty()) {
            MsgBox("Define Site Name, please", kCritical, "Site name not defined");
            return false;
        }
        return true;
    }
    void addSite(const NewSite& site, bool append, int32_t offset) override
    {
        // Appending goes through the cell and ignores offset; inserting goes through the site list
        // and passes offset on unchanged. Either way only the die name reaches the server here,
        // not the alias.
        if (append) {
            check(object()->addSite(bstr(site.object).get()), "ISC.addSite");
        } else {
            check(sitesList()->InsertPar(bstr(site.object).get(), offset), "ISiteParams.InsertPar");
        }
    }
    bool teachAllowed() const override
    {
        VARIANT_BOOL align = VARIANT_FALSE;
        VARIANT_BOOL refPoint = VARIANT_FALSE;
        check(object()->get_AlignTaught(&align), "ISC.AlignTaught");
        check(object()->get_RefPointTaught(&refPoint), "ISC.RefPointTaught");
        // Both flags must be set: with the alignment taught (-1) and the reference point not (0),
        // the result is false.
        return align && refPoint;
    }
    bool removeEverySiteOfAlias() const override { return false; }

private:
    static constexpr uint32_t kCritical = 16;

    // Callers use the result without a null test, so notSetUp must not return. Code that only
    // wants to know whether a cell is there uses hasObject.
    ISC* object() const
    {
        if (!m_sc) notSetUp("mdlFGCell");
        return m_sc.get();
    }

    // Empty until fetchObject stores a cell. Saving, refreshing, and reading parameters or sites
    // all act on this one object.
    comrt::ComPtr<ISC> m_sc;
};

// The page is built on the first call and then shared by all mdlFGCell procedures, which is how
// the edited cell carries over from one call to the next.
SingleCellPage& cellPage()
{
    static SingleCellPage page;
    return page;
}

}  // namespace

SitePage& mdlFGCell::page() { return cellPage(); }

void mdlFGCell::InitSCPage() { cellPage().InitPage(); }
void mdlFGCell::InitSCParamsGrid() { cellPage().InitParamsGrid(); }
void mdlFGCell::InitSCSelectDialog() { cellPage().InitSelectDialog(); }
void mdlFGCell::InitSCSitesGrid() { cellPage().InitSitesGrid(); }
void mdlFGCell::FillSCSelectOptions() { cellPage().FillSelectOptions(); }

QStringList mdlFGCell::GetSCNames()
{
    QStringList names;
    // The result is assigned only after names() has returned, so a trapped error leaves the list
    // empty.
    trapErrors("mdlFGCell.GetSCNames", [&] { names = SingleCellPage::names(); });
    return names;
}

void mdlFGCell::CreateSC(const QString& name) { cellPage().CreateObject(name); }
void mdlFGCell::CreateSCFrom(const QString& source, const QString& name) { cellPage().CreateObjectFrom(source, name); }
void mdlFGCell::RemoveSC(const QString& name, bool& cancel) { cellPage().RemoveObject(name, cancel); }
// The name is ignored: what gets saved is the edited cell, whatever name the caller passes.
bool mdlFGCell::SaveSC(const QString&) { return cellPage().SaveObject(); }
void mdlFGCell::ReloadSC(const QString& name) { cellPage().ReloadObject(name); }
void mdlFGCell::LoadSC(const QString& name) { cellPage().LoadObject(name); }
void mdlFGCell::ShowSC(const QString& name) { cellPage().ShowObject(name); }
void mdlFGCell::ShowSCCaption(QString& text) { cellPage().ShowCaption(text); }
void mdlFGCell::FillSCSitesGrid() { cellPage().FillSitesGrid(); }
void mdlFGCell::RefreshSCSitesGrid() { cellPage().FillSitesGrid(); }
void mdlFGCell::AddSCSiteRow(int32_t placeState) { cellPage().AddSiteRow(placeState); }
bool mdlFGCell::CommitNewSCSites() { return cellPage().CommitNewSites(); }
void mdlFGCell::InvertSCSites() { cellPage().InvertSites(); }
void mdlFGCell::SetSCSitesEnabled(const QString& aliases, bool enabled) { cellPage().SetSitesEnabled(aliases, enabled); }
void mdlFGCell::RemoveSelectedSCSites(const QString& aliases) { cellPage().RemoveSelectedSites(aliases); }
void mdlFGCell::UndoSCSites() { cellPage().UndoSites(); }
// Returns the caller's own pointer, so loading another cell later does not change which cell it
// refers to. It is empty when no cell is edited.
comrt::ComPtr<ISC> mdlFGCell::GetEditedSC() { return cellPage().edited(); }
int32_t mdlFGCell::NewSiteRowCount() { return cellPage().PendingRows(); }

}  // namespace telvaro
