#pragma once
// mdlFGConfig: the four grid pairs of the device parameters screen (axes, sensors,
// effectors, bond force). Each pair is a property grid with the kind's device listener and
// a parameter-list grid with a CFGListener; the module binds them, fills them from the
// device shown last, saves and undoes them, and shows or drops the analog-only rows of a
// sensor or effector when its "Type" cell changes. It reaches the grids through the
// screen's GetParTable (parameter list) and GetAddParTable (properties).
//
//   mdlFGConfig::setScreen(&screen);           // the screen's grids
//   mdlFGConfig::InitConfigGrids();            // once: listeners, columns, the bond force
//   mdlFGConfig::ShowAxis(LLD_O_AXIS_HEAD_X);  // both grids of the Axes tab
//   ... edits ...
//   mdlFGConfig::SaveAxis(LLD_O_AXIS_HEAD_X);  // properties, list, device entry
//
// A negative identifier means no device. Every procedure but InitConfigGrids reports its
// failures in the error box and stops at the failing step.

#include <cstdint>

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

// ConfigTableType: the grid pairs of the screen.
inline constexpr int32_t kConfigAxes = 0;
inline constexpr int32_t kConfigSensors = 1;
inline constexpr int32_t kConfigEffectors = 2;
inline constexpr int32_t kConfigBondForce = 3;

// What the module needs of the screen: its grids by ConfigTableType (none for another value).
class ConfigParamsTables {
public:
    virtual grids::ctlFlexGrid* GetParTable(int32_t type) = 0;
    virtual grids::ctlFlexGrid* GetAddParTable(int32_t type) = 0;

protected:
    ~ConfigParamsTables() = default;
};

namespace mdlFGConfig {

// The screen whose grids the module serves (none: the screen is gone, the module's
// listeners, commanders and devices are dropped).
void setScreen(ConfigParamsTables* screen);

void InitConfigGrids();
void InitAxisGrids();
void InitSensorGrids();
void InitEffectorGrids();
void InitForceGrids();

void ShowAxis(int32_t id);
void ShowSensor(int32_t id);
void ShowEffector(int32_t id);
void ShowForce();

void SaveAxis(int32_t id);
void SaveSensor(int32_t id);
void SaveEffector(int32_t id);
void SaveForce();

void UndoAxis(int32_t id);
void UndoSensor(int32_t id);
void UndoEffector(int32_t id);
void UndoForce();

void SensorAnalog();
void SensorDigital();
void EffectorAnalog();
void EffectorDigital();

}  // namespace mdlFGConfig

}  // namespace telvaro
