// The head's and the force's elements of the machine set-up file. Elements are read by
// position, as the format is written; each position's name is checked, and the whole of
// both elements is checked before anything is set, so a reordered or foreign file changes
// nothing.

#include "engine/db/bhead.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/core/xml_fields.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

using engine::xmlfields::parseNumber;

// Writes the settings of the force object and of the head as XML, and reads them back in two
// passes: a check that changes nothing, then the import. The head passes each sub-object its own
// child element, so one import call runs down through the dispenser, pick-up tool, force and tool
// station. The import dereferences parsed numbers without testing them, which holds because the
// check has already parsed the same texts. Export order is part of the format: the force's three
// leading elements are found by position, while lists, maps and sub-objects are found by name.
constexpr const char* kForce = "Force";
constexpr const char* kTrackingForce = "TrackingForce";
constexpr const char* kOutputTolerance = "OutputTolerance";
constexpr const char* kOutputDispenserTolerance = "OutputDispenserTolerance";
constexpr const char* kCalibrationParList = "CalibrationParList";
constexpr const char* kForceMap = "ForceMap";
constexpr const char* kEntry = "Entry";
constexpr const char* kEntryAttributes[] = {"Force", "Output", "Feedback"};

using engine::xmlfields::numberText;
using engine::xmlfields::refused;

// The element child at a position, counting elements only.
pugi::xml_node elementAt(const pugi::xml_node& parent, int index)
{
    int i = 0;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // The index is zero-based, and text or comment nodes do not count. With children A, a
        // comment and B, index 1 gives B. Past the last element the empty node returned below
        // tests false.
        if (i++ == index) return c;
    }
    return {};
}

