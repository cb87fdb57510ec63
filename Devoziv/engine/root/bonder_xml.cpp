// The bonder's element of the machine set-up file: its four parameter lists, the head's
// element, the names of its tips, pastes, tools and reel feeders, and the wafer device's,
// flipper's and fluxer's values.
//
// Children are found by name; attributes and the values of the station objects are read
// by position, as written, and every position's name is checked (the flipper and the
// fluxer check their own elements). The whole element is
// checked before anything is set, so a reordered, foreign or damaged file changes nothing.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispense.h"
#include "engine/db/par_list.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/parameter.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/value_bounds.h"
#include "engine/devices/core/xml_fields.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using engine::xmlfields::parseInt;
using engine::xmlfields::attrAt;

// Export, check and import share these names. Changing a list or station name makes files written
// before be refused as missing an element, while changing an entry name such as "Tip" makes old
// entries go unseen, because entries are found by name only.
constexpr const char* kBHead = "BHead";
constexpr const char* kTips = "Tips";
constexpr const char* kTip = "Tip";
constexpr const char* kPastes = "Pastes";
constexpr const char* kPaste = "Paste";
constexpr const char* kTools = "Tools";
constexpr const char* kTool = "Tool";
constexpr const char* kRFDevices = "RFDevices";
constexpr const char* kReelFeederDevice = "ReelFeederDevice";
constexpr const char* kWaferDevice = "WaferDevice";
constexpr const char* kFlipper = "Flipper";
constexpr const char* kFluxer = "Fluxer";
constexpr const char* kName = "Name";
constexpr const char* kType = "Type";
constexpr const char* kDevNum = "DevNum";
// Both ends are allowed: a tool type of 0 or 5 passes, -1 or 6 is refused.
constexpr int32_t kLowestToolType = 0;   // TOOL_TYPE_STAMPER
constexpr int32_t kHighestToolType = 5;  // TOOL_TYPE_ULTRASONIC

namespace bounds = engine::bounds;

using engine::xmlfields::refused;

// The station parameters that drive a pulse train, with their ranges: a train runs to its
// end while its station is busy.
struct BoundedParameter {
    // The element name of the parameter list; it is compared with the list being checked, so one
    // table serves all four lists.
    const char* list;
    const char* name;
    // A reference to the shared range, not a copy, so whatever is bound here has to outlive the
    // table.
    const bounds::Range<int32_t>& range;
};
// A parameter absent from this table gets only its list's own check. Both the list and the name
// must match exactly, so renaming a parameter elsewhere without changing it here would drop its
// range check without a message.
const BoundedParameter kBoundedParameters[] = {
    {parxml::kFluxStationParList, "Fluxer Pulse Length", bounds::kPulsePeriod},
    {parxml::kFluxStationParList, "Fluxer Pulse Number", bounds::kPulseCount},
    {parxml::kFlipStationParList, "Flipper Pulse Length", bounds::kPulsePeriod},
    {parxml::kFlipStationParList, "Compensation Pulses", bounds::kPulseCount},
    {parxml::kFlipStationParList, "Flipper Pulse Number", bounds::kPulseCount},
};

// The values of the bounded station parameters in the list element listName, as the
// parameters would hold them (the list's own check has taken each as a number).
bool checkBoundedParameters(ParList& list, const pugi::xml_node& bonder, const char* listName, std::string* why)
{
    for (const BoundedParameter& bounded : kBoundedParameters) {
        if (std::strcmp(bounded.list, listName) != 0) continue;
        // getPar's result is given back with Forget on both ways out of this loop body, the
        // refusal and the normal end. A new early return needs the same.
        Parameter* p = list.getPar(PtString(bounded.name));
        // A list that lacks the parameter has no value to bound, so the row is passed over.
        if (!p) continue;
        // The loop does not stop at the first match, so a parameter that appears twice in the file
        // has both its values checked.
        for (pugi::xml_node param : bonder.child(listName).children(parxml::kParam)) {
            if (std::strcmp(param.first_attribute().value(), bounded.name) != 0) continue;
            double value = 0;
            std::string outside;
            // The parameter itself converts the text, so the range is applied to the value it
            // would take and not to the raw string. The name is the first attribute, the value the
            // second.
            const bool number =
                p->acceptsValString(PtString(param.first_attribute().next_attribute().value()), &outside, &value);
            // The integer limits are widened to double to match the converted value, so a fraction
            // just above the highest limit is compared as it stands and not cut down to fit.
            const bounds::Range<double> range{static_cast<double>(bounded.range.lowest),
                                              static_cast<double>(bounded.range.highest), bounded.range.unit};
            // Only the conversion's message needs the name put in front; the range check is handed
            // the name and writes its own message.
            if (!number) outside = std::string("\"") + bounded.name + "\" " + outside;
            if (!number || !bounds::within(range, value, std::string("\"") + bounded.name + "\"", &outside)) {
                // Given back before the return, as the Forget after the loop is not reached from
                // here.
                p->Forget();
                return refused(why, std::string(listName) + ": " + outside);
            }
        }
        p->Forget();
    }
    return true;
}


