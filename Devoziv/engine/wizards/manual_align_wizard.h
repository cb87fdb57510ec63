#pragma once
// The manual alignment wizard: in the middle of a run the operator shows two alignment
// points of an object (its rotation) and then two reference points at opposite corners
// (its centre is their midpoint). The caller's X, Y and rotation are written as the
// operator goes; the expansion factor compares the reference points' distance with the
// object's nominal diagonal.
//
//     double x = 0, y = 0, t = site->getTheta();
//     CManualAlign wizard(x, y, t, cell, engine::assistant(), controller, "Multi Cell \"M\"",
//                         MVT_BOND_SITE, 0, 0, 0, 0, 0);   // first page prepared; in state 1
//     if (controller->runWizard(wizard))                   // 1 finished, 0 cancelled
//         factor = wizard.getExpansionFactor();
//
// Runs on the controller's thread; stores nothing itself. Ends with TeachingFinished or,
// after Cancel, TeachingCancelled.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Site;

class CManualAlign : public ITeachMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_RETEACH_FIRST = 3,   // the head at the first alignment point
        ST_RETEACH_SECOND = 4,  // the head at the second alignment point
        ST_FIRST_REF_POINT = 5,
        ST_SECOND_REF_POINT = 6,
        ST_AT_FIRST_POINT = 7,  // the head at the first reference point
        ST_AT_CENTRE = 8,
        ST_AT_SECOND_POINT = 9,  // the head at the second reference point
        ST_END = 10,             // an empty row: the wizard has ended
    };
    static constexpr int32_t kStates = 11;

    // x, y receive the taught centre; theta is the expected rotation on entry and the
    // measured one from the end of the alignment points on. object is held for the
    // wizard's life. locationMode is the caller's move type (0 with the up-looking camera).
    // headMoves: in wafer coordinates the head travels over the points instead of the
    // wafer table; offWafer: a die whose carrier is a wafer is not treated as on the wafer.
    // The first page is prepared here: the wizard is in state 1.
    CManualAlign(double& x, double& y, double& theta, Site* object, Assistant* assistant, AppController* controller,
                 const std::string& name, int32_t locationMode, int32_t ulcFlag, int32_t dieMode, int32_t waferMode,
                 int32_t headMoves, int32_t offWafer);
    ~CManualAlign() override;

    // The reference points' distance over the object's nominal diagonal, logged as
    // "Calculated Expansion Factor = 2.00000"; 1.0 (not logged) for a nominal size below
    // 0.0001.
    double getExpansionFactor();

    double taughtX() const { return m_x; }
    double taughtY() const { return m_y; }
    double taughtTheta() const { return m_theta; }

    // The page texts, in the order the operator meets them.
    static const char* const kFirstPointText;
    static const char* const kMovingToSecondText;
    static const char* const kSecondPointText;
    static const char* const kReteachSecondText;
    static const char* const kReteachFirstText;
    static const char* const kMovingToFirstRefText;
    static const char* const kFirstRefPointText;
    static const char* const kMovingToSecondRefText;
    static const char* const kSecondRefPointText;
    static const char* const kReteachSecondRefText;
    static const char* const kCentreText;
    static const char* const kReteachFirstRefText;

private:
    int start();
    int takeFirstPoint();
    int takeSecondPoint();
    int retakeSecondPoint();
    int retakeFirstPoint();
    int retakeFirstPointAndRotate();
    int retakeSecondPointAndRotate();
    int takeFirstRefPoint();
    int takeSecondRefPoint();
    int retakeSecondRefPoint();
    int gotoFirstRefPoint();
    int retakeFirstRefPoint();
    int retakeFirstRefPointAndFinish();
    int retakeSecondRefPointAndFinish();
    int Finish();
    int Cancel();
    int computeRotation();
    void correctPoints();

    bool waferCase() const { return m_dieOnWafer || m_waferMode; }
    // The point under the camera: head coordinates (Y relative to the location's station
    // axis), replaced by the wafer position under the head when inWafer.
    void readPoint(double point[2], bool inWafer);
    void currentPoint(double point[2]) { readPoint(point, waferCase()); }
    void moveToPoint(const double point[2]);
    // The die's carrier type, -1 when the object is not a die.
    int32_t dieCarrierType() const;
    void setMessage(const char* text);
    void showButton(int32_t button, int32_t on);
    void setCaption(int32_t button, const char* caption);

    double& m_x;
    double& m_y;
    double& m_theta;
    Site* m_object = nullptr;  // held
    std::string m_name;
    int32_t m_ulc = 0;
    int32_t m_dieMode = 0;
    int32_t m_waferMode = 0;
    int32_t m_headMoves = 0;
    int32_t m_offWafer = 0;
    int32_t m_dieOnWafer = 0;
    double m_first[2] = {0.0, 0.0};      // the first alignment point, from state 5 the first reference point
    double m_second[2] = {0.0, 0.0};     // the second alignment point
    double m_secondRef[2] = {0.0, 0.0};  // the second reference point
};
