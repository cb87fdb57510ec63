#pragma once
// The application controller's stored state: host-link flags, the last barcode, its
// parameters, the arguments of the last single-cell matrix command and its trace records.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"
#include "engine/db/trace_log.h"

class AppController : public sysObj {
    PT_CLASS(AppController, 168)
public:
    // A new object starts its worker at once; a loaded one when it is activated.
    AppController();
    ~AppController() override;
    explicit AppController(DbCtor t) : sysObj(t), m_params(t) {}

    // A loaded controller starts its thread and begins with no barcode text, barcode
    // reading off, no cassette slot map and an empty row and column text.
    void Activate() override;

    int32_t m_flag0 = 0;
    PtString m_nameOfDie;         // "NameOfDie"
    int32_t m_scControl = 0;      // driven by the host link ("SC_Control")
    double m_value3 = 0;
    double m_value4 = 0;
    PtString m_waferBarcode;      // "getWAFER_BARCODE"
    int32_t m_bcr = 0;            // barcode reading on ("BCR")
    int32_t m_slotMapGiven = 0;   // the cassette slot map came from the host link
    PtString m_rowCol;            // given through "setnRowCol"
    ParList m_params;             // embedded: "GeneralParList"
    PtString m_text10 = "0";
    // The arguments of the last single-cell matrix command, read by the controller's thread.
    PtString m_scName;
    PtString m_sitePrefix;
    double m_deltaZ = 0;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    double m_index1 = 0;
    double m_index2 = 0;
    TraceLogSet m_traceLogs;

    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    void startWorkerThreadAfterLoad() override;
    std::string commandClassName() const override { return "AppController"; }
    // No command has a case yet: every code but the quit code is refused with an error.
    CommandOutcome runCommand(int32_t code) override;
};

using AppControllerQuery = PtQueryOf<AppController>;
