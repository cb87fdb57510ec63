#pragma once
// The base of the teaching wizards: a state machine with four events (0 Next, 1 Cancel,
// 2 Back, 3 Finish) whose pages go out through the assistant, with the head's axes and
// the bond head held for its moves.
//
// A wizard fills its table in its constructor and runs on the controller's thread:
//
//     class TeachOffset : public ITeachMachine {
//     public:
//         TeachOffset(Assistant* a, AppController* c) : ITeachMachine(a, c, 3, kTeachEvents, 0)
//         {
//             assistant()->setHeader("Offset");
//             setCell(0, EV_NEXT, this, 1, &TeachOffset::first, nullptr);
//             setCell(1, EV_NEXT, this, 2, &TeachOffset::finish, nullptr);
//             setCell(1, EV_CANCEL, this, 0, &TeachOffset::cancel, nullptr);
//             fire(EV_NEXT);                    // first step; now in state 1
//         }
//     private:
//         int finish() { notifyController(3); return 0; }                 // TeachingFinished
//         int cancel() { markCancelled(); notifyController(4); return 0; } // TeachingCancelled
//     };
//     TeachOffset w(engine::assistant(), controller);
//     int done = controller->runWizard(w);     // 1 finished, 0 cancelled or stopped
//
// The constructor opens the assistant's bracket (start, reset, the four captions) and the
// destructor closes it (stop).

#include "engine/db/held_ref.h"
#include "engine/devices/core/state_machine.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

class AppController;
class Assistant;
class BHead;
class linAx;
class sysObj;

namespace engine {

// Location modes of a wizard: which station Y axis it works with.
enum LocationMode : int32_t { LOCATION_NONE = 0, LOCATION_PICK_UP = 1, LOCATION_WORK_HOLDER = 2 };

// The answer to a pressed button of a wizard whose table leaves cells empty: the event is
// fired only when its cell in the present state has a handler; an unmapped button (event
// < 0) or an empty cell changes nothing. The page is shown again while the wizard goes on.
// 0 when the wizard ended.
int answerButton(StateMachine& wizard, Assistant* assistant, int32_t event);

}  // namespace engine

class ITeachMachine : public engine::StateMachine {
public:
    enum TeachEvent : int32_t { EV_NEXT = 0, EV_CANCEL = 1, EV_BACK = 2, EV_FINISH = 3 };
    static constexpr int32_t kTeachEvents = 4;

    // Builds the table, holds the controller, opens the assistant's bracket (start, reset,
    // captions "Cancel", "Back", "Next", "Finish", those four buttons shown and enabled)
    // and holds the head axes, the location Y axis and the controller's bond head.
    ITeachMachine(Assistant* assistant, AppController* controller, int32_t states, int32_t events,
                  int32_t locationMode);
    // Closes the assistant's bracket, then lets the axes, the head and the controller go.
    ~ITeachMachine() override;

    // Fires the button's event and shows the page again when the wizard goes on. A button
    // without an event fires nothing and shows the page again. 0 when the wizard ended.
    int onButton(int32_t button) override;
    // AB_CANCEL 1, AB_BACK 2, AB_NEXT 0, AB_FINISH 3, anything else -1.
    static int32_t buttonToEvent(int32_t button);
    // Queues the controller event of a completion code: 0 AlignCompleted, 1 AlignCancelled,
    // 2 RefPointCompleted, 3 TeachingFinished, 4 TeachingCancelled; other codes nothing.
    void notifyController(int32_t code);
    // The station Y axis of a location mode (pick-up table 1, work holder 2), held for
    // the caller; null for any other mode or without a device factory.
    static linAx* getYAxisByMode(int32_t mode);

    // Moves the head (or the wafer table) to the point and waits, each wait at most
    // 100000 ms. moveType is an enMoveType, hint an enJointMoveHint, option goes to the
    // head's move; keepZ is used only by wafer-site moves over the head.
    // 1 when the move was accepted and ended well, 0 when it was refused or failed.
    int moveTo(double x, double y, int32_t moveType, int32_t hint, int32_t option, int32_t keepZ);
    // The same with every button disabled and shown while the head moves; all seven
    // buttons are enabled afterwards.
    int moveWithButtonsDisabled(double x, double y, int32_t moveType, int32_t hint);
    // False when one of the axes (null ones aside) is not initialised: its position reads
    // as a placeholder, never as a place to store.
    static bool homed(std::initializer_list<sysObj*> axes);
    // Turns theta so that the line p1-p2 becomes horizontal and moves both points (x, y)
    // to where they are after the turn (a turn of 0.05 degrees or less leaves them). 1.
    int correctTheta(double p1[2], double p2[2]);

    // A wizard that finds out later which station it works with changes its location mode;
    // the location Y axis follows.
    void setLocationMode(int32_t mode);

    Assistant* assistant() const { return m_assistant; }
    AppController* controller() const { return m_controller.get(); }
    int32_t locationMode() const { return m_locationMode; }
    linAx* headX() const { return m_x.get(); }
    linAx* headY() const { return m_y.get(); }
    linAx* locationY() const { return m_locationY.get(); }
    linAx* headZ() const { return m_z.get(); }
    BHead* bondHead() const { return m_head.get(); }
    linAx* headT() const { return m_t.get(); }
    linAx* focus() const { return m_focus.get(); }
    linAx* ultrasonicT() const { return m_usT.get(); }

private:
    // Released in reverse order: ultrasonic T, focus, T, head, Z, location Y, Y, X, then
    // the controller.
    engine::Held<AppController> m_controller;
    Assistant* m_assistant = nullptr;
    engine::Held<linAx> m_x;
    engine::Held<linAx> m_y;
    engine::Held<linAx> m_locationY;
    engine::Held<linAx> m_z;
    engine::Held<BHead> m_head;
    engine::Held<linAx> m_t;
    engine::Held<linAx> m_focus;
    engine::Held<linAx> m_usT;
    int32_t m_locationMode = 0;
};
