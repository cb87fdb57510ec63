// The tool-change station: its slots, its lift and its part of the set-up file. The station
// has no worker; every operation runs on the caller's thread.

#include "engine/db/tool_station.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/xml_fields.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

using engine::xmlfields::parseNumber;

// Upper bound, 10 seconds, on the sensor wait in move. The preceding wait for an earlier write to
// settle does not use it.
constexpr int32_t kLiftWaitMs = 10000;
constexpr const char* kUltrasonic = "Ultrasonic";
constexpr const char* kEmptySlot = "Empty Slot";
constexpr const char* kFocusPos = "FocusPos";
constexpr const char* kToolSlots = "ToolSlots";
constexpr const char* kToolSlot = "ToolSlot";
// The import's renumbering goes to the production cycle's leveled trace.
constexpr int32_t kTraceSegment = 0;
constexpr int32_t kTraceLevel = 4;

// The attributes of a "ToolSlot" element in their order; the numbers after "Index" are
// the slot's doubles in the same order as kSlotDoubles.
constexpr const char* kSlotAttributes[] = {"Name", "Type", "Index", "X", "Y", "T", "Z", "OffsetX", "OffsetY",
                                           "OffsetZ", "HomePosition", "DipHeight", "HeadXOffset", "HeadYOffset"};
// Position of "X" in kSlotAttributes, after Name, Type and Index. Double k therefore sits at
// attribute 3 + k: k = 4 is m_offsetX and lands on position 7, "OffsetX".
constexpr int kFirstSlotDouble = 3;
// Export and import both loop over these member pointers, so a new slot double needs an entry here
// and its name at the matching place in kSlotAttributes.
constexpr double ToolSlot::*kSlotDoubles[] = {
    &ToolSlot::m_x,       &ToolSlot::m_y,       &ToolSlot::m_t,           &ToolSlot::m_z,
    &ToolSlot::m_offsetX, &ToolSlot::m_offsetY, &ToolSlot::m_offsetZ,     &ToolSlot::m_homePosition,
    &ToolSlot::m_dipHeight, &ToolSlot::m_headXOffset, &ToolSlot::m_headYOffset};
// Catches a missing entry (14 names = 3 + 11 doubles), but not two entries in swapped order; that
// would put values under the wrong names.
static_assert(std::size(kSlotAttributes) == kFirstSlotDouble + std::size(kSlotDoubles));

using engine::xmlfields::numberText;

