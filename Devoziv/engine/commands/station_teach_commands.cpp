// The station teaching command: the wizard of one TeachingBonderStationType. A value
// outside the table returns 0 without a page.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/level_station_wizard.h"
#include "engine/wizards/rotation_center_wizard.h"
#include "engine/wizards/station_wizards.h"

#include <memory>
#include <new>

namespace {

// The wizard of a station value, its first page prepared; null outside the table.
std::unique_ptr<engine::StateMachine> stationWizard(int32_t station, Assistant* a, AppController* c)
{
    switch (station) {
    case TEACH_PURGE_STATION: return std::make_unique<CTeachPurgeStation>(a, c);
    case TEACH_LOAD_STATION: return std::make_unique<CTeachLoadStation>(a, c);
    case TEACH_DISPOSE_STATION: return std::make_unique<CTeachDisposeStation>(a, c);
    case TEACH_STAMP_STATION: return std::make_unique<CTeachStampStation>(a, c);
    case TEACH_FLUX_STATION: return std::make_unique<CTeachFluxStation>(a, c);
    case TEACH_FLIP_INPUT_STATION: return std::make_unique<CTeachFlipperInputStation>(a, c);
    case TEACH_FLIP_OUTPUT_STATION: return std::make_unique<CTeachFlipperOutputStation>(a, c);
    case TEACH_WAFER_INJECTOR_STATION: return std::make_unique<CTeachWaferInjectorStation>(a, c);
    case TEACH_WAFER_ROTATE_CENTER: return std::make_unique<CCalibWaferRotationCenter>(a, c);
    case TEACH_WAFER_LOAD_STATION: return std::make_unique<CTeachWaferLoadStation>(a, c);
    // Both levelling values share one wizard class; the location argument is what tells the work
    // holder run from the pick-up run.
    case TEACH_WH_LEVELLING: return std::make_unique<CLevelStation>(a, c, engine::LOCATION_WORK_HOLDER);
    case TEACH_PU_LEVELLING: return std::make_unique<CLevelStation>(a, c, engine::LOCATION_PICK_UP);
    case TEACH_ULTRASONIC_ANGLE: return std::make_unique<CTeachUltrasonicAngle>(a, c);
    case TEACH_PRECISER_STATION: return std::make_unique<CTeachPreciserStation>(a, c);
    default: return nullptr;
    }
}

}  // namespace

// Takes the station from m_nBonderStation, so that member must be set before the call. The wizard
// lives in this frame and is handed on by reference, so it is destroyed on return and nothing may
// keep a pointer to it afterwards.
int AppController::privateTeachBonderStation(engine::ErrorOut error)
{
    std::unique_ptr<engine::StateMachine> wizard;
    // Building the wizard is the sole step inside the try: running out of memory there ends the
    // command with 0, while an exception thrown by runWizard passes through to the caller.
    try {
        wizard = stationWizard(m_nBonderStation, engine::assistant(), this);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // A null wizard gives 0 without touching error, the same result as a failed allocation.
    return wizard ? runWizard(*wizard, error) : 0;
}
