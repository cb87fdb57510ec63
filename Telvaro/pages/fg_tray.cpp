/*
 * Adapts the shared SitePage flow to trays. One TrayPage instance holds the edited tray, and its
 * overrides turn the steps of that flow into IBonder calls, which find trays and carriers by name,
 * and ITray calls, which act on the loaded tray. The static mdlFGTray functions forward to this
 * instance, so they share the same edited tray. A tray must be fetched before its parameters,
 * sites or save can be reached, while creating, removing and listing trays need only g_Bonder.
 */
#include "pages/fg_tray.h"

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

// QString::toStdString yields UTF-8, so names with non-ASCII characters survive the trip in both
// directions. The result is often a temporary whose get() pointer is valid only until the end of
// the full call expression, so don't store that pointer.
comrt::Bstr bstr(const QString& s)
{
    return comrt::Bstr(s.toStdString());
}

// Turns a null g_Bonder into run-time error 91 carrying the caller's procedure name, instead of a
// null dereference. The global is read again at each call, so no reference to a departed server is
// kept here.
IBonder& bonder(const char* procedure)
{
    if (!g_Bonder)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QString::fromUtf8(procedure));
    return *g_Bonder;
}

// A lookup can pass check and still give a null carrier. Callers treat that as an unknown name:
// editSite does nothing and acceptNewSite shows a message.
comrt::ComPtr<IDieCarrier> carrierNamed(const QString& name, const char* procedure)
{
    comrt::ComPtr<IDieCarrier> carrier;
    check(bonder(procedure).getDieCarrierByName(bstr(name).get(), carrier.put()), "IBonder.getDieCarrierByName");
    return carrier;
}

class TrayPage final : public SitePage {
public:
    // Layout is filled by position, so entries must keep their order. The headings and the numbers
    // after them pair up one to one: 15 belongs to Carrier Name and 0 to T. A new column needs an
    // entry in both lists.
    TrayPage()
        : SitePage(Layout{
              int32_t(ProgrammingPage::Tray),
              int32_t(SiteListMode::TraySites),
              int32_t(SelCreateObjectType::Tray),
              {"Site Name", "Carrier Name", "X", "Y", "Delta Z", "T", "Is Enabled"},
              {10, 15, 10, 10, 10, 0, 10},
              false,
              false,
              true,
              {"mdlFGTray", "mdlFGTray.InitTrayPage", "mdlFGTray.InitTrayParamsGrid", "mdlFGTray.InitTraySelectDialog",
               "mdlFGTray.InitTraySitesGrid", "mdlFGTray.FillTraySelectOptions", "mdlFGTray.CreateTray",
               "mdlFGTray.CreateTrayFrom", "mdlFGTray.RemoveTray", "mdlFGTray.SaveTray", "mdlFGTray.ReloadTray",
               "mdlFGTray.LoadTray", "mdlFGTray.ShowTray", "mdlFGTray.FillTraySitesGrid", "mdlFGTray.AddTraySiteRow",
               "mdlFGTray.CommitNewTraySites", "mdlFGTray.RemoveSelectedTraySites", "mdlFGTray.UndoTraySites"}})
    {
    }

    // Returns a counted reference, so the caller's tray object stays alive even if the page loads
    // another or drops this one. It is null while no tray is loaded.
    comrt::ComPtr<ITray> edited() const { return m_tray; }

    static QStringList names()
    {
        IBonder& b = bonder("mdlFGTray.GetTrayNames");
        QStringList result;
        int32_t n = 0;
        check(b.get_TrayNumber(&n), "IBonder.TrayNumber");
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<ITray> tray;
            check(b.getTrayByIndex(i, tray.put()), "IBonder.getTrayByIndex");
            // A successful call may still leave the pointer null, so this is tested before
            // get_Name dereferences it.
            if (!tray) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                          QStringLiteral("mdlFGTray.GetTrayNames"));
            comrt::Bstr name;
            check(tray->get_Name(name.put()), "ITray.Name");
            result.append(text(name));
        }
        return result;
    }

    void editSite(ISiteParameter* site, const QString& carrierName)
    {
        // The carrier is resolved first, so an unknown name or a null site returns before the tray
        // is touched. The server is then told which site to change by its alias, not by the site
        // pointer.
        comrt::ComPtr<IDieCarrier> carrier = carrierNamed(carrierName, "mdlFGTray.EditTraySite");
        if (!carrier || !site) return;
        comrt::Bstr alias;
        check(site->get_alias(alias.put()), "ISiteParameter.alias");
        check(object()->editSite(alias.get(), carrier.get()), "ITray.editSite");
    }

