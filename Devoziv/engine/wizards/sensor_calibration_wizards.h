#pragma once
// The calibration wizards of the analog devices: each takes readings the operator sets up,
// fits calibrated value = slope x raw + offset and stores slope and offset on the device.
//
//   CCalibLoadCell          zero and known weights on the load cell, a least-squares line
//                           with a correlation test (mass in grams from the raw reading)
//   CCalibVacuumSensor      the tool's die detector at vacuum off and on against a gauge
//   CCalibMainAirSensor     the main air sensor with the supply closed and open
//   CCalibDispenserPressure two typed regulator raw values against a pressure tester
//
//     CCalibLoadCell wizard(engine::assistant(), controller);  // first page prepared
//     int done = controller->runWizard(wizard);               // 1 finished, 0 not
//
// Finish on the result page queues CalibrationCompleted, Cancel CalibrationCancelled. A
// reading that gives no usable line (equal readings, a slope of 0) or whose sign or order
// contradicts the device (a mass or gauge value of 0 or less, a negative pressure, a line
// that falls) shows a failure page, keeps the device's calibration and ends as a failure
// (CalibrationCancelled, runWizard 0). A typed value that is not a number shows its input page
// again with an error and changes nothing. A button the page does not offer is ignored and
// the page shown again. They run on the controller's thread.

#include "engine/wizards/inspection_wizards.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Force;
class eff;
class sensor;

namespace engine {

// A least-squares line mass = slope x raw + offset through (mass, raw) points, and the
// Pearson correlation of the points about their means (its magnitude; a falling line fits
// as well as a rising one).
struct LineFit {
    double slope = 0.0;
    double offset = 0.0;
    double r = 0.0;
};
// None for fewer than two points or when all raw values (or all masses) are equal.
std::optional<LineFit> fitLine(const std::vector<std::pair<double, double>>& massRaw);
// The one-sided 0.05 critical value of the correlation for f degrees of freedom: the row
// of the largest tabulated f not above it (f = 1 to 30, 35, 40, 45, 50, 60 to 100 by 10),
// the row of 100 beyond it.
double pearsonCriticalValue(int32_t f);
// Two points always lie on a line; more must reach the critical value of n - 2.
bool fitsStraightLine(double r, size_t n);

// A typed number: the whole text, finite; none otherwise.
std::optional<double> parseDouble(const std::string& text);
std::optional<int32_t> parseInt(const std::string& text);

}  // namespace engine

// The common frame: events 0 Finish, 1 Next, 2 Cancel; CalibrationCompleted and
// CalibrationCancelled; the failure page whose Finish ends the wizard stopped.
class CCalibWizard : public CInspectWizard {
public:
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_CANCEL = 2 };

protected:
    CCalibWizard(Assistant* assistant, AppController* controller, int32_t states, const std::string& header);

    // Asks for a typed value of that type (PT_DOUBLE, PT_LONG) under the prompt.
    void askValue(const std::string& prompt, int32_t inputType, const std::string& defaultValue);
    // The result page: Cancel and Next hidden, Finish captioned as given.
    void showResult(const std::string& message, const char* finishCaption);
    // The failure page (Finish only), leaving the wizard in failedState.
    void failTo(const std::string& message, int32_t failedState) { fail(message, failedState); }

    int finishAfterFailure();  // stopped, CalibrationCancelled; ends
};

class CCalibLoadCell : public CCalibWizard {
public:
    enum State : int32_t { ST_START = 0, ST_ZERO = 1, ST_FIRST_WEIGHT = 2, ST_MORE_WEIGHTS = 3, ST_RESULT = 4 };

    CCalibLoadCell(Assistant* assistant, AppController* controller);
    ~CCalibLoadCell() override;

private:
    int start();
    int takeZero();
    int takeFirstWeight();
    int takeWeight();
    int calibrate();
    // Finish on the result page: completed, or after a refused fit stopped.
    int end();
    // Appends (typed mass, raw); false (the input page again) when the mass is no number.
    bool takePoint();
    void askMass(const char* message);
    double raw();

    engine::Held<sensor> m_loadCell;
    std::vector<std::pair<double, double>> m_points;  // (mass, raw)
    bool m_refused = false;  // the fit was refused: the result page is a failure page
};

// The two-point sensor wizards; the vacuum one switches the tool's vacuum between the
// readings, the main air one leaves that to the operator.
class CCalibTwoPointSensor : public CCalibWizard {
public:
    enum State : int32_t { ST_START = 0, ST_ZERO = 1, ST_FULL = 2, ST_GAUGE = 3, ST_RESULT = 4 };
    // The messages of the start page and after each reading.
    struct Texts {
        const char* start;
        const char* afterZero;
        const char* afterFull;
    };
    ~CCalibTwoPointSensor() override;

protected:
    CCalibTwoPointSensor(Assistant* assistant, AppController* controller, const std::string& title,
                         int32_t sensorId, int32_t valveId, const Texts& texts);

private:
    int start();
    int measureZero();
    int measureFull();
    int calibrate();
    // Valve to the value and settled (without a valve nothing is switched); the raw reading.
    std::optional<double> measure(double valve, const char* switchFailed);

    const Texts& m_texts;
    engine::Held<sensor> m_sensor;
    engine::Held<eff> m_valve;
    double m_zeroRaw = 0.0;
    double m_fullRaw = 0.0;
};

class CCalibVacuumSensor : public CCalibTwoPointSensor {
public:
    CCalibVacuumSensor(Assistant* assistant, AppController* controller, const std::string& title);
};

class CCalibMainAirSensor : public CCalibTwoPointSensor {
public:
    CCalibMainAirSensor(Assistant* assistant, AppController* controller, const std::string& title);
};

class CCalibDispenserPressure : public CCalibWizard {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_RAW = 1,
        ST_FIRST_PRESSURE = 2,
        ST_SECOND_RAW = 3,
        ST_SECOND_PRESSURE = 4,
        ST_RESULT = 5,
    };

    CCalibDispenserPressure(Assistant* assistant, AppController* controller, const std::string& title);
    ~CCalibDispenserPressure() override;

private:
    int start();
    int applyFirstRaw();
    int takeFirstPressure();
    int applySecondRaw();
    int calibrate();
    // The typed raw value put on the dispenser's air; false when it is no number.
    bool applyRaw(int32_t& raw);

    engine::Held<eff> m_regulator;
    engine::Held<Force> m_force;
    int32_t m_raw[2] = {0, 0};
    double m_pressure[2] = {0.0, 0.0};
};
