#pragma once
// The flipper, fluxer and preciser stations.

#include "engine/db/sys_obj.h"

class Flipper : public sysObj {
    PT_CLASS(Flipper, 203)
public:
    Flipper() = default;
    // The restoring copy: the source's name, PulseNumber, PulsePeriod and AirPuffTime. It
    // owns no simulator and no device until its own init.
    explicit Flipper(Flipper& source);
    explicit Flipper(DbCtor t) : sysObj(t) {}

    void Activate() override;

    int32_t m_pulseNumber = 50;
    int32_t m_pulsePeriod = 500;
    int32_t m_value2 = 0;
    int32_t m_airPuffTime = 100;
    int32_t m_value4 = 0;

private:
    int32_t m_transient = 0;
};

class Fluxer : public sysObj {
    PT_CLASS(Fluxer, 206)
public:
    Fluxer() = default;
    // The restoring copy: PulseNumber and PulsePeriod; no outputs.
    explicit Fluxer(Fluxer& source);
    explicit Fluxer(DbCtor t) : sysObj(t) {}

    int32_t m_pulseNumber = 50;
    int32_t m_pulsePeriod = 20;
};

// Only the base's name is stored.
class Preciser : public sysObj {
    PT_CLASS(Preciser, 221)
public:
    Preciser() = default;
    explicit Preciser(DbCtor t) : sysObj(t) {}
};

using FlipperQuery = PtQueryOf<Flipper>;
using FluxerQuery = PtQueryOf<Fluxer>;
using PreciserQuery = PtQueryOf<Preciser>;