protected:
    grids::ctlFlexGrid* screenGrid(IProgrammingScreen& screen, int32_t index) const override
    {
        return screen.GetTrayFlexGrid(index);
    }
    QStringList objectNames() const override { return names(); }
    void serverCreate(const QString& name) override
    {
        check(bonder("mdlFGTray.CreateTray").addNewTray(bstr(name).get()), "IBonder.addNewTray");
    }
    void serverCreateFrom(const QString& source, const QString& name) override
    {
        check(bonder("mdlFGTray.CreateTrayFrom").createTrayFrom(bstr(source).get(), bstr(name).get()),
              "IBonder.createTrayFrom");
    }
    std::optional<QString> removalQuestion(const QString& name) override
    {
        comrt::Bstr users;
        VARIANT_BOOL found = VARIANT_FALSE;
        check(bonder("mdlFGTray.RemoveTray").applicationsContainingTray(bstr(name).get(), users.put(), &found),
              "IBonder.applicationsContainingTray");
        // No value means no application uses the tray, so there is nothing to ask. Otherwise the
        // text lists the users the server reported.
        if (!found) return std::nullopt;
        return "The Tray " + name + " is used by applications: " + text(users) +
               ". Press 'OK' to remove the tray along with all" +
               " its references, press 'Cancel' to abort deletion.";
    }
    void serverRemove(const QString& name) override
    {
        check(bonder("mdlFGTray.RemoveTray").removeTray(bstr(name).get()), "IBonder.removeTray");
    }
    bool hasObject() const override { return bool(m_tray); }
    QString objectName() const override
    {
        comrt::Bstr name;
        check(object()->get_Name(name.put()), "ITray.Name");
        return text(name);
    }
    void fetchObject(const QString& name) override
    {
        comrt::ComPtr<ITray> tray;
        const HRESULT hr = bonder("mdlFGTray.LoadTray").getTrayByName(bstr(name).get(), tray.put());
        // The member is replaced before the result is checked. After a failed lookup the page
        // therefore no longer holds the previous tray, and later steps can't edit or save it under
        // the new name.
        m_tray = tray;
        check(hr, "IBonder.getTrayByName");
    }
    void dropObject() override { m_tray = nullptr; }
    void saveObject() override { check(object()->Save(), "ITray.Save"); }
    void refreshObject() override { check(object()->Refresh(), "ITray.Refresh"); }
    comrt::ComPtr<IParams> generalParList() const override
    {
        comrt::ComPtr<IParams> list;
        check(object()->get_GeneralParList(list.put()), "ITray.GeneralParList");
        return list;
    }
    comrt::ComPtr<ISiteParams> sitesList() const override
    {
        comrt::ComPtr<ISiteParams> list;
        check(object()->get_SitesList(list.put()), "ITray.SitesList");
        return list;
    }
    // Passes m_tray directly instead of going through object(), so with no tray loaded the
    // listener receives null and no error is raised.
    void bindSitesList(ISiteParams* sites) override { sitesListener().SetSitesList(m_tray.get(), sites); }
    bool acceptNewSite(const NewSite& site) override
    {
        // A tray site may keep an empty name until the tray is saved.
        if (site.object.isEmpty()) {
            // An empty carrier name is refused here, before the server is asked for it.
            MsgBox("Define waffle please", kCritical, "Waffle not defined");
            return false;
        }
        if (!carrierNamed(site.object, "mdlFGTray.CommitNewTraySites")) {
            MsgBox(("The Die Carrier " + site.object + " is missing.").toStdString(), kCritical, "Waffle not defined");
            return false;
        }
        return true;
    }
    void addSite(const NewSite& site, bool append, int32_t offset) override
    {
        comrt::ComPtr<IDieCarrier> carrier = carrierNamed(site.object, "mdlFGTray.CommitNewTraySites");
        // The offset matters only for an insertion; when appending it is ignored.
        if (append) {
            check(object()->addSite(bstr(site.object).get(), carrier.get()), "ITray.addSite");
        } else {
            check(object()->insertSite(bstr(site.object).get(), carrier.get(), offset), "ITray.insertSite");
        }
    }
    bool teachAllowed() const override
    {
        VARIANT_BOOL refPoint = VARIANT_FALSE;
        check(object()->get_RefPointTaught(&refPoint), "ITray.RefPointTaught");
        // VARIANT_TRUE is -1, and any nonzero value converts to true, so teaching is allowed once
        // the server reports the reference point as taught.
        return refPoint;
    }
    bool removeEverySiteOfAlias() const override { return true; }
    std::function<void(ISiteParameter*, const QString&)> editSiteHook() const override
    {
        // The lambda captures nothing and reaches the page through the static function, so it
        // holds no pointer that could dangle when stored.
        return [](ISiteParameter* site, const QString& name) { mdlFGTray::EditTraySite(site, name); };
    }