// The entries of a name list ("Tips" with "Tip" ...): each with the attribute names at
// their positions, a non-empty first value, and an integer second one when there is one.
bool checkEntries(const pugi::xml_node& bonder, const char* listName, const char* entryName,
                  std::initializer_list<const char*> attributes, std::string* why)
{
    // The list element must exist even when it has no entries; an empty one passes.
    pugi::xml_node list = bonder.child(listName);
    if (!list) return refused(why, std::string("missing ") + listName);
    int position = 0;
    // Only children called entryName are visited and counted, so a message such as "Tool 3" means
    // the third Tool, whatever else stands between them.
    for (pugi::xml_node e = list.child(entryName); e; e = e.next_sibling(entryName)) {
        ++position;
        const std::string where = std::string(entryName) + " " + std::to_string(position);
        size_t pos = 0;
        // Attributes are matched by position as well as name. A Tool written with Type before Name
        // is refused with "Tool 1: expected attribute Name at position 1". Attributes after the
        // expected ones are not looked at.
        for (const char* expected : attributes) {
            pugi::xml_attribute a = attrAt(e, pos);
            if (!a || std::strcmp(a.name(), expected) != 0)
                return refused(why, where + ": expected attribute " + expected + " at position " +
                                        std::to_string(pos + 1));
            if (pos == 0 && !*a.value()) return refused(why, where + ": empty name");
            std::string outside;
            if (pos == 0 && !bounds::within(bounds::kNameBytes, std::strlen(a.value()), "the name's length", &outside))
                return refused(why, where + ": " + outside);
            if (pos == 1) {
                // The import dereferences the same parse without testing it, so this refusal is
                // what makes that valid.
                auto v = parseInt(a.value());
                if (!v) return refused(why, where + ": " + expected + " is not an integer");
                // The second attribute's name decides which limits apply: Type the tool types,
                // DevNum the reel feeder numbers. A new list with another integer attribute would
                // get no range check until one is added here.
                if (std::strcmp(expected, kType) == 0 && (*v < kLowestToolType || *v > kHighestToolType))
                    return refused(why, where + ": unknown tool type " + a.value());
                if (std::strcmp(expected, kDevNum) == 0 && !bounds::within(bounds::kReelFeederNumber, *v, kDevNum, &outside))
                    return refused(why, where + ": " + outside);
            }
            ++pos;
        }
    }
    return true;
}

// Writes one child per object, in the set's order, and leaves the naming of attributes to fill.
// Each object obtained with Get is given back with Unget after fill, so fill must not keep a
// reference to it. An entry that cannot be read is skipped.
template <class Set, class Fill>
void exportSet(Set& set, pugi::xml_node list, const char* entryName, Fill fill)
{
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        typename Set::Element* e = nullptr;
        if (set.Get(e, i) != 0 || !e) continue;
        pugi::xml_node entry = list.append_child(entryName);
        fill(entry, *e);
        set.Unget(e);
    }
}

}  // namespace

// Writes what checkXML later demands, so a change to one needs the matching change in the other.
int Bonder::exportToXML(pugi::xml_node& element)
{
    exportParListToXML(m_generalParams, element, parxml::kGeneralParList);
    exportParListToXML(m_flipStationParams, element, parxml::kFlipStationParList);
    exportParListToXML(m_fluxStationParams, element, parxml::kFluxStationParList);
    exportParListToXML(m_stationParams, element, parxml::kBonderStationParList);
    // The element is appended even without a head, because checkXML requires it on any machine.
    // The wafer device, flipper and fluxer below follow the same rule.
    pugi::xml_node head = element.append_child(kBHead);
    if (m_head) m_head->exportToXML(head);
    {
        // Held for the four sets only; the block ends before the station objects are written, so
        // their exports run without this lock.
        std::lock_guard guard(m_setsLock);
        // The list element is made before the set is walked, so an empty set still leaves the
        // "Tips" element that the check looks for.
        exportSet(m_tips, element.append_child(kTips), kTip,
                  [](pugi::xml_node& n, Tip& t) { n.append_attribute(kName).set_value(t.getName().StrGet()); });
        exportSet(m_pastes, element.append_child(kPastes), kPaste,
                  [](pugi::xml_node& n, Paste& p) { n.append_attribute(kName).set_value(p.getName().StrGet()); });
        exportSet(m_tools, element.append_child(kTools), kTool, [](pugi::xml_node& n, Tool& t) {
            // Name has to be written before Type, since the check and the import read them as
            // positions 0 and 1. The same goes for Name and DevNum below.
            n.append_attribute(kName).set_value(t.getName().StrGet());
            n.append_attribute(kType).set_value(std::to_string(t.getType()).c_str());
        });
        exportSet(m_reelFeeders, element.append_child(kRFDevices), kReelFeederDevice,
                  [](pugi::xml_node& n, ReelFeederDevice& d) {
                      n.append_attribute(kName).set_value(d.m_feederName.StrGet());
                      n.append_attribute(kDevNum).set_value(std::to_string(d.m_deviceNumber).c_str());
                  });
    }
    pugi::xml_node wafer = element.append_child(kWaferDevice);
    if (m_waferDevice) m_waferDevice->exportToXML(wafer);
    pugi::xml_node flipper = element.append_child(kFlipper);
    if (m_flipper) m_flipper->exportParams(flipper);
    pugi::xml_node fluxer = element.append_child(kFluxer);
    if (m_fluxer) m_fluxer->exportToXML(fluxer);
    return 1;
}

