/*
 * Answers what a device identifier is, what it is called and how a new axis starts out, from
 * constant tables and without touching a device or the database. The listing arrays decide the
 * kind of an identifier, the creation arrays hold the same identifiers in another order, and the
 * rows and the axis defaults are searched by identifier. A new device has to be entered in its
 * listing array, its creation array and the rows, and an axis also in the defaults.
 */
#include "engine/devices/factory/device_table.h"

#include <algorithm>
#include <array>
#include <map>

namespace engine::devtable {
namespace {

// Being listed here is what makes an identifier a sensor for kindOf. The stated size guards only
// one way: a 55th number fails to compile, while a list one short is filled up with 0, the
// identifier of the WH axis.
constexpr std::array<int32_t, 54> kSensors = {
    15, 16, 9, 10, 13, 18, 11, 12, 14, 17, 63, 19, 20, 21, 22, 23, 24, 25, 26, 137, 27, 28, 29, 30, 61, 31, 32,
    79, 80, 81, 82, 83, 90, 93, 94, 95, 97, 98, 99, 100, 101, 102, 103, 104, 105, 117, 118, 119, 120, 121, 122,
    123, 131, 132};
// No identifier stands in more than one of the three listing arrays, so the order in which kindOf
// tries them does not matter: 63 is a sensor, 64 an effector.
constexpr std::array<int32_t, 66> kEffectors = {
    33, 35, 36, 37, 38, 40, 41, 42, 43, 45, 46, 64, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    58, 59, 60, 62, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 78, 91, 92, 84, 85, 86, 87, 88, 89,
    96, 106, 107, 108, 110, 111, 112, 113, 114, 115, 116, 124, 125, 126, 127, 128, 129, 133, 134, 135};
constexpr std::array<int32_t, 13> kAxes = {0, 1, 2, 3, 4, 5, 6, 75, 76, 77, 109, 130, 136};

// A permutation of kAxes. The factory creates pairs from the creation arrays alone, so an
// identifier missing here would have a kind but get no pair. Each entry also needs its row in
// axisDefaultTable, because createDevices dereferences what axisDefaults returns.
constexpr std::array<int32_t, 13> kAxisCreation = {6, 0, 136, 1, 2, 3, 4, 5, 75, 76, 77, 109, 130};
constexpr std::array<int32_t, 54> kSensorCreation = {
    19, 9, 20, 16, 15, 10, 13, 18, 11, 12, 14, 17, 21, 22, 23, 24, 25, 26, 137, 28, 27, 30, 29, 61, 32, 31, 63,
    79, 80, 93, 94, 95, 90, 81, 82, 83, 97, 98, 99, 100, 101, 102, 103, 104, 105, 117, 118, 119, 120, 121, 122,
    123, 131, 132};
constexpr std::array<int32_t, 66> kEffectorCreation = {
    33, 45, 46, 135, 35, 36, 37, 110, 111, 112, 113, 38, 40, 41, 42, 43, 47, 134, 48, 49, 50, 51,
    52, 54, 53, 57, 58, 55, 56, 59, 60, 62, 64, 65, 66, 67, 68, 69, 70, 71, 115, 72, 96, 114,
    73, 74, 78, 91, 92, 84, 85, 86, 87, 88, 89, 106, 107, 108, 116, 124, 125, 126, 127, 128, 129, 133};

struct Row {
    int32_t id;
    const char* name;
    // 0 is digital and 1 analog, cast to IOType when a sensor or effector pair is created; the
    // axis rows carry 0.
    int32_t ioType;
};

// The position of a row means nothing: 7, 8, 34, 39 and 44 have no row, so index 7 already holds
// identifier 9. Names are not unique either (100, 106 and 130 are all "Elevator"), so only the
// identifier tells devices apart.
constexpr Row kRows[] = {
    {0, "WH axis", 0}, {1, "PU table axis", 0}, {2, "Head X Axis", 0}, {3, "Head Y Axis", 0},
    {4, "Head Z Axis", 0}, {5, "Head T Axis", 0}, {6, "Head Focus axis", 0},
    {9, "Emergency Stop Sensor", 0}, {10, "Pick Up Tool Die Detector", 1}, {11, "Bond Force", 1},
    {12, "Bond Load Cell", 1}, {13, "Pick Up Tool Contact", 0}, {14, "Dispenser Release", 0},
    {15, "Main Air Vacuum", 1}, {16, "Main Air Pressure Sensor", 1}, {17, "Tool Station Upper Limit", 0},
    {18, "Pick Up Tool Holder", 0}, {19, "PickUp Station Vacuum Sensor", 0},
    {20, "Workholder Vacuum Sensor", 0}, {21, "Motor X Left Limit", 0}, {22, "Motor X Right Limit", 0},
    {23, "Motor Y Front Limit", 0}, {24, "Motor Y Rear Limit", 0}, {25, "Motor T Limit", 0},
    {26, "Motor Z Limit", 0}, {27, "Motor YWH Front Limit", 0}, {28, "Motor YWH Rear Limit Limit", 0},
    {29, "Motor YPU Rear Limit", 0}, {30, "Motor YPU Front Limit", 0}, {31, "Fluxer Out Sensor", 0},
    {32, "Fluxer In Sensor", 0}, {33, "Main Air Effector", 0}, {35, "PickUp Tool Die Vacuum Effector", 0},
    {36, "PickUp Tool Air Puff Effector", 0}, {37, "PickUp Tool Holder Vacuum Effector", 0},
    {38, "Bond Force Effector", 1}, {40, "Bond Force Lift Effector", 0}, {41, "Bond Force Down Effector", 0},
    {42, "Dispenser Cylinder Up Effector", 0}, {43, "Dispenser Pressure On Off Effector", 0},
    {45, "Dispencer Rotation Forward Effector", 0}, {46, "Dispencer Rotation Backward Effector", 0},
    {47, "Pickup Station Vacuum Effector", 0}, {48, "Workholder Vacuum Effector", 0},
    {49, "Workholder Air Effector", 0}, {50, "Fluxer Motor Effector", 0}, {51, "Fluxer Speed Effector", 0},
    {52, "Alert Red Effector", 0}, {53, "Alert Green Effector", 0}, {54, "Alert Yellow Effector", 0},
    {55, "DLC Vertical Illumination Effector", 1}, {56, "DLC Oblique Illumination Effector", 1},
    {57, "DLC Magnification Change Effector", 0}, {58, "DLC Magnification Change Speed Effector", 0},
    {59, "ULC Vertical Illumination Effector", 1}, {60, "ULC Oblique Illumination Effector", 1},
    {61, "Motor Focus Limit", 0}, {62, "Tool Station Effector", 0}, {63, "Tool Station Down Sensor", 0},
    {64, "Dispenser Speed Effector", 1}, {65, "Magnification Change Amplification", 0},
    {66, "Reel Feeder Chip Select 1", 0}, {67, "Reel Feeder Chip Select 2", 0},
    {68, "Reel Feeder Device Select 1", 0}, {69, "Reel Feeder Device Select 2", 0},
    {70, "Reel Feeder Device Select 3", 0}, {71, "Stamp Station Motor", 0}, {72, "Bond Solenoid", 0},
    {73, "Enable Solenoids", 0}, {74, "Motor Stop", 0}, {75, "Wafer X Axis", 0}, {76, "Wafer Y Axis", 0},
    {77, "Wafer T Axis", 0}, {78, "Wafer Ejector", 0}, {79, "Wafer T Limit", 0}, {80, "Wafer X Left Limit", 0},
    {81, "Flipper Input Vacuum Sensor", 0}, {82, "Flipper Output Vacuum Sensor", 0},
    {83, "Flipper Cylinder Limit Sensor", 0}, {84, "Flipper Air Puff Effector", 0},
    {85, "Flipper Input Vacuum Effector", 0}, {86, "Flipper Output Vacuum Effector", 0},
    {87, "Flipper Cylinder Lift Effector", 0}, {88, "Flipper Direct Rotation Effector", 0},
    {89, "Flipper Speed Rotation Effector", 0}, {90, "Wafer Vacuum Sensor", 0},
    {91, "Wafer Ejector Vacuum Effector", 0}, {92, "Wafer Stretcher Effector", 0},
    {93, "Wafer X Right Limit", 0}, {94, "Wafer Y Rear Limit", 0}, {95, "Wafer Y Front Limit", 0},
    {96, "PU Solenoid", 0}, {97, "Flipper Open Sensor", 0}, {98, "Flipper Close Sensor", 0},
    {99, "WPS Motor Stop Sensor", 0}, {100, "Elevator", 0}, {101, "Smema In", 0}, {102, "Smema Out", 0},
    {103, "Board Available", 0}, {104, "Output device ready", 0}, {105, "Board On WH", 0},
    {106, "Elevator", 0}, {107, "Telvaro", 0}, {108, "Board", 0}, {109, "Motor Conveyor", 0},
    {110, "Ultrasonic Vacuum", 0}, {111, "Ultrasonic Power Auto", 0}, {112, "Theta IMS Disable", 0},
    {113, "Ultrasonic Power Manual", 0}, {114, "Bond Gripper", 0}, {115, "Stirrer Motor", 0},
    {116, "Pusher", 0}, {117, "Pusher", 0}, {118, "Cassette Exists", 0}, {119, "Empty Slot", 0},
    {120, "Gripper Down", 0}, {121, "Wafer Loaded", 0}, {122, "Elevator Top Limit", 0},
    {123, "Elevator Bottom Limit", 0}, {124, "Gripper Large", 0}, {125, "Gripper Small", 0},
    {126, "Gripper Up-Down", 0}, {127, "Gripper Open", 0}, {128, "Conveyor Gripper", 0},
    {129, "Conveyor Cylinder", 0}, {130, "Elevator", 0}, {131, "Cylinder Large", 0},
    {132, "Cylinder Small", 0}, {133, "Cover Protection Override", 0},
    {134, "Preciser Station Vacuum Effector", 0}, {135, "Dispenser Selector Effector", 0},
    {136, "Ultrasonic T Axis", 0}, {137, "Motor TUS Limit", 0},
};

// Null for an identifier without a row, such as 34; displayName and ioType turn that into their
// fallback values.
const Row* rowOf(int32_t id)
{
    for (const Row& r : kRows)
        if (r.id == id)
            return &r;
    return nullptr;
}

template <size_t N>
bool holds(const std::array<int32_t, N>& table, int32_t id)
{
    return std::find(table.begin(), table.end(), id) != table.end();
}

// Focus, WH and PU axes share one parameter set; X, Y and Z have their own.
constexpr double kInch = 25.4;
// The values follow the field order of AxisDefaults, and two exchanged doubles would still
// compile. Axis 4, for example, gets the points 0 to 6, velocities 100, 50 and 100, SF 0.02 and a
// travel of 25.4 * 10 = 254 mm. Rows with simParams false carry zeros that createDevices does not
// apply.
const std::vector<AxisDefaults>& axisDefaultTable()
{
    // Never destroyed: axes read it while a process that kept the session ends.
    static const std::vector<AxisDefaults>& table = *new const std::vector<AxisDefaults>{
        {6, true, {0, 1, 2, 3, 6, 7}, true, 200, 50, 200, 200, 100, 200, 400, 0.1, kInch * 12, false, -1},
        {0, true, {0, 1, 2, 3, 6, 7}, true, 200, 50, 200, 200, 100, 200, 400, 0.1, kInch * 12, false, -1},
        {136, false, {0, 2, 3}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, -1},
        {1, true, {0, 1, 2, 3, 6, 7}, true, 200, 50, 200, 200, 100, 200, 400, 0.1, kInch * 12, false, -1},
        {2, false, {0, 1, 2, 3, 6}, true, 200, 50, 200, 200, 100, 200, 400, 0.01, kInch * 20, false, -1},
        {3, false, {0, 1, 2, 3, 6}, true, 100, 10, 100, 100, 20, 100, 200, 0.012, kInch * 3, false, -1},
        {4, false, {0, 1, 2, 3, 4, 5, 6}, true, 100, 50, 100, 100, 50, 100, 200, 0.02, kInch * 10, false, -1},
        {5, false, {0, 2, 3}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, -1},
        {75, false, {0}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, -1},
        {76, false, {0}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, -1},
        {77, false, {0}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, 3},
        {109, false, {0}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, -1},
        {130, false, {0}, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, -1},
    };
    return table;
}

}  // namespace

// These spans view arrays with static storage, so a caller may keep them without copying.
std::span<const int32_t> sensorIds() { return kSensors; }
std::span<const int32_t> effectorIds() { return kEffectors; }
std::span<const int32_t> axisIds() { return kAxes; }
std::span<const int32_t> axisCreationOrder() { return kAxisCreation; }
std::span<const int32_t> sensorCreationOrder() { return kSensorCreation; }
std::span<const int32_t> effectorCreationOrder() { return kEffectorCreation; }

// An identifier in none of the arrays, such as 34 or a negative number, is Kind::None, and the
// factory's typed getters then return null without looking for a pair.
Kind kindOf(int32_t id)
{
    if (holds(kAxes, id)) return Kind::Axis;
    if (holds(kSensors, id)) return Kind::Sensor;
    if (holds(kEffectors, id)) return Kind::Effector;
    return Kind::None;
}

const char* displayName(int32_t id)
{
    const Row* r = rowOf(id);
    return r ? r->name : "";
}

int32_t ioType(int32_t id)
{
    const Row* r = rowOf(id);
    // The 0 for an unknown identifier equals the digital type; kindOf tells the two apart.
    return r ? r->ioType : 0;
}

const AxisDefaults* axisDefaults(int32_t id)
{
    for (const AxisDefaults& d : axisDefaultTable())
        if (d.id == id)
            return &d;
    // Reached for every identifier without a defaults row, sensors and effectors included. A
    // pointer returned above stays valid, as its table is never destroyed.
    return nullptr;
}

}  // namespace engine::devtable
