#pragma once
// A persistent list of parameters found by name.

#include "engine/db/parameter.h"

class ParList : public PtObject {
    PT_CLASS(ParList, 108)
public:
    ParList() = default;
    explicit ParList(DbCtor t) : PtObject(t) {}

    // Stores every parameter of the list with the same arguments, then the list itself, so
    // changed parameters are written whatever the mode.
    int Store(int mode = 3, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;

    // 1 when the list holds a parameter of that name.
    int exists(const PtString& name);
    // The first parameter of that name, held for the caller, or null.
    Parameter* getPar(const PtString& name);
    uint32_t Count() const { return m_params.GetNum(); }

    ParameterSet m_params;  // persistent
};

using ParListQuery = PtQueryOf<ParList>;
