/*
 * Connects parameter lists of the equipment server to grids of the set-up screen, one pair per
 * machine unit. Init finds the grid through g_source, attaches a binding to it, takes the server
 * object and shows its list; Show, Save and Undo then ask that object for its list again on each
 * call. UnitGrid carries this sequence for the units with a single grid, while BonderGrids holds
 * one bonder for two grids. The state lives in file-level objects, so releaseSetupGridModules must
 * run when the grids go away. The module functions run their bodies inside trapErrors, which is
 * why the helpers can simply throw.
 */
#include "config/setup_grid_modules.h"

#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"

#include <string>

namespace telvaro {

namespace {

const std::vector<uint8_t> kSetupWidths = {0, 27, 8, 8};

// Holds no target until setSetupGridSource is called. The function is asked anew for each lookup
// and its answer is not kept here, so it can return null once the screen is gone.
SetupGridSource g_source;

// Turns a missing source or a missing grid into an exception, so Init stops before it attaches
// anything. setupGridControl is the variant that returns null instead.
grids::ctlFlexGrid& setupGrid(int16_t index)
{
    grids::ctlFlexGrid* grid = g_source ? g_source(index) : nullptr;
    if (!grid) throw objectNotSet("ctlMachine.FlexGridControl");
    return *grid;
}

// The list a held object hands out (the same list object every time).
template <class Owner>
comrt::ComPtr<IParams> listOf(Owner* owner, HRESULT (Owner::*get)(IParams**), const char* call)
{
    // The owner is dereferenced without a test, so callers must have checked it for null first.
    comrt::ComPtr<IParams> list;
    check((owner->*get)(list.put()), call);
    // A getter may report success and still hand out no list. Throwing here lets callers use the
    // result without a test of their own.
    if (!list) throw objectNotSet(call);
    return list;
}

// One unit's grid: the server object owning the list, taken at Init (or, for the bond
// head, the program's global at every call), and the grid's listener and commander.
template <class Owner>
struct UnitGrid {
    UnitGrid(int16_t grid, HRESULT (Owner::*get)(IParams**), const char* call, comrt::ComPtr<Owner>* globalObject = nullptr)
        : index(grid), getList(get), listCall(call), global(globalObject)
    {
    }
    int16_t index;
    HRESULT (Owner::*getList)(IParams**);
    // Only the pointer is kept, so the text must outlive this object; the definitions below pass
    // string literals.
    const char* listCall;
    comrt::ComPtr<Owner>* global;  // set: the object is the program's global
    // Stays empty when global is set, because init then ignores the object it is given.
    comrt::ComPtr<Owner> held;
    ParamGridBinding binding;

    // With a global, the pointer is read at the moment of the call, so a bond head that is
    // replaced or dropped takes effect at the next show, save or undo.
    Owner* owner() const { return global ? global->get() : held.get(); }
    comrt::ComPtr<IParams> list() const { return listOf(owner(), getList, listCall); }