// The whole text as a 32-bit integer.
std::optional<int32_t> parseInteger(const char* text)
{
    const char* end = text + std::strlen(text);
    int32_t v = 0;
    auto r = std::from_chars(text, end, v);
    // Empty text, a value outside 32 bits and trailing characters all give nullopt. "12a" parses
    // as 12 but stops at the "a", so r.ptr is not end.
    if (text == end || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

using engine::xmlfields::refused;

// The attribute at a position of the element.
pugi::xml_attribute attributeAt(const pugi::xml_node& element, int index)
{
    pugi::xml_attribute a = element.first_attribute();
    // The walk stops at the first empty attribute, so an index past the last one returns an empty
    // handle, which checkSlotElement tests for.
    for (int i = 0; a && i < index; ++i) a = a.next_attribute();
    return a;
}

// Every "ToolSlot" carries the export's attributes in the export's order, with numbers
// where numbers belong.
bool checkSlotElement(const pugi::xml_node& e, int position, std::string* why)
{
    const std::string where = "ToolSlot " + std::to_string(position) + ": ";
    // Only the fourteen known positions are looked at: further attributes are ignored, and the
    // text of Name and Type is accepted as it is.
    for (int i = 0; i < static_cast<int>(std::size(kSlotAttributes)); ++i) {
        pugi::xml_attribute a = attributeAt(e, i);
        if (!a || std::strcmp(a.name(), kSlotAttributes[i]) != 0)
            return refused(why, where + "expected " + kSlotAttributes[i] + " at position " + std::to_string(i));
        if (i == 2 && !parseInteger(a.value()))
            return refused(why, where + "Index is not a whole number");
        if (i >= kFirstSlotDouble && !parseNumber(a.value()))
            return refused(why, where + kSlotAttributes[i] + " is not a number");
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Slot

void ToolSlot::storeNow()
{
    // The change is marked in any case but written only when the slot belongs to a database, so a
    // slot can be filled in before addSlot assigns it to one.
    MarkModified();
    if (GetBase()) Store(3);
}

void ToolSlot::setName(const PtString& name)
{
    m_name = name;
    storeNow();
}

// One setter for all the slot's doubles, chosen by member pointer. Each call stores the slot,
// which is why importFromXML writes the fields directly and calls storeNow once for the whole
// element.
void ToolSlot::setField(double ToolSlot::*field, double value)
{
    this->*field = value;
    storeNow();
}

// ---------------------------------------------------------------------------------------
// Station

struct ToolStation::Devices {
    eff* output = nullptr;  // each held
    sensor* upper = nullptr;
    sensor* down = nullptr;
    std::unique_ptr<simReaction> simulator;

    // Gives back the single hold on each device that initialize obtained from the factory. Null
    // pointers are skipped, as in a station that was never initialized.
    ~Devices()
    {
        simulator.reset();  // the rules go before the devices they watch
        for (sysObj* d : {static_cast<sysObj*>(down), static_cast<sysObj*>(upper), static_cast<sysObj*>(output)})
            if (d) d->Forget();
    }
};

struct ToolStation::Wrapper {
    comrt::WrapperHolder<IToolStation> holder{CLSID_ToolStation};
};

ToolStation::ToolStation() : m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
    setName("Tool Change Station");
}

// Like the other constructor, this creates an empty Devices, so move and isLifted can dereference
// m_devices before initialize has run; they then find null devices and return 0 and false.
ToolStation::ToolStation(DbCtor t)
    : sysObj(t), m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
}

ToolStation::~ToolStation()
{
    // The wrapper goes first, while the station's devices still exist.
    m_wrapper.reset();
    std::unique_ptr<Devices> old;
    {
        engine::CritSecLock guard(lock());
        // Only the pointer changes hands under the lock. The devices are released when old goes
        // out of scope, after the guard's block has ended.
        old = std::exchange(m_devices, nullptr);
    }
}

// Brings a focus position outside 0 to 25 back to 0 on activation: 25 stays, 25.1 and -1 become 0.
void ToolStation::Activate()
{
    sysObj::Activate();
    if (!(m_focusPos >= 0.0 && m_focusPos <= 25.0))  // also catches NaN
        m_focusPos = 0.0;
}

IToolStation* ToolStation::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

void ToolStation::initialize()
{
    // The new set is built completely on the side and swapped in at the end. Without a factory it
    // stays empty and still replaces the old one.
    auto fresh = std::make_unique<Devices>();
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        fresh->output = factory->getEffector(LLD_O_EFF_TOOL_UPPER_LIMIT);
        fresh->upper = factory->getSensor(LLD_O_SEN_TOOL_UPPER_LIMIT);
        fresh->down = factory->getSensor(LLD_O_SEN_TOOL_DOWN_LIMIT);
        // Rules can only drive a simulated sensor. For a real one this stays null and no rule is
        // added for it.
        auto* simUpper = factory->getObjectType(LLD_O_SEN_TOOL_UPPER_LIMIT) == kLLDSimulated
                             ? dynamic_cast<simSen*>(fresh->upper) : nullptr;
        auto* simDown = factory->getObjectType(LLD_O_SEN_TOOL_DOWN_LIMIT) == kLLDSimulated
                            ? dynamic_cast<simSen*>(fresh->down) : nullptr;
        // The simulator needs a simulated output and at least one simulated sensor; otherwise it
        // stays null.
        if (fresh->output && factory->getObjectType(LLD_O_EFF_TOOL_UPPER_LIMIT) == kLLDSimulated &&
            (simUpper || simDown)) {
            fresh->simulator = std::make_unique<simReaction>();
            fresh->simulator->setName("ToolStation low level simulator");
            // Digital rules: the trigger value, then whether the sensor follows it (1) or
            // takes its opposite (0).
            if (simUpper) {
                // The upper sensor follows the output: writing 1 turns it on, writing 0 turns it
                // off.
                fresh->simulator->addRule(fresh->output, simUpper, 1, 1, 0, 1.0, 0, 1.0);
                fresh->simulator->addRule(fresh->output, simUpper, 0, 1, 0, 1.0, 0, 1.0);
            }
            if (simDown) {
                // The down sensor takes the opposite: writing 0 turns it on, which is what
                // lowerStation waits for, and writing 1 turns it off.
                fresh->simulator->addRule(fresh->output, simDown, 0, 0, 0, 1.0, 0, 1.0);
                fresh->simulator->addRule(fresh->output, simDown, 1, 0, 0, 1.0, 0, 1.0);
            }
        }
        // The devices get their init call before the swap, so move and isLifted cannot pick them
        // up from this set any earlier.
        for (sysObj* d : {static_cast<sysObj*>(fresh->output), static_cast<sysObj*>(fresh->upper),
                          static_cast<sysObj*>(fresh->down)})
            if (d) d->init(0);
    }
    {
        engine::CritSecLock guard(lock());
        std::swap(m_devices, fresh);
    }
    fresh.reset();  // the old devices go outside the lock
}

// Writes the output, then waits for the limit sensor of that direction. Returns 1 only if both
// devices exist, the write succeeds and the sensor comes on in time.
int ToolStation::move(double value, bool up, engine::ErrorOut error)
{
    eff* output = nullptr;
    sensor* target = nullptr;
    {
        // The lock covers just the copying of the pointers and their holds. Keeping it through the
        // wait would block isLifted and initialize for up to ten seconds or more.
        engine::CritSecLock guard(lock());
        output = m_devices->output;
        target = up ? m_devices->upper : m_devices->down;
        // Held for the move: a new initialize may replace the devices meanwhile.
        if (output) output->Remember();
        if (target) target->Remember();
    }
    int done = 0;
    // A write still settling (a lift right after a lower) is waited out first.
    if (output && target) (void)output->wtSettled();
    if (output && target && output->valSet(value, error))
        done = target->wtOn(kLiftWaitMs, error) ? 1 : 0;
    if (target) target->Forget();
    if (output) output->Forget();
    return done;
}

int ToolStation::liftStation(engine::ErrorOut error) { return move(1.0, true, error); }

int ToolStation::lowerStation(engine::ErrorOut error) { return move(0.0, false, error); }

// Reports the commanded state from the output, not the limit sensors: it is already true while the
// lift is still travelling up, and false without an output.
bool ToolStation::isLifted()
{
    eff* output = nullptr;
    {
        engine::CritSecLock guard(lock());
        output = m_devices->output;
        if (output) output->Remember();
    }
    const bool lifted = output && output->valGet() != 0.0;
    if (output) output->Forget();
    return lifted;
}

// Returns the first match in set order with the hold that Get gave, so the caller must call Forget
// on it. Slots that do not match are released here; no match gives null.
template <class Match>
ToolSlot* ToolStation::findSlot(Match match)
{
    engine::CritSecLock guard(m_slotLock);
    for (uint32_t i = 0; i < m_slots.GetNum(); ++i) {
        ToolSlot* slot = nullptr;
        if (m_slots.Get(slot, i) != 0 || !slot) continue;
        if (match(*slot)) return slot;
        slot->Forget();
    }
    return nullptr;
}

ToolSlot* ToolStation::getSlot(const PtString& name)
{
    return findSlot([&name](const ToolSlot& s) { return s.m_name == name; });
}

// Compares the stored m_index, not the place in the set. The two agree after importFromXML, which
// renumbers the slots.
ToolSlot* ToolStation::getSlotByIndex(int32_t index)
{
    return findSlot([index](const ToolSlot& s) { return s.m_index == index; });
}

int ToolStation::getSlotCount()
{
    engine::CritSecLock guard(m_slotLock);
    return static_cast<int>(m_slots.GetNum());
}

// Returns 1 once the slot is in the set and, if the station has a database, stored. A null slot, a
// name already present or a failed step gives 0.
int ToolStation::addSlot(ToolSlot* slot)
{
    if (!slot) return 0;
    // Held from the name check to the append, so that no second caller can add the same name in
    // between. getSlot takes this lock again on the same thread, so it must be re-entrant.
    engine::CritSecLock guard(m_slotLock);
    auto drop = [slot] {
        // Not taken: a slot no set holds goes with its last hold.
        slot->Remember();
        slot->Forget();
        return 0;
    };
    if (ToolSlot* same = getSlot(slot->m_name)) {
        same->Forget();
        return drop();
    }
    // A slot without a database joins the station's, or the main one if the station has none yet.
    // A slot that already has one keeps it.
    PtBase* base = GetBase() ? GetBase() : engine::mainDatabase();
    if (!slot->GetBase() && (!base || slot->Assign(base) != 0)) return drop();
    if (m_slots.Append(slot) != 0) return drop();
    // The slot is already in the set at this point, so a failed store returns 0 without drop.
    if (GetBase() && Store(1) != 0) return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Set-up file

int ToolStation::exportToXML(pugi::xml_node& element)
{
    // checkXML wants FocusPos as the first attribute, so the element handed in must not carry any
    // attributes yet.
    element.append_attribute(kFocusPos).set_value(numberText(m_focusPos).c_str());
    pugi::xml_node list = element.append_child(kToolSlots);
    engine::CritSecLock guard(m_slotLock);
    for (uint32_t i = 0; i < m_slots.GetNum(); ++i) {
        ToolSlot* slot = nullptr;
        if (m_slots.Get(slot, i) != 0 || !slot) continue;
        pugi::xml_node e = list.append_child(kToolSlot);
        // The order of these appends is part of the format: checkSlotElement compares names by
        // position.
        e.append_attribute(kSlotAttributes[0]).set_value(slot->m_name.str().c_str());
        e.append_attribute(kSlotAttributes[1]).set_value(std::to_string(slot->m_type).c_str());
        e.append_attribute(kSlotAttributes[2]).set_value(std::to_string(slot->m_index).c_str());
        for (size_t k = 0; k < std::size(kSlotDoubles); ++k)
            e.append_attribute(kSlotAttributes[kFirstSlotDouble + k]).set_value(numberText(slot->*kSlotDoubles[k]).c_str());
        slot->Forget();
    }
    return 1;
}

bool ToolStation::checkXML(const pugi::xml_node& element, std::string* why)
{
    // Checks without changing anything and reports the first problem found. An empty ToolSlots
    // list passes, and the range of FocusPos is not tested.
    pugi::xml_attribute focus = element.first_attribute();
    if (!focus || std::strcmp(focus.name(), kFocusPos) != 0 || !parseNumber(focus.value()))
        return refused(why, "ToolStation: expected a number FocusPos as the first attribute");
    pugi::xml_node list = element.child(kToolSlots);
    if (!list) return refused(why, "ToolStation: missing ToolSlots");
    int position = 0;
    for (pugi::xml_node e = list.child(kToolSlot); e; e = e.next_sibling(kToolSlot), ++position)
        if (!checkSlotElement(e, position, why)) return false;
    return true;
}

int ToolStation::importFromXML(const pugi::xml_node& element, std::string* error)
{
    // The whole element is checked before anything changes.
    if (!checkXML(element, error)) return 0;
    pugi::xml_attribute focus = element.first_attribute();
    pugi::xml_node list = element.child(kToolSlots);
    int count = 0;
    for (pugi::xml_node e = list.child(kToolSlot); e; e = e.next_sibling(kToolSlot)) ++count;

    // The optionals dereferenced here and below hold values because checkXML has already parsed
    // the same texts.
    m_focusPos = *parseNumber(focus.value());
    engine::traceLog(std::to_string(count), 1);
    engine::CritSecLock guard(m_slotLock);
    uint32_t i = 0;
    // Elements pair with existing slots by place; slots are neither created nor removed. With five
    // elements and four slots, the fifth is only traced as not found.
    for (pugi::xml_node e = list.child(kToolSlot); e; e = e.next_sibling(kToolSlot), ++i) {
        engine::traceLog(std::to_string(count), 1);
        ToolSlot* slot = nullptr;
        if (m_slots.Get(slot, i) != 0 || !slot) {
            engine::traceLog("Slot " + std::to_string(i) + " not found", 0);
            continue;
        }
        slot->m_name = PtString(attributeAt(e, 0).value());
        // Only the exact text "0" gives type 0; "1", "2" and an empty text all give 1.
        slot->m_type = std::strcmp(attributeAt(e, 1).value(), "0") == 0 ? 0 : 1;
        slot->m_index = *parseInteger(attributeAt(e, 2).value());
        for (size_t k = 0; k < std::size(kSlotDoubles); ++k)
            slot->*kSlotDoubles[k] = *parseNumber(attributeAt(e, kFirstSlotDouble + static_cast<int>(k)).value());
        slot->storeNow();
        slot->Forget();
    }
    // The ultrasonic tool is exchanged by hand: its slot comes back free, and every slot
    // is numbered by its place in the station.
    for (uint32_t k = 0; k < m_slots.GetNum(); ++k) {
        ToolSlot* slot = nullptr;
        if (m_slots.Get(slot, k) != 0 || !slot) continue;
        engine::segmentTrace(kTraceSegment, std::to_string(k), kTraceLevel);
        if (slot->m_name == PtString(kUltrasonic)) {
            engine::segmentTrace(kTraceSegment, kUltrasonic, kTraceLevel);
            slot->m_name = kEmptySlot;
        }
        slot->m_index = static_cast<int32_t>(k);
        slot->storeNow();
        slot->Forget();
    }
    MarkModified();
    if (GetBase()) Store(1);
    return 1;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(ToolStation, sysObj, 157, 0)
    .Set(&ToolStation::m_slots)
    .Double(&ToolStation::m_focusPos);
