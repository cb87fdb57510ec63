/*
 * Fills, refreshes and saves the set-up grids of the dispenser, the pick-up tool and the two
 * cameras. Each module keeps its server object from set-up until releaseSetupUnitGrids, and an
 * empty object pointer makes its refresh and save return early. The calibration and camera lists
 * go through a ParamGridBinding, while the offsets and the pick-up tool use a listener and
 * commander owned here. The two cameras share one template that differs only in grid index, camera
 * type and the test for the camera's presence. The grids themselves come from setupGridControl, so
 * the source set there must be in place before any set-up runs.
 */
#include "config/setup_unit_grids.h"

#include "config/offset_listener.h"
#include "config/param_grid_binding.h"
#include "config/pup_tool_fg_listener.h"
#include "config/setup_grid_modules.h"
#include "config/unit_objects.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include <memory>

namespace telvaro {

namespace {

const std::vector<uint8_t> kUnitWidths = {0, 27, 8, 8};

// Throws when the screen or grid is missing. In the pick-up tool's set-up, which has no
// trapErrors, this exception reaches the caller.
grids::ctlFlexGrid& setupGrid(int16_t index)
{
    grids::ctlFlexGrid* grid = setupGridControl(index);
    if (!grid) throw objectNotSet("ctlMachine.FlexGridControl");
    return *grid;
}

// The dispenser must not be null; the callers test it first. The returned list is never null,
// since an empty answer throws.
comrt::ComPtr<IParams> calibrationList(IDispenser* dispenser)
{
    comrt::ComPtr<IParams> list;
    check(dispenser->get_CalibrationParameters(list.put()), "IDispenser.CalibrationParameters");
    if (!list) throw objectNotSet("IDispenser.CalibrationParameters");
    return list;
}

struct DispenserModule {
    comrt::ComPtr<IDispenser> dispenser;
    ParamGridBinding calibration;
    // Owned here and handed to the grid as a plain pointer, so it must stay alive for as long as
    // the grid may call its listener.
    std::unique_ptr<COffsetListener> offsets;
    std::unique_ptr<grids::CFlexGridCommander> offsetsCommander;

    void fillOffsets()
    {
        // Set-up creates the commander before it calls Init on it, so a commander can exist
        // without a grid. The third test covers that state.
        if (offsets && offsetsCommander && offsetsCommander->GetFlexGridCtr())
            offsets->FillDispenserOffsetsList(*offsetsCommander);
    }
} g_dispenser;

// Set-up assigns the tool last, after the listener and commander exist. Refresh and save rely on
// this: they test only the tool and then use the other two.
struct PUpToolModule {
    comrt::ComPtr<IPUpTool> tool;
    std::unique_ptr<CPUpToolFGListener> listener;
    std::unique_ptr<grids::CFlexGridCommander> commander;
} g_pupTool;

// A camera's grid; the camera read and written through IBasicCamera.
template <class Camera>
struct CameraModule {
    int16_t index;
    // Marks the camera that a machine may lack; only then does present() ask the equipment.
    bool upLooking;
    comrt::ComPtr<Camera> camera;
    ParamGridBinding binding;

