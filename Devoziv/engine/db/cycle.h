#pragma once
// One bonding cycle of an application.

#include "odb/schema.h"

class Die;

class Cycle : public PtObject {
    PT_CLASS(Cycle, 164)
public:
    Cycle() = default;
    explicit Cycle(DbCtor t) : PtObject(t) {}

    void Activate() override;

    Die* m_die = nullptr;
    PtString m_text1;
    int32_t m_mcIdx = -1;
    int32_t m_scIdx = -1;
    int32_t m_dieIdx = -1;
    int32_t m_operation = 0;  // BondingCycleOperation
    int32_t m_value6 = 0;
    double m_value7 = 0;
    double m_value8 = 0;
    double m_value9 = 0;
    double m_value10 = 0;
    int32_t m_detectSurface = 0;
    int32_t m_enable = 1;
    int32_t m_flag13 = 1;

private:
    void* m_proxy = nullptr;  // transient: the COM wrapper
};

using CycleSet = PtTypedSet<Cycle, 180>;
using CycleQuery = PtQueryOf<Cycle>;
