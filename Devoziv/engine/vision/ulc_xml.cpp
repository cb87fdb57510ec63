// The up-looking camera's element "ULC" of the machine set-up file:
//
//     <ULC ContrastLow="0" ContrastHigh="255" XOrientation="-1" YOrientation="-1">
//       <GeneralParList> <Param ParName="..." ParValue="..."/> ... </GeneralParList>
//       <PixSizeApprox X="0" Y="0"/> <PixSizeDeviation X="0" Y="0"/>
//       <Vision> <VisionData> ... </VisionData> </Vision>
//     </ULC>
//
// Attributes are read by position, as they are written; each position's name is checked
// and the whole element before anything is set, so a reordered or damaged file changes
// nothing. The vision data checks its own element in its import, which runs before the
// camera's fields are set. Its model files go by the folder text "0": beside the data
// root's databases, under names that begin with "0".

#include "engine/db/camera.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/vision.h"
#include "engine/devices/core/xml_fields.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <string>

namespace {

using engine::xmlfields::parseInt;
using engine::xmlfields::parseNumber;

constexpr const char* kUlcAttributes[] = {"ContrastLow", "ContrastHigh", "XOrientation", "YOrientation"};
constexpr const char* kUlcLimits[] = {"PixSizeApprox", "PixSizeDeviation"};
constexpr const char* kVision = "Vision";
constexpr const char* kVisionData = "VisionData";
constexpr const char* kModelFolder = "0";

using engine::xmlfields::numberText;

bool ulcRefused(std::string* why, std::string text)
{
    if (why) *why = "ULC: " + std::move(text);
    return false;
}

}  // namespace

int ULC::exportToXML(pugi::xml_node& element, std::string* why)
{
    exportParListToXML(m_params, element, parxml::kGeneralParList);
    int32_t low = 0, high = 0;
    getContrast(low, high);
    {
        engine::CritSecLock guard(lock());
        const int32_t ints[] = {low, high, m_xOrientation, m_yOrientation};
        for (int i = 0; i < 4; ++i)
            element.append_attribute(kUlcAttributes[i]).set_value(std::to_string(ints[i]).c_str());
        const PixelSize* limits[] = {&m_pixSizeApprox, &m_pixSizeDeviation};
        for (int i = 0; i < 2; ++i) {
            pugi::xml_node child = element.append_child(kUlcLimits[i]);
            child.append_attribute("X").set_value(numberText(limits[i]->m_x).c_str());
            child.append_attribute("Y").set_value(numberText(limits[i]->m_y).c_str());
        }
    }
    pugi::xml_node visionElement = element.append_child(kVision);
    Vision* vision = getVision();
    if (!vision) return ulcRefused(why, "no vision controller");
    std::string visionWhy;
    if (!vision->exportToXML(visionElement, kModelFolder, &visionWhy)) return ulcRefused(why, "Vision: " + visionWhy);
    return 1;
}

bool ULC::checkXML(const pugi::xml_node& element, std::string* why) { return readXML(element, why, false) != 0; }

int ULC::importFromXML(const pugi::xml_node& element, std::string* why) { return readXML(element, why, true); }

int ULC::readXML(const pugi::xml_node& element, std::string* why, bool apply)
{
    std::string listWhy;
    if (!checkParListXML(m_params, element, parxml::kGeneralParList, &listWhy)) return ulcRefused(why, listWhy);

    int32_t ints[4] = {};
    pugi::xml_attribute a = element.first_attribute();
    for (int i = 0; i < 4; ++i, a = a.next_attribute()) {
        if (!a || std::strcmp(a.name(), kUlcAttributes[i]) != 0)
            return ulcRefused(why, std::string("expected ") + kUlcAttributes[i] + " at attribute position " +
                                    std::to_string(i + 1));
        auto v = parseInt(a.value());
        if (!v) return ulcRefused(why, std::string(kUlcAttributes[i]) + " is not an integer");
        ints[i] = *v;
    }
    if (ints[0] < 0 || ints[0] >= ints[1] || ints[1] > 255) return ulcRefused(why, "the contrast pair is out of range");

    PixelSize limits[2];
    for (int i = 0; i < 2; ++i) {
        pugi::xml_node child = element.child(kUlcLimits[i]);
        if (!child) return ulcRefused(why, std::string("missing ") + kUlcLimits[i]);
        pugi::xml_attribute x = child.first_attribute();
        pugi::xml_attribute y = x.next_attribute();
        if (!x || !y || std::strcmp(x.name(), "X") != 0 || std::strcmp(y.name(), "Y") != 0)
            return ulcRefused(why, std::string(kUlcLimits[i]) + ": expected X and Y in that order");
        auto vx = parseNumber(x.value());
        auto vy = parseNumber(y.value());
        if (!vx || !vy) return ulcRefused(why, std::string(kUlcLimits[i]) + ": not a number");
        limits[i] = PixelSize(*vx, *vy);
    }
    pugi::xml_node visionElement = element.child(kVision);
    if (!visionElement) return ulcRefused(why, "missing Vision");
    if (!visionElement.child(kVisionData)) return ulcRefused(why, "Vision holds no VisionData");
    if (!apply) return 1;

    // The vision import checks its whole element before it changes anything; it goes first
    // so that its refusal leaves the camera unchanged too.
    if (Vision* vision = getVision()) {
        std::string visionWhy;
        if (!vision->importFromXML(visionElement, kModelFolder, &visionWhy))
            return ulcRefused(why, "Vision: " + visionWhy);
    }
    std::unique_ptr<engine::EngineError> err;
    if (!importParListFromXML(m_params, element, parxml::kGeneralParList, &err))
        return ulcRefused(why, "GeneralParList was refused");
    setContrast(ints[0], ints[1]);  // a valid pair (checked above), under the imaging lock
    {
        engine::CritSecLock guard(lock());
        m_xOrientation = ints[2];
        m_yOrientation = ints[3];
        m_pixSizeApprox = limits[0];
        m_pixSizeDeviation = limits[1];
        MarkModified();
    }
    Store();
    return 1;
}
