#pragma once
// mdlFGCarrier: the die carrier shown on the die page's carrier tab (die grid 1). It keeps
// the carrier being edited, fills the carrier grid from its general parameter list (edits go
// straight into that list through a CFGListener), and creates, copies, removes, saves and
// re-reads carriers through the bonder. A die's carrier carries the die's name.
//
//   mdlFGCarrier::InitCarrierGrid();              // once per set-up of the programming screen
//   mdlFGCarrier::CreateCarrier("D1");            // with a new die
//   mdlFGCarrier::ShowCarrier("D1");              // when the die is loaded
//   QStringList from = mdlFGCarrier::GetCarrierNames(die);   // the waffle combo
//   mdlFGCarrier::CopyWaffle("A", "D1");          // "Copy from"
//
// Every procedure but GetCurrentCarrier reports its failures in the error box and returns;
// create, copy and remove do nothing for an empty name (show looks it up like any other).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace telvaro {

// What the carrier module needs of the die page and the programming screen. Any hook left
// empty is skipped (no die edited; the screen's align panel and carrier controls untouched).
struct CarrierPageHooks {
    // mdlFGDie.GetEditedDie: the die edited on the die page, or empty.
    std::function<comrt::ComPtr<IDie>()> editedDie;
    // ctlProgramming.SetAlignTaught: the carrier tab's align panel.
    std::function<void(bool taught)> setAlignTaught;
    // ctlProgramming.UpdateControls: wafer-map, slot and wafer controls for the carrier kind.
    std::function<void(DIE_CARRIERS_TYPE kind)> updateControls;
};

namespace mdlFGCarrier {

// Installs the hooks (the die page does at its set-up); replaces the ones set before.
void setPageHooks(CarrierPageHooks hooks);

// Binds the module's listener to the carrier grid and writes its title row; the edited
// carrier is kept, the grid starts empty.
void InitCarrierGrid();
// The named carrier becomes the edited one and is shown. A name no carrier has leaves
// the edited carrier empty and the grid as it was.
void ShowCarrier(const QString& name);
// A carrier of that name with the kind of the die of the same name; it becomes the edited
// carrier (the grid is not filled).
void CreateCarrier(const QString& name);
// A copy of source under name; it becomes the edited carrier (the grid is not filled).
void CreateCarrierFrom(const QString& source, const QString& name);
// Replaces the target carrier by a copy of source and shows it. Nothing is removed unless
// the source exists and has the kind of the target's die; when the copy still fails the
// error box shows and the die gets a carrier of its kind again, never none. A copy onto
// itself does nothing.
void CopyWaffle(const QString& source, const QString& target);
// Removes the named carrier; the edited carrier becomes empty whichever carrier was named.
void RemoveCarrier(const QString& name);
// Stores the edited carrier (name not used); nothing without one.
void SaveCarrier(const QString& name);
// Re-reads the edited carrier from the database and then shows the named carrier; nothing
// without an edited carrier.
void UndoCarrier(const QString& name);
// The edited carrier, or empty. Never fails.
comrt::ComPtr<IDieCarrier> GetCurrentCarrier();
// The carriers of the die's carrier kind other than its own (case-sensitive name), in the
// server's order; element 0 is the first. None: one empty name. A failure: an empty list.
QStringList GetCarrierNames(IDie* die);

// Drops the module's server references (the edited carrier, the grid listener's list) when
// the server goes away.
void dropServerObjects();

}  // namespace mdlFGCarrier

// The carrier module in its page place (kind 2): InitPage InitCarrierGrid, CreateObject
// CreateCarrier, CreateObjectFrom CreateCarrierFrom, LoadObject ShowCarrier, ReloadObject
// UndoCarrier, RemoveObject RemoveCarrier (cancel untouched), SaveObject SaveCarrier (True).
void installCarrierPage();

}  // namespace telvaro