private:
    static constexpr uint32_t kCritical = 16;

    // Callers dereference the result unchecked, so this relies on notSetUp not returning. The raw
    // pointer is borrowed; m_tray keeps the ownership.
    ITray* object() const
    {
        if (!m_tray) notSetUp("mdlFGTray");
        return m_tray.get();
    }

    // Null until the first successful fetch and again after dropObject.
    comrt::ComPtr<ITray> m_tray;
};

// The page is built on first use and lives until the program exits, so a loaded tray stays
// referenced until it is replaced or dropped.
TrayPage& trayPage()
{
    static TrayPage page;
    return page;
}

}  // namespace

// Exposes the page as its base type, since TrayPage is visible only in this source file.
SitePage& mdlFGTray::page() { return trayPage(); }

void mdlFGTray::InitTrayPage() { trayPage().InitPage(); }
void mdlFGTray::InitTrayParamsGrid() { trayPage().InitParamsGrid(); }
void mdlFGTray::InitTraySelectDialog() { trayPage().InitSelectDialog(); }
void mdlFGTray::InitTraySitesGrid() { trayPage().InitSitesGrid(); }
void mdlFGTray::FillTraySelectOptions() { trayPage().FillSelectOptions(); }

QStringList mdlFGTray::GetTrayNames()
{
    QStringList names;
    // The list is assigned only after the whole walk succeeds, so a failure at the third of five
    // trays leaves it empty rather than holding two names.
    trapErrors("mdlFGTray.GetTrayNames", [&] { names = TrayPage::names(); });
    return names;
}

void mdlFGTray::CreateTray(const QString& name) { trayPage().CreateObject(name); }
void mdlFGTray::CreateTrayFrom(const QString& source, const QString& name) { trayPage().CreateObjectFrom(source, name); }
void mdlFGTray::RemoveTray(const QString& name, bool& cancel) { trayPage().RemoveObject(name, cancel); }
// The name is ignored: the tray saved is the one being edited.
bool mdlFGTray::SaveTray(const QString&) { return trayPage().SaveObject(); }
void mdlFGTray::ReloadTray(const QString& name) { trayPage().ReloadObject(name); }
void mdlFGTray::LoadTray(const QString& name) { trayPage().LoadObject(name); }
void mdlFGTray::ShowTray(const QString& name) { trayPage().ShowObject(name); }
void mdlFGTray::ShowTrayCaption(QString& text) { trayPage().ShowCaption(text); }
void mdlFGTray::FillTraySitesGrid() { trayPage().FillSitesGrid(); }
void mdlFGTray::RefreshTraySitesGrid() { trayPage().FillSitesGrid(); }
void mdlFGTray::AddTraySiteRow(int32_t placeState) { trayPage().AddSiteRow(placeState); }
void mdlFGTray::EditTraySite(ISiteParameter* site, const QString& carrierName) { trayPage().editSite(site, carrierName); }
bool mdlFGTray::CommitNewTraySites() { return trayPage().CommitNewSites(); }
void mdlFGTray::InvertTraySites() { trayPage().InvertSites(); }
void mdlFGTray::SetTraySitesEnabled(const QString& aliases, bool enabled) { trayPage().SetSitesEnabled(aliases, enabled); }
void mdlFGTray::RemoveSelectedTraySites(const QString& aliases) { trayPage().RemoveSelectedSites(aliases); }
void mdlFGTray::UndoTraySites() { trayPage().UndoSites(); }
comrt::ComPtr<ITray> mdlFGTray::GetEditedTray() { return trayPage().edited(); }
int32_t mdlFGTray::NewSiteRowCount() { return trayPage().PendingRows(); }

}  // namespace telvaro
