/*
 * Ties the grids of the parameters screen to the server's devices, one GridPair for each kind. The
 * Init functions bind a pair's grids to their listeners. The Show functions for axes, sensors and
 * effectors fetch a device by identifier and remember it in the pair, while the bond force is
 * fetched once, when its pair is bound. Save and Undo then work on the remembered device. The
 * pairs live in g_state, which is made on first use, and the grids are reached through g_screen,
 * so setScreen has to come before the Init functions.
 */
#include "config/fg_config.h"

#include "config/axes_fg_listener.h"
#include "config/bond_force_fg_listener.h"
#include "config/fg_listener.h"
#include "config/param_grid_binding.h"
#include "config/sensor_fg_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/param_grid_fill.h"
#include "mainframe/server_calls.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/com_ptr.h"

#include <QStringList>

#include <memory>

namespace telvaro {

namespace {

// One entry for each column from 0 to 3; the name, value and units columns follow a column of
// width 0.
const std::vector<uint8_t> kWidths = {0, 27, 8, 8};

// The parameter-list grid and the property grid of one kind, with the device shown last.
template <class Listener, class Device>
struct GridPair {
    // bindPair gives the grids the addresses of both listeners, so a bound pair has to stay where
    // it is in memory.
    CFGListener listListener;
    grids::CFlexGridCommander listCommander;
    Listener deviceListener;
    grids::CFlexGridCommander propertyCommander;
    // Null until a device has been fetched; the Save and Undo functions do nothing while it is
    // null.
    comrt::ComPtr<Device> device;
    // Set once both grids are bound; ShowForce reads it and stays idle before that.
    bool bound = false;
};

struct ModuleState {
    GridPair<CAxesFGListener, IAxis> axes;
    GridPair<CSensorFGListener, ISen> sensors;
    GridPair<CEffectorFGListener, IEff> effectors;
    GridPair<CBondForceFGListener, IForce> force;
};

// Not owned: the screen registers itself and withdraws with a null pointer when it is destroyed.
ConfigParamsTables* g_screen = nullptr;
std::unique_ptr<ModuleState> g_state;

ModuleState& state()
{
    // A call after the state was dropped starts again with empty pairs: no device and nothing
    // bound.
    if (!g_state) g_state = std::make_unique<ModuleState>();
    return *g_state;
}

ConfigParamsTables& screen()
{
    if (!g_screen) throw objectNotSet("ctlConfigParams");
    return *g_screen;
}

void initCommander(grids::CFlexGridCommander& commander, grids::ctlFlexGrid& grid)
{
    QStringList titles;
    for (const char* title : kParamGridTitles)
        titles << QString::fromUtf8(title);
    commander.Init(grid, titles, kWidths, 1, 1);
}

// Binds a pair: the list grid gets the CFGListener, the property grid the device listener.
template <class Pair>
void bindPair(Pair& pair, int32_t type)
{
    grids::ctlFlexGrid* list = screen().GetParTable(type);
    if (!list) throw objectNotSet("GetParTable");
    list->InitListener(&pair.listListener);
    initCommander(pair.listCommander, *list);
    grids::ctlFlexGrid* property = screen().GetAddParTable(type);
    if (!property) throw objectNotSet("GetAddParTable");
    property->InitListener(&pair.deviceListener);
    initCommander(pair.propertyCommander, *property);
    // Reached only when both grids were found and set up, since a failure above leaves by
    // exception.
    pair.bound = true;
}

// Fetched anew on each call and not kept. A call that succeeds but yields no object counts as a
// failure too, so callers may dereference the result.
comrt::ComPtr<ILLDConfigurator> configurator()
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
    if (!config) throw objectNotSet("IEquipment.LLDConfig");
    return config;
}

// Checks the device and the returned list for null, so callers can chain a call onto the result.
template <class Device>
comrt::ComPtr<IParams> generalList(Device* device)
{
    if (!device) throw objectNotSet("GeneralParList");
    comrt::ComPtr<IParams> list;
    check(device->get_GeneralParList(list.put()), "GeneralParList");
    if (!list) throw objectNotSet("GeneralParList");
    return list;
}

// The force must not be null here; ShowForce, SaveForce and UndoForce test the pair's device
// before they call.
comrt::ComPtr<IParams> calibrationList(IForce* force)
{
    comrt::ComPtr<IParams> list;
    check(force->get_CalibrationParList(list.put()), "IForce.CalibrationParList");
    if (!list) throw objectNotSet("IForce.CalibrationParList");
    return list;
}

// Steps 2 to 5 of showing a device: it becomes the kind's device, its list is bound and
// shown (units by unitsMode), then its properties.
template <class Pair, class Fetch, class Fill>
void showDevice(Pair& pair, int32_t id, int32_t unitsMode, Fetch fetch, Fill fill)
{
    // A negative id leaves the grids and the remembered device as they were.
    if (id < 0) return;
    // Stored before fill runs, because the sensor and effector fills read pair.device.
    pair.device = fetch(configurator().get(), id);
    const auto list = generalList(pair.device.get());
    // Binding comes before the fill because the listener's binding rules may change values and
    // locks in the list, and the grid should show the result.
    pair.listListener.SetParamList(list.get());
    grids::FillParamGrid(list.get(), pair.listCommander, QString(), false, unitsMode);
    fill();
}

// Properties, then the list, then the device's entry in the factory.
template <class Pair>
void saveDevice(Pair& pair, int32_t id)
{
    // The properties and the list are saved through pair.device; id only picks the configurator's
    // entry. It therefore has to be the id of the device shown last.
    if (id < 0 || !pair.device) return;
    pair.deviceListener.SaveAddParams(pair.propertyCommander, pair.device.get());
    check(generalList(pair.device.get())->Save(), "IParams.Save");
    check(configurator()->Save(static_cast<enLLDObj>(id)), "ILLDConfigurator.Save");
}

template <class Pair, class Show>
void undoDevice(Pair& pair, int32_t id, Show show)
{
    if (id < 0 || !pair.device) return;
    check(generalList(pair.device.get())->Refresh(), "IParams.Refresh");
    // Showing by id fetches the device again and refills both grids, the property grid included,
    // which Refresh on the list does not touch.
    show(id);
}

}  // namespace

