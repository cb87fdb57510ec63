/*
 * Connects the application page's panel, parameter grid and site grids to the server's application
 * objects. AppPage forwards the page's calls to the mdlFGApp functions, which share one module
 * state holding the edited application, the listeners and the grid commanders. InitAppPage
 * attaches the listeners and titles; after that, LoadApp fetches an application by name, binds its
 * lists to the listeners and lets ShowApp fill the grids. Creating goes through the panel, whose
 * selection leads back to LoadApp. SaveApp checks the site grids before it asks the server to
 * save.
 */
#include "pages/fg_app.h"

#include "pages/fg_app_module.h"

#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "grids/param_grid_fill.h"
#include "pages/page_module.h"
#include "pages/sinter_overlap.h"
#include "programming/select_dlg.h"
#include "programming/select_dlg_form.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include <QLabel>

namespace telvaro {

namespace {

const QStringList kParamTitles = {QStringLiteral("Parameter Group"), QStringLiteral("Parameter Name"),
                                  QStringLiteral("Value"), QStringLiteral("Units")};
// Paired with the titles by position, so both lists must keep the same length and order; the 0
// belongs to "Parameter Group".
const std::vector<uint8_t> kParamWidths = {0, 30, 12, 8};

// The pick-up grid's columns read by the presentation check.
constexpr int32_t kColDeviceType = 1;
constexpr int32_t kColEnabled = 7;

comrt::ComPtr<IParams> generalList(IApplication& app)
{
    comrt::ComPtr<IParams> list;
    check(app.get_GeneralParList(list.put()), "IApplication.GeneralParList");
    // A call that succeeds but yields no list also becomes an exception, so callers can use the
    // result without a null test.
    if (!list) throw objectNotSet("IApplication.GeneralParList");
    return list;
}

// Throws when the screen has no such form; the callers here run it inside trapErrors.
SelectDlg& panel()
{
    SelectDlgForm* form = appdetail::screen().GetSelCreateDialog(appdetail::kAppPanel);
    if (!form) throw objectNotSet("SelCreateObj");
    return form->dlg();
}

// Keeps no state of its own: each call works on the shared module, so one installed instance is
// enough.
class AppPage final : public PageModule {
public:
    void InitPage() override { mdlFGApp::InitAppPage(); }
    void CreateObject(const QString& name) override { mdlFGApp::CreateApp(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override
    {
        mdlFGApp::CreateAppFrom(source, name);
    }
    void LoadObject(const QString& name) override { mdlFGApp::LoadApp(name); }
    void ReloadObject(const QString& name) override { mdlFGApp::ReloadApp(name); }
    void RemoveObject(const QString& name, bool&) override { mdlFGApp::RemoveApp(name); }
    bool SaveObject(const QString& name) override { return mdlFGApp::SaveApp(name); }
};

}  // namespace

namespace mdlFGApp {

using namespace appdetail;

void setInsertPlaceSource(std::function<int32_t()> source)
{
    module().insertPlace = std::move(source);
}

void InitAppPage()
{
    InitAppParamsGrid();
    InitAppSelectDialog();
    InitBondSitesGrid();
    InitPUSitesGrid();
    // Stays false when the option query throws, and the sinter grid is then not set up.
    bool sintering = false;
    trapErrors("InitAppPage", [&] { sintering = silverSintering(); });
    if (sintering) InitSinterSitesGrid();
    // Runs after InitAppSelectDialog, so the panel has its listener before the names arrive.
    FillAppSelectOptions();
    // The pending counts start at 0: they are the grids' rows beyond the site lists, and a
    // set-up starts every site grid empty.
}

void InitAppParamsGrid()
{
    trapErrors("InitAppParamsGrid", [] {
        AppModule& m = module();
        grids::ctlFlexGrid& params = grid(kAppParamGrid);
        params.InitListener(&m.paramListener);
        m.paramCommander.Init(params, kParamTitles, kParamWidths, 1, 1);
        m.paramCommander.ClearAll();
    });
}

void InitAppSelectDialog()
{
    trapErrors("InitAppSelectDialog", [] {
        auto listener = std::make_shared<CSelCreatDlgListener>();
        int32_t kind = int32_t(SelCreateObjectType::Application);
        listener->SetObjectType(kind);
        panel().InitListener(listener);
    });
}

void FillAppSelectOptions()
{
    trapErrors("FillAppSelectOptions", [] { panel().SetSelectOptions(GetAppNames()); });
}

QStringList GetAppNames()
{
    // Declared outside the trapped block, so names read before a failure are still returned, in
    // the server's index order.
    QStringList names;
    trapErrors("GetAppNames", [&] {
        int32_t count = 0;
        check(bonder().get_ApplicationsNumber(&count), "IBonder.ApplicationsNumber");
        for (int32_t i = 0; i < count; ++i) {
            comrt::ComPtr<IApplication> app;
            check(bonder().getApplicationByIndex(i, app.put()), "IBonder.getApplicationByIndex");
            if (!app) throw objectNotSet("IBonder.getApplicationByIndex");
            comrt::Bstr name;
            check(app->get_Name(name.put()), "IApplication.Name");
            names << text(name);
        }
    });
    return names;
}

comrt::ComPtr<IApplication> GetEditedApp()
{
    // Returns a smart pointer by value: the caller's own reference keeps the application alive
    // even after the module drops its one. It is empty when nothing is loaded.
    return module().edited;
}

void ShowAppCaption(QString& name)
{
    // Changes the caller's own string, "R&D" becoming "R&&D", so a caller that still needs the
    // plain name passes a copy, as ShowApp does.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QLabel* caption = screen().GetObjNameCntr(kAppPanel);
    if (!caption) throw objectNotSet("CurrentObjName");
    caption->setText(name);
}

void CreateApp(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("CreateApp", [&] {
        AppModule& m = module();
        // Asked before anything is cleared, so a failing query leaves the grids as they were.
        const bool sintering = silverSintering();
        m.paramCommander.ClearData();
        // The sinter grid is set up only with the sintering option, so it is cleared here only
        // when that option is on.
        for (SiteKind kind : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
            if (kind != SiteKind::Sinter || sintering) m.kinds[kind].commander.ClearData();
        // The server must know the name before the panel selects it, because LoadApp looks the
        // application up by name.
        check(bonder().addNewApplication(bstr(name).get()), "IBonder.addNewApplication");
        // The panel lists and selects the name, which loads the new application.
        panel().AddSelectOption(name);
    });
}

void CreateAppFrom(const QString& source, const QString& name)
{
    if (source.isEmpty() || name.isEmpty()) return;
    trapErrors("CreateAppFrom", [&] {
        AppModule& m = module();
        m.paramCommander.ClearData();
        for (SiteKind kind : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
            m.kinds[kind].commander.ClearData();
        // The source name goes first and the new name second. Both temporary strings live until
        // the call's full expression ends, so the raw pointers stay valid during it.
        check(bonder().createApplicationFrom(bstr(source).get(), bstr(name).get()), "IBonder.createApplicationFrom");
        panel().AddSelectOption(name);
    });
}

void RemoveApp(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("RemoveApp", [&] {
        AppModule& m = module();
        const bool sintering = silverSintering();
        m.paramCommander.ClearData();
        for (SiteKind kind : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
            if (kind != SiteKind::Sinter || sintering) m.kinds[kind].commander.ClearAll();
        // ShowAppCaption takes a modifiable reference, so a temporary string would not bind to it.
        QString empty;
        ShowAppCaption(empty);
        // From here SaveApp and ReloadApp return at once, even if the server's removal below
        // fails.
        m.edited = {};
        // The listeners let go of the removed application's lists with it.
        for (SiteKind kind : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
            m.kinds[kind].listener.SetSitesList(static_cast<IApplication*>(nullptr), nullptr);
        check(bonder().removeApplication(bstr(name).get()), "IBonder.removeApplication");
    });
}

void LoadApp(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("LoadApp", [&] {
        AppModule& m = module();
        // Dropped before the lookup, so a failed load leaves no edited application and SaveApp
        // cannot save the previous one in its place.
        m.edited = {};
        check(bonder().getApplicationByName(bstr(name).get(), m.edited.put()), "IBonder.getApplicationByName");
        if (!m.edited) throw objectNotSet("IApplication.GeneralParList");
        // The listeners are bound before ShowApp fills the grids, so the new rows already meet
        // listeners that hold the same application's lists.
        m.paramListener.SetParamList(generalList(*m.edited).get());
        kind(SiteKind::Bond).listener.SetSitesList(m.edited.get(), sitesOf(SiteKind::Bond, *m.edited).get());
        kind(SiteKind::PickUp).listener.SetSitesList(m.edited.get(), sitesOf(SiteKind::PickUp, *m.edited).get());
        if (silverSintering())
            kind(SiteKind::Sinter).listener.SetSitesList(m.edited.get(), sitesOf(SiteKind::Sinter, *m.edited).get());
        ShowApp(name);
    });
}

// Has no trap of its own: failures pass to LoadApp, which calls it within its trapped block.
void ShowApp(const QString& name)
{
    if (name.isEmpty()) return;
    AppModule& m = module();
    QString caption = name;
    ShowAppCaption(caption);
    if (!m.edited) throw objectNotSet("EditedApp");
    grids::FillParamGrid(generalList(*m.edited).get(), m.paramCommander, QString(), false, -1);
    const bool sintering = silverSintering();
    for (SiteKind k : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
        if (k != SiteKind::Sinter || sintering) m.kinds[k].commander.ClearAll();
    FillAppPUSitesGrid();
    FillAppBondSitesGrid();
    if (sintering) FillAppSinterSitesGrid();
}

void ReloadApp(const QString& name)
{
    AppModule& m = module();
    if (!m.edited) return;
    bool refreshed = false;
    trapErrors("ReloadApp", [&] {
        check(m.edited->Refresh(), "IApplication.Refresh");
        // Reached only when the refresh succeeded. After a failure LoadApp is skipped, and the
        // grids keep the rows they show.
        refreshed = true;
    });
    // The refill drops every pending row: the counts, read from the grids, are 0 again.
    if (refreshed) LoadApp(name);
}

// Looks only at enabled rows and skips row 0. An enabled manual tray row followed by an enabled
// wafer row gives false, in either order; with the wafer row disabled the answer is true. Other
// device types do not count, a grid without site rows passes, and the multisystem option accepts
// any mix.
bool IsPresentationMixOk(const grids::FlexGridModel& grid)
{
    if (equipmentFlag(&IEquipment::get_MultisysEnabled, "IEquipment.MultisysEnabled")) return true;
    bool waffle = false;
    bool wafer = false;
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        if (grid.TextMatrix(r, kColEnabled) != kSiteEnabled) continue;
        const std::string& type = grid.TextMatrix(r, kColDeviceType);
        if (type == kDevTypeManualTray) {
            if (wafer) return false;
            waffle = true;
        } else if (type == kDevTypeWafer) {
            if (waffle) return false;
            wafer = true;
        }
    }
    return true;
}

bool SaveApp(const QString&)
{
    AppModule& m = module();
    if (!m.edited) return false;
    bool saved = false;
    trapErrors("SaveApp", [&] {
        grids::FlexGridModel& bondGrid = grid(kind(SiteKind::Bond).info.grid).FlexGrid();
        grids::FlexGridModel& puGrid = grid(kind(SiteKind::PickUp).info.grid).FlexGrid();
        // Both grids are examined, the first answer whatever it is.
        const bool bondReady = kind(SiteKind::Bond).listener.ReadyToSave(bondGrid);
        const bool puReady = kind(SiteKind::PickUp).listener.ReadyToSave(puGrid);
        if (!bondReady || !puReady) {
            // The return leaves only the lambda; saved is still false, so SaveApp reports that
            // nothing was saved.
            dialogs().message(QString::fromUtf8(kAppSiteNamesEmptyText));
            return;
        }
        // With the dispensing option on, the mix check is not run at all, because the && stops at
        // its first operand.
        if (!equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine") &&
            !IsPresentationMixOk(puGrid)) {
            dialogs().message(QString::fromUtf8(kWaffleAndWaferText));
            return;
        }
        check(m.edited->Save(), "IApplication.Save");
        // Set only once the server's save has succeeded, so a thrown failure also ends in false.
        saved = true;
    });
    return saved;
}

bool CheckSinterSitesOverlap()
{
    // The telvaro qualifier selects the outer function, not this one of the same name. Any result
    // other than Found gives false.
    return telvaro::CheckSinterSitesOverlap(module().edited.get()) == SinterOverlap::Found;
}

void dropServerObjects()
{
    AppModule& m = module();
    m.edited = {};
    m.paramListener.SetParamList(nullptr);
    // Covers the sinter listener without asking for the option, so a failing query cannot keep the
    // other listeners from letting go.
    for (SiteKind k : {SiteKind::Bond, SiteKind::PickUp, SiteKind::Sinter})
        m.kinds[k].listener.SetSitesList(static_cast<IApplication*>(nullptr), nullptr);
}

}  // namespace mdlFGApp

void installAppPage()
{
    // Registers the page under the same object type that InitAppSelectDialog gives its listener.
    pagePlaces().install(SelCreateObjectType::Application, std::make_shared<AppPage>());
}

}  // namespace telvaro
