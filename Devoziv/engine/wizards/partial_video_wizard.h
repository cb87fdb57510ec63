#pragma once
// The partial-video teaching wizard: the operator places the down-looking camera over the
// die of a partly used carrier that production takes next; the wizard works out the die's
// row and column (pockets of a waffle or gel pack by their geometry, a wafer by its map)
// and, on OK, stores the die index in the carrier state of the application's pick-up site.
//
//     CTeachPartialVideo wizard(engine::assistant(), controller, app, "PU1", "T1");
//     int done = controller->runWizard(wizard);   // 1 finished, 0 cancelled
//
// Runs on the controller's thread; the step only reads positions and objects.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Application;
class CarrierState;
class DieCarrier;

class CTeachPartialVideo : public ITeachMachine {
public:
    enum State : int32_t { ST_START = 0, ST_LOCATE = 1, ST_FINISHED = 2, ST_LOCATED = 3, ST_END = 4 };
    static constexpr int32_t kStates = 5;

    // application is held for the wizard's life. The first page is shown; state ST_LOCATE.
    CTeachPartialVideo(Assistant* assistant, AppController* controller, Application* application,
                       const std::string& siteAlias, const std::string& trayPosition);
    ~CTeachPartialVideo() override;

    // The die found by the last step (0-based); -1 before one was found.
    int32_t row() const { return m_row; }
    int32_t column() const { return m_column; }

private:
    int showStartPage();
    int locate();
    int finish();
    int cancel();
    // The pocket of a waffle or gel pack under the camera (1-based); false when none.
    bool locatePocket();
    // The element of the wafer under the camera (0-based); false when none.
    bool locateOnWafer(DieCarrier& carrier);
    void hold(CarrierState* state, DieCarrier* carrier);

    Application* m_application = nullptr;  // held
    std::string m_siteAlias;
    std::string m_trayPosition;
    int32_t m_column = -1;
    int32_t m_row = -1;
    int32_t m_ordinal = -1;  // a wafer die's place in the pick-up walk
    CarrierState* m_state = nullptr;  // held
    DieCarrier* m_carrier = nullptr;  // held
};
