#pragma once
// The carrier teaching wizards: the operator places the head over corners of a carrier's
// pockets (or dice) and the wizard turns the points, taken back by the carrier's theta,
// into the carrier's pitches or its cavity size.
//
//   CTeachWaffle       three points (two on a waffle of one row and one column): cavity
//                      size and both pitches
//   CTeachGelPack      two points: X and Y pitch of a gel pack
//   CTeachSilverSinter two points: X and Y pitch of a die's sintering film
//   CTeachWorkholder   two points: cavity length and width of a workholder
//   CTeachReelFeeder   two points: cavity length and width of a reel feeder
//
//     CTeachWaffle wizard("WP1", engine::assistant(), controller);  // first page prepared
//     int done = controller->runWizard(wizard);                    // 1 finished, 0 cancelled
//
// After the points come a verify loop (Verify moves the head over each point in turn; a
// Verify or Finish there takes the point again) and the result page, whose OK queues
// TeachingFinished; Cancel before the result queues TeachingCancelled and changes
// nothing. They run on the controller's thread and expect the carrier (the die and its film)
// to exist: the command that builds them checks it first.

#include "engine/wizards/teach_machine.h"
#include "engine/wizards/three_point_teach.h"

#include <cstdint>
#include <string>

class DieCarrier;

// The common part: the held carrier, how a point is taken, the move to a point, the
// storing and the two final actions.
class CCarrierTeach : public ITeachMachine {
public:
    using Point = CThreePointTeach::Point;

    ~CCarrierTeach() override;

    DieCarrier* carrier() const { return m_carrier; }

protected:
    // carrier is held for the wizard's life (null when there is none). moveType is the
    // enMoveType of the moves to a point.
    CCarrierTeach(DieCarrier* carrier, Assistant* assistant, AppController* controller, int32_t states,
                  int32_t locationMode, int32_t moveType);

    // x: the head X position; y: relative to the location Y axis (calcRelativeCoord), or
    // the head Y position without one.
    void takePoint(Point& point);
    // "Moving to ..." while the head goes over the point with every button disabled.
    void moveOverPoint(const Point& point, const char* moving);
    // The same, then the text naming the point.
    void moveToPoint(const Point& point, const char* moving, const std::string& text);
    // Turns the points about the origin by minus the carrier's theta.
    void rotateBack(Point* points, int count) const;
    // Stores the carrier when always is set or it is already stored.
    void storeCarrier(bool always);
    void setMessage(const std::string& text);
    // The result page: the text, Next and Cancel hidden, Finish captioned "OK".
    void showResult(const std::string& text);

    // The failure page: the text as error, only OK shown; its OK ends the wizard as
    // cancelled (done cancels from then on).
    void showFailure(const std::string& text);
    int done();    // TeachingFinished (after a failure page: cancel); ends the wizard
    int cancel();  // cancelled, TeachingCancelled; ends the wizard

private:
    DieCarrier* m_carrier = nullptr;  // held
    int32_t m_moveType = 0;
    bool m_failed = false;
};

class CTeachWaffle : public CCarrierTeach, public CThreePointTeach {
public:
    static constexpr int32_t ST_END = ST_RESULT + 1;
    static constexpr int32_t kStates = ST_END + 1;

    // The waffle carrier of that name (through the controller's bonder). The first page is
    // prepared; the wizard is in state 1.
    CTeachWaffle(const std::string& carrierName, Assistant* assistant, AppController* controller);

private:
    using Point = CThreePointTeach::Point;

    int startPage() override;
    void readPoint(Point& point) override;
    void moveOver(const Point& point, const char* moving) override;
    std::string placeText(int index) const override;
    std::string overText(int index) const override;
    bool thirdPointNeeded() override;  // not on a waffle of one row and one column
    int resultPage() override;
    int closeResult() override;
    int cancelTeaching() override;
};

// The two-point wizards share one table; what differs is in their Kind.
class CTeachTwoPoints : public CCarrierTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_VERIFY = 3,
        ST_VERIFY_FIRST = 4,
        ST_VERIFY_SECOND = 5,
        ST_RESULT = 6,
        ST_END = 7,
    };
    static constexpr int32_t kStates = 8;

    // What one wizard of the family teaches and says.
    struct Kind {
        const char* header;
        int32_t locationMode;
        int32_t moveType;
        bool pitches;      // X and Y pitch (else cavity length and width)
        bool storeAlways;  // store even a carrier never stored
        const char* oneByOne;  // the text of a grid of one row and one column; null: none
        const char* firstPrompt;
        const char* secondPrompt;
        const char* atFirst;
        const char* atSecond;
        const char* atFirstAgain;
        const char* result;            // followed by the first value
        const char* resultSeparator;   // between the two values
    };

protected:
    CTeachTwoPoints(DieCarrier* carrier, const Kind& kind, Assistant* assistant, AppController* controller);

private:
    int start();
    int takeFirstPoint();
    int takeSecondPoint();
    int moveToFirstPoint();
    int retakeFirstPoint();
    int retakeSecondPoint();
    int finishAtFirstPoint();
    int finishAtSecondPoint();
    int finish();

    const Kind& m_kind;
    Point m_p[2];
};

class CTeachGelPack : public CTeachTwoPoints {
public:
    CTeachGelPack(const std::string& carrierName, Assistant* assistant, AppController* controller);
};

// Teaches the sintering film held by the die of that name.
class CTeachSilverSinter : public CTeachTwoPoints {
public:
    CTeachSilverSinter(const std::string& dieName, Assistant* assistant, AppController* controller);
};

class CTeachWorkholder : public CTeachTwoPoints {
public:
    CTeachWorkholder(const std::string& carrierName, Assistant* assistant, AppController* controller);
};

class CTeachReelFeeder : public CTeachTwoPoints {
public:
    CTeachReelFeeder(const std::string& carrierName, Assistant* assistant, AppController* controller);
};
