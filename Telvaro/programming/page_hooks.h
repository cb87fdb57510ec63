#pragma once
// What the programming screen's own handlers reach of the page modules: the edited object
// of each page and the page procedures the screen runs after a selection or a save. The
// page modules live in a library above the screen's, so each installs its part here when
// it is put in its place (installPageEditors); a hook left empty answers "none" (no
// edited object) or does nothing.
//
//   telvaro::screenPageHooks().GetEditedDie = [] { return mdlFGDie::GetEditedDie(); };
//   if (auto die = telvaro::editedDie()) ...

#include "pages/sinter_overlap.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;

namespace telvaro {

struct ScreenPageHooks {
    // The die page (mdlFGDie) and the carrier module (mdlFGCarrier).
    std::function<comrt::ComPtr<IDie>()> GetEditedDie;
    std::function<void()> FillDispenseSetGrid;
    std::function<void(int32_t page)> UndoDiePage;
    std::function<void()> RefreshDieGeneral;
    std::function<QStringList(IDie* die)> GetCarrierNames;
    // The carrier shown on the carrier tab, and the waffle copy over it.
    std::function<comrt::ComPtr<IDieCarrier>()> GetCurrentCarrier;
    std::function<void(const QString& source, const QString& target)> CopyWaffle;
    // The other pages: their edited objects and site grid refills.
    std::function<comrt::ComPtr<ISC>()> GetEditedSC;
    std::function<comrt::ComPtr<IMC>()> GetEditedMC;
    std::function<comrt::ComPtr<ITray>()> GetEditedTray;
    std::function<comrt::ComPtr<IApplication>()> GetEditedApp;
    std::function<void()> FillSCSitesGrid;
    std::function<void()> FillMCSitesGrid;
    std::function<void()> FillTraySitesGrid;
    std::function<void()> FillAppBondSitesGrid;
    std::function<void()> FillAppPUSitesGrid;
    std::function<void()> FillAppSinterSitesGrid;
    // The site panels' Undo: the page routine of panel 0 to 5 that re-reads its site list
    // (UndoSCSites, UndoMCSites, UndoPUSites, UndoBondSites, UndoTraySites, UndoSinterSites).
    std::function<void(int32_t panel)> UndoPanelSites;
    // The other page routines of the site panels 0 to 5: a new row at a place, removal,
    // enabling and inverting of sites by their aliases ("S1|S2|"), and the reload of the
    // edited object by name after every site was cleared.
    std::function<void(int32_t panel, int32_t place)> AddPanelSiteRow;
    std::function<void(int32_t panel, const QString& aliases)> RemoveSelectedPanelSites;
    std::function<void(int32_t panel, const QString& aliases, bool enabled)> SetPanelSitesEnabled;
    std::function<void(int32_t panel)> InvertPanelSites;
    std::function<void(int32_t panel, const QString& name)> ReloadPanelObject;
    // The single cells' names, and the single cell of the multi cell's sites by alias.
    std::function<QStringList()> GetSCNames;
    std::function<void(const QString& aliases, const QString& cellName)> SetMCSitesCellName;
    // The overlap check of the edited application's sinter films.
    std::function<SinterOverlap()> CheckSinterSitesOverlap;
    // Drops the server objects the page modules hold (the screen's end).
    std::function<void()> ReleasePages;
    // The File menu's commands and the post-bond file button (the exchange module); page is
    // the index of the File button clicked last.
    std::function<void(int32_t page, QWidget* owner)> ExportObjects;
    std::function<void(int32_t page, QWidget* owner)> ImportObjects;
    std::function<bool(int32_t page)> ImportAvailable;
    std::function<void(QWidget* owner)> ImportSitesFile;
    std::function<void(QWidget* owner)> ChoosePostBondFile;
};

// The program's one set of hooks (GUI thread only).
ScreenPageHooks& screenPageHooks();

// The edited objects through the hooks; empty when a hook is not installed.
comrt::ComPtr<IDie> editedDie();
comrt::ComPtr<ISC> editedSC();
comrt::ComPtr<IMC> editedMC();
comrt::ComPtr<ITray> editedTray();
comrt::ComPtr<IApplication> editedApp();
comrt::ComPtr<IDieCarrier> currentCarrier();
// Runs a hook when it is installed.
void runHook(const std::function<void()>& hook);

}  // namespace telvaro
