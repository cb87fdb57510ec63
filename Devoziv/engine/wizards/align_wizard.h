#pragma once
// The alignment wizard: the operator brings two alignment points of an object under the
// down-looking camera, one after the other; the angle of the line through them against
// the X axis becomes the object's theta (or a turn of the head's theta axis for an object
// taught with the up-looking camera, or a turn of the wafer table for a wafer carrier).
// Either point may be taught again and verified ("Verify") as often as wanted before
// Finish; OK then ends the wizard with AlignCompleted, Cancel with AlignCancelled.
//
//     CAlign wizard(die, engine::assistant(), controller, engine::LOCATION_PICK_UP,
//                   "Die Alignment", 1, 0);          // first page shown; in state 1
//     int done = controller->runWizard(wizard);     // 1 finished, 0 cancelled
//
// Runs on the controller's thread. Everything is recorded in Finish, before OK; a cancel
// before Finish leaves the object as it was (the axes stay where the wizard moved them).

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Site;
class Wafer;

class CAlign : public ITeachMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_RETEACH_SECOND = 3,
        ST_RETEACH_FIRST = 4,
        ST_RESULT = 5,
    };
    static constexpr int32_t kStates = 6;

    // object may be null (theta detection). dieMode: the object is a die, whose carrier
    // decides where it lies; waferMode: the object is a wafer carrier. The location mode
    // drops to 0 for an object taught with the up-looking camera or a die on a wafer. The
    // first step runs here: the wizard is in state 1 with its first page prepared.
    CAlign(Site* object, Assistant* assistant, AppController* controller, int32_t locationMode,
           const std::string& title, int32_t dieMode, int32_t waferMode);
    ~CAlign() override;

    // AlignCompleted and AlignCancelled.
    virtual void notifyCompleted();
    virtual void notifyCancelled();

    // The page texts, in their order.
    static const char* const kFirstPointText;
    static const char* const kSecondPointText;
    static const char* const kReteachSecondText;
    static const char* const kReteachFirstText;
    static const char* const kHeadAxisText;
    static const char* const kPickUpAxisText;
    static const char* const kWorkHolderAxisText;

private:
    int start();
    int takeFirstPoint();
    int takeSecondPoint();
    int retakeSecondPoint();
    int retakeFirstPoint();
    int Finish();
    int close();
    int cancel();

    // Where the camera looks now: wafer coordinates in wafer mode or for a die on a wafer,
    // otherwise head coordinates (Y relative to the station axis of the location mode).
    void currentPoint(double point[2]);
    // Whether the wizard works in wafer coordinates.
    bool inWaferFrame() const { return m_waferMode || m_dieOnWafer; }
    // The object's taught-with-the-up-looking-camera flag (0 without an object).
    bool teachingULC() const;
    // The wafer carrier bearing the object's name (wafer mode), or null; not held.
    Wafer* waferCarrier() const;
    // The centre of that wafer; the wafer table's stored centre when the wafer has none.
    void waferCentre(Wafer& wafer, double& x, double& y) const;
    void setMessage(const std::string& text);
    void showButton(int32_t button, int32_t on);

    Site* m_object = nullptr;  // held
    double m_first[2] = {0.0, 0.0};
    double m_second[2] = {0.0, 0.0};
    int32_t m_dieMode = 0;
    int32_t m_waferMode = 0;
    int32_t m_dieOnWafer = 0;
    int32_t m_dieOnReelFeeder = 0;
    int32_t m_dieOnWorkholder = 0;
    // A workholder or reel-feeder carrier read on the head's own Y axis: its Y runs
    // against the head's, so the line's angle on the carrier is the negated one.
    int32_t m_carrierAgainstHeadY = 0;
};
