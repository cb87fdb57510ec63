#pragma once
// The station teaching wizards: the head (or the wafer table, or a station axis) goes to
// where a fixed station of the machine is stored, the operator corrects the position by
// jogging, and the wizard stores what the axes read, for some stations with the height
// the pick-up tool touches.
//
//   CTeachPreciserStation       camera X, Y and the touched Z, all on OK
//   CTeachFlipperInputStation   X, Y when taken, Z when touched
//   CTeachFlipperOutputStation  the same for the flipper output
//   CTeachFluxStation           the tool's X, Y as camera point when taken, Z when touched
//   CTeachStampStation          X, Y
//   CTeachPurgeStation          X, Y
//   CTeachDisposeStation        the tool's X, Y and the head Z
//   CTeachWaferInjectorStation  X, Y and the focus
//   CTeachWaferLoadStation      the wafer table's X, Y and T
//   CTeachLoadStation           pick-up axis, work-holder axis, head X and Y, on the last Next
//   CTeachUltrasonicAngle       the ultrasonic tool slot's closed angle
//
//     CTeachStampStation wizard(engine::assistant(), controller);   // first page prepared
//     int done = controller->runWizard(wizard);                    // 1 finished, 0 cancelled
//
// Each ends with BonderStationTeachingFinished on OK and BonderStationTeachingCancelled
// on Cancel (the ultrasonic angle with TeachingFinished and TeachingCancelled). What a
// wizard stored before a Cancel stays stored.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Bonder;
class ToolSlot;
class WaferDevice;

// What the station wizards share: the bonder, the pages of saving and aborting, the tool
// check, the touch and the two final actions.
class CStationTeach : public ITeachMachine {
protected:
    // The base with 4 events and the location mode; the header with Cancel and Next shown,
    // Back and Finish hidden (without a header the page stays as the base prepared it).
    CStationTeach(Assistant* assistant, AppController* controller, int32_t states, const char* header,
                  int32_t locationMode = engine::LOCATION_NONE);

    Bonder* bonder() const;
    void setMessage(const std::string& text);
    // Stores the bonder's station list (or the flipper's).
    void storeStations();
    void storeFlipStations();
    // Moves the head to (x, y) with every button disabled; hint an enJointMoveHint. False
    // when the move was refused or failed.
    bool moveToStation(double x, double y, int32_t hint);
    // The abort page for a move that did not end at the station, or axes read before they
    // were homed; false so that the caller can return at once.
    bool abortOnMove(bool moved);
    bool abortUnlessHomed(std::initializer_list<sysObj*> axes);
    // The abort page: only Finish, the text as an error.
    void showAbort(const std::string& text);
    // The page after a position was stored: only "OK".
    void showSaved();
    // True when the pick-up tool carries a tool and its holder is in the head; otherwise
    // the abort page with the matching text.
    bool toolReady(const char* noTool, const char* noHolder);
    // Touches the surface below the tool (the tracking force); true with the height.
    bool touch(double& z);
    // The pick-up tool's centre offset at the head T's present angle.
    void toolCorrection(double& dx, double& dy);
    // Buttons after a Z measurement: OK (Finish) shown, Next hidden, Cancel as given.
    void showMeasured(bool cancel);

    int finish();  // BonderStationTeachingFinished; ends the wizard
    int cancel();  // cancelled, BonderStationTeachingCancelled; ends the wizard
};

// The four-state wizards: the station page, then the saved page.
//   1 Next takePosition -> 2, Cancel cancel (and Finish cancel on the abort page)
//   2 Finish finish
class CStationSimple : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_AT_STATION = 1, ST_SAVED = 2, ST_END = 3 };
    static constexpr int32_t kStates = 4;

protected:
    CStationSimple(Assistant* assistant, AppController* controller, const char* header);
    // Fills the table and runs the first page; called last by each constructor.
    void begin();
    virtual int arrive() = 0;
    virtual int takePosition() = 0;
};

class CTeachStampStation : public CStationSimple {
public:
    CTeachStampStation(Assistant* assistant, AppController* controller);

private:
    int arrive() override;
    int takePosition() override;
};

class CTeachPurgeStation : public CStationSimple {
public:
    CTeachPurgeStation(Assistant* assistant, AppController* controller);

private:
    int arrive() override;
    int takePosition() override;
};

class CTeachDisposeStation : public CStationSimple {
public:
    CTeachDisposeStation(Assistant* assistant, AppController* controller);

private:
    int arrive() override;
    int takePosition() override;
};

class CTeachWaferInjectorStation : public CStationSimple {
public:
    CTeachWaferInjectorStation(Assistant* assistant, AppController* controller);

private:
    int arrive() override;
    int takePosition() override;
};

