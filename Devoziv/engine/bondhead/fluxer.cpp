// The fluxer's outputs, its commands, the operator's move and its set-up element.

#include "engine/devices/core/value_bounds.h"
#include "engine/devices/core/xml_fields.h"
#include "engine/db/station_devices.h"

#include "engine/db/bonder.h"

#include "com/devoziv_lib.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

using engine::ErrorOut;

namespace {

using engine::xmlfields::parseInt;

constexpr const char* kFluxerBusy = "Fluxer is busy";
// The names and kValueRanges are read with one index, so the two arrays must keep the same length
// and order. That order is also the attribute order exportToXML writes and checkXML demands.
constexpr const char* kValueNames[] = {"PulseNumber", "PulsePeriod"};
constexpr const engine::bounds::Range<int32_t>* kValueRanges[] = {&engine::bounds::kPulseCount,
                                                                   &engine::bounds::kPulsePeriod};

using engine::xmlfields::refused;

}  // namespace

Fluxer::~Fluxer()
{
    // The worker stops first, so that none of its commands is still running when the outputs are
    // let go.
    stopWorker();
    releaseOutputs();
}

void Fluxer::initialize()
{
    sysObj::init();
    bindOutputs();
    // A repeated call binds the outputs afresh but keeps the worker that is already there.
    if (!hasWorker())
        startWorker();
}

void Fluxer::bindOutputs()
{
    // Both outputs are fetched and initialised in locals, so the members receive them only once
    // they are ready. Without a factory the locals stay null, and the swap below then clears the
    // members.
    eff* motor = nullptr;
    eff* speed = nullptr;
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        motor = factory->getEffector(LLD_O_EFF_FLUXER_MOTOR);
        if (motor) motor->init(0);
        speed = factory->getEffector(LLD_O_EFF_FLUXER_SPEED);
        if (speed) speed->init(0);
    }
    {
        engine::CritSecLock guard(lock());
        std::swap(m_motorEff, motor);
        std::swap(m_speedEff, speed);
    }
    // The outputs held before go outside the lock.
    if (motor) motor->Forget();
    if (speed) speed->Forget();
}

void Fluxer::releaseOutputs()
{
    eff* motor = nullptr;
    eff* speed = nullptr;
    {
        engine::CritSecLock guard(lock());
        // The members are left null, so a second call finds nothing to Forget and no output is
        // released twice.
        motor = std::exchange(m_motorEff, nullptr);
        speed = std::exchange(m_speedEff, nullptr);
    }
    if (motor) motor->Forget();
    if (speed) speed->Forget();
}

eff* Fluxer::getMotorEff() { return lockedGet(m_motorEff); }
eff* Fluxer::getSpeedEff() { return lockedGet(m_speedEff); }

int Fluxer::fluxerOn(ErrorOut error) { return postCommand(ON, "Fluxer::fluxerOn", kFluxerBusy, error); }

int Fluxer::fluxerMotion(ErrorOut error) { return postCommand(MOVE, "Fluxer::fluxerMotion", kFluxerBusy, error); }

// Both commands complete without touching an output: the machine gives them no effect.
sysObj::CommandOutcome Fluxer::runCommand(int32_t code)
{
    switch (code) {
    case ON: return ran("ON", 1);
    case MOVE: return ran("MOVE", 1);
    }
    return unknownCommand();
}

// Writes the motor output on the caller's thread instead of posting a command, so a busy worker
// does not refuse it. An unknown direction returns 0 with nothing written.
int Fluxer::move(int32_t direction)
{
    double value = 0.0;
    switch (direction) {
    case MD_FORWARD: value = 1.0; break;
    case MD_BACKWARD: value = 0.0; break;
    default: return 0;
    }
    // The write's own result is not the move's: a busy or missing output is seen on it.
    if (eff* motor = getMotorEff()) (void)motor->valSet(value);
    return 1;
}

int Fluxer::exportToXML(pugi::xml_node& element)
{
    element.append_attribute(kValueNames[0]).set_value(getPulseNumber());
    element.append_attribute(kValueNames[1]).set_value(getPulsePeriod());
    return 1;
}

bool Fluxer::checkXML(const pugi::xml_node& element, std::string* why)
{
    if (!element) return refused(why, "Fluxer: missing element");
    pugi::xml_attribute a = element.first_attribute();
    // Attributes are matched by position as well as by name: an element that starts with
    // PulsePeriod is refused even if PulseNumber follows. Attributes after the second are not
    // looked at.
    for (size_t i = 0; i < std::size(kValueNames); ++i) {
        const char* expected = kValueNames[i];
        if (!a || std::strcmp(a.name(), expected) != 0)
            return refused(why, std::string("Fluxer: expected ") + expected + " at its position");
        const auto value = parseInt(a.value());
        if (!value)
            return refused(why, std::string("Fluxer: ") + expected + " is not an integer");
        std::string outside;
        if (!engine::bounds::within(*kValueRanges[i], *value, expected, &outside))
            return refused(why, "Fluxer: " + outside);
        a = a.next_attribute();
    }
    return true;
}

int Fluxer::importFromXML(const pugi::xml_node& element, std::string* why)
{
    if (!checkXML(element, why))
        return 0;
    pugi::xml_attribute first = element.first_attribute();
    // The results can be dereferenced because checkXML has just parsed these same two attributes.
    // A refused element has already returned 0, with both members unchanged.
    const int32_t number = *parseInt(first.value());
    const int32_t period = *parseInt(first.next_attribute().value());
    {
        // Both values change under one lock, so a copy being made at the same time cannot pair the
        // old number with the new period.
        engine::CritSecLock guard(lock());
        m_pulseNumber = number;
        m_pulsePeriod = period;
    }
    MarkModified();
    return 1;
}

int Bonder::FluxerMove(int32_t direction)
{
    return m_fluxer ? m_fluxer->move(direction) : 0;
}

// The copy takes the name, both pulse values and the outputs, but starts no worker; initialize
// does that.
Fluxer::Fluxer(Fluxer& source) : sysObj()
{
    setName(source.getName());
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
    // The destructor of each object Forgets its outputs, so the copy needs a reference of its own
    // to both devices.
    m_motorEff = engine::sharedDevice(source.m_motorEff);
    m_speedEff = engine::sharedDevice(source.m_speedEff);
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Fluxer, sysObj, 206, 0)
    .Int(&Fluxer::m_pulseNumber)
    .Int(&Fluxer::m_pulsePeriod);
