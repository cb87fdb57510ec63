// The load cell, vacuum sensor, main air sensor and dispenser pressure calibrations.

#include "engine/wizards/sensor_calibration_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/wizard_common.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {
constexpr int32_t kDispenserForceWait = 10000;
constexpr int32_t kStoreDepth = 3;

constexpr const char* kDataWrong = "Failed to calibrate sensor. The data is wrong.";
constexpr const char* kNotALine = "Failed to calibrate sensor. \t\t\tThe data doesn't fit straight line.";
constexpr const char* kAskMore =
    "Put another weight on the load cell and enter the mass of the weight.\nPress 'Next' to continue,\n"
    "Press 'Finish' to finish calibration.";
constexpr const char* kSensorCalibrated = "The sensor was calibrated, press \"OK\" to quit wizard.";
constexpr const char* kSensorValue = "Sensor value";
constexpr const char* kRawPrompt = "Effector raw value:";
constexpr const char* kPressurePrompt = "Pressure data (psi):";
constexpr const char* kReadTester = "Read the Pressure Tester\nSet that pressure in the Pressure data field";

// Critical values of the correlation at 0.05 one-sided, by degrees of freedom.
struct CriticalRow {
    int32_t f;
    double r;
};
// The rows must stay in rising order of f, because pearsonCriticalValue stops at the first row
// above the f it is given. A row out of place would hide the ones after it.
constexpr std::array<CriticalRow, 39> kCritical = {{
    {1, 0.988},  {2, 0.900},  {3, 0.805},  {4, 0.729},  {5, 0.669},  {6, 0.622},  {7, 0.582},  {8, 0.549},
    {9, 0.521},  {10, 0.497}, {11, 0.476}, {12, 0.458}, {13, 0.441}, {14, 0.426}, {15, 0.412}, {16, 0.400},
    {17, 0.389}, {18, 0.378}, {19, 0.369}, {20, 0.360}, {21, 0.352}, {22, 0.344}, {23, 0.337}, {24, 0.330},
    {25, 0.323}, {26, 0.317}, {27, 0.311}, {28, 0.306}, {29, 0.301}, {30, 0.296}, {35, 0.275}, {40, 0.257},
    {45, 0.243}, {50, 0.231}, {60, 0.211}, {70, 0.195}, {80, 0.183}, {90, 0.173}, {100, 0.164},
}};

