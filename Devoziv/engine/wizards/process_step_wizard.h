#pragma once
// The process step wizard: the engineer shows a die location with the down-looking camera
// (two reference points or a box around the centre) and the wizard runs one process step
// there by hand: pick (to the tool or over the up-looking camera), bond, align and pick,
// dispense a dot or a shape, stamp, pick and flux, pick and flip, or sinter.
//
//     CTeachProcess wizard(engine::assistant(), controller, die, returnZ, DA_PU, 1, "");
//     int done = controller->runWizard(wizard);  // 1 finished: the step ran and Finish ended it
//     if (wizard.hasDieLocation()) use(wizard.getDieCenterX(), wizard.getDieCenterY());
//
// A failed step shows its message as an error page with "OK" only; OK ends the wizard as
// stopped, the die location untaught. Runs on the controller's thread.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Die;

class CTeachProcess : public ITeachMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_CHOOSE_METHOD = 1,
        ST_FIRST_POINT = 2,
        ST_SECOND_POINT = 3,
        ST_CENTRE_TAUGHT = 4,
        ST_AT_CENTRE = 5,
        ST_AT_FIRST_POINT = 6,
        ST_AT_SECOND_POINT = 7,
        ST_BOX = 8,
        ST_DONE = 9,
        ST_FAILED = 11,
    };
    static constexpr int32_t kStates = 13;

    // action is a DieActionType, locationMode a LocationMode (it and the die's carrier
    // choose the move type of every head move), returnZ the Z the head goes to after the
    // step; dispenseSetName names the die's set for the dispense actions. The die is held
    // for the wizard's life. The first page (method choice) is prepared; state 1.
    CTeachProcess(Assistant* assistant, AppController* controller, Die* die, double returnZ, int32_t action,
                  int32_t locationMode, const std::string& dispenseSetName);
    ~CTeachProcess() override;

    // A button whose cell in the present state is empty (its button hidden) changes
    // nothing; the page is shown again.
    int onButton(int32_t button) override;

    // 1 only when the step ran and the wizard ended through its Finish.
    int32_t hasDieLocation() const { return m_dieLocationTaught; }
    double getDieCenterX() const { return m_centre.x; }
    double getDieCenterY() const { return m_centre.y; }
    int32_t moveType() const { return m_moveType; }

    // The header and the verb of the pages for an action.
    static std::string titleOf(int32_t action);
    // The head's move type: MVT_BOND_SITE for the work holder, MVT_UNDEFINED without a
    // station, otherwise by the die's carrier (a wafer die over the wafer table, reel
    // feeder and workholder dice on the head's own Y, any other on the pick-up table).
    static int32_t moveTypeOf(int32_t locationMode, int32_t carrierType);

private:
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    Point currentPoint();
    void recomputeCentre();
    void moveHead(const Point& p);
    // The pick-up tool over (x, y) as the points are read, turned as the pick turns it;
    // headY for points on the head's own Y (the tool's Y correction then adds).
    void toolOver(double x, double y, double dT, bool headY);
    void setMessage(const std::string& text);
    // The action's message with the title appended.
    std::string withTitle(const char* text) const { return text + m_title; }

    int chooseMethod();
    int startTwoPoint();
    int takeFirstPoint();
    int takeSecondPoint();
    int gotoCentre();
    int gotoFirstPoint();
    int retakeFirstPoint();
    int retakeSecondPoint();
    int retakeFirstPointAndRun();
    int retakeSecondPointAndRun();
    int startBox();
    int takeBoxCentreAndRun();
    int runProcessStep();
    int finish();
    int cancel();
    int finishAfterFailure();

    // Runs the action itself (step 4 of the process step); the failure message when it
    // failed, empty when it succeeded.
    std::string performAction(double dT);
    // The error page with "OK" only; the wizard then stands in ST_FAILED. 1.
    int fail(const std::string& message);

    Die* m_die = nullptr;  // held
    int32_t m_dieLocationTaught = 0;
    Point m_first;
    Point m_second;
    Point m_centre;
    int32_t m_action = 0;
    int32_t m_moveType = 0;
    std::string m_dispenseSetName;
    double m_returnZ = 0.0;
    std::string m_title;
};
