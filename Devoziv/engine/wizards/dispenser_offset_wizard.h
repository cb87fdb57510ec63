#pragma once
// The dispenser offset calibration: the Z offset of a dispenser from two surface contacts
// on a test surface (the pick-up tool's, then the dispenser's), the X and Y offsets from a
// dot the dispenser places where its present offsets put the camera, on which the operator
// then centres the camera. OK writes the three offsets of that dispenser (1 or 2) and
// queues CalibrationCompleted; Cancel writes nothing (CalibrationCancelled). A failed
// measurement leaves Finish only, which ends the wizard stopped (CalibrationCancelled).
//
//     CCalibDispenserOffset wizard(engine::assistant(), controller, 0, 2);  // first page
//     int done = controller->runWizard(wizard);  // 1 stored, 0 not
//
// On a dispensing machine Y is the work holder's axis and the Y offsets are subtracted;
// there negative heights and Z offsets are accepted.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Bonder;
class Dispenser;
class PUpTool;

class CCalibDispenserOffset : public ITeachMachine {
public:
    enum State : int32_t { ST_START = 0, ST_FORCE = 1, ST_DISPENSE = 2, ST_DOT = 3, ST_DONE = 4, ST_END = 5 };

    CCalibDispenserOffset(Assistant* assistant, AppController* controller, int32_t locationMode,
                          int32_t dispenserNumber);
    ~CCalibDispenserOffset() override;

    double xOffset() const { return m_xOffset; }
    double yOffset() const { return m_yOffset; }
    double zOffset() const { return m_zOffset; }

private:
    int showOffsets();
    int askForce();
    int dispenseDot();
    int correctOffsets();
    int saveOffsets();
    int cancel();
    int finishAfterError();

    // The measurement and the dot; false with the error page showing.
    bool measureAndDispense();
    void showError(const std::string& text);
    void setMessage(const std::string& text);
    // Y as this machine keeps it: the work holder's axis on a dispensing machine.
    double stationY() const;
    // Offsets in Y go against the work holder's axis on a dispensing machine.
    double ySign() const { return m_dispensing ? -1.0 : 1.0; }

    engine::Held<Bonder> m_bonder;
    engine::Held<Dispenser> m_dispenser;
    engine::Held<PUpTool> m_tool;
    engine::Held<linAx> m_whY;
    bool m_dispensing = false;
    double m_cameraX = 0.0, m_cameraY = 0.0;
    double m_xOffset = 0.0, m_yOffset = 0.0, m_zOffset = 0.0;
    double m_measuringForce = 0.0;
};
