#pragma once
// The steps of a wizard that teaches three points with the head: the operator places the
// head over each point in turn and presses Next (two points where the wizard needs no
// third); then a verify loop, in which Verify moves the head over each point in turn and
// takes the point again, and a Finish there takes it and ends with the wizard's result.
//
//     class CTeachThing : public ITeachMachine, public CThreePointTeach {
//         CTeachThing(Assistant* a, AppController* c)
//             : ITeachMachine(a, c, ST_END + 1, kTeachEvents, mode), CThreePointTeach(this)
//         {
//             fillThreePointTable(ST_END);
//             fire(EV_NEXT);  // the first page
//         }
//         // the hooks: the pages' texts, how a point is read and the head moved, the ends
//     };

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class CThreePointTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_THIRD_POINT = 3,
        ST_VERIFY = 4,
        ST_VERIFY_FIRST = 5,
        ST_VERIFY_SECOND = 6,
        ST_VERIFY_THIRD = 7,
        ST_RESULT = 8,
    };

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    // The verify page's text, and the texts on show while the head moves to a point.
    static constexpr const char* kVerifyText =
        "Press \"Verify\" to verify or reteach the points or \"Finish\" to complete.";
    static constexpr const char* kMoving[3] = {"Moving to the first point...", "Moving to the second point...",
                                               "Moving to the third point..."};

    // The verify page: its text, Next captioned "Verify" and Finish shown.
    static void showVerifyPage(Assistant* assistant);

protected:
    // The machine whose table the steps fill and whose assistant shows their pages.
    explicit CThreePointTeach(ITeachMachine* machine) : m_machine(machine) {}
    ~CThreePointTeach() = default;
    CThreePointTeach(const CThreePointTeach&) = delete;
    CThreePointTeach& operator=(const CThreePointTeach&) = delete;

    // Fills the machine's cells from the start to the result: the points, the verify loop,
    // Cancel in any of them and the result's Finish, both going to endState.
    void fillThreePointTable(int32_t endState);

    // The first page.
    virtual int startPage() = 0;
    // The point under the head.
    virtual void readPoint(Point& point) = 0;
    // Moves the head over the point, the moving text on show meanwhile.
    virtual void moveOver(const Point& point, const char* moving) = 0;
    // The text asking for the point of that index (1 or 2) once the one before is taken.
    virtual std::string placeText(int index) const = 0;
    // The text once the head is over the point of that index in the verify loop.
    virtual std::string overText(int index) const = 0;
    // False when two points teach everything: the verify loop follows the second.
    virtual bool thirdPointNeeded() { return true; }
    // The points are taught: the result (1 goes on, 0 ends).
    virtual int resultPage() = 0;
    // Finish on the result page; Cancel before it. Both end the wizard.
    virtual int closeResult() = 0;
    virtual int cancelTeaching() = 0;

    // The steps.
    int takeFirstPoint();
    int takeSecondPoint();
    int takeThirdPoint();
    int moveToFirstPoint();
    int retakeFirstPoint();
    int retakeSecondPoint();
    int retakeThirdPoint();
    int finishAtFirstPoint();
    int finishAtSecondPoint();
    int finishAtThirdPoint();

    Point m_p[3];

private:
    // Moves over the point of that index and says so.
    void goOver(int index);
    void setPageMessage(const std::string& text);

    ITeachMachine* m_machine;
};
