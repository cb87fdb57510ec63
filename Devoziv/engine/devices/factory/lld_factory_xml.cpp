// The "LLDObjFactory" element of the machine set-up file: one element per device of the
// three tables, in table order, with the active twin's parameters as attributes at fixed
// positions; a hardware twin adds its general parameter list.
//
// The import checks the whole element before it changes anything: every number must be
// finite, a travel or velocity must not be negative, a scale factor must not be 0 and an
// averaging or settling time must keep to the range of times in milliseconds
// (engine::bounds); otherwise the import fails naming the device and the attribute, and no
// device is changed.

#include "engine/devices/core/value_bounds.h"
#include "engine/devices/core/xml_fields.h"
#include "engine/db/par_list.h"
#include "engine/db/parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/device_table.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace devtable = engine::devtable;

namespace {

using engine::xmlfields::parseInt;
using engine::xmlfields::attrAt;

// The index in these three arrays is the attribute's position in the element. The order in which
// exportToXML appends and the literal positions in readXML (SF is 3, BackLashDistance is 12) rest
// on it, so a new attribute means a change in each of these places.
constexpr const char* kAxisAttrs[] = {"ObjectID", "ObjectName", "Travel", "SF", "SlowAcc", "FastAcc", "Acc",
                                      "MaxVel", "SlowVel", "FastVel", "Decel", "KillDec", "BackLashDistance"};
constexpr const char* kSensorAttrs[] = {"ObjectID", "ObjectName", "AveragingTime", "MinVal", "MaxVal"};
// ScriptName and Type, at positions 3 and 4, are read as text. The other values from position 2 on
// go through a number parser.
constexpr const char* kEffectorAttrs[] = {"ObjectID", "ObjectName", "SettlingTime", "ScriptName", "Type",
                                          "Val", "RawVal", "MinVal", "MaxVal", "DefaultVal"};

// Shortest text that reads back as the same double, always with a decimal point.
using engine::xmlfields::numberText;

// The whole text as a finite number ("nan" and "inf" are no numbers here).
std::optional<double> parseDouble(const char* text)
{
    // from_chars needs an explicit end. It ignores the locale and skips no leading blanks, so the
    // same file reads alike on each machine.
    const char* end = text + std::strlen(text);
    double v = 0;
    auto r = std::from_chars(text, end, v);
    // The end test refuses trailing text: "1,5" stops at the comma with 1 parsed and is no number.
    // The isfinite test is needed because from_chars itself accepts "nan" and "inf".
    if (r.ec != std::errc() || r.ptr != end || r.ptr == text || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Appends in list order, and that order becomes the attribute positions which the import checks.
// pugixml copies the texts, so the temporary strings may end with the call.
void setAttrs(pugi::xml_node& node, std::initializer_list<std::pair<const char*, std::string>> attrs)
{
    for (const auto& [name, value] : attrs)
        node.append_attribute(name).set_value(value.c_str());
}

// The list element is appended even when the list is empty, because readXML refuses a hardware
// device whose element has no "GeneralParList". Each parameter taken from the list is released
// once its two texts are written.
void exportParList(pugi::xml_node& device, ParList& list)
{
    pugi::xml_node parList = device.append_child("GeneralParList");
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p)
            continue;
        // The name must go before the value: the import reads the two by position and then checks
        // what they are called.
        pugi::xml_node par = parList.append_child("Param");
        par.append_attribute("ParName").set_value(p->getName().StrGet());
        par.append_attribute("ParValue").set_value(p->getValString().StrGet());
        p->Forget();
    }
}

}  // namespace