    void init(comrt::ComPtr<Owner> object)
    {
        // The grid is attached first because show() below returns without filling anything while
        // the binding is not attached.
        binding.attach(setupGrid(index), kSetupWidths, 1);
        if (!global) held = std::move(object);
        show();
    }
    void show()
    {
        // Nothing to show into before Init laid out the grid.
        if (!owner() || !binding.attached()) return;
        // The temporary list pointer lives until the end of this statement, so the list is held
        // for the whole call to show.
        binding.show(list().get());
    }
    void save()
    {
        // Only the owner is tested, not the binding: saving needs no grid. For the module with a
        // global owner this means Save can work before Init.
        if (!owner()) return;
        check(list()->Save(), "IParams.Save");
    }
    void undo()
    {
        if (!owner()) return;
        // The list is re-read before the grid is filled, otherwise the grid would show the edited
        // values again. If the re-read fails, check throws and the grid keeps its contents.
        check(list()->Refresh(), "IParams.Refresh");
        show();
    }
    void release()
    {
        // Clears only the module's own reference. A global owner is left alone, since the rest of
        // the program uses it.
        held.reset();
        binding.release();
    }
};

comrt::ComPtr<IBonder> equipmentBonder()
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    comrt::ComPtr<IBonder> bonder;
    // A call that succeeds without a bonder gives an empty pointer, not an error. The modules then
    // hold nothing, and their show, save and undo return at once.
    check(g_Equipment->get_Bonder(bonder.put()), "IEquipment.Bonder");
    return bonder;
}

UnitGrid<IBonder> g_flipper{kFlipperGrid, &IBonder::get_FlipStationParLists, "IBonder.FlipStationParLists"};
// The address of g_BHead is stored, not its value, so it does not matter that no bond head exists
// yet when this object is constructed.
UnitGrid<IBHead> g_failures{kFailuresGrid, &IBHead::get_GeneralParList, "IBHead.GeneralParList", &g_BHead};
UnitGrid<IBonder> g_fluxer{kFluxerGrid, &IBonder::get_FluxStationParLists, "IBonder.FluxStationParLists"};
UnitGrid<IMTS> g_mts{kMTSGrid, &IMTS::get_ParList, "IMTS.ParList"};
UnitGrid<IWCH> g_wch{kWCHGrid, &IWCH::get_ParList, "IWCH.ParList"};

// The bonder's two grids share the held bonder.
struct BonderGrids {
    // Both grids depend on this one reference: while it is empty, none of the bonder's show, save
    // or undo functions does anything. The two list functions below require it to be set.
    comrt::ComPtr<IBonder> bonder;
    ParamGridBinding general;
    ParamGridBinding stations;

    comrt::ComPtr<IParams> generalList() const
    {
        return listOf(bonder.get(), &IBonder::get_GeneralParList, "IBonder.GeneralParList");
    }
    comrt::ComPtr<IParams> stationsList() const
    {
        return listOf(bonder.get(), &IBonder::get_BonderStationsParList, "IBonder.BonderStationsParList");
    }
} g_bonder;

}  // namespace

void setSetupGridSource(SetupGridSource source)
{
    g_source = std::move(source);
}

grids::ctlFlexGrid* setupGridControl(int16_t index)
{
    return g_source ? g_source(index) : nullptr;
}

void releaseSetupGridModules()
{
    // The bonder goes first, so the module has no object left to read from by the time its
    // bindings are released.
    g_bonder.bonder.reset();
    g_bonder.general.release();
    g_bonder.stations.release();
    g_flipper.release();
    g_failures.release();
    g_fluxer.release();
    g_mts.release();
    g_wch.release();
}

namespace mdlSetupBonder {

void InitBonderGrids()
{
    trapErrors("mdlSetupBonder.InitBonderGrids", [] {
        // Both grids are attached before the bonder is taken, because ShowBonderGrid fills both in
        // one pass and tests only the bonder, not the bindings.
        g_bonder.general.attach(setupGrid(kBonderGrid), kSetupWidths, 1);
        g_bonder.stations.attach(setupGrid(kStationsGrid), kSetupWidths, 1);
        g_bonder.bonder = equipmentBonder();
        ShowBonderGrid();
    });
}

void ShowBonderGrid()
{
    trapErrors("mdlSetupBonder.ShowBonderGrid", [] {
        if (!g_bonder.bonder) return;
        g_bonder.general.show(g_bonder.generalList().get());
        // Kept in a variable because the same list is used twice, for show and for the second
        // bind.
        const auto stations = g_bonder.stationsList();
        g_bonder.stations.show(stations.get());
        // Bound once more, so that the row rules also reach the freshly filled stations grid.
        g_bonder.stations.bind(stations.get());
    });
}

void SaveBonder()
{
    trapErrors("mdlSetupBonder.SaveBonder", [] {
        // Saves the general list only; edits in the stations grid need SaveStations.
        if (g_bonder.bonder) check(g_bonder.generalList()->Save(), "IParams.Save");
    });
}

void SaveStations()
{
    trapErrors("mdlSetupBonder.SaveStations", [] {
        if (g_bonder.bonder) check(g_bonder.stationsList()->Save(), "IParams.Save");
    });
}

void RefreshBonder()
{
    trapErrors("mdlSetupBonder.RefreshBonder", [] {
        if (!g_bonder.bonder) return;
        check(g_bonder.generalList()->Refresh(), "IParams.Refresh");
        // Refills both grids although only the general list was re-read. The stations grid is
        // filled from its list as the server holds it, so unsaved station edits are not undone
        // here.
        ShowBonderGrid();
    });
}

void UndoStations()
{
    trapErrors("mdlSetupBonder.UndoStations", [] {
        if (!g_bonder.bonder) return;
        check(g_bonder.stationsList()->Refresh(), "IParams.Refresh");
        ShowBonderGrid();
    });
}

}  // namespace mdlSetupBonder

