/*
 * Connects the recipe pages to the rest of the program in one call. It first fills the shared page
 * places with the page modules, then hands callbacks to the programming screen's selection
 * handlers, and last passes a second set to the dispense editor's panels. The callbacks capture
 * nothing and keep no state: each one asks or tells its page module at the moment it runs. Those
 * for the site panels share one panel numbering and differ only in the operation they forward.
 */
#include "pages/page_editors.h"

#include "pages/fg_app.h"
#include "pages/fg_carrier.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "pages/page_module.h"
#include "pages/sinter_overlap.h"

#include "dispense/dispense_set.h"
#include "programming/page_hooks.h"

namespace telvaro {

void installPageEditors()
{
    // This is a reference to the one shared set of places, so whatever is installed here is what
    // the screen and the select dialogs later find.
    PagePlaces& places = pagePlaces();
    installCarrierPage();
    installMCellPage();
    // After the carrier page: the die page replaces the carrier module's hooks.
    installDiePage();
    // Single cell and tray have no install function of their own called here, so their modules are
    // made on the spot. The place shares ownership of the module, and a module already there is
    // replaced.
    places.install(SelCreateObjectType::SingleCell, std::make_shared<SingleCellPageModule>());
    places.install(SelCreateObjectType::Tray, std::make_shared<TrayPageModule>());
    installAppPage();

    // What the programming screen's selection handlers reach of the pages.
    ScreenPageHooks& hooks = screenPageHooks();
    // The edited object is fetched anew on every call, so the screen follows a change of object
    // without the hook being set again.
    hooks.GetEditedMC = [] { return mdlFGMCell::GetEditedMC(); };
    hooks.FillMCSitesGrid = [] { mdlFGMCell::FillMCSitesGrid(); };
    hooks.GetEditedSC = [] { return mdlFGCell::GetEditedSC(); };
    hooks.FillSCSitesGrid = [] { mdlFGCell::FillSCSitesGrid(); };
    hooks.GetEditedTray = [] { return mdlFGTray::GetEditedTray(); };
    hooks.FillTraySitesGrid = [] { mdlFGTray::FillTraySitesGrid(); };
    hooks.GetEditedApp = [] { return mdlFGApp::GetEditedApp(); };
    hooks.FillAppBondSitesGrid = [] { mdlFGApp::FillAppBondSitesGrid(); };
    hooks.FillAppPUSitesGrid = [] { mdlFGApp::FillAppPUSitesGrid(); };
    hooks.FillAppSinterSitesGrid = [] { mdlFGApp::FillAppSinterSitesGrid(); };
    // Panel numbers: 0 single cell, 1 multi cell, 2 application PU sites, 3 application bond
    // sites, 4 tray, 5 application sinter sites. They are not the object kinds of
    // SelCreateObjectType: 4 is the tray here but the multi cell there. Any other number does
    // nothing. The hooks below must keep the same numbering.
    hooks.UndoPanelSites = [](int32_t panel) {
        switch (panel) {
        case 0: mdlFGCell::UndoSCSites(); break;
        case 1: mdlFGMCell::UndoMCSites(); break;
        case 2: mdlFGApp::UndoPUSites(); break;
        case 3: mdlFGApp::UndoBondSites(); break;
        case 4: mdlFGTray::UndoTraySites(); break;
        case 5: mdlFGApp::UndoSinterSites(); break;
        default: break;
        }
    };
    hooks.AddPanelSiteRow = [](int32_t panel, int32_t place) {
        switch (panel) {
        case 0: mdlFGCell::AddSCSiteRow(place); break;
        case 1: mdlFGMCell::AddMCSiteRow(place); break;
        case 2: mdlFGApp::AddPUSiteRow(place); break;
        case 3: mdlFGApp::AddBondSiteRow(place); break;
        case 4: mdlFGTray::AddTraySiteRow(place); break;
        case 5: mdlFGApp::AddSinterSiteRow(place); break;
        default: break;
        }
    };
    hooks.RemoveSelectedPanelSites = [](int32_t panel, const QString& aliases) {
        switch (panel) {
        case 0: mdlFGCell::RemoveSelectedSCSites(aliases); break;
        case 1: mdlFGMCell::RemoveSelectedMCSites(aliases); break;
        case 2: mdlFGApp::RemoveSelectedPUSites(aliases); break;
        case 3: mdlFGApp::RemoveSelectedBondSites(aliases); break;
        case 4: mdlFGTray::RemoveSelectedTraySites(aliases); break;
        case 5: mdlFGApp::RemoveSelectedSinterSites(aliases); break;
        default: break;
        }
    };
    hooks.SetPanelSitesEnabled = [](int32_t panel, const QString& aliases, bool enabled) {
        switch (panel) {
        case 0: mdlFGCell::SetSCSitesEnabled(aliases, enabled); break;
        case 1: mdlFGMCell::SetMCSitesEnabled(aliases, enabled); break;
        case 2: mdlFGApp::SetPUSitesEnabled(aliases, enabled); break;
        case 3: mdlFGApp::SetBondSitesEnabled(aliases, enabled); break;
        case 4: mdlFGTray::SetTraySitesEnabled(aliases, enabled); break;
        case 5: mdlFGApp::SetSinterSitesEnabled(aliases, enabled); break;
        default: break;
        }
    };
    hooks.InvertPanelSites = [](int32_t panel) {
        switch (panel) {
        case 0: mdlFGCell::InvertSCSites(); break;
        case 1: mdlFGMCell::InvertMCSites(); break;
        case 2: mdlFGApp::InvertPUSites(); break;
        case 3: mdlFGApp::InvertBondSites(); break;
        case 4: mdlFGTray::InvertTraySites(); break;
        case 5: mdlFGApp::InvertSinterSites(); break;
        default: break;
        }
    };
    // Panels 2, 3 and 5 show three site lists of one application, so a reload from any of them
    // reloads the application by name, not just the one list.
    hooks.ReloadPanelObject = [](int32_t panel, const QString& name) {
        switch (panel) {
        case 0: mdlFGCell::ReloadSC(name); break;
        case 1: mdlFGMCell::ReloadMC(name); break;
        case 2:
        case 3:
        case 5: mdlFGApp::ReloadApp(name); break;
        case 4: mdlFGTray::ReloadTray(name); break;
        default: break;
        }
    };
    hooks.GetSCNames = [] { return mdlFGCell::GetSCNames(); };
    hooks.SetMCSitesCellName = [](const QString& aliases, const QString& cellName) {
        mdlFGMCell::SetMCSitesCellName(aliases, cellName);
    };
    // The pointer is only lent: what GetEditedApp returns lives until this expression ends, which
    // covers the whole check. With no edited application the pointer is null and the result is
    // Failed.
    hooks.CheckSinterSitesOverlap = [] { return CheckSinterSitesOverlap(mdlFGApp::GetEditedApp().get()); };

    // What the dispense editor's panels reach of the die page.
    DiePageHooks diePage;
    // These hooks are gathered in a local object and moved over in one step, so diePage must be
    // complete before the setDiePageHooks call and not be used after it.
    diePage.GetEditedDie = [] { return mdlFGDie::GetEditedDie(); };
    diePage.FillDispenseSetGrid = [] { mdlFGDie::FillDispenseSetGrid(); };
    (void)setDiePageHooks(std::move(diePage));
}

}  // namespace telvaro
