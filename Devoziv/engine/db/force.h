#pragma once
// The bond force: its calibration map and parameters.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

// One calibration point.
class ForceMapEntry : public PtObject {
    PT_CLASS(ForceMapEntry, 189)
public:
    ForceMapEntry() = default;
    ForceMapEntry(double force, double output, double feedback)
        : m_force(force), m_output(output), m_feedback(feedback) {}
    explicit ForceMapEntry(DbCtor t) : PtObject(t) {}

    double m_force = 0;
    double m_output = 0;
    double m_feedback = 0;
};

using ForceMapEntrySet = PtTypedSet<ForceMapEntry, 191>;

class Force : public sysObj {
    PT_CLASS(Force, 190)
public:
    Force() = default;
    explicit Force(DbCtor t) : sysObj(t), m_calibrationParams(t) {}

    ForceMapEntrySet m_map;
    double m_trackingForce = 0;
    double m_maxFeedbackDiff = 10.0;  // allowed difference between feedback and output
    double m_value3 = 0.2;
    ParList m_calibrationParams;      // embedded: "CalibrationParList"
};

using ForceMapEntryQuery = PtQueryOf<ForceMapEntry>;
using ForceQuery = PtQueryOf<Force>;
