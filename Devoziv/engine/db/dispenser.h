#pragma once
// The paste dispenser: offsets of its two dispensers, paste life and calibration.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

class Dispenser : public sysObj {
    PT_CLASS(Dispenser, 198)
public:
    Dispenser() = default;
    explicit Dispenser(DbCtor t) : sysObj(t), m_calibrationParams(t) {}

    // Laid out X, Y, Z per dispenser; stored Z, Y, X (the registration's order).
    double m_xOffset = 0;
    double m_yOffset = 0;
    double m_zOffset = 0;
    double m_xOffset2 = 0;
    double m_yOffset2 = 0;
    double m_zOffset2 = 0;
    int32_t m_selected = 1;       // 1 or 2
    int32_t m_pasteLife = 0;
    int32_t m_pasteTimeUsed = 0;  // ms since the last paste load
    int32_t m_couplingDelay = 0;  // ms between the coupling steps
    ParList m_calibrationParams;  // embedded: "CalibrationParList"
};

using DispenserQuery = PtQueryOf<Dispenser>;
