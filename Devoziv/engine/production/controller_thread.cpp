// The controller's command thread: the table of its 88 command codes with their failure
// texts, the entries of the production commands (codes 1 and 2) and what the thread does
// around an operation (error record, ready event, ApplicationStopped).

#include "engine/db/app_controller.h"

#include "engine/db/unknown_command.h"
#include "engine/devices/core/engine_error.h"
#include "engine/production/production_steps.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace engine {
std::atomic<int32_t> mtsAutoStartFailed{0};
}

namespace {

constexpr int32_t kExecProd = 1;
constexpr int32_t kContinueProd = 2;
constexpr int32_t kLastCode = 88;

// The names of the codes 1 to 88, as the failure texts spell them.
constexpr std::array<const char*, kLastCode + 1> kCommandNames = {
    "",
    "EXEC_PROD", "CONTINUE_PROD", "TEACH_SCELL", "TEACH_MCELL", "ALIGN_MC", "REFPOINT_MC", "REFPOINT_BOX_MC",
    "VERIFY_SITES_MC", "TEACH_DIE_CARRIER_PARAMS", "MOVE_REF_POINT", "ALIGN_SC", "REFPOINT_SC", "REFPOINT_BOXSC",
    "VERIFY_SITES_SC", "TEACH_BOND_APP", "TEACH_PU_APP", "VERIFY_BOND_APP", "VERIFY_PU_APP", "TEACH_TRAY",
    "REFPOINT_TRAY", "VERIFY_TRAY", "ALIGN_DIE", "REFPOINT_DIE", "REFPOINT_BOIXDIE", "ALIGN_DIE_CARRIER",
    "LOAD_TRAY", "LOAD_SUBSTRATE", "MAN_UNLOAD_TRAY", "MAN_UNLOAD_SUBSTRATE", "CANCEL_PROD",
    "CALIBRATE_DIE_SENSOR", "CALIBRATE_LOAD_CELL", "CALIBRATE_BOND_FORCE", "CALIBRATE_DL_CAMERA",
    "CALIBRATE_UL_CAMERA", "CALIBRATE_DISPENSER", "CALIBRATE_DISPENSER2", "CALIBRATE_PUP_OFFSET",
    "INSPECT_LOAD_CELL", "INSPECT_BOND_FORCE", "INSPECT_HEAD_WEIGHT", "INSPECT_PU_TOOL_OFFSET",
    "TEACH_RESET_HEIGHT", "TEACH_Z_HEIGHT", "MEASURE_Z_HEIGHT", "TEACH_TOOL_REPLACE_STATION", "TEST_ALIGN",
    "ADD_SC_MATRIX_TO_MC", "TEACH_BONDER_STATION", "CALIBRATE_AXIS_ERROR", "MOVE_TO_WAFER_INJECTOR",
    "DIE_ACTIONS", "RETURN_DIE_FROM_ULC", "TEACH_WAFER_X_Y_INDEXES", "ALIGN_THETA", "REFPOINT_CENTER",
    "TEACH_PARTIAL_VIDEO", "MOVE_WAFER_ELEMENT", "STREET_WAFER_ALIGN", "TEST_DIE_WAFER_ALIGN",
    "CALIBRATE_DISPENSER_PRESSURE", "INSPECT_LAST_BOND_SITE", "LOAD_WAFER", "MAN_UNLOAD_WAFER",
    "INSPECT_WAFER_ROTATION_CENTER", "TEACH_STAMPER_DIP_HEIGHT", "TEACH_ORIGINAL_ZERO_POSITION", "MOVE_DIE",
    "CALIBRATE_MAIN_AIR_PRESSURE", "TEACH_WAFER_CENTER", "LOAD_MTS", "CALIBRATE_PUP_OFFSET_DLC",
    "GOTO_TRAY", "GOTO_SC", "GOTO_MC", "GOTO_APP_PU", "GOTO_APP_BOND", "ALIGN_SITE", "REFPOINT_SITE",
    "REFPOINT_BOX_SITE", "LOAD_WAFER_CASSETTE", "UNLOAD_WAFER_CASSETTE", "TEACH_BARCODE_READER",
    "TEACH_PU_POINT_OFFSET", "TEACH_SINTER", "TEACH_SINTER_APP", "GOTO_APP_SINTER", "VERIFY_SINTER_APP",
};

std::mutex g_bodyLock;
// Under g_bodyLock; empty: the production run. Never destroyed: the controller's thread reads it
// while a client that ends without closing ends the process.
AppController::ProductionBody& g_productionBody = *new AppController::ProductionBody;

}  // namespace

