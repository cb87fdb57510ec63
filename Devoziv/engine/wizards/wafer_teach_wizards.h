#pragma once
// The wafer teaching wizards: the operator shows points of a wafer under the head's camera
// while the wizard moves the wafer table to where it expects the next one.
//
//   CTeachWaferIndexes  "X Index" and "Y Index" from a count of dice along a row and a
//                       column; each index is stored as soon as it is accepted
//   CTeachWaferCenter   centre and diameter from two points at the ends of a diameter or
//                       three points anywhere on the edge; stored on Ok
//
//     CTeachWaferCenter wizard("W1", engine::assistant(), controller);  // first page up
//     int done = controller->runWizard(wizard);                        // 1 finished
//
// Points are wafer coordinates (Bonder::getWaferX, getWaferY). They run on the
// controller's thread and expect the wafer to exist: the command checks it first.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Bonder;
class Wafer;
class WaferDevice;

// What the wafer wizards share (these two and the wafer map wizard): the held bonder,
// table and wafer, an assistant bracket of their own, the readings, the table moves, the
// error page and the two ends.
class CWaferTeach : public ITeachMachine {
public:
    ~CWaferTeach() override;

protected:
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    CWaferTeach(const std::string& waferName, Assistant* assistant, AppController* controller, int32_t states);

    Point readPoint() const;
    // The table brings the wafer point under the head; waits that long when timeOut is
    // not 0.
    void tableTo(double x, double y, int32_t timeOut) const;
    void setMessage(const std::string& text) const;
    // Only OK shown; the text as error; the wizard then waits in errorState.
    void errorPage(const std::string& text, int32_t errorState);
    int done();    // TeachingFinished; ends the wizard
    int cancel();  // cancelled, TeachingCancelled; ends the wizard

    Bonder* m_bonder = nullptr;      // held
    WaferDevice* m_table = nullptr;  // held
    Wafer* m_wafer = nullptr;        // held
};

class CTeachWaferIndexes : public CWaferTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_CURRENT = 1,
        ST_X_COUNT = 2,
        ST_X_STEP = 3,
        ST_Y_START = 5,
        ST_Y_COUNT = 7,
        ST_Y_STEP = 8,
        ST_ERROR = 9,
        ST_RESULT = 10,
    };
    static constexpr int32_t kStates = 11;

    CTeachWaferIndexes(const std::string& waferName, Assistant* assistant, AppController* controller);

private:
    // The operator's count of dice; 0 for text that is not a whole number.
    long takeCount() const;
    void storeWafer() const;

    int start();
    int askCountX();
    int takeFirstX();
    int stepX();
    int saveX();
    int askCountY();
    int takeFirstY();
    int stepY();
    int saveY();

    Point m_p1, m_p2;
    long m_countX = 0, m_countY = 0;
    int32_t m_stepsX = 0, m_stepsY = 0;
    double m_xIndex = 0.0, m_yIndex = 0.0;
};

class CTeachWaferCenter : public CWaferTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_METHOD = 1,
        ST_TWO_FIRST = 2,
        ST_TWO_SECOND = 3,
        ST_RESULT = 4,
        ST_THREE_FIRST = 5,
        ST_THREE_SECOND = 6,
        ST_THREE_THIRD = 7,
        ST_THREE_SELECTED = 8,
        ST_CORRECT_FIRST = 9,
        ST_CORRECT_SECOND = 10,
        ST_CORRECT_THIRD = 11,
        ST_ERROR = 14,
        ST_END = 15,
    };
    static constexpr int32_t kStates = 16;

    CTeachWaferCenter(const std::string& waferName, Assistant* assistant, AppController* controller);

    // The centre and diameter of the circle through three points; false when they lie on
    // one line.
    static bool circleThrough(const double p1[2], const double p2[2], const double p3[2], double& cx, double& cy,
                              double& diameter);

private:
    // The head over the ejector, then the table to the point, waited.
    void showPoint(const Point& p);
    // Where the method expects edge point 0, 1 or 2 on the stored circle.
    Point expected(int index) const;

    int start();
    int twoPointStart();
    int twoPointSecond();
    int threePointStart();
    int threePointSecond();
    int threePointThird();
    int threePointsSelected();
    int correctFirst();
    int correctSecond();
    int correctThird();
    int compute();
    int save();

    Point m_p[3];
    double m_cx = 0.0, m_cy = 0.0, m_diameter = 0.0;
    int32_t m_twoPoints = 0;
};
