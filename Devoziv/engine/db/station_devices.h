#pragma once
// The flipper, fluxer and preciser stations.

#include "engine/db/sys_obj.h"

#include <string>

class eff;
namespace pugi { class xml_node; }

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

// The flux station: its motor output (moved forward and backward by the operator) and
// speed output, two pulse settings and a worker with the commands ON and MOVE, which
// have no effect on the machine yet:
//
//     fluxer->move(MD_FORWARD);                      // motor output 1.0, caller's thread
//     fluxer->fluxerOn();   fluxer->wt(100000);
class Fluxer : public sysObj {
    PT_CLASS(Fluxer, 206)
public:
    enum : int32_t { ON = 0, MOVE = 2, QUIT = 3 };

    Fluxer() = default;
    // The restoring copy: PulseNumber and PulsePeriod; no outputs.
    explicit Fluxer(Fluxer& source);
    explicit Fluxer(DbCtor t) : sysObj(t) {}
    ~Fluxer() override;

    // At every start (the bonder's call): the base init, binds both outputs, then starts
    // the worker. A loaded fluxer has neither before this.
    void initialize();

    // 1 posted, 0 refused (1002 "Fluxer is busy").
    int fluxerOn(engine::ErrorOut error = nullptr);
    int fluxerMotion(engine::ErrorOut error = nullptr);
    // MoveDirection: MD_FORWARD (0) sets the motor output to 1.0, MD_BACKWARD (1) to 0.0;
    // 1 for either, 0 (nothing written) for any other value. No busy test, no lock.
    int move(int32_t direction);

    int32_t getPulseNumber() { return lockedGet(m_pulseNumber); }
    int32_t getPulsePeriod() { return lockedGet(m_pulsePeriod); }
    void setPulseNumber(int32_t v) { lockedSet(m_pulseNumber, v); MarkModified(); }
    void setPulsePeriod(int32_t v) { lockedSet(m_pulsePeriod, v); MarkModified(); }

    // The set-up element: attributes "PulseNumber" and "PulsePeriod", in that order. 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads both values by position, each position's name checked; a refused element
    // (0, why) changes nothing. Nothing is stored.
    int importFromXML(const pugi::xml_node& element, std::string* why = nullptr);

    // The bound outputs (not held for the caller), or null.
    eff* getMotorEff();
    eff* getSpeedEff();

    int32_t m_pulseNumber = 50;
    int32_t m_pulsePeriod = 20;

protected:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Fluxer"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    void bindOutputs();
    void releaseOutputs();

    eff* m_motorEff = nullptr;  // transient, held; under the object lock
    eff* m_speedEff = nullptr;  // transient, held; under the object lock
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
