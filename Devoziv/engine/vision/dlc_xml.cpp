// The down-looking camera's element "DLC" of the machine set-up file:
//
//     <DLC ContrastLow="0" ContrastHigh="255" XOrientation="1" YOrientation="1"
//          LowFocusPos="0" HighFocusPos="0">
//       <GeneralParList> <Param ParName="..." ParValue="..."/> ... </GeneralParList>
//       <HighMagPixSizeApprox X="0" Y="0"/> <HighMagPixSizeDeviation X="0" Y="0"/>
//       <LowMagPixSizeApprox X="0" Y="0"/> <LowMagPixSizeDeviation X="0" Y="0"/>
//     </DLC>
//
// Attributes are read by position, as they are written; each position's name is checked
// and the whole element before anything is set, so a reordered file changes nothing.

#include "engine/db/camera.h"
#include "engine/db/par_list_xml.h"
#include "engine/devices/core/xml_fields.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using engine::xmlfields::parseInt;
using engine::xmlfields::parseNumber;

// Writes the camera's settings as one XML element and reads them back under strict checks.
// checkXML and importFromXML share readXML, which parses into local arrays and changes the camera
// only when told to apply. The two name tables set the order for both directions, so a change to
// either alters what is written and what is accepted.
constexpr const char* kDlcAttributes[] = {"ContrastLow", "ContrastHigh", "XOrientation",
                                       "YOrientation", "LowFocusPos", "HighFocusPos"};
constexpr const char* kDlcLimits[] = {"HighMagPixSizeApprox", "HighMagPixSizeDeviation", "LowMagPixSizeApprox",
                                   "LowMagPixSizeDeviation"};

using engine::xmlfields::numberText;

// Returns false so that readXML can return it directly as 0; with a null why the text is dropped.
bool dlcRefused(std::string* why, std::string text)
{
    if (why) *why = "DLC: " + std::move(text);
    return false;
}

}  // namespace

int DLC::exportToXML(pugi::xml_node& element)
{
    exportParListToXML(m_params, element, parxml::kGeneralParList);
    int32_t low = 0, high = 0;
    // The contrast is fetched before the object lock is taken, just as readXML sets it before
    // taking that lock.
    getContrast(low, high);
    engine::CritSecLock guard(lock());
    const int32_t ints[] = {low, high, m_xOrientation, m_yOrientation};
    // Positions 0 to 3 are integers, 4 and 5 the focus positions; readXML splits at the same
    // index.
    for (int i = 0; i < 4; ++i)
        element.append_attribute(kDlcAttributes[i]).set_value(std::to_string(ints[i]).c_str());
    element.append_attribute(kDlcAttributes[4]).set_value(numberText(m_lowFocusPos).c_str());
    element.append_attribute(kDlcAttributes[5]).set_value(numberText(m_highFocusPos).c_str());
    // This order must match kDlcLimits and the assignments at the end of readXML, otherwise values
    // land in the wrong member.
    const PixelSize* limits[] = {&m_highMagPixSizeApprox, &m_highMagPixSizeDeviation, &m_lowMagPixSizeApprox,
                                 &m_lowMagPixSizeDeviation};
    for (int i = 0; i < 4; ++i) {
        pugi::xml_node child = element.append_child(kDlcLimits[i]);
        child.append_attribute("X").set_value(numberText(limits[i]->m_x).c_str());
        child.append_attribute("Y").set_value(numberText(limits[i]->m_y).c_str());
    }
    return 1;
}

bool DLC::checkXML(const pugi::xml_node& element, std::string* why) { return readXML(element, why, false) != 0; }

int DLC::importFromXML(const pugi::xml_node& element, std::string* why) { return readXML(element, why, true); }

int DLC::readXML(const pugi::xml_node& element, std::string* why, bool apply)
{
    std::string listWhy;
    if (!checkParListXML(m_params, element, parxml::kGeneralParList, &listWhy)) return dlcRefused(why, listWhy);

    int32_t ints[4] = {};
    double focus[2] = {};
    // A missing attribute comes out as an empty one and is reported like a wrong name. The message
    // counts from 1, so a wrong third attribute reads as XOrientation expected at position 3.
    // Attributes after the sixth are not looked at.
    pugi::xml_attribute a = element.first_attribute();
    for (int i = 0; i < 6; ++i, a = a.next_attribute()) {
        if (!a || std::strcmp(a.name(), kDlcAttributes[i]) != 0)
            return dlcRefused(why, std::string("expected ") + kDlcAttributes[i] + " at attribute position " +
                                    std::to_string(i + 1));
        if (i < 4) {
            auto v = parseInt(a.value());
            if (!v) return dlcRefused(why, std::string(kDlcAttributes[i]) + " is not an integer");
            ints[i] = *v;
        } else {
            auto v = parseNumber(a.value());
            if (!v) return dlcRefused(why, std::string(kDlcAttributes[i]) + " is not a number");
            focus[i - 4] = *v;
        }
    }
    // Demands 0 <= low < high <= 255: the pair 0 and 255 passes, 100 and 100 is refused.
    if (ints[0] < 0 || ints[0] >= ints[1] || ints[1] > 255) return dlcRefused(why, "the contrast pair is out of range");

    PixelSize limits[4];
    for (int i = 0; i < 4; ++i) {
        pugi::xml_node child = element.child(kDlcLimits[i]);
        if (!child) return dlcRefused(why, std::string("missing ") + kDlcLimits[i]);
        pugi::xml_attribute x = child.first_attribute();
        // Asking an empty attribute for its successor gives another empty one, so a child without
        // attributes is caught by the next check.
        pugi::xml_attribute y = x.next_attribute();
        if (!x || !y || std::strcmp(x.name(), "X") != 0 || std::strcmp(y.name(), "Y") != 0)
            return dlcRefused(why, std::string(kDlcLimits[i]) + ": expected X and Y in that order");
        auto vx = parseNumber(x.value());
        auto vy = parseNumber(y.value());
        if (!vx || !vy) return dlcRefused(why, std::string(kDlcLimits[i]) + ": not a number");
        limits[i] = PixelSize(*vx, *vy);
    }
    // A mere check ends here, with the camera unchanged.
    if (!apply) return 1;

    std::unique_ptr<engine::EngineError> err;
    // The list goes first because it can still be refused; returning at this point leaves
    // contrast, orientations, focus positions and limits as they were.
    if (!importParListFromXML(m_params, element, parxml::kGeneralParList, &err))
        return dlcRefused(why, "GeneralParList was refused");
    setContrast(ints[0], ints[1]);  // a valid pair (checked above), under the imaging lock
    {
        // Readers that take the object lock see these values change together; the database write
        // follows once it is released.
        engine::CritSecLock guard(lock());
        m_xOrientation = ints[2];
        m_yOrientation = ints[3];
        m_lowFocusPos = focus[0];
        m_highFocusPos = focus[1];
        m_highMagPixSizeApprox = limits[0];
        m_highMagPixSizeDeviation = limits[1];
        m_lowMagPixSizeApprox = limits[2];
        m_lowMagPixSizeDeviation = limits[3];
        MarkModified();
    }
    Store();
    return 1;
}