std::string AppController::commandFailureText(int32_t code)
{
    if (code < 1 || code > kLastCode)
        return {};
    switch (code) {
    case 52: return "AppController::Die Actions";
    case 53: case 57: case 58: case 59: case 60: case 68:
        return std::string("AppController::") + kCommandNames[static_cast<size_t>(code)];
    default: return std::string("appController::") + kCommandNames[static_cast<size_t>(code)];
    }
}

void AppController::setProductionBody(ProductionBody body)
{
    std::lock_guard guard(g_bodyLock);
    g_productionBody = std::move(body);
}

// ---------------------------------------------------------------------------------------
// Entries

int AppController::postProduction(int32_t code, const char* operation, engine::ErrorOut error)
{
    // The run starts without a stop left over; a stop that comes once ApplicationStarted
    // is out is the run's own and is served at its first stop check. ApplicationStarted
    // goes out before the controller is marked busy.
    return postCommand(code, operation, "Application Controller is busy", error, [this] {
        clearStopRequest();
        m_events.push(engine::ACE_APPLICATION_STARTED);
    });
}

int AppController::executeProd(engine::ErrorOut error)
{
    return postProduction(kExecProd, "AppController::executeProd", error);
}

int AppController::continueProd(engine::ErrorOut error)
{
    return postProduction(kContinueProd, "AppController::continueProd", error);
}

int AppController::postCommandCode(int32_t code, const std::string& operation, engine::ErrorOut error)
{
    return postCommand(code, operation, "Application Controller is busy", error);
}

int AppController::postEntry(int32_t code, const char* entryName, engine::ErrorOut error)
{
    // Appended to a named string: GCC 12 misreads a temporary's operator+ as out of bounds.
    std::string operation = "AppController::";
    operation += entryName;
    return postCommandCode(code, operation, error);
}

int AppController::reserveIdle(const std::string& operation, const std::string& busyText, engine::ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, operation, busyText, 0), error);
    readyEvent()->reset();  // no code is posted: the thread keeps waiting
    return 1;
}

void AppController::releaseIdle()
{
    readyEvent()->set();
}

// ---------------------------------------------------------------------------------------
// A test's body in place of the production run

namespace {

// The body a test set, or empty.
AppController::ProductionBody testBody()
{
    std::lock_guard guard(g_bodyLock);
    return g_productionBody;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The thread's pass

sysObj::CommandOutcome AppController::runCommand(int32_t code)
{
    if (code < 1 || code > kLastCode)
        return unknownCommand();  // nothing runs; the ready event is set
    int result = 0;
    std::unique_ptr<engine::EngineError> why;  // what a production run that failed handed back
    // A run counts its own post-bond inspection failures.
    if (code == kExecProd || code == kContinueProd)
        m_nPostBondFailures = 0;
    switch (code) {
    case kExecProd:
    case kContinueProd:
        m_applicationStoppedPending = true;  // whatever the operation returns
        if (const auto body = testBody())
            result = body(*this, code);
        else
            result = code == kExecProd ? privateExecuteProd(&why) : privateContinueProd(&why);
        break;
    default:
        const engine::MachineDispatch dispatch = engine::machineDispatch();
        if (!dispatch || !dispatch(*this, code, result)) {
            // A code that names no command runs nothing.
            errSet(unknownCommandError(this, code));
            return unknownCommand();
        }
        break;
    }
    if (result == 0) {
        if (code == kContinueProd)
            engine::mtsAutoStartFailed = 0;
        // A production run the operator stopped is no failure; any other command that
        // fails is one, stop request or not.
        const bool production = code == kExecProd || code == kContinueProd;
        // A run that said why it failed (an empty cycle sequence, say) gives its reason to
        // the command's failure.
        if (!(production && isStopRequested())) {
            const std::string description = why ? why->description() : std::string();
            errSet(description.empty()
                       ? std::make_unique<engine::EngineError>(this, 2, commandFailureText(code), 0)
                       : std::make_unique<engine::EngineError>(this, 2, commandFailureText(code), description, 0));
        }
    }
    // The run has served its stop: the next run or continue starts without one.
    if (code == kExecProd || code == kContinueProd)
        clearStopRequest();
    return unknownCommand();  // the failure, if any, is recorded above
}

void AppController::commandEnded(int32_t)
{
    if (!m_applicationStoppedPending.exchange(false))
        return;
    try {
        m_events.push(engine::ACE_APPLICATION_STOPPED);
    } catch (...) {
        // Out of memory: the event is lost, the thread goes on.
    }
}
