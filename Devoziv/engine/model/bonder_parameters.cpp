// The bonder's four parameter lists: their names, types and defaults, how a start-up
// completes and migrates them, and the accessors the engine reads them through.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/process_marks.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"

#include <map>
#include <string>

namespace {

struct ParRow {
    const char* name;
    ParameterType type;
    Units units;
    const char* choices;  // null: a free value
    const char* value;    // the default as text, system units
};

// General list, rows 1 to 28 in the order a new bonder holds them.
constexpr ParRow kGeneral[] = {
    {"Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, nullptr, "50"},
    {"Overtravel", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "5"},
    {"Debounce Time", PT_LONG, PAR_TIME_UNIT, nullptr, "1"},
    {"Airpuff Time", PT_LONG, PAR_TIME_UNIT, nullptr, "200"},
    {"Reset Height", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Temperature Compensation", PT_STRING, PAR_NO_UNIT, "Disable|Enable", "Disable"},
    {"Maximum temperature factor", PT_DOUBLE, PAR_NO_UNIT, nullptr, "0.008"},
    {"Minimum temperature factor", PT_DOUBLE, PAR_NO_UNIT, nullptr, "1.002"},
    {"Settling time", PT_LONG, PAR_TIME_UNIT, nullptr, "0"},
    {"Wafer System Auto Selection", PT_STRING, PAR_NO_UNIT, "True|False", "False"},
    {"Wafer Device diameter", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "100"},
    {"Monitor Axes Limits", PT_STRING, PAR_NO_UNIT, "Enable|Disable", "Disable"},
    {"Traceability", PT_STRING, PAR_NO_UNIT, "Enable|Disable", "Disable"},
    {"Trace - autonames(Wafers only)", PT_STRING, PAR_NO_UNIT, "Yes|No", "No"},
    {"NI Logic", PT_STRING, PAR_NO_UNIT, "Traditional|MX", "Traditional"},
    {"Double Dispenser", PT_STRING, PAR_NO_UNIT, "Enable|Disable", "Disable"},
    {"Bond Material Loading", PT_STRING, PAR_NO_UNIT, "Manual|Auto", "Manual"},
    {"Waffle/Wafer Sensor", PT_STRING, PAR_NO_UNIT, "Open|Close", "Close"},
    {"Periodic Z Init", PT_STRING, PAR_NO_UNIT, "Yes|No", "No"},
    {"Number of Cycles", PT_LONG, PAR_NO_UNIT, "", "0"},  // full constructor, no choices
    {"Ultrasonic", PT_STRING, PAR_NO_UNIT, "Yes|No|None", "No"},
    {"Ultrasonic Power", PT_STRING, PAR_NO_UNIT, "Auto|Manual", "Auto"},
    {"US Theta SF", PT_DOUBLE, PAR_NO_UNIT, nullptr, "0.0003196022727"},
    {"Regular Theta SF", PT_DOUBLE, PAR_NO_UNIT, nullptr, "0.00703125"},
    {"Angle Range", PT_DOUBLE, PAR_ANGLE_UNIT, nullptr, "0.2"},
    {"Start Angle", PT_DOUBLE, PAR_ANGLE_UNIT, nullptr, "0"},
    {"Tool Holder Sensor Overwrite", PT_STRING, PAR_NO_UNIT, "Yes|No", "No"},
    {"Default Force for Height Measurement", PT_LONG, PAR_FORCE_UNIT, nullptr, "500"},
};
constexpr int kUltrasonicRow = 20;  // 0-based

constexpr const char* kStations[] = {
    "Dispose Station X", "Dispose Station Y", "Dispose Station Z", "Purge Station X", "Purge Station Y",
    "Pick Up Axis Load/Unload Station", "Work Holder Axis Load/Unload Station", "Head Load/Unload Station X",
    "Head Load/Unload Station Y", "Head Stamping Station X", "Head Stamping Station Y", "Head Fluxing Station X",
    "Head Fluxing Station Y", "Head Fluxing Station Z", "Preciser Station X", "Preciser Station Y",
    "Preciser Station Z", "Load Cell X", "Load Cell Y",
};
constexpr const char* kLateStations[] = {
    "Wafer Ejector X", "Wafer Ejector Y", "Wafer Ejector Focus",
    "Wafer Load/Unload Station X", "Wafer Load/Unload Station Y", "Wafer Load/Unload Station T",
};

constexpr ParRow kFlux[] = {
    {"Fluxer Pulse Length", PT_LONG, PAR_TIME_UNIT, nullptr, "20"},
    {"Fluxer Pulse Number", PT_LONG, PAR_NO_UNIT, nullptr, "50"},
};

constexpr ParRow kFlip[] = {
    {"Flipper Input Station X", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Input Station Y", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Input Station Z", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Output Station X", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Output Station Y", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Output Station Z", PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"},
    {"Flipper Pulse Length", PT_LONG, PAR_TIME_UNIT, nullptr, "20"},
    {"Compensation Pulses", PT_LONG, PAR_NO_UNIT, nullptr, "0"},
    {"Flipper Pulse Number", PT_LONG, PAR_NO_UNIT, nullptr, "50"},
};

constexpr const char* kUpgradedUltrasonicChoices = bonder_par::kUltrasonicChoices;

Parameter* makeParameter(const ParRow& row)
{
    Parameter* p = row.choices
                       ? new Parameter(row.name, row.type, *row.choices ? 1 : 0, 0, row.choices, PtString(), row.units, 0)
                       : new Parameter(row.name, row.type, row.units);
    p->setValString(row.value);
    return p;
}

// Adds the row when its name is missing; true when added.
bool ensure(ParList& list, const ParRow& row)
{
    if (list.exists(row.name))
        return false;
    list.add(makeParameter(row), 1);
    return true;
}

bool ensureRows(ParList& list, const ParRow* first, const ParRow* last)
{
    bool changed = false;
    for (const ParRow* row = first; row != last; ++row)
        changed |= ensure(list, *row);
    return changed;
}

bool ensureStation(ParList& list, const char* name)
{
    return ensure(list, ParRow{name, PT_DOUBLE, PAR_LEN_UNIT, nullptr, "0"});
}

// Renames the parameter of the old name to the new one; its value is kept. When the new
// name is already there, that parameter takes the old one's value and the old one goes,
// so the operator's setting survives without a second parameter of the name. Stored with
// the bonder (the change mark).
bool rename(ParList& list, const char* oldName, const char* newName)
{
    Parameter* p = list.getPar(oldName);
    if (!p)
        return false;
    if (Parameter* existing = list.getPar(newName)) {
        existing->setValString(p->getValString());
        existing->Forget();
        p->Forget();
        list.removePar(oldName);
        return true;
    }
    p->m_name = newName;
    p->setChanged();
    p->Forget();
    return true;
}

double readDouble(ParList& list, const char* name)
{
    double value = 0.0;
    if (Parameter* p = list.getPar(name)) {
        p->getDoubleVal(value);
        p->Forget();
    }
    return value;
}

int32_t readLong(ParList& list, const char* name)
{
    int32_t value = 0;
    if (Parameter* p = list.getPar(name)) {
        p->getLongVal(value);
        p->Forget();
    }
    return value;
}

void writeDouble(ParList& list, const char* name, double value)
{
    if (Parameter* p = list.getPar(name)) {
        p->setDoubleVal(value);
        p->Forget();
    }
}

void writeLong(ParList& list, const char* name, int32_t value)
{
    if (Parameter* p = list.getPar(name)) {
        p->setLongVal(value);
        p->Forget();
    }
}

int textIs(ParList& list, const char* name, const char* text)
{
    Parameter* p = list.getPar(name);
    if (!p)
        return 0;
    const bool equal = p->getValString() == PtString(text);
    p->Forget();
    return equal ? 1 : 0;
}

}  // namespace

bool Bonder::buildParameters()
{
    ParList& general = m_generalParams;
    bool changed = ensureRows(general, kGeneral, kGeneral + 5);

    // "Load Cell X" and "Y" moved to the station list; a calibrated value goes with them
    // when the station list gets the name below.
    std::map<std::string, double> carried;
    for (const char* name : {"Load Cell X", "Load Cell Y"}) {
        Parameter* old = general.getPar(name);
        if (!old)
            continue;
        double value = 0.0;
        if (old->getDoubleVal(value))
            carried[name] = value;
        old->Forget();
        general.removePar(name);
        changed = true;
    }
    changed |= ensureRows(general, kGeneral + 5, kGeneral + 6);
    if (general.exists("Encoder Z")) {
        general.removePar("Encoder Z");
        changed = true;
    }
    changed |= ensureRows(general, kGeneral + 6, kGeneral + 13);
    changed |= rename(general, "Trace - autonames", "Trace - autonames(Wafers only)");
    changed |= rename(general, "Trace - autonames (for Wafers only)", "Trace - autonames(Wafers only)");
    changed |= ensureRows(general, kGeneral + 13, kGeneral + kUltrasonicRow);

    if (Parameter* ultrasonic = general.getPar(kGeneral[kUltrasonicRow].name)) {
        if (!engine::processMarks().ultrasonicUpgraded.exchange(true)) {
            // In memory only: the new choices reach the database with the next store of
            // the bonder or of the list.
            ultrasonic->setChoices(kUpgradedUltrasonicChoices);
            // An older "Yes" matches none of the new choices. It is kept as it is (which
            // of them it stands for is not settled) and said once at start.
            if (ultrasonic->getValString() == PtString("Yes"))
                engine::traceLog("Bonder: the parameter \"Ultrasonic\" holds \"Yes\", which is none of its choices "
                                 "\"Closed Loop Theta|Open Loop Theta|None\"; please choose one",
                                 2);
        }
        ultrasonic->Forget();
    } else {
        changed |= ensure(general, kGeneral[kUltrasonicRow]);
    }
    // The head starts without a mounted ultrasonic tool.
    if (m_head)
        m_head->setUltrasonicMountFlag(0);

    changed |= ensureRows(general, kGeneral + kUltrasonicRow + 1, std::end(kGeneral));
    for (const char* name : kStations) {
        const auto value = carried.find(name);
        if (!ensureStation(m_stationParams, name))
            continue;
        changed = true;
        if (value != carried.end())
            writeDouble(m_stationParams, name, value->second);
    }
    changed |= ensureRows(m_fluxStationParams, std::begin(kFlux), std::end(kFlux));
    changed |= ensureRows(m_flipStationParams, std::begin(kFlip), std::end(kFlip));
    for (const char* name : kLateStations)
        changed |= ensureStation(m_stationParams, name);
    return changed;
}

// ---- Accessors

double Bonder::getSearchVelocity() { return readDouble(m_generalParams, "Search Velocity"); }
double Bonder::getOvertravel() { return readDouble(m_generalParams, "Overtravel"); }
int32_t Bonder::getDebounceTime() { return readLong(m_generalParams, "Debounce Time"); }
int32_t Bonder::getAirpuffTime() { return readLong(m_generalParams, "Airpuff Time"); }
int32_t Bonder::getDefaultForceForHeightMeasurement()
{
    return readLong(m_generalParams, "Default Force for Height Measurement");
}
double Bonder::getResetHeight() { return readDouble(m_generalParams, "Reset Height"); }
void Bonder::setResetHeight(double value) { writeDouble(m_generalParams, "Reset Height", value); }
double Bonder::getMaximumTemperatureFactor() { return readDouble(m_generalParams, "Maximum temperature factor"); }
void Bonder::setMaximumTemperatureFactor(double value)
{
    writeDouble(m_generalParams, "Maximum temperature factor", value);
}
double Bonder::getMinimumTemperatureFactor() { return readDouble(m_generalParams, "Minimum temperature factor"); }
void Bonder::setMinimumTemperatureFactor(double value)
{
    writeDouble(m_generalParams, "Minimum temperature factor", value);
}
int32_t Bonder::getSettlingTime() { return readLong(m_generalParams, "Settling time"); }
double Bonder::getWaferDeviceDiameter() { return readDouble(m_generalParams, "Wafer Device diameter"); }
void Bonder::setWaferDeviceDiameter(double value) { writeDouble(m_generalParams, "Wafer Device diameter", value); }
double Bonder::getUSThetaSF() { return readDouble(m_generalParams, "US Theta SF"); }
double Bonder::getRegularThetaSF() { return readDouble(m_generalParams, "Regular Theta SF"); }
double Bonder::getAngleRange() { return readDouble(m_generalParams, "Angle Range"); }
double Bonder::getStartAngle() { return readDouble(m_generalParams, "Start Angle"); }
int32_t Bonder::getNumberOfCycles() { return readLong(m_generalParams, "Number of Cycles"); }
void Bonder::setNumberOfCycles(int32_t value) { writeLong(m_generalParams, "Number of Cycles", value); }
double Bonder::getStationValue(const char* name) { return readDouble(m_stationParams, name); }
void Bonder::setStationValue(const char* name, double value) { writeDouble(m_stationParams, name, value); }
int32_t Bonder::getFluxerPulseLength() { return readLong(m_fluxStationParams, "Fluxer Pulse Length"); }
int32_t Bonder::getFluxerPulseNumber() { return readLong(m_fluxStationParams, "Fluxer Pulse Number"); }
double Bonder::getFlipValue(const char* name) { return readDouble(m_flipStationParams, name); }
void Bonder::setFlipValue(const char* name, double value) { writeDouble(m_flipStationParams, name, value); }
int32_t Bonder::getFlipperPulseLength() { return readLong(m_flipStationParams, "Flipper Pulse Length"); }
int32_t Bonder::getFlipperPulseNumber() { return readLong(m_flipStationParams, "Flipper Pulse Number"); }
int32_t Bonder::getCompensationPulses() { return readLong(m_flipStationParams, "Compensation Pulses"); }

int Bonder::isTemperatureCompensationEnabled() { return textIs(m_generalParams, "Temperature Compensation", "Enable"); }
int Bonder::isNILogicTraditional() { return textIs(m_generalParams, "NI Logic", "Traditional"); }
int Bonder::isMonitorAxesLimitsEnabled() { return textIs(m_generalParams, "Monitor Axes Limits", "Enable"); }
int Bonder::isTraceabilityEnabled() { return textIs(m_generalParams, "Traceability", "Enable"); }
int Bonder::isDoubleDispenserEnabled() { return textIs(m_generalParams, "Double Dispenser", "Enable"); }
int Bonder::isTraceAutonames() { return textIs(m_generalParams, "Trace - autonames(Wafers only)", "Yes"); }
int Bonder::isBondMaterialLoadingManual() { return textIs(m_generalParams, "Bond Material Loading", "Manual"); }
int Bonder::isWaffleWaferSensorOpen() { return textIs(m_generalParams, "Waffle/Wafer Sensor", "Open"); }
int Bonder::isPeriodicZInit() { return textIs(m_generalParams, "Periodic Z Init", "Yes"); }
int Bonder::isUltrasonicPowerAuto() { return textIs(m_generalParams, "Ultrasonic Power", "Auto"); }
int Bonder::getUltrasonicEnabled()
{
    return textIs(m_generalParams, "Ultrasonic", "Closed Loop Theta") ||
           textIs(m_generalParams, "Ultrasonic", "Open Loop Theta");
}

// The head's Z axis re-initialises itself every "Number of Cycles" absolute moves, or
// never (-1). "Periodic Z Init" itself is not changed.
void Bonder::setPeriodicZInit(bool enable)
{
    linAx* z = m_head ? m_head->getZAxis() : nullptr;
    if (!z)
        return;
    z->Remember();
    z->reinitPeriodSet(enable ? getNumberOfCycles() : -1);
    z->Forget();
}

// A parameter read from the database stays in memory only while someone holds it; the
// bonder holds every parameter of its lists, so a value changed in memory (the setters
// above, an upgrade or a rename at start) stays until the lists are stored. The new holds
// are taken before the old ones go, so a parameter never drops out of memory in between.
void Bonder::pinParameters()
{
    std::vector<Parameter*> previous;
    previous.swap(m_pinned);
    for (ParList* list : {&m_generalParams, &m_stationParams, &m_flipStationParams, &m_fluxStationParams})
        for (uint32_t i = 0; i < list->Count(); ++i)
            if (Parameter* p = list->Item(i))
                m_pinned.push_back(p);
    for (Parameter* p : previous)
        p->Forget();
}

void Bonder::unpinParameters()
{
    for (Parameter* p : m_pinned)
        p->Forget();
    m_pinned.clear();
}