namespace mdlFGConfig {

void setScreen(ConfigParamsTables* screen)
{
    g_screen = screen;
    if (!screen) g_state.reset();
}

void InitConfigGrids()
{
    // Each call traps its own errors, so a pair that cannot be bound does not keep the next ones
    // from being tried.
    InitAxisGrids();
    InitSensorGrids();
    InitEffectorGrids();
    InitForceGrids();
}

void InitAxisGrids()
{
    trapErrors("mdlFGConfig.InitAxisGrids", [] { bindPair(state().axes, kConfigAxes); });
}

void InitSensorGrids()
{
    trapErrors("mdlFGConfig.InitSensorGrids", [] {
        auto& pair = state().sensors;
        // Installed before the grids are bound, so a type change finds its handler in place. The
        // handler captures nothing and reaches the pair through state() when it runs.
        pair.deviceListener.SetTypeSwitchHandler([](bool analog) { analog ? SensorAnalog() : SensorDigital(); });
        bindPair(pair, kConfigSensors);
    });
}

void InitEffectorGrids()
{
    trapErrors("mdlFGConfig.InitEffectorGrids", [] {
        auto& pair = state().effectors;
        pair.deviceListener.SetTypeSwitchHandler([](bool analog) { analog ? EffectorAnalog() : EffectorDigital(); });
        bindPair(pair, kConfigEffectors);
    });
}

void InitForceGrids()
{
    trapErrors("mdlFGConfig.InitForceGrids", [] {
        auto& pair = state().force;
        // Emptied first, so that a failed fetch leaves no device and the other force functions do
        // nothing.
        pair.device.reset();
        if (!g_BHead) throw objectNotSet("g_BHead");
        check(g_BHead->get_force(pair.device.put()), "IBHead.force");
        bindPair(pair, kConfigBondForce);
        // The bond force has no device list to choose from, so it is shown as soon as its grids
        // are bound.
        ShowForce();
    });
}

void ShowAxis(int32_t id)
{
    trapErrors("mdlFGConfig.ShowAxis", [id] {
        auto& pair = state().axes;
        // The rotary axes show their list's lengths as angles (units mode = the axis id).
        showDevice(pair, id, id, fetchAxis, [&] { pair.deviceListener.FillGridBody(pair.propertyCommander, id); });
    });
}

void ShowSensor(int32_t id)
{
    trapErrors("mdlFGConfig.ShowSensor", [id] {
        auto& pair = state().sensors;
        // The units mode of -1 names no axis, as a negative identifier means no device.
        showDevice(pair, id, -1, fetchSensor,
                   [&] { pair.deviceListener.FillGridBody(pair.propertyCommander, pair.device.get()); });
    });
}

void ShowEffector(int32_t id)
{
    trapErrors("mdlFGConfig.ShowEffector", [id] {
        auto& pair = state().effectors;
        showDevice(pair, id, -1, fetchEffector,
                   [&] { pair.deviceListener.FillGridBody(pair.propertyCommander, pair.device.get()); });
    });
}

void ShowForce()
{
    trapErrors("mdlFGConfig.ShowForce", [] {
        auto& pair = state().force;
        // Without a device or bound grids this returns quietly and reports no error.
        if (!pair.device || !pair.bound) return;
        const auto list = calibrationList(pair.device.get());
        pair.listListener.SetParamList(list.get());
        grids::FillParamGrid(list.get(), pair.listCommander, QString(), false, -1);
        pair.deviceListener.FillGridBody(pair.propertyCommander, pair.device.get());
    });
}

void SaveAxis(int32_t id)
{
    trapErrors("mdlFGConfig.SaveAxis", [id] { saveDevice(state().axes, id); });
}

void SaveSensor(int32_t id)
{
    trapErrors("mdlFGConfig.SaveSensor", [id] { saveDevice(state().sensors, id); });
}

void SaveEffector(int32_t id)
{
    trapErrors("mdlFGConfig.SaveEffector", [id] { saveDevice(state().effectors, id); });
}

void SaveForce()
{
    trapErrors("mdlFGConfig.SaveForce", [] {
        auto& pair = state().force;
        if (!pair.device) return;
        // The calibration list is saved first here, and no configurator entry follows, unlike in
        // saveDevice.
        check(calibrationList(pair.device.get())->Save(), "IParams.Save");
        // The limits in the property grid are shown, not saved.
        pair.deviceListener.SaveAddParams(pair.propertyCommander, pair.device.get());
    });
}

void UndoAxis(int32_t id)
{
    // Reported like its siblings rather than passed to the screen's Undo, which traps nothing.
    trapErrors("mdlFGConfig.UndoAxis", [id] { undoDevice(state().axes, id, ShowAxis); });
}

void UndoSensor(int32_t id)
{
    trapErrors("mdlFGConfig.UndoSensor", [id] { undoDevice(state().sensors, id, ShowSensor); });
}

void UndoEffector(int32_t id)
{
    trapErrors("mdlFGConfig.UndoEffector", [id] { undoDevice(state().effectors, id, ShowEffector); });
}

void UndoForce()
{
    trapErrors("mdlFGConfig.UndoForce", [] {
        auto& pair = state().force;
        if (!pair.device) return;
        check(calibrationList(pair.device.get())->Refresh(), "IParams.Refresh");
        // Refills from the same device object; unlike the other kinds, the force is not fetched
        // again.
        ShowForce();
    });
}

void SensorAnalog()
{
    trapErrors("mdlFGConfig.SensorAnalog", [] {
        auto& pair = state().sensors;
        grids::FlexGridModel* grid = pair.propertyCommander.GetFlexGrid();
        if (!grid) throw objectNotSet("CFlexGridCommander.GetFlexGrid");
        // The rows are built for the device shown last, which the pair still holds when the type
        // changes.
        pair.deviceListener.AddParam(*grid, pair.device.get());
    });
}

void SensorDigital()
{
    // The opposite of SensorAnalog; taking the rows out needs the commander but no device.
    trapErrors("mdlFGConfig.SensorDigital",
               [] { state().sensors.deviceListener.RemoveParam(state().sensors.propertyCommander); });
}

void EffectorAnalog()
{
    trapErrors("mdlFGConfig.EffectorAnalog", [] {
        auto& pair = state().effectors;
        grids::FlexGridModel* grid = pair.propertyCommander.GetFlexGrid();
        if (!grid) throw objectNotSet("CFlexGridCommander.GetFlexGrid");
        pair.deviceListener.AddParam(*grid, pair.device.get());
    });
}

void EffectorDigital()
{
    trapErrors("mdlFGConfig.EffectorDigital",
               [] { state().effectors.deviceListener.RemoveParam(state().effectors.propertyCommander); });
}

}  // namespace mdlFGConfig

}  // namespace telvaro
