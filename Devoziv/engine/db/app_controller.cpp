/*
 * Lists the controller's stored fields for the database and ties its worker thread to the object's
 * life: construction or activation starts it, destruction stops it.
 */
#include "engine/db/app_controller.h"

#include "engine/db/unknown_command.h"

PT_REGISTER_CLASS(AppController, sysObj, 168, 25)
    .Flag(&AppController::m_flag0)
    .String(&AppController::m_nameOfDie)
    .Flag(&AppController::m_scControl)
    .Double(&AppController::m_value3)
    .Double(&AppController::m_value4)
    .String(&AppController::m_waferBarcode)
    .Flag(&AppController::m_bcr)
    .Flag(&AppController::m_slotMapGiven)
    .String(&AppController::m_rowCol)
    .Embedded(&AppController::m_params, 22)
    .String(&AppController::m_text10, 23)
    .String(&AppController::m_scName, 24)
    .String(&AppController::m_sitePrefix, 25)
    .Double(&AppController::m_deltaZ, 26)
    .Int(&AppController::m_rows, 27)
    .Int(&AppController::m_columns, 28)
    .Double(&AppController::m_index1, 29)
    .Double(&AppController::m_index2, 30)
    .Set(&AppController::m_traceLogs, 31);

AppController::AppController() { startWorker(); }

// Stopping in the destructor body matters because the members a command may use are destroyed only
// after the body ends.
AppController::~AppController() { stopWorker(); }

void AppController::startWorkerThreadAfterLoad() { startWorker(); }

sysObj::CommandOutcome AppController::runCommand(int32_t code)
{
    // The quit code, 0 here, passes without an error; code 5, for example, records one naming this
    // object and the code.
    if (code != quitCode())
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}

void AppController::Activate()
{
    sysObj::Activate();  // starts the controller's thread
    // These four are registered as stored fields, so a load can bring back old values; activation
    // discards them.
    m_waferBarcode = PtString();
    m_rowCol = PtString();
    m_bcr = 0;
    m_slotMapGiven = 0;
}