class CTeachWaferLoadStation : public CStationSimple {
public:
    CTeachWaferLoadStation(Assistant* assistant, AppController* controller);
    ~CTeachWaferLoadStation() override;

private:
    int arrive() override;
    int takePosition() override;
    WaferDevice* m_table = nullptr;  // held
};

// Camera position, then the touched Z; the three values are written on OK. After a failed
// touch OK writes X and Y and keeps the Z stored before.
class CTeachPreciserStation : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_AT_STATION = 1, ST_POSITION_TAKEN = 2, ST_MEASURED = 3, ST_END = 5 };
    static constexpr int32_t kStates = 6;
    CTeachPreciserStation(Assistant* assistant, AppController* controller);

private:
    int arrive();
    int takePosition();
    int measureZ();
    int done();

    double m_x = 0.0, m_y = 0.0, m_z = 0.0;
    bool m_zMeasured = false;
};

// The flipper's input or output station: X and Y taken, then stored with the touched Z.
class CTeachFlipperStation : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_AT_STATION = 1, ST_POSITION_TAKEN = 2, ST_MEASURED = 4 };
    static constexpr int32_t kStates = 5;

    struct Kind {
        const char* header;
        const char* x;
        const char* y;
        const char* z;
        const char* moving;
        const char* prompt;
        const char* success;
        bool lockAfterTaking;  // Cancel hidden from the measuring page on
    };

protected:
    CTeachFlipperStation(Assistant* assistant, AppController* controller, const Kind& kind);

private:
    int arrive();
    int takePosition();
    int measureZ();

    const Kind& m_kind;
    double m_x = 0.0, m_y = 0.0;  // taken; stored with the measured Z
};

class CTeachFlipperInputStation : public CTeachFlipperStation {
public:
    CTeachFlipperInputStation(Assistant* assistant, AppController* controller);
};

class CTeachFlipperOutputStation : public CTeachFlipperStation {
public:
    CTeachFlipperOutputStation(Assistant* assistant, AppController* controller);
};

class CTeachFluxStation : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_AT_STATION = 1, ST_POSITION_TAKEN = 2, ST_MEASURED = 3, ST_END = 5 };
    static constexpr int32_t kStates = 6;
    CTeachFluxStation(Assistant* assistant, AppController* controller);

private:
    int arrive();
    int takePosition();
    int measureZ();
    int done();
};

// The load/unload positions: the pick-up axis, the work-holder axis, then the head; the
// four values are stored on the last Next.
class CTeachLoadStation : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_PU_AXIS = 1, ST_WH_AXIS = 2, ST_HEAD = 3, ST_SAVED = 4, ST_END = 5 };
    static constexpr int32_t kStates = 6;
    CTeachLoadStation(Assistant* assistant, AppController* controller);

private:
    int movePickUpAxis();
    int moveWorkHolderAxis();
    int moveHead();
    int takePosition();
    int close();  // OK on the last page
    // Moves a station axis to the stored position and waits, unless on a Pelsira machine.
    void moveStationAxis(linAx* axis, double target);

    linAx* m_puAxis = nullptr;  // the bonder's, not held
    linAx* m_whAxis = nullptr;
    double m_pu = 0.0, m_wh = 0.0;
    bool m_failed = false;  // a failure page is up: its OK cancels
};

// What the calibrations of the ultrasonic angle and of the wafer table's rotation centre
// share: an assistant bracket of their own, pages with Next and Cancel, the page that
// reports the calibration finished, and TeachingFinished or TeachingCancelled at the end.
class CCalibrationTeach : public ITeachMachine {
public:
    ~CCalibrationTeach() override;  // closes the bracket

protected:
    CCalibrationTeach(Assistant* assistant, AppController* controller, int32_t states);

    // Opens the bracket on a page with the header, Cancel and Next shown, Finish and Back
    // hidden.
    void openPages(const char* header);
    // Next and Cancel captioned so and shown.
    void showNextAndCancel();
    // Only "OK" (Finish) shown, the text, the page published.
    void showFinished(const std::string& text);

    int finish();  // TeachingFinished; ends the wizard
    int cancel();  // cancelled, TeachingCancelled; ends the wizard
};

// The closed angle of the ultrasonic tool: T homed, turned by the operator, its angle
// stored in the tool station's "Ultrasonic" slot.
class CTeachUltrasonicAngle : public CCalibrationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_CLOSING = 1, ST_DONE = 3 };
    static constexpr int32_t kStates = 4;
    CTeachUltrasonicAngle(Assistant* assistant, AppController* controller);
    ~CTeachUltrasonicAngle() override;

private:
    int homeTheta();
    int takeAngle();

    ToolSlot* m_slot = nullptr;  // held
    linAx* m_theta = nullptr;    // held
};