namespace mdlSetupFlipper {
void InitFlipper() { trapErrors("mdlSetupFlipper.InitFlipper", [] { g_flipper.init(equipmentBonder()); }); }
void ShowFlipper() { trapErrors("mdlSetupFlipper.ShowFlipper", [] { g_flipper.show(); }); }
void SaveFlipper() { trapErrors("mdlSetupFlipper.SaveFlipper", [] { g_flipper.save(); }); }
void UndoFlipper() { trapErrors("mdlSetupFlipper.UndoFlipper", [] { g_flipper.undo(); }); }
}  // namespace mdlSetupFlipper

namespace mdlSetupFailures {
// The empty argument is ignored: this module reads g_BHead, so init only attaches the grid and
// shows the list.
void InitFailures() { trapErrors("mdlSetupFailures.InitFailures", [] { g_failures.init({}); }); }
void ShowFailures() { trapErrors("mdlSetupFailures.ShowFailures", [] { g_failures.show(); }); }
void SaveFailures() { trapErrors("mdlSetupFailures.SaveFailures", [] { g_failures.save(); }); }
void UndoFailures() { trapErrors("mdlSetupFailures.UndoFailures", [] { g_failures.undo(); }); }
}  // namespace mdlSetupFailures

namespace mdlSetupFluxer {
void InitFluxer() { trapErrors("mdlSetupFluxer.InitFluxer", [] { g_fluxer.init(equipmentBonder()); }); }
void ShowFluxer() { trapErrors("mdlSetupFluxer.ShowFluxer", [] { g_fluxer.show(); }); }
void SaveFluxer() { trapErrors("mdlSetupFluxer.SaveFluxer", [] { g_fluxer.save(); }); }
void RefreshFluxer() { trapErrors("mdlSetupFluxer.RefreshFluxer", [] { g_fluxer.undo(); }); }
}  // namespace mdlSetupFluxer

namespace mdlSetupMTS {
void InitMTS()
{
    trapErrors("mdlSetupMTS.InitMTS", [] {
        // Checked before the call through the pointer, so a program without equipment gets a named
        // error in place of a null dereference.
        if (!g_Equipment) throw objectNotSet("g_Equipment");
        comrt::ComPtr<IMTS> conveyor;
        check(g_Equipment->get_MTS(conveyor.put()), "IEquipment.MTS");
        g_mts.init(conveyor);
    });
}
void ShowMTS() { trapErrors("mdlSetupMTS.ShowMTS", [] { g_mts.show(); }); }
void SaveMTS() { trapErrors("mdlSetupMTS.SaveMTS", [] { g_mts.save(); }); }
void UndoMTS() { trapErrors("mdlSetupMTS.UndoMTS", [] { g_mts.undo(); }); }
}  // namespace mdlSetupMTS

namespace mdlSetupWCH {
void InitWCH()
{
    trapErrors("mdlSetupWCH.InitWCH", [] {
        if (!g_Equipment) throw objectNotSet("g_Equipment");
        comrt::ComPtr<IWCH> handler;
        // The handler goes into a local first, so when this call fails g_wch keeps the object and
        // binding it had before.
        check(g_Equipment->get_WCH(handler.put()), "IEquipment.WCH");
        g_wch.init(handler);
    });
}
void ShowWCH() { trapErrors("mdlSetupWCH.ShowWCH", [] { g_wch.show(); }); }
void SaveWCH() { trapErrors("mdlSetupWCH.SaveWCH", [] { g_wch.save(); }); }
void UndoWCH() { trapErrors("mdlSetupWCH.UndoWCH", [] { g_wch.undo(); }); }
}  // namespace mdlSetupWCH

}  // namespace telvaro