    // False on the machine without the up-looking camera, for that camera's module.
    bool present() const
    {
        // The other camera counts as present without a server call, so its refresh and save do not
        // need g_Equipment.
        if (!upLooking) return true;
        if (!g_Equipment) throw objectNotSet("g_Equipment");
        VARIANT_BOOL exists = VARIANT_FALSE;
        check(g_Equipment->get_ULCexists(&exists), "IEquipment.ULCexists");
        return exists != VARIANT_FALSE;
    }
    comrt::ComPtr<IParams> list() const
    {
        comrt::ComPtr<IBasicCamera> basic;
        // The parameter list belongs to IBasicCamera, not to the specific camera type, so the
        // interface is queried on each call and released on return.
        check(camera->QueryInterface(IBasicCamera::iid, basic.putVoid()), "IBasicCamera");
        comrt::ComPtr<IParams> params;
        check(basic->get_GeneralParList(params.put()), "IBasicCamera.GeneralParList");
        if (!params) throw objectNotSet("IBasicCamera.GeneralParList");
        return params;
    }
    void setup(HRESULT (IEquipment::*get)(Camera**), const char* call)
    {
        // The grid is laid out before the camera is taken, so the up-looking camera's grid gets
        // its columns even when present() later says there is no camera.
        binding.attach(setupGrid(index), kUnitWidths, 1);
        if (!g_Equipment) throw objectNotSet("g_Equipment");
        comrt::ComPtr<Camera> taken;
        // The getter is a member pointer, and applying it needs the plain object pointer from
        // get(). The result goes to a local, so a failing call leaves the earlier camera in place.
        check((g_Equipment.get()->*get)(taken.put()), call);
        camera = taken;
        refresh();
    }
    void refresh()
    {
        if (!camera || !present()) return;
        const auto params = list();
        // The list is re-read from the database on each pass, and setup() ends here too. Unsaved
        // edits are therefore lost by a refresh and by running set-up again.
        check(params->Refresh(), "IParams.Refresh");
        binding.show(params.get());
    }
    void save()
    {
        // The camera is tested first, so before set-up no question goes to the equipment. In the
        // up-looking module present() throws when g_Equipment is missing.
        if (!camera || !present()) return;
        check(list()->Save(), "IParams.Save");
    }
    void release()
    {
        // Once the camera is gone, refresh and save return at their first test.
        camera.reset();
        binding.release();
    }
};

// The initialisers follow the order of the fields: index, upLooking, camera, binding. Reordering
// the fields would break these two lines.
CameraModule<IDLC> g_dlc{kDLCGrid, false, {}, {}};
CameraModule<IULC> g_ulc{kULCGrid, true, {}, {}};

}  // namespace

namespace mdlSetupDispenser {

void SetupDispenserGrid()
{
    trapErrors("mdlSetupDispenser.SetupDispenserGrid", [] {
        g_dispenser.dispenser = headDispenser();
        // Titles and widths pair up by position: category has width 0, Parameter Name 25, Value 8
        // and Units 8.
        g_dispenser.calibration.attach(setupGrid(kDispenserGrid),
                                       {QStringLiteral("category"), QStringLiteral("Parameter Name"),
                                        QStringLiteral("Value"), QStringLiteral("Units")},
                                       {0, 25, 8, 8}, 2);
        // This call traps its own errors, so a calibration list that cannot be read does not keep
        // the offsets grid below from being set up.
        FillDispenserGrid();
        grids::ctlFlexGrid& offsets = setupGrid(kOffsetsGrid);
        // Created once and reused when set-up runs again, so a grid that already knows this
        // listener is not left with a dangling pointer.
        if (!g_dispenser.offsets) g_dispenser.offsets = std::make_unique<COffsetListener>();
        if (!g_dispenser.offsetsCommander) g_dispenser.offsetsCommander = std::make_unique<grids::CFlexGridCommander>();
        offsets.InitListener(g_dispenser.offsets.get());
        // Init must come before fillOffsets, which does nothing while the commander has no grid.
        g_dispenser.offsetsCommander->Init(offsets,
                                           {QStringLiteral("Parameter Group"), QStringLiteral("Name"),
                                            QStringLiteral("X Offset(mm)"), QStringLiteral("Y Offset(mm)"),
                                            QStringLiteral("Z Offset(mm)")},
                                           {0, 9, 11, 11, 11}, 1, 1);
        g_dispenser.fillOffsets();
    });
}

void FillDispenserGrid()
{
    trapErrors("mdlSetupDispenser.FillDispenserGrid", [] {
        // The binding is tested as well, because this function is public and may be called before
        // the grid is laid out.
        if (!g_dispenser.dispenser || !g_dispenser.calibration.attached()) return;
        g_dispenser.calibration.show(calibrationList(g_dispenser.dispenser.get()).get());
    });
}

void RefreshDispenserGrid()
{
    trapErrors("mdlSetupDispenser.RefreshDispenserGrid", [] {
        if (!g_dispenser.dispenser) return;
        // Only the calibration list is re-read; the offsets are then filled again through their
        // listener, without a Refresh call here.
        check(calibrationList(g_dispenser.dispenser.get())->Refresh(), "IParams.Refresh");
        FillDispenserGrid();
        g_dispenser.fillOffsets();
    });
}

void SaveDispenserGrid()
{
    trapErrors("mdlSetupDispenser.SaveDispenserGrid", [] {
        if (!g_dispenser.dispenser) return;
        check(calibrationList(g_dispenser.dispenser.get())->Save(), "IParams.Save");
    });
}

}  // namespace mdlSetupDispenser

namespace mdlSetupPUpTool {

// Errors are not trapped here. The tool is fetched after the grid is laid out, so when
// headPickUpTool throws, the columns are in place but no values are filled in.
void SetupPUpToolGrid()
{
    grids::ctlFlexGrid& grid = setupGrid(kPUpToolGrid);
    if (!g_pupTool.listener) g_pupTool.listener = std::make_unique<CPUpToolFGListener>();
    if (!g_pupTool.commander) g_pupTool.commander = std::make_unique<grids::CFlexGridCommander>();
    grid.InitListener(g_pupTool.listener.get());
    g_pupTool.commander->Init(grid,
                              {QStringLiteral("Parameter Group"), QStringLiteral("Parameter Name"),
                               QStringLiteral("Value"), QStringLiteral("Units")},
                              kUnitWidths, 1, 1);
    g_pupTool.tool = headPickUpTool();
    g_pupTool.listener->FillGridBody(*g_pupTool.commander, g_pupTool.tool.get());
}

void RefreshPUpToolGrid()
{
    if (!g_pupTool.tool) return;
    g_pupTool.listener->FillGridBody(*g_pupTool.commander, g_pupTool.tool.get());
}

void SavePUpToolGrid()
{
    // An empty tool means that set-up has not finished or that the module was released, and then
    // the listener and commander may be missing too.
    if (!g_pupTool.tool) return;
    g_pupTool.listener->SaveAddParams(*g_pupTool.commander, g_pupTool.tool.get());
}

}  // namespace mdlSetupPUpTool

namespace mdlSetupDLC {
void SetupDLCGrid()
{
    trapErrors("mdlSetupDLC.SetupDLCGrid", [] { g_dlc.setup(&IEquipment::get_dlc, "IEquipment.dlc"); });
}
// Not wrapped in trapErrors, unlike the set-up above: a failing re-read goes to the caller.
void RefreshDLCGrid() { g_dlc.refresh(); }
void SaveDLCGrid() { g_dlc.save(); }
}  // namespace mdlSetupDLC

namespace mdlSetupULC {
void SetupULCGrid()
{
    trapErrors("mdlSetupULC.SetupULCGrid", [] { g_ulc.setup(&IEquipment::get_ULC, "IEquipment.ULC"); });
}
void RefreshULCGrid() { g_ulc.refresh(); }
void SaveULCGrid() { g_ulc.save(); }
}  // namespace mdlSetupULC

void releaseSetupUnitGrids()
{
    // The server objects are dropped before the listener and commander of the same module, so a
    // non-empty tool still implies that both exist.
    g_dispenser.dispenser.reset();
    g_dispenser.calibration.release();
    g_dispenser.offsets.reset();
    g_dispenser.offsetsCommander.reset();
    g_pupTool.tool.reset();
    g_pupTool.listener.reset();
    g_pupTool.commander.reset();
    g_dlc.release();
    g_ulc.release();
}

}  // namespace telvaro