// Writes what is in memory now, whether saved or not. An id without a pair, or whose active twin
// is missing, gets no element and does not change the result. A later import then finds nothing
// for that id and leaves the device as it is.
int LLDObjFactory::exportToXML(pugi::xml_node& element)
{
    auto exportOne = [&](int32_t id, const char* elementName, auto&& fill) {
        LLDObjEntry* pair = findPair(id);
        if (!pair)
            return;
        // Any kind other than hardware counts as simulated. readXML makes the same choice, so both
        // work on the same twin.
        const bool hardware = pair->m_type == kLLDHardware;
        sysObj* device = pair->getPairObject(hardware ? kLLDHardware : kLLDSimulated);
        // The pair is released before the device is tested, so the early return for a missing twin
        // leaves no reference behind. The device has its own release after fill.
        pair->Forget();
        if (!device)
            return;
        pugi::xml_node node = element.append_child(elementName);
        // These two take positions 0 and 1 for the three kinds of device, so what fill appends
        // starts at position 2.
        setAttrs(node, {{"ObjectID", std::to_string(id)}, {"ObjectName", device->getName().str()}});
        fill(node, device, hardware);
        device->Forget();
    };
    for (int32_t id : devtable::axisIds())
        exportOne(id, "Axis", [](pugi::xml_node& n, sysObj* d, bool hardware) {
            // The cast is unchecked. It relies on the id tables: an id in axisIds() must belong to
            // a linAx, and likewise for sensors and effectors below.
            auto* ax = static_cast<linAx*>(d);
            setAttrs(n, {{"Travel", numberText(ax->travelGet())}, {"SF", numberText(ax->SFGet())},
                         {"SlowAcc", numberText(ax->slowAccGet())}, {"FastAcc", numberText(ax->fastAccGet())},
                         {"Acc", numberText(ax->accGet())}, {"MaxVel", numberText(ax->maxVelGet())},
                         {"SlowVel", numberText(ax->slowVelGet())}, {"FastVel", numberText(ax->fastVelGet())},
                         {"Decel", numberText(ax->decelGet())}, {"KillDec", numberText(ax->killDecGet())},
                         {"BackLashDistance", numberText(ax->backLashDistanceGet())}});
            if (hardware)
                exportParList(n, ax->generalParList());
        });
    for (int32_t id : devtable::sensorIds())
        exportOne(id, "Sensor", [](pugi::xml_node& n, sysObj* d, bool hardware) {
            auto* s = static_cast<sensor*>(d);
            setAttrs(n, {{"AveragingTime", std::to_string(s->averagingTime())},
                         {"MinVal", numberText(s->minVal())}, {"MaxVal", numberText(s->maxVal())}});
            if (hardware)
                exportParList(n, s->generalParList());
        });
    for (int32_t id : devtable::effectorIds())
        exportOne(id, "Effector", [](pugi::xml_node& n, sysObj* d, bool hardware) {
            auto* e = static_cast<eff*>(d);
            // The type goes out as the number of its enum value. The import takes the text "1" as
            // analog and any other text as digital.
            setAttrs(n, {{"SettlingTime", std::to_string(e->settlingTime())},
                         {"ScriptName", e->m_ScriptName.str()},
                         {"Type", std::to_string(static_cast<int32_t>(e->type()))},
                         {"Val", numberText(e->valGet())}, {"RawVal", numberText(e->rawValGet())},
                         {"MinVal", numberText(e->m_minVal)}, {"MaxVal", numberText(e->m_maxVal)},
                         {"DefaultVal", numberText(e->m_defaultValue)}});
            if (hardware)
                exportParList(n, e->generalParList());
        });
    return 1;
}

// Returns 1 when the changes were run and 0 when the element was refused. The reason is written
// only if error is not null.
int LLDObjFactory::importFromXML(const pugi::xml_node& element, std::string* error)
{
    return readXML(element, error, true);
}

// Plans the same steps as an import and drops them, so both judge by the same rules. The answer
// depends on the kinds chosen at the moment, since only a hardware device needs a
// "GeneralParList".
bool LLDObjFactory::checkXML(const pugi::xml_node& element, std::string* why)
{
    return readXML(element, why, false) == 1;
}