// Succeeds only when from_chars consumes the whole text. Empty text, a leading blank or plus sign,
// a trailing unit and an out of range number all give none. The decimal point is a dot whatever
// the locale, so "12,5" stops at the comma and is refused.
template <class T>
std::optional<T> parseWhole(const std::string& text)
{
    T v{};
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

// Null when there is no factory. The wizards keep the result as it is and test it before use, so a
// missing device does not stop a wizard from being built.
sensor* factorySensor(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return factory ? factory->getSensor(id) : nullptr;
}
eff* factoryEffector(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return factory ? factory->getEffector(id) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Line fit

namespace engine {

// Mass is fitted as a function of raw, so the result converts a reading directly. The points (0,
// 100), (50, 300), (100, 500) have means 50 and 300, syy = 80000 and sxy = 20000. That gives slope
// 0.25, offset 50 - 0.25 x 300 = -25 and r = 1, and raw 300 converts back to 75 - 25 = 50.
std::optional<LineFit> fitLine(const std::vector<std::pair<double, double>>& massRaw)
{
    const double n = static_cast<double>(massRaw.size());
    if (massRaw.size() < 2)
        return std::nullopt;
    // Sums about the means: exact for readings far from zero.
    double mx = 0.0, my = 0.0;
    for (const auto& [x, y] : massRaw) {
        mx += x;
        my += y;
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const auto& [x, y] : massRaw) {
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
        sxy += (x - mx) * (y - my);
    }
    // Both sums are divisors below. Written as a negated "greater than", the test also refuses
    // NaN, which a plain "<= 0" would let through.
    if (!(syy > 0.0) || !(sxx > 0.0))
        return std::nullopt;
    LineFit fit;
    // Dividing by syy, the spread of the raw values, minimises the error in mass. Dividing by sxx
    // would fit raw from mass, and its inverse is a different slope unless the points lie exactly
    // on a line.
    fit.slope = sxy / syy;
    fit.offset = mx - fit.slope * my;
    // The sign is dropped here, so a caller that needs a rising line must test the slope as well.
    fit.r = std::fabs(sxy) / std::sqrt(sxx * syy);
    // A slope of 0 means the masses do not follow the readings at all. As a calibration it would
    // turn every reading into the same value.
    if (!std::isfinite(fit.slope) || !std::isfinite(fit.offset) || fit.slope == 0.0)
        return std::nullopt;
    return fit;
}

// Between two rows the lower f is taken, which has the larger r and so is the stricter choice: f =
// 33 uses the row of 30 and gives 0.296. The search starts on the first row, so an f below 1 gives
// 0.988.
double pearsonCriticalValue(int32_t f)
{
    const CriticalRow* row = &kCritical.front();
    for (const CriticalRow& c : kCritical) {
        if (c.f > f)
            break;
        row = &c;
    }
    return row->r;
}

bool fitsStraightLine(double r, size_t n)
{
    // This test also protects the unsigned subtraction below, which would wrap to a huge value for
    // n below 2.
    if (n <= 2)
        return true;
    const size_t f = n - 2;
    // The limit keeps the cast to int32_t in range and changes no result, since every f from 100
    // up uses the last row. Five points give f = 3 and need r of at least 0.805.
    return r >= pearsonCriticalValue(f > 1000 ? 1000 : static_cast<int32_t>(f));
}

std::optional<double> parseDouble(const std::string& text)
{
    const auto v = parseWhole<double>(text);
    // from_chars accepts the words "inf" and "nan" as doubles, so a complete parse is not yet a
    // usable number.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// A fraction is refused and not cut off: "1.5" stops at the dot. A value outside int32_t, such as
// 3000000000, is refused too.
std::optional<int32_t> parseInt(const std::string& text) { return parseWhole<int32_t>(text); }

}  // namespace engine

// ---------------------------------------------------------------------------------------
// CCalibWizard

CCalibWizard::CCalibWizard(Assistant* assistant, AppController* controller, int32_t states,
                           const std::string& header)
    : CInspectWizard(assistant, controller, states, 3, {EV_CANCEL, -1, EV_NEXT, EV_FINISH, -1, -1, -1},
                     header.c_str(), engine::ACE_CALIBRATION_COMPLETED, engine::ACE_CALIBRATION_CANCELLED)
{
}

void CCalibWizard::askValue(const std::string& prompt, int32_t inputType, const std::string& defaultValue)
{
    if (assistant())
        assistant()->askInput(prompt, inputType, defaultValue);
}

// The last page of a successful calibration. With Finish as the one button left, the operator's
// next step is the Finish cell of the result state.
void CCalibWizard::showResult(const std::string& message, const char* finishCaption)
{
    showButton(AB_CANCEL, false);
    showButton(AB_NEXT, false);
    showButton(AB_FINISH, true);
    if (assistant())
        assistant()->setButtonText(AB_FINISH, finishCaption);
    setMessage(message);
}

// Serves as the Finish action of states that can show a failure page. It returns 0 to end the
// wizard, where the page steps return 1 to go on.
int CCalibWizard::finishAfterFailure()
{
    if (controller())
        controller()->queueEvent(engine::ACE_CALIBRATION_CANCELLED);
    markStopped();
    return 0;
}

// ---------------------------------------------------------------------------------------
// CCalibLoadCell

CCalibLoadCell::CCalibLoadCell(Assistant* assistant, AppController* controller)
    : CCalibWizard(assistant, controller, 6, "Load Cell Calibration")
{
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    // Finish stays hidden until takeWeight has stored a second weight. Together with the zero
    // reading and the mass typed when Finish is pressed, a fit then has at least four points, so f
    // = 2 and r must reach 0.900.
    showButton(AB_FINISH, false);
    m_loadCell.reset(factorySensor(LLD_O_SEN_BOND_LOAD_CELL));
    // A cell names the state, the event, the state that follows and the action run on the way.
    // Next in ST_ZERO, for instance, runs takeZero and leads to ST_FIRST_WEIGHT, so an action
    // handles the input of the page being left and prepares the page that comes next.
    setCell(ST_START, EV_NEXT, this, ST_ZERO, &CCalibLoadCell::start, nullptr);
    setCell(ST_ZERO, EV_NEXT, this, ST_FIRST_WEIGHT, &CCalibLoadCell::takeZero, nullptr);
    setCell(ST_ZERO, EV_CANCEL, this, ST_START, &CCalibLoadCell::cancel, nullptr);
    setCell(ST_FIRST_WEIGHT, EV_NEXT, this, ST_MORE_WEIGHTS, &CCalibLoadCell::takeFirstWeight, nullptr);
    setCell(ST_FIRST_WEIGHT, EV_CANCEL, this, ST_START, &CCalibLoadCell::cancel, nullptr);
    // Finish does not skip the page's input: calibrate first takes the typed mass as one more
    // point.
    setCell(ST_MORE_WEIGHTS, EV_FINISH, this, ST_RESULT, &CCalibLoadCell::calibrate, nullptr);
    // This cell leads back to its own state, so the operator can add as many weights as needed.
    setCell(ST_MORE_WEIGHTS, EV_NEXT, this, ST_MORE_WEIGHTS, &CCalibLoadCell::takeWeight, nullptr);
    setCell(ST_MORE_WEIGHTS, EV_CANCEL, this, ST_START, &CCalibLoadCell::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &CCalibLoadCell::end, nullptr);
    setCell(ST_RESULT, EV_CANCEL, this, ST_START, &CCalibLoadCell::cancel, nullptr);
    // Runs start() from the constructor, so the first page is ready before runWizard. It has to
    // follow the setCell calls, as the event is looked up in that table.
    fire(EV_NEXT);
}

CCalibLoadCell::~CCalibLoadCell() = default;

// Without a load cell each reading is 0. The raw values then have no spread, fitLine gives none
// and calibrate refuses the data.
double CCalibLoadCell::raw() { return m_loadCell ? m_loadCell->rawValGet() : 0.0; }

void CCalibLoadCell::askMass(const char* message)
{
    setMessage(message);
    if (Assistant* a = assistant()) {
        a->setPrompt("Weight (grams):");
        a->askInput("Weight (grams):", PT_DOUBLE, "");
    }
}

// False covers two cases, a text that is no number and a mass that is refused. In both the page to
// show is already set, so callers must return at once and put up no page of their own.
bool CCalibLoadCell::takePoint()
{
    const auto mass = takeNumber();
    if (!mass)
        return false;
    // A weight put on the cell has a mass: 0 or less is a slip of the operator's hand,
    // and the calibration ends refused with the calibration kept.
    if (!(*mass > 0.0)) {
        // Success and refusal share ST_RESULT and its Finish button. This flag is what lets end()
        // tell them apart.
        m_refused = true;
        failTo(kDataWrong, ST_RESULT);
        return false;
    }
    // The cell is read at the moment the button is pressed, so the weight must still be resting on
    // it. Nothing is appended before the mass is accepted, so a bad entry leaves no half point
    // behind.
    m_points.emplace_back(*mass, raw());
    return true;
}

int CCalibLoadCell::start()
{
    m_points.clear();
    setMessage("Remove any weight from the load cell.\n Press 'Next' to continue.");
    return 1;
}

int CCalibLoadCell::takeZero()
{
    // The zero point is added directly: no mass is typed for it, and takePoint would refuse a mass
    // of 0.
    m_points.emplace_back(0.0, raw());
    askMass("Put a weight on the load cell and enter the mass of the weight.\nPress 'Next' to continue.");
    return 1;
}

int CCalibLoadCell::takeFirstWeight()
{
    if (!takePoint())
        return 1;
    askMass(kAskMore);
    return 1;
}

int CCalibLoadCell::takeWeight()
{
    if (!takePoint())
        return 1;
    // From here on there are enough points for a fit, so the operator may end the series.
    showButton(AB_FINISH, true);
    if (assistant())
        assistant()->setButtonText(AB_FINISH, "Finish");
    askMass(kAskMore);
    return 1;
}

// Takes the last point, fits the line, then tests its straightness and its direction. The sensor
// is written after all the tests, so each refusal returns with the old slope and offset untouched.
int CCalibLoadCell::calibrate()
{
    if (!takePoint())
        return 1;
    const auto fit = engine::fitLine(m_points);
    if (!fit) {
        m_refused = true;
        failTo(kDataWrong, ST_RESULT);
        return 1;
    }
    // This comes before the slope test and cannot replace it, because r is a magnitude and a
    // perfectly falling line passes with r = 1.
    if (!engine::fitsStraightLine(fit->r, m_points.size())) {
        m_refused = true;
        failTo(kNotALine, ST_RESULT);
        return 1;
    }
    // The cell reads more the more it carries: a falling line is wrong data.
    if (!(fit->slope > 0.0)) {
        m_refused = true;
        failTo(kDataWrong, ST_RESULT);
        return 1;
    }
    if (m_loadCell) {
        // Slope and offset come from one fit and belong together, so both are set before Store.
        m_loadCell->setCalibrationSlope(fit->slope);
        m_loadCell->setCalibrationOffset(fit->offset);
        m_loadCell->Store(kStoreDepth);
    }
    showResult("The sensor was calibrated, press 'Ok' to quit wizard", "Ok");
    return 1;
}

// A calibration whose fit was refused kept the old calibration: it ends as a failure.
int CCalibLoadCell::end() { return m_refused ? finishAfterFailure() : finish(); }

// ---------------------------------------------------------------------------------------
// The two-point sensors

CCalibTwoPointSensor::CCalibTwoPointSensor(Assistant* assistant, AppController* controller,
                                           const std::string& title, int32_t sensorId, int32_t valveId,
                                           const Texts& texts)
    : CCalibWizard(assistant, controller, 5, title), m_texts(texts)
{
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    m_sensor.reset(factorySensor(sensorId));
    // A negative id means that the wizard has no valve of its own. An empty m_valve then turns off
    // the switching in measure and the tool steps in calibrate.
    if (valveId >= 0)
        m_valve.reset(factoryEffector(valveId));
    using W = CCalibTwoPointSensor;
    setCell(ST_START, EV_NEXT, this, ST_ZERO, &W::start, nullptr);
    setCell(ST_ZERO, EV_NEXT, this, ST_FULL, &W::measureZero, nullptr);
    setCell(ST_ZERO, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    // Finish is offered in this state by a failure page. A failed switch in measureZero ends up
    // here, and one in measureFull ends up in ST_GAUGE, where a refused gauge value also stays.
    setCell(ST_FULL, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    setCell(ST_FULL, EV_NEXT, this, ST_GAUGE, &W::measureFull, nullptr);
    setCell(ST_FULL, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_GAUGE, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    setCell(ST_GAUGE, EV_NEXT, this, ST_RESULT, &W::calibrate, nullptr);
    setCell(ST_GAUGE, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    fire(EV_NEXT);
}

CCalibTwoPointSensor::~CCalibTwoPointSensor() = default;

int CCalibTwoPointSensor::start()
{
    setMessage(m_texts.start);
    return 1;
}

// None means that the failure page is already showing; the caller then only has to move to the
// state whose Finish cell ends the wizard.
std::optional<double> CCalibTwoPointSensor::measure(double valve, const char* switchFailed)
{
    // Setting the valve and waiting for it take time, and a button pressed meanwhile would start
    // another step in the middle of this one.
    buttonsOff();
    if (m_valve) {
        if (!m_valve->valSet(valve)) {
            fail(switchFailed, getState());
            return std::nullopt;
        }
        // The reading below must wait for this. Taken earlier, it would catch the level on its way
        // between off and on and give a wrong slope.
        if (!m_valve->wtSettled()) {
            fail("Error waiting for the effector to finish.", getState());
            return std::nullopt;
        }
    }
    buttonsOn();
    // Without a sensor both readings are 0, so the span is 0 and calibrate refuses the data.
    return m_sensor ? m_sensor->rawValGet() : 0.0;
}

// A failed switch leaves the wizard where the table puts it: the failure page's Finish
// there ends it stopped.
int CCalibTwoPointSensor::measureZero()
{
    const auto raw = measure(0.0, "Can't turn off the vacuum.");
    if (!raw) {
        jumpTo(ST_FULL);
        return 1;
    }
    m_zeroRaw = *raw;
    setMessage(m_texts.afterZero);
    return 1;
}

int CCalibTwoPointSensor::measureFull()
{
    // The valve is left on after this reading, and calibrate relies on that when it has the tool
    // read its sensor.
    const auto raw = measure(1.0, "Can't turn on the vacuum.");
    if (!raw) {
        jumpTo(ST_GAUGE);
        return 1;
    }
    m_fullRaw = *raw;
    setMessage(m_texts.afterFull);
    askValue(kSensorValue, PT_DOUBLE, "");
    return 1;
}

// Draws the line through (zero raw, 0) and (full raw, gauge value). With raw 200 off, raw 1200 on
// and a gauge value of 25, the span is 1000, the slope 0.025 and the offset -5, and raw 1200
// converts back to 30 - 5 = 25.
int CCalibTwoPointSensor::calibrate()
{
    const auto gauge = takeNumber();
    if (!gauge)
        return 1;
    const double span = m_fullRaw - m_zeroRaw;
    // Equal readings would divide by zero. The 0 put in their place is never stored, since the
    // span test below refuses the data.
    const double slope = span != 0.0 ? *gauge / span : 0.0;
    // The gauge reads a vacuum or a pressure above none, and the sensor reads more with the
    // supply on than off: a gauge value of 0 or less, or a reading that falls, is wrong
    // data and the sensor keeps its calibration.
    if (!(*gauge > 0.0) || !(span > 0.0) || !std::isfinite(slope)) {
        fail(kDataWrong, ST_GAUGE);
        return 1;
    }
    // With the vacuum off the empty tool reads 0; it must stay below the die-present
    // threshold the tool takes from the vacuum-on reading (the gauge value).
    if (m_valve) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        BHead* head = bonder ? bonder->getHead() : nullptr;
        PUpTool* tool = head ? head->getPUpTool() : nullptr;
        const double delta = tool ? tool->getMissDieSensDelta() : 0.0;
        // The gauge value is above 0 here, so only a negative delta can fail the test. With a
        // gauge value of 25, a delta of -20 leaves a threshold of 15 and passes, while -60 gives
        // -5 and is refused. Without a tool delta is 0 and the test passes.
        if (0.0 >= *gauge + 0.5 * delta) {
            fail(kDataWrong, ST_GAUGE);
            return 1;
        }
    }
    if (m_sensor) {
        m_sensor->setCalibrationSlope(slope);
        // Chosen so that the reading taken with the supply off converts to exactly 0.
        m_sensor->setCalibrationOffset(-(slope * m_zeroRaw));
        if (m_valve) {
            Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
            BHead* head = bonder ? bonder->getHead() : nullptr;
            // This follows the two setters, so the tool reads with the new slope and offset in
            // place.
            if (PUpTool* tool = head ? head->getPUpTool() : nullptr)
                tool->readMissDieSensor();
        }
        m_sensor->Store(kStoreDepth);
    }
    showResult(kSensorCalibrated, "OK");
    return 1;
}

namespace {

// CCalibTwoPointSensor keeps a reference to its texts and no copy, so they must outlive the
// wizard. Constants at namespace scope do.
constexpr CCalibTwoPointSensor::Texts kVacuumTexts = {
    "Press \"Next\" to turn the vacuum off and measure the zero vacuum level.",
    "Press \"Next\" to turn the vacuum on.",
    "Type in the value shown by the sensor vacuum gauge and press \"Next\".",
};
// The operator works this valve by hand, so each text asks for the state that the next press of
// Next will measure: closed before measureZero, open before measureFull.
constexpr CCalibTwoPointSensor::Texts kMainAirTexts = {
    "Close Main Air supply valve and press \"Next\" button",
    "Open Main Air supply valve and press \"Next\" button.",
    "Type in the value shown by the Main Air pressure gauge and press \"Next\".",
};

}  // namespace

// Passing a valve id also brings in the threshold check and the tool's own sensor reading in
// calibrate.
CCalibVacuumSensor::CCalibVacuumSensor(Assistant* assistant, AppController* controller, const std::string& title)
    : CCalibTwoPointSensor(assistant, controller, title, LLD_O_SEN_PUTOOL_DIE_DETECTOR, LLD_O_EFF_PUTOOL_DIE_VACUUM,
                           kVacuumTexts)
{
}

// The -1 leaves the wizard without a valve, so measure only reads the sensor.
CCalibMainAirSensor::CCalibMainAirSensor(Assistant* assistant, AppController* controller, const std::string& title)
    : CCalibTwoPointSensor(assistant, controller, title, LLD_O_SEN_MAIN_AIR_PRESSURE, -1, kMainAirTexts)
{
}

// ---------------------------------------------------------------------------------------
// CCalibDispenserPressure

CCalibDispenserPressure::CCalibDispenserPressure(Assistant* assistant, AppController* controller,
                                                 const std::string& title)
    : CCalibWizard(assistant, controller, 6, title)
{
    showButton(AB_CANCEL, true);
    showButton(AB_NEXT, true);
    m_regulator.reset(factoryEffector(LLD_O_EFF_BOND_FORCE_VAL));
    Bonder* bonder = controller ? controller->getBonder() : nullptr;
    BHead* head = bonder ? bonder->getHead() : nullptr;
    m_force = engine::holdOwn(head ? head->getForce() : nullptr);
    using W = CCalibDispenserPressure;
    // Next alternates between a typed raw value and the pressure read for it, twice over, so
    // m_raw[i] and m_pressure[i] always describe the same setting.
    setCell(ST_START, EV_NEXT, this, ST_FIRST_RAW, &W::start, nullptr);
    setCell(ST_FIRST_RAW, EV_NEXT, this, ST_FIRST_PRESSURE, &W::applyFirstRaw, nullptr);
    setCell(ST_FIRST_RAW, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_FIRST_PRESSURE, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    setCell(ST_FIRST_PRESSURE, EV_NEXT, this, ST_SECOND_RAW, &W::takeFirstPressure, nullptr);
    setCell(ST_FIRST_PRESSURE, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_SECOND_RAW, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    setCell(ST_SECOND_RAW, EV_NEXT, this, ST_SECOND_PRESSURE, &W::applySecondRaw, nullptr);
    setCell(ST_SECOND_RAW, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    // A refused line in calibrate stays in this state, and this cell then ends the wizard as
    // cancelled.
    setCell(ST_SECOND_PRESSURE, EV_FINISH, this, ST_START, &W::finishAfterFailure, nullptr);
    setCell(ST_SECOND_PRESSURE, EV_NEXT, this, ST_RESULT, &W::calibrate, nullptr);
    setCell(ST_SECOND_PRESSURE, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    fire(EV_NEXT);
}

CCalibDispenserPressure::~CCalibDispenserPressure() = default;

int CCalibDispenserPressure::start()
{
    setMessage("Connect a Pressure Tester to Dispenser air hose\nType in the first Raw pressure value with the range\n"
               "-20000 -- +20000 and press \"Next\".");
    // The proposed values, -10000 here and 10000 for the second point, lie far apart, so a small
    // error in reading the tester has little effect on the slope.
    askValue(kRawPrompt, PT_LONG, "-10000");
    return 1;
}

// The caller's raw value is written only after the text has parsed, so a bad entry leaves the
// earlier value in place.
bool CCalibDispenserPressure::applyRaw(int32_t& raw)
{
    const auto typed = takeInteger();
    if (!typed)
        return false;
    raw = *typed;
    buttonsOff();
    if (m_force) {
        (void)m_force->buildForDispenser(1.0);
        (void)m_force->wt(kDispenserForceWait);
    }
    // The raw setter is used because the conversion from pressure to raw is the very thing being
    // measured. The value is set after the wait for the force and before the air goes to the
    // dispenser.
    if (m_regulator)
        (void)m_regulator->rawValSet(static_cast<double>(raw));
    if (m_force)
        (void)m_force->applyToDispenser();
    buttonsOn();
    setMessage(kReadTester);
    askValue(kPressurePrompt, PT_DOUBLE, "");
    return true;
}

int CCalibDispenserPressure::applyFirstRaw()
{
    applyRaw(m_raw[0]);
    return 1;
}

int CCalibDispenserPressure::takeFirstPressure()
{
    const auto pressure = takeNumber();
    if (!pressure)
        return 1;
    // Kept before the next raw value is asked for, while the regulator still holds the first one.
    m_pressure[0] = *pressure;
    setMessage("Type in the second Raw pressure value with the range\n-20000 -- +20000 and press \"Next\".");
    askValue(kRawPrompt, PT_LONG, "10000");
    return 1;
}

int CCalibDispenserPressure::applySecondRaw()
{
    applyRaw(m_raw[1]);
    return 1;
}

// Raw -10000 at 5 psi and raw 10000 at 45 psi give a raw span of 20000, a slope of 40 / 20000 =
// 0.002 and an offset of 45 - 20 = 25. Raw -10000 then converts back to -20 + 25 = 5.
int CCalibDispenserPressure::calibrate()
{
    const auto pressure = takeNumber();
    if (!pressure)
        return 1;
    m_pressure[1] = *pressure;
    // Both values become doubles before the subtraction, because the difference of two int32_t
    // values can overflow.
    const double rawSpan = static_cast<double>(m_raw[1]) - static_cast<double>(m_raw[0]);
    const double slope = rawSpan != 0.0 ? (m_pressure[1] - m_pressure[0]) / rawSpan : 0.0;
    // Equal raw values (or equal pressures) give no line; a pressure below none, or one that
    // falls as the raw value rises, is wrong data: the regulator keeps its calibration.
    if (!(slope > 0.0) || !std::isfinite(slope) || m_pressure[0] < 0.0 || m_pressure[1] < 0.0) {
        fail(kDataWrong, ST_SECOND_PRESSURE);
        return 1;
    }
    // The line is anchored at the second point; the first would give the same offset apart from
    // rounding.
    const double offset = m_pressure[1] - static_cast<double>(m_raw[1]) * slope;
    if (m_regulator) {
        m_regulator->setCalibrationSlope(slope);
        m_regulator->setCalibrationOffset(offset);
        m_regulator->Store(kStoreDepth);
    }
    showResult("The Dispenser Pressure Effector was calibrated\nSlope value = " + engine::formatNumber(slope, 8) +
                   " Offset value = " + engine::formatNumber(offset, 4) + "\npress \"OK\" to quit wizard.",
               "OK");
    return 1;
}
