#pragma once
// mdlFGDie: the logic behind the die page of the programming screen. It binds the page's
// parameter grids (DieParamsTable 0 to 12) to the lists of the die being edited, keeps that
// die and the current dispense set, and carries out the commands of the page's select
// dialog: load, create, create from another die, remove, save and reload, and the undo of
// one tab. Every die owns a carrier of its own name, shown and kept by mdlFGCarrier, which
// each command here calls.
//
//   mdlFGDie::InitDiePage();        // at the screen's set-up: grids, listeners, names
//   mdlFGDie::LoadDie("D1");        // the select dialog's choice
//   mdlFGDie::UndoDiePage(3);       // the "Bond Parameters" tab's Undo
//
// The grids, their listeners and the list each shows:
//
//   grid  tab                list of the die            listener               undo code
//   0     "General"          GeneralParList             CDieGeneralFGListener  (RefreshDieGeneral)
//   1     "Carrier"          the carrier (mdlFGCarrier)                        4
//   2     "Dispensing"       CurrentDispenseSet's list  CFGListener            0
//   3     "Stamping"         StampingParList            CFGListener            5
//   4     "Vision"           the vision panel's (none yet)
//   5     "PU Parameters"    PUParList                  CFGListener            2
//   6     "Bond Parameters"  BondParList                CDieBondFGListener     3
//   7     "Cycle Control"    CycleParList               CDieCycleFGListener    1
//   8     "Fluxing"          FluxingParList             CFGListener            6
//   9     "Flipper"          FlipperParList             CFGListener            7
//   10    "Carrier" vision   the vision panel's (none yet)
//   11    "Ag Sinter"        SinterParList              CFGListener            8
//   12    "Precise"          PrecisingParList           CFGListener            9
//
// Every procedure but ShowDieCaption, GetEditedDie and FindDie shows its failures in the
// error box and returns; what it did before the failure stays.

#include "pages/current_dispense_set.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telvaro {

// The die page's grids (DieParamsTable index) and its undo codes.
inline constexpr int kDieGeneralGrid = 0, kDieCarrierGrid = 1, kDieDispenseGrid = 2, kDieStampingGrid = 3,
                     kDieVisionGrid = 4, kDiePUGrid = 5, kDieBondGrid = 6, kDieCycleGrid = 7, kDieFluxingGrid = 8,
                     kDieFlipperGrid = 9, kDieCarrierVisionGrid = 10, kDieSinterGrid = 11, kDiePrecisingGrid = 12;
inline constexpr int32_t kUndoDispenseSet = 0, kUndoCycle = 1, kUndoPU = 2, kUndoBond = 3, kUndoCarrier = 4,
                         kUndoStamping = 5, kUndoFluxing = 6, kUndoFlipper = 7, kUndoSinter = 8, kUndoPrecising = 9;

// The column titles and widths (characters; 0 hides) of every die grid.
inline constexpr const char* kDieGridTitles[] = {"Parameter Group", "Parameter Name", "Value", "Units"};

namespace mdlFGDie {

// Lays out the grids, binds their listeners, hands the page's select dialog its listener
// and its names; afterwards no die is edited and there is no current dispense set.
void InitDiePage();
// The select dialog's names: GetDieNames.
void FillDieSelectOptions();
// The names of the server's dice in its order (element 0 is the server's die 0).
QStringList GetDieNames();

// Grid 2 from the current dispense set (bound, then filled); without a set the grid keeps
// its title row only.
void FillDispenseSetGrid();
// Grids 0, 7, 5, 6, 3, 8, 9, 11 and 12 from the edited die's lists.
void ShowDieParamLists();
// Re-reads the general list, refills grid 0 and binds its listener; nothing without a die.
void RefreshDieGeneral();
// Re-reads one tab's list (codes above) and shows it again; any other code, or no edited
// die, does nothing.
void UndoDiePage(int32_t page);

void LoadDie(const QString& name);
// Asks first when single cells, trays or applications use the die; Cancel sets cancel and
// changes nothing else.
void RemoveDie(const QString& name, bool& cancel);
void CreateDie(const QString& name);
void CreateDieFrom(const QString& source, const QString& name);
// Stores the general list and makes sure the die's carrier exists with the die's kind.
void SaveDie();
// Shows the edited die again: the general list, and every other list but the dispense
// set and the carrier after the length units were switched (name not used).
void ReloadDie(const QString& name);
// The page's caption: the name with every "&" doubled.
void ShowDieCaption(const QString& name);

comrt::ComPtr<IDie> GetEditedDie();
// The server's die of that name, or none. Failures reach the caller.
comrt::ComPtr<IDie> FindDie(const QString& name);

// Drops the edited die, the current set and the lists the listeners hold (the program's or
// the screen's end).
void ReleaseDiePage();

}  // namespace mdlFGDie

// Which objects of one kind use a die, as the server answers (names joined by ", ").
struct DieUsers {
    bool found = false;
    QString names;
};
// The question asked before a used die is removed: the parts of the kinds found, in the
// order single cells, trays, applications, joined by " and "; empty when none is found.
QString dieRemovalQuestion(const QString& name, const DieUsers& singleCells, const DieUsers& trays,
                           const DieUsers& applications);

// The die page in its place (kind 1), with the screen's and the carrier module's hooks to
// it: InitPage InitDiePage, CreateObject CreateDie, CreateObjectFrom CreateDieFrom,
// LoadObject LoadDie, ReloadObject ReloadDie, RemoveObject RemoveDie, SaveObject SaveDie.
void installDiePage();

}  // namespace telvaro
