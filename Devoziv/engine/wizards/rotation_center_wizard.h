#pragma once
// The wafer table's rotation centre: the operator centres the camera on a feature of the
// wafer, the wizard turns the table by 180 degrees, the operator centres the same feature
// again, and the centre is the midpoint of the two positions in wafer coordinates. It is
// stored in the wafer device on the last Next; Cancel before leaves the old centre.
//
//     CCalibWaferRotationCenter wizard(engine::assistant(), controller);
//     int done = controller->runWizard(wizard);   // 1 TeachingFinished, 0 TeachingCancelled

#include "engine/wizards/station_wizards.h"

#include <cstdint>

class Bonder;
class WaferDevice;

class CCalibWaferRotationCenter : public CCalibrationTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POSITION = 1,
        ST_SECOND_POSITION = 2,
        ST_CENTRE_FOUND = 3,
        ST_DONE = 5,
    };
    static constexpr int32_t kStates = 6;

    CCalibWaferRotationCenter(Assistant* assistant, AppController* controller);
    ~CCalibWaferRotationCenter() override;

private:
    int showFirstPosition();
    int takeFirstPosition();
    int takeSecondPosition();
    int storeCenter();
    // The failure page (its OK cancels, nothing stored); failUnlessHomed shows it when an
    // axis whose position is read is not homed, and says so.
    bool failUnlessHomed();
    void fail(const char* text);
    // Moves the table so that the wafer point (x, y) lies under the camera and waits.
    void bringUnderCamera(double x, double y, int32_t timeOut);

    Bonder* m_bonder = nullptr;      // held
    WaferDevice* m_table = nullptr;  // held
    double m_first[2] = {0.0, 0.0};
    double m_second[2] = {0.0, 0.0};
    double m_center[2] = {0.0, 0.0};
};