// Stops at the first refusal and leaves its reason in why. Each part that the import reads must be
// covered here, because the import sets values without testing them again.
bool Bonder::checkXML(const pugi::xml_node& element, std::string* why)
{
    // A lookup that found nothing gives an empty node, which is refused here with its own message
    // before the lists are searched.
    if (!element) return refused(why, "no Bonder element");
    const std::pair<ParList*, const char*> lists[] = {
        {&m_generalParams, parxml::kGeneralParList},
        {&m_flipStationParams, parxml::kFlipStationParList},
        {&m_fluxStationParams, parxml::kFluxStationParList},
        {&m_stationParams, parxml::kBonderStationParList},
    };
    // The order within the condition matters: the list's own check goes first, and the bounds are
    // tested only on a list that has passed it.
    for (const auto& [list, name] : lists)
        if (!checkParListXML(*list, element, name, why) || !checkBoundedParameters(*list, element, name, why))
            return false;
    pugi::xml_node head = element.child(kBHead);
    if (!head) return refused(why, "missing BHead");
    // The element's content is checked only when there is a head to take it. The import asks the
    // same question, so nothing is read that was not checked.
    if (m_head && !m_head->checkXML(head, why)) return false;
    if (!checkEntries(element, kTips, kTip, {kName}, why) || !checkEntries(element, kPastes, kPaste, {kName}, why) ||
        !checkEntries(element, kTools, kTool, {kName, kType}, why) ||
        !checkEntries(element, kRFDevices, kReelFeederDevice, {kName, kDevNum}, why))
        return false;
    pugi::xml_node wafer = element.child(kWaferDevice);
    if (!wafer) return refused(why, "missing WaferDevice");
    if (m_waferDevice && !m_waferDevice->checkXML(wafer, why)) return false;
    // Only the values read back are required: a station object this machine lacks reads
    // nothing, but its element must be there.
    if (m_flipper ? !Flipper::checkParams(element.child(kFlipper), why) : !element.child(kFlipper))
        return m_flipper ? false : refused(why, "missing Flipper");
    pugi::xml_node fluxer = element.child(kFluxer);
    if (!fluxer) return refused(why, "missing Fluxer");
    if (m_fluxer && !m_fluxer->checkXML(fluxer, why)) return false;
    return true;
}

// Returns 1 on success. A 0 from the check means nothing was set; a 0 from the store at the end
// comes after the values have been set in memory.
int Bonder::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error)) return 0;
    importParListFromXML(m_generalParams, element, parxml::kGeneralParList);
    importParListFromXML(m_flipStationParams, element, parxml::kFlipStationParList);
    importParListFromXML(m_fluxStationParams, element, parxml::kFluxStationParList);
    importParListFromXML(m_stationParams, element, parxml::kBonderStationParList);
    if (m_head) m_head->importFromXML(element.child(kBHead));

    // Names from the file are passed to createTip one by one, and no tip missing from the file is
    // removed here. The returned object is not needed, so it is given back at once; a null result
    // is passed over.
    for (pugi::xml_node t = element.child(kTips).child(kTip); t; t = t.next_sibling(kTip))
        if (Tip* tip = createTip(PtString(attrAt(t, 0).value()))) tip->Forget();
    for (pugi::xml_node p = element.child(kPastes).child(kPaste); p; p = p.next_sibling(kPaste))
        if (Paste* paste = createPaste(PtString(attrAt(p, 0).value()))) paste->Forget();
    for (pugi::xml_node t = element.child(kTools).child(kTool); t; t = t.next_sibling(kTool))
        ensureTool(PtString(attrAt(t, 0).value()), *parseInt(attrAt(t, 1).value()));
    for (pugi::xml_node d = element.child(kRFDevices).child(kReelFeederDevice); d;
         d = d.next_sibling(kReelFeederDevice))
        if (ReelFeederDevice* device = createReelFeederDevice(PtString(attrAt(d, 0).value()),
                                                              *parseInt(attrAt(d, 1).value())))
            device->Forget();

    if (m_waferDevice) {
        m_waferDevice->importFromXML(element.child(kWaferDevice));
        // Marked as changed before the bonder's own store at the end; the flipper is treated the
        // same way.
        m_waferDevice->MarkModified();
    }
    if (m_flipper) {
        m_flipper->importParams(element.child(kFlipper));
        m_flipper->MarkModified();
    }
    if (m_fluxer) m_fluxer->importFromXML(element.child(kFluxer));
    // A refused store (the database replaced, a write failing) is no import.
    if (GetBase() && Store(3) != 0)
        return refused(error, "the bonder could not be stored");
    return 1;
}
