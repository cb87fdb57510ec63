#pragma once
// The height wizards: the reset height taken from the Z axis after the operator jogged it,
// and the heights of surfaces touched with the pick-up tool.
//
//   CTeachResetHeight  the bonder's "Reset Height" from the Z position; for the other
//                      objects the height has no place yet and the wizard says so
//   CTeachZHeight      an application site's Z, 0.3 above the contact
//   CMeasureHeight     the controller's pick-up, bond, dispense or sintering height
//
//     CTeachZHeight wizard(engine::assistant(), controller, site);  // first page prepared
//     int done = controller->runWizard(wizard);                     // 1 finished, 0 not
//
// They run on the controller's thread; the touch blocks it while the head moves.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Bonder;
class SiteParameter;
namespace odb { class PtObject; }

class CTeachResetHeight : public engine::StateMachine {
public:
    enum State : int32_t { ST_START = 0, ST_JOG_Z = 1, ST_DONE = 2, ST_FAILED = 3, ST_END = 4 };
    enum Event : int32_t { EV_NEXT = 0, EV_CANCEL = 1, EV_FINISH = 2 };
    enum OwnerKind : int32_t { OWNER_BONDER = 0, OWNER_TRAY = 1, OWNER_CARRIER = 2, OWNER_SCELL = 3, OWNER_MCELL = 4 };

    // Opens the assistant's bracket and shows the jog page; the wizard is in ST_JOG_Z.
    CTeachResetHeight(Assistant* assistant, AppController* controller, int32_t ownerKind,
                      const std::string& objectName);
    ~CTeachResetHeight() override;

    // Cancel, Next and Finish fire their events; any other button is ignored and the
    // page shown again.
    int onButton(int32_t button) override;

private:
    // The object of the owner kind by name, held for the caller; null when missing.
    odb::PtObject* findOwner() const;
    std::string header() const;
    void showError(const std::string& text);

    int showJogPage();
    int takeResetHeight();
    int finish();
    int cancel();
    int finishAfterError();

    Assistant* m_assistant = nullptr;
    engine::Held<AppController> m_controller;
    Bonder* m_bonder = nullptr;  // not held: lives with the controller
    int32_t m_ownerKind = OWNER_BONDER;
    std::string m_name;
};

// The touch of a surface with the pick-up tool, shared by the two wizards below: the tool
// check, the force page and the touch with the tool centre brought where the camera was.
class CHeightTouch : public ITeachMachine {
public:
    static constexpr int32_t kStates = 6;
    // Every taught or measured height lies this much above the contact.
    static constexpr double kAboveContact = 0.3;

protected:
    CHeightTouch(Assistant* assistant, AppController* controller, bool measuring, const std::string& name);

    // 1 when a tool is mounted in its holder; otherwise the error page (failedState) and 0.
    int checkTool(int32_t failedState, const std::string& placeText);
    void showForcePage(bool hideBack);
    // Touches the surface under the camera; the head is back where it was afterwards.
    // False after a failure (the error page is up, the state failedState).
    bool touch(double& z, int32_t failedState);
    void showError(const std::string& text, int32_t failedState);

    double m_force = 0.0;
    bool m_measuring = false;
    std::string m_name;
};

class CTeachZHeight : public CHeightTouch {
public:
    enum State : int32_t { ST_START = 0, ST_FORCE = 1, ST_TOUCH = 2, ST_DONE = 3, ST_FAILED = 4, ST_END = 5 };

    // site may be null: the touch then stores nothing.
    CTeachZHeight(Assistant* assistant, AppController* controller, SiteParameter* site);
    ~CTeachZHeight() override;

private:
    int checkTool();
    int askForce();
    int touchAndStore();
    int finish();
    int cancel();
    int finishAfterError();

    SiteParameter* m_site = nullptr;  // held
};

class CMeasureHeight : public CHeightTouch {
public:
    enum State : int32_t { ST_START = 0, ST_FORCE = 1, ST_TOUCH = 2, ST_FAILED = 3, ST_DONE = 4, ST_END = 5 };

    // type is a HeightMeasuringType.
    CMeasureHeight(Assistant* assistant, AppController* controller, int32_t type);

    // "Z", "Pickup", "Bond", "Dispense", "Silver Sintering"; "" for another type.
    static const char* typeName(int32_t type);

private:
    int checkTool();
    int askForce();
    int touchAndHand();
    int finish();
    int cancel();

    int32_t m_type = 0;
};