// Works in two phases. Each device found in the element is checked and its changes are queued as
// closures, then the queue is run if no check failed and apply is set. The first failure ends the
// planning, so the message names the first bad device in table order, not in file order.
int LLDObjFactory::readXML(const pugi::xml_node& element, std::string* error, bool apply)
{
    struct Held {
        sysObj* device = nullptr;
        bool hardware = false;
    };
    std::vector<Held> held;  // devices to apply to, released at the end
    std::vector<Parameter*> heldPars;  // hardware parameters to set, released at the end
    // Run in the order queued. For one device that is its own values, then its hardware
    // parameters, then the Store.
    std::vector<std::function<void()>> steps;
    std::string failure;

    // The queued steps hold plain pointers that stay usable through these references, so this may
    // run only after the last step. Both ways out of the function call it once.
    auto release = [&] {
        for (Held& h : held)
            h.device->Forget();
        for (Parameter* p : heldPars)
            p->Forget();
    };

    // Checks one device's element; adds its changes to steps. False with failure set when
    // the element is unsound.
    auto plan = [&](int32_t id, const char* elementName, std::span<const char* const> names,
                    auto&& build) -> bool {
        // Ids are compared as text, so "020" and " 20" do not match device 20.
        const std::string key = std::to_string(id);
        pugi::xml_node match;
        // The search goes through the descendants at any depth, not just the direct children. The
        // break makes the first match count and leaves later duplicates unread.
        for (const pugi::xpath_node& x : element.select_nodes((".//" + std::string(elementName)).c_str())) {
            pugi::xml_node n = x.node();
            // The match looks at the first attribute whatever its name. The loop below then
            // insists that it is called "ObjectID".
            pugi::xml_attribute first = attrAt(n, 0);
            if (first && key == first.value()) {
                match = n;
                break;
            }
        }
        if (!match)
            return true;  // no element for this device: it keeps its values
        for (size_t pos = 0; pos < names.size(); ++pos) {
            if (pos == 1)
                continue;  // the name is not read
            // With Acc and SlowAcc swapped, position 4 holds "Acc" where names[4] is "SlowAcc",
            // and the import fails there instead of giving each value to the other setter.
            // Attributes after the last expected position are not looked at.
            pugi::xml_attribute a = attrAt(match, pos);
            if (!a || std::strcmp(a.name(), names[pos]) != 0) {
                failure = std::string(elementName) + " " + key + ": expected attribute \"" + names[pos] +
                          "\" at position " + std::to_string(pos) + ", found \"" + (a ? a.name() : "") + "\"";
                return false;
            }
        }
        // The names are checked before the device is looked up, so a misnamed attribute fails the
        // import even when the id has no pair or no active twin.
        LLDObjEntry* pair = findPair(id);
        if (!pair)
            return true;
        const bool hardware = pair->m_type == kLLDHardware;
        sysObj* device = pair->getPairObject(hardware ? kLLDHardware : kLLDSimulated);
        pair->Forget();
        if (!device)
            return true;
        // Recorded before build runs, so that a failure from here on still releases the device
        // through release().
        held.push_back({device, hardware});
        if (!build(match, device))
            return false;
        if (hardware) {
            // Only a hardware device is asked for the list. One found under a simulated device is
            // ignored.
            pugi::xml_node parList = match.child("GeneralParList");
            if (!parList) {
                failure = std::string(elementName) + " " + key + ": the hardware device has no \"GeneralParList\"";
                return false;
            }
            ParList* list = nullptr;
            // The general list is reached through three unrelated casts. If none fits, list stays
            // null and the parameters are skipped without an error.
            if (auto* ax = dynamic_cast<axis*>(device)) list = &ax->generalParList();
            else if (auto* s = dynamic_cast<sensor*>(device)) list = &s->generalParList();
            else if (auto* e = dynamic_cast<eff*>(device)) list = &e->generalParList();
            for (pugi::xml_node par : parList.children("Param")) {
                pugi::xml_attribute name = attrAt(par, 0), value = attrAt(par, 1);
                if (!name || !value || std::strcmp(name.name(), "ParName") != 0 ||
                    std::strcmp(value.name(), "ParValue") != 0) {
                    failure = std::string(elementName) + " " + key + ": a \"Param\" lacks \"ParName\" or \"ParValue\"";
                    return false;
                }
                Parameter* p = list ? list->getPar(PtString(name.value())) : nullptr;
                if (!p)
                    continue;  // a parameter the list does not hold
                // Recorded before the value is judged, so that a refused parameter is released
                // too.
                heldPars.push_back(p);
                std::string why;
                // The text is only judged here. It reaches setValString in the second phase, after
                // every other device has passed.
                if (!p->acceptsValString(PtString(value.value()), &why)) {
                    failure = std::string(elementName) + " " + key + ": parameter \"" + name.value() + "\": " + why;
                    return false;
                }
                std::string text = value.value();
                steps.push_back([p, text] { p->setValString(PtString(text.c_str())); });
            }
        }
        // Queued last for the device, so that it stores the values set by the steps before it.
        steps.push_back([device] { device->Store(3); });
        return true;
    };

    // Returns an empty optional and fills failure when the parser refuses the text. The parser
    // decides the type, which lets doubles and integers share one message.
    auto number = [&](const pugi::xml_node& n, size_t pos, const char* elementName, auto parse) {
        auto v = parse(attrAt(n, pos).value());
        if (!v)
            failure = std::string(elementName) + " " + attrAt(n, 0).value() + ": \"" + attrAt(n, pos).name() +
                      "\" holds no number: \"" + attrAt(n, pos).value() + "\"";
        return v;
    };
    // A number that must also keep to a rule (no negative time, no scale factor of 0).
    enum class Rule { Any, NotNegative, NotZero };
    auto ruled = [&](const pugi::xml_node& n, size_t pos, const char* elementName, auto parse, Rule rule) {
        auto v = number(n, pos, elementName, parse);
        if (!v)
            return v;
        // "-0" parses to -0.0, which equals 0 and so breaks NotZero, but it is not below 0 and so
        // keeps NotNegative.
        const char* broken = rule == Rule::NotNegative && *v < 0 ? "must not be negative"
                             : rule == Rule::NotZero && *v == 0 ? "must not be 0"
                                                                 : nullptr;
        if (broken) {
            failure = std::string(elementName) + " " + attrAt(n, 0).value() + ": \"" + attrAt(n, pos).name() +
                      "\" " + broken + ": \"" + attrAt(n, pos).value() + "\"";
            v.reset();
        }
        return v;
    };

    // A time in milliseconds, in its range.
    auto milliseconds = [&](const pugi::xml_node& n, size_t pos, const char* elementName) {
        auto v = number(n, pos, elementName, parseInt);
        std::string outside;
        // A text such as "-1" parses well and is refused only here. The message comes from
        // within(), which is given the quoted attribute name.
        if (v && !engine::bounds::within(engine::bounds::kMilliseconds, *v,
                                         std::string("\"") + attrAt(n, pos).name() + "\"", &outside)) {
            failure = std::string(elementName) + " " + attrAt(n, 0).value() + ": " + outside;
            v.reset();
        }
        return v;
    };

    bool ok = true;
    for (int32_t id : devtable::axisIds()) {
        ok = plan(id, "Axis", kAxisAttrs, [&](const pugi::xml_node& n, sysObj* d) {
            // Travel, SF, SlowAcc, FastAcc, Acc, MaxVel, SlowVel, FastVel, Decel, KillDec,
            // BackLashDistance.
            constexpr Rule rules[13] = {Rule::Any,         Rule::Any,         Rule::NotNegative, Rule::NotZero,
                                        Rule::Any,         Rule::Any,         Rule::Any,         Rule::NotNegative,
                                        Rule::NotNegative, Rule::NotNegative, Rule::Any,         Rule::Any,
                                        Rule::Any};
            // v and rules are both indexed by file position, so slots 0 and 1 are never read.
            // NotZero falls on SF at 3, NotNegative on Travel at 2 and on the three velocities at
            // 7 to 9.
            double v[13];
            for (size_t pos = 2; pos < 13; ++pos) {
                auto x = ruled(n, pos, "Axis", parseDouble, rules[pos]);
                if (!x) return false;
                v[pos] = *x;
            }
            auto* ax = static_cast<linAx*>(d);
            // Copies the eleven values out of the local array, which is gone when the step runs.
            // vals[k] is file position k + 2: vals[1] is SF from position 3 and vals[10] is
            // BackLashDistance from position 12.
            steps.push_back([ax, vals = std::vector<double>(v + 2, v + 13)] {
                // The axis's own setters, in file order; a refused value keeps the old one.
                ax->travelSet(vals[0]);
                ax->SFSet(vals[1]);
                ax->slowAccSet(vals[2]);
                ax->fastAccSet(vals[3]);
                ax->accSet(vals[4]);
                ax->maxVelSet(vals[5]);
                ax->slowVelSet(vals[6]);
                ax->fastVelSet(vals[7]);
                ax->decelSet(vals[8]);
                ax->killDecSet(vals[9]);
                ax->m_BackLashDistance = vals[10];
            });
            return true;
        });
        if (!ok) break;
    }
    for (int32_t id : devtable::sensorIds()) {
        // After a failure nothing more is planned, so the first message is not overwritten.
        if (!ok) break;
        ok = plan(id, "Sensor", kSensorAttrs, [&](const pugi::xml_node& n, sysObj* d) {
            auto avg = milliseconds(n, 2, "Sensor");
            if (!avg) return false;
            auto lo = number(n, 3, "Sensor", parseDouble);
            if (!lo) return false;
            auto hi = number(n, 4, "Sensor", parseDouble);
            if (!hi) return false;
            auto* s = static_cast<sensor*>(d);
            steps.push_back([s, a = *avg, l = *lo, h = *hi] {
                s->setAveragingTime(a);
                s->setMinVal(l);
                s->setMaxVal(h);
            });
            return true;
        });
    }
    for (int32_t id : devtable::effectorIds()) {
        if (!ok) break;
        ok = plan(id, "Effector", kEffectorAttrs, [&](const pugi::xml_node& n, sysObj* d) {
            auto settling = milliseconds(n, 2, "Effector");
            if (!settling) return false;
            std::string script = attrAt(n, 3).value();
            const bool analog = std::strcmp(attrAt(n, 4).value(), "1") == 0;
            // Indexed by file position again. Slots 0 to 4 stay unset and are not read.
            double v[10];
            for (size_t pos = 5; pos < 10; ++pos) {
                auto x = number(n, pos, "Effector", parseDouble);
                if (!x) return false;
                v[pos] = *x;
            }
            auto* e = static_cast<eff*>(d);
            steps.push_back([e, s = *settling, script, analog, val = v[5], raw = v[6], lo = v[7], hi = v[8],
                             def = v[9]] {
                e->setSettlingTime(s);
                e->m_ScriptName = PtString(script.c_str());
                e->setType(analog ? IO_TYPE_ANALOG : IO_TYPE_DIGITAL);
                e->valSet(val);
                e->rawValSet(raw);
                e->m_minVal = lo;
                e->m_maxVal = hi;
                e->m_defaultValue = def;
            });
            return true;
        });
    }
    // No step has run at this point, so refusing needs no undoing: releasing the references is
    // enough.
    if (!ok) {
        if (error)
            *error = failure;
        release();
        return 0;
    }
    if (apply) {
        for (auto& step : steps)
            step();
    }
    release();
    return 1;
}
