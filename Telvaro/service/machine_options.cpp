/*
 * Maps the choice between the wafer system, the waffle system or both onto the hardware or
 * simulated type of two fixed device groups, and derives the choice back from those types. One
 * table says what a choice means, and the test for a needed switch and the switch itself both read
 * it, so they agree. The two decision functions take types that were read beforehand and touch no
 * device. The rest work through a configurator that the caller gets from lldConfig and keeps alive
 * during the call.
 */
#include "service/machine_options.h"

#include "config/param_grid_binding.h"
#include "shell/device_ids.h"
#include "shell/error_box.h"
#include "grids/fg_listener_steps.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// No id stands in both groups, so the order in which switchSystem writes them cannot make one undo
// the other.
constexpr enLLDObj kWafflePickup[] = {LLD_O_AXIS_PU_Y, LLD_O_SEN_MOTOR_YPU_FRONT_LIMIT, LLD_O_SEN_MOTOR_YPU_REAR_LIMIT};
constexpr enLLDObj kWafer[] = {LLD_O_AXIS_WAFER_X,           LLD_O_AXIS_WAFER_Y,           LLD_O_AXIS_WAFER_T,
                               LLD_O_EFF_WAFER_EJECTOR,      LLD_O_EFF_WAFER_STRETCHER,    LLD_O_SEN_WAFER_T_LIMIT,
                               LLD_O_SEN_WAFER_X_RIGHT_LIMIT, LLD_O_SEN_WAFER_Y_REAR_LIMIT, LLD_O_SEN_WAFER_Y_FRONT_LIMIT,
                               LLD_O_SEN_WAFER_XY_LIMIT};

// Per choice: the types of the waffle pick-up group and of the wafer group, the axes
// stopped first and the message.
struct ChoiceRow {
    enLLDObjType waffle;
    enLLDObjType wafer;
    std::span<const enLLDObj> stopped;
    const char* message;
};
// The axes to stop are those of the group that is about to become simulated; for both systems
// nothing becomes simulated and the list is empty.
constexpr enLLDObj kStopForWafer[] = {LLD_O_AXIS_PU_Y};
constexpr enLLDObj kStopForWaffle[] = {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T};
// Indexed directly by SystemChoice, so the rows must stay in the order wafer (0), waffle (1), both
// (2).
const ChoiceRow kChoices[] = {
    {LLD_OT_SIMULATED, LLD_OT_HARDWARE, kStopForWafer, "Wafer system becomes active."},
    {LLD_OT_HARDWARE, LLD_OT_SIMULATED, kStopForWaffle, "Waffle\\GelPack system becomes active."},
    {LLD_OT_HARDWARE, LLD_OT_HARDWARE, {}, "Both Waffle\\GelPack and Wafer systems become active."},
};

// The range is tested before the table is indexed: -1 or 3 raises error 9 instead of reading
// outside kChoices.
const ChoiceRow& choiceRow(int choice)
{
    if (choice < 0 || choice > 2)
        throw RuntimeError(9, QStringLiteral("Subscript out of range"), QStringLiteral("ctlMachine.SwitchSystem"));
    return kChoices[choice];
}

void setSimulated(ILLDConfigurator* config, const VARIANT& list)
{
    for (const int32_t id : deviceIds(list)) {
        // The results are not looked at: a device that refuses keeps its type.
        (void)config->put_ObjectType(static_cast<enLLDObj>(id), LLD_OT_SIMULATED);
        (void)config->Save(static_cast<enLLDObj>(id));
    }
}

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const enLLDObj> wafflePickupGroup()
{
    return kWafflePickup;
}

std::span<const enLLDObj> waferGroup()
{
    return kWafer;
}

QString bonderGeneralParam(const char* name)
{
    return QString::fromStdString(grids::bonderGeneralValue(name));
}

bool choiceMadeByHand(const QString& autoSelection)
{
    return autoSelection == QLatin1String("False");
}

// Two null tests are needed: one before the global is used, one for a call that succeeds but
// yields no object. The pointer is returned by value, so the caller holds the reference for as
// long as it uses the raw pointer.
comrt::ComPtr<ILLDConfigurator> lldConfig()
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
    if (!config) throw objectNotSet("IEquipment.LLDConfig");
    return config;
}

enLLDObjType deviceType(ILLDConfigurator* config, enLLDObj id)
{
    // The starting value counts if the call succeeds without writing a type.
    enLLDObjType type = LLD_OT_HARDWARE;
    check(config->get_ObjectType(id, &type), "ILLDConfigurator.ObjectType");
    return type;
}

