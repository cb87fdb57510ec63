#pragma once
// The die recipe: its parameter lists, vision controller, dispense sets and stamping shape.

#include "engine/db/dispense.h"
#include "engine/db/site.h"

class GridCarrier;
class Vision;

class Die : public Site {
    PT_CLASS(Die, 145)
public:
    Die() = default;
    explicit Die(DbCtor t)
        : Site(t), m_generalParams(t), m_cycleParams(t), m_puParams(t), m_bondParams(t),
          m_stampingParams(t), m_fluxingParams(t), m_flipperParams(t), m_precisingParams(t)
    {
    }

    // Deleting a die deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    // Persistent members, in stored order.
    PtObject* m_unused = nullptr;  // kept empty
    ParList m_generalParams;       // embedded: "GeneralParList"
    ParList m_cycleParams;         // "CycleParList"
    ParList m_puParams;            // "PUParList"
    ParList m_bondParams;          // "BondParList"
    ParList m_stampingParams;      // "StampingParList"
    ParList m_fluxingParams;       // "FluxingParList"
    ParList m_flipperParams;       // "FlipperParList"
    ParList m_precisingParams;     // "PrecisingParList"
    GridCarrier* m_sinterHolder = nullptr;  // holder of the sinter parameter list
    Vision* m_vision = nullptr;
    PtString m_text11;             // copied with the die, read by no operation
    DispenseSetSet m_dispenseSets;
    DispenseShape* m_stampingShape = nullptr;
};

using DieSet = PtTypedSet<Die, 173>;
using DieQuery = PtQueryOf<Die>;