// A parameter list element: every "Param" has "ParName" and "ParValue" as its first two
// attributes, and a value its named parameter (when the list holds one) takes.
bool checkParList(ParList& list, const pugi::xml_node& owner, const char* listName, std::string* why)
{
    pugi::xml_node element = owner.child(listName);
    if (!element) return refused(why, std::string("missing ") + listName);
    for (pugi::xml_node p = element.child(parxml::kParam); p; p = p.next_sibling(parxml::kParam)) {
        pugi::xml_attribute name = p.first_attribute();
        // pugixml gives an empty attribute when asked for the successor of an empty one, so a
        // Param without attributes reaches the test below without a check here.
        pugi::xml_attribute value = name.next_attribute();
        if (!name || !value || std::strcmp(name.name(), parxml::kParName) != 0 ||
            std::strcmp(value.name(), parxml::kParValue) != 0)
            return refused(why, std::string(listName) + ": a Param without ParName and ParValue in that order");
        // A name the list does not hold is passed over, so extra parameters do not refuse the
        // file. A parameter that is found comes with a hold, which is released before the result
        // is looked at so that both ways out are covered.
        if (Parameter* par = list.getPar(name.value())) {
            std::string reason;
            const bool ok = par->acceptsValString(value.value(), &reason);
            par->Forget();
            if (!ok) return refused(why, std::string(listName) + ": " + name.value() + ": " + reason);
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Force

int Force::exportToXML(pugi::xml_node& element)
{
    // These three must stay the first children and in this order, because checkXML() and
    // importFromXML() address them as positions 0, 1 and 2.
    element.append_child(kTrackingForce).text().set(numberText(getTrackingForce()).c_str());
    element.append_child(kOutputTolerance).text().set(numberText(getOutputTolerance()).c_str());
    element.append_child(kOutputDispenserTolerance).text().set(numberText(getOutputDispenserTolerance()).c_str());
    exportParListToXML(m_calibrationParams, element, kCalibrationParList);
    pugi::xml_node map = element.append_child(kForceMap);
    // The lock spans the whole walk, so the count and the entries read by index belong to the same
    // state of the map.
    engine::CritSecLock guard(lock());
    for (uint32_t i = 0; i < m_map.GetNum(); ++i) {
        ForceMapEntry* e = nullptr;
        // An entry that cannot be fetched is left out of the file and the export still reports 1.
        if (m_map.Get(e, i) != 0 || !e) continue;
        pugi::xml_node entry = map.append_child(kEntry);
        entry.append_attribute(kEntryAttributes[0]).set_value(numberText(e->m_force).c_str());
        entry.append_attribute(kEntryAttributes[1]).set_value(numberText(e->m_output).c_str());
        entry.append_attribute(kEntryAttributes[2]).set_value(numberText(e->m_feedback).c_str());
        e->Forget();
    }
    return 1;
}

// Reads without changing the object, and stops at the first refusal, which is the one explained in
// why. An empty ForceMap passes, but a missing one does not. Each Entry must start with Force,
// Output and Feedback in that order; attributes after these three are not looked at.
bool Force::checkXML(const pugi::xml_node& element, std::string* why)
{
    const char* names[] = {kTrackingForce, kOutputTolerance, kOutputDispenserTolerance};
    for (int i = 0; i < 3; ++i) {
        pugi::xml_node n = elementAt(element, i);
        if (!n || std::strcmp(n.name(), names[i]) != 0)
            return refused(why, std::string("Force: expected ") + names[i] + " at position " + std::to_string(i + 1));
        if (!parseNumber(n.text().get()))
            return refused(why, std::string("Force: ") + names[i] + " is not a number");
    }
    if (!checkParList(m_calibrationParams, element, kCalibrationParList, why))
        return false;
    pugi::xml_node map = element.child(kForceMap);
    if (!map) return refused(why, "Force: missing ForceMap");
    for (pugi::xml_node e = map.child(kEntry); e; e = e.next_sibling(kEntry)) {
        pugi::xml_attribute a = e.first_attribute();
        for (const char* expected : kEntryAttributes) {
            if (!a || std::strcmp(a.name(), expected) != 0)
                return refused(why, std::string("Force: an Entry without ") + expected + " at its position");
            if (!parseNumber(a.value()))
                return refused(why, std::string("Force: an Entry's ") + expected + " is not a number");
            // Stepping along with the expected names is what enforces the order: an Entry starting
            // with Output is refused at the first round, which expects Force.
            a = a.next_attribute();
        }
    }
    return true;
}

// Returns 0 with the object unchanged when the check refuses, otherwise 1. The scalars are set
// first, then the calibration list, then the map.
int Force::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error))
        return 0;
    {
        // The lock covers the three scalars and the modified mark; it is released before the list
        // and the map are rebuilt.
        engine::CritSecLock guard(lock());
        m_trackingForce = *parseNumber(elementAt(element, 0).text().get());
        m_maxFeedbackDiff = *parseNumber(elementAt(element, 1).text().get());
        m_value3 = *parseNumber(elementAt(element, 2).text().get());
        MarkModified();
    }
    importParListFromXML(m_calibrationParams, element, kCalibrationParList);
    // The file's entries replace the map rather than join it, so a file with an empty ForceMap
    // leaves no entries behind.
    clearMap();
    for (pugi::xml_node e = element.child(kForceMap).child(kEntry); e; e = e.next_sibling(kEntry)) {
        pugi::xml_attribute a = e.first_attribute();
        const double force = *parseNumber(a.value());
        const double output = *parseNumber(a.next_attribute().value());
        const double feedback = *parseNumber(a.next_attribute().next_attribute().value());
        // The cast drops any fraction, since the map keeps whole outputs: a file value of 12.7 is
        // stored as 12.
        addMapEntry(force, static_cast<int32_t>(output), feedback);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Head

namespace {

constexpr const char* kDispenser = "Dispenser";
constexpr const char* kPUpTool = "PUpTool";
constexpr const char* kToolStation = "ToolStation";

// A sub-object's child element: written when the head has the object.
template <class T>
void exportChild(T* object, pugi::xml_node& head, const char* name)
{
    if (!object) return;
    pugi::xml_node child = head.append_child(name);
    object->exportToXML(child);
}

// A present child must be taken whole by its object; a missing one changes nothing.
template <class T>
bool checkChild(T* object, const pugi::xml_node& head, const char* name, std::string* why)
{
    pugi::xml_node child = head.child(name);
    // This is false in one case: the object exists, the child exists and the object refuses it. A
    // Dispenser element read by a head without a dispenser therefore passes, and importChild()
    // skips it by the same two tests.
    return !(object && child && !object->checkXML(child, why));
}

// The object's own result is dropped, because BHead::checkXML() has already put the same child to
// the same object. Force and Dispenser repeat their check inside their import.
template <class T>
void importChild(T* object, const pugi::xml_node& head, const char* name)
{
    pugi::xml_node child = head.child(name);
    if (object && child) object->importFromXML(child);
}

}  // namespace

// "GeneralParList", then "Dispenser", "PUpTool", "Force" and "ToolStation".
int BHead::exportToXML(pugi::xml_node& element)
{
    exportParListToXML(m_params, element, parxml::kGeneralParList);
    exportChild(m_dispenser, element, kDispenser);
    exportChild(m_pickUpTool, element, kPUpTool);
    exportChild(m_force, element, kForce);
    exportChild(m_toolStation, element, kToolStation);
    return 1;
}

bool BHead::checkXML(const pugi::xml_node& element, std::string* why)
{
    // The chain stops at the first refusal, so why describes the earliest failing part and the
    // later parts are not looked at.
    return checkParList(m_params, element, parxml::kGeneralParList, why) &&
           checkChild(m_dispenser, element, kDispenser, why) && checkChild(m_pickUpTool, element, kPUpTool, why) &&
           checkChild(m_force, element, kForce, why) && checkChild(m_toolStation, element, kToolStation, why);
}

// Everything is checked before anything changes.
int BHead::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error))
        return 0;
    importParListFromXML(m_params, element, parxml::kGeneralParList);
    importChild(m_dispenser, element, kDispenser);
    importChild(m_pickUpTool, element, kPUpTool);
    importChild(m_force, element, kForce);
    importChild(m_toolStation, element, kToolStation);
    return 1;
}