// By hand the switch reading is ignored, and in automatic mode the wafer X type is. The waffle
// test comes first, so by hand with both axes simulated the answer is Waffle. In automatic mode
// with the switch off and the pick-up Y axis on hardware it is Both.
int shownSystemChoice(bool byHand, bool switchOn, enLLDObjType waferX, enLLDObjType pickupY)
{
    if (byHand ? waferX == LLD_OT_SIMULATED : switchOn) return kSystemWaffle;
    return pickupY == LLD_OT_SIMULATED ? kSystemWafer : kSystemBoth;
}

SystemReconcile reconcileAutomatic(bool waffleSide, enLLDObjType waferX, enLLDObjType pickupY)
{
    if (!waffleSide) {
        // Off the waffle side Wafer is selected whatever the types are; a switch is asked for only
        // when the wafer X axis is still simulated.
        SystemReconcile r{kSystemWafer, std::nullopt};
        if (waferX == LLD_OT_SIMULATED) r.switchTo = kSystemWafer;
        return r;
    }
    // On the waffle side with the wafer X axis simulated the configuration stands.
    if (waferX != LLD_OT_HARDWARE) return {};
    // The wafer X axis is on hardware here. A pick-up Y axis also on hardware gives {2, 2}, a
    // simulated one gives {1, 1}. The caller still asks systemSwitchNeeded before it acts on the
    // second number.
    const int choice = pickupY == LLD_OT_HARDWARE ? kSystemBoth : kSystemWaffle;
    return {choice, choice};
}

// Compares all members of both groups and stops at the first difference. Choice 0 wants the three
// pick-up devices simulated and the ten wafer devices on hardware, so one simulated limit sensor
// of the wafer group is enough for true.
bool systemSwitchNeeded(ILLDConfigurator* config, int choice)
{
    const ChoiceRow& row = choiceRow(choice);
    for (const enLLDObj id : kWafflePickup)
        if (deviceType(config, id) != row.waffle) return true;
    for (const enLLDObj id : kWafer)
        if (deviceType(config, id) != row.wafer) return true;
    return false;
}

QString switchSystem(ILLDConfigurator* config, int choice)
{
    // Looked up first, so an invalid choice throws before an axis has been stopped.
    const ChoiceRow& row = choiceRow(choice);
    // The axes are stopped while they still have their old type. A failed check ends the switch
    // before a type is written, but axes handled earlier in the loop stay stopped.
    for (const enLLDObj id : row.stopped) {
        comrt::ComPtr<IAxis> axis;
        check(config->getAxis(id, axis.put()), "ILLDConfigurator.getAxis");
        if (!axis) throw objectNotSet("ILLDConfigurator.getAxis");
        VARIANT_BOOL done = VARIANT_FALSE;
        check(axis->motKill(&done), "IAxis.motKill");
        check(axis->setInit(VARIANT_FALSE), "IAxis.setInit");
    }
    // The results of ObjectType and Save are not looked at: the message names the choice
    // the screen asked for.
    for (const enLLDObj id : kWafflePickup) {
        (void)config->put_ObjectType(id, row.waffle);
        (void)config->Save(id);
    }
    for (const enLLDObj id : kWafer) {
        (void)config->put_ObjectType(id, row.wafer);
        (void)config->Save(id);
    }
    return systemMessage(choice);
}

QString systemMessage(int choice)
{
    return QString::fromUtf8(choiceRow(choice).message) + QStringLiteral("\r\nThe changes will be applied after Telvaro restart");
}

QString restartMessage()
{
    return QStringLiteral("Please, restart the program in order to changes will take ") + QStringLiteral("effect.");
}

// Each list is fetched just before it is worked through. If fetching the effectors fails, the
// sensors are already simulated and saved; nothing is rolled back.
void setAllDevicesSimulated(ILLDConfigurator* config)
{
    comrt::Variant sensors, effectors, axes;
    check(config->GetAllSensorsID(sensors.put()), "ILLDConfigurator.GetAllSensorsID");
    setSimulated(config, *sensors.get());
    check(config->GetAllEffectorsID(effectors.put()), "ILLDConfigurator.GetAllEffectorsID");
    setSimulated(config, *effectors.get());
    check(config->GetAllAxesID(axes.put()), "ILLDConfigurator.GetAllAxesID");
    setSimulated(config, *axes.get());
}

CameraNumbers swappedCameraNumbers(int32_t dlcNumber)
{
    // 0 gives {1, 0} and 1 gives {0, 1}; another number, say 5, also gives {0, 1}, so the two
    // results always differ.
    const int32_t dlc = dlcNumber == 0 ? 1 : 0;
    return {dlc, dlc == 0 ? 1 : 0};
}

bool stamperTool(const QString& toolName)
{
    // "Stamper 2" matches, while "Old stamper" and an empty name do not.
    return toolName.toUpper().startsWith(QLatin1String("STAMPER"));
}

}  // namespace telvaro
