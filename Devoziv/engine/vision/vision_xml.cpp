// The vision data of a controller in an XML document, with the eye points' model files
// beside it in a folder:
//
//     <VisionData>
//       <VisionDataEntry VisFunName="1st Cam Align" ActiveConfigIdx="1">
//         <Configurations> <Configuration Name="1p" MaxNumOfPoints="2"/> ... </Configurations>
//         <EyePoints>
//           <EyePoint Magnification="1" VerticalIllumination=".." ... FileName=".." EPName=".."
//                     MinInkDotArea=".." MinSMDArea=".." MinSMDPerimeter="..">
//             <GeneralParList> <Param ParName=".." ParValue=".."/> ... </GeneralParList>
//             <SearchWindow Left=".." Top=".." Right=".." Bottom=".."/>
//             <TeachWindow Left=".." Top=".." Right=".." Bottom=".."/>
//           </EyePoint>
//         </EyePoints>
//       </VisionDataEntry>
//     </VisionData>
//
// One "EyePoint" per eye point the active configuration uses. Attributes are read back by
// position, as they are written; configurations are matched by position, entries by
// name. The import checks the whole element (entries, configurations, eye points,
// parameter names, numbers over the whole field and in the ranges of engine::bounds,
// windows whose sides are in order, attribute names at their positions, model file names)
// before it changes anything.

#include "engine/db/par_list_xml.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/value_bounds.h"
#include "engine/devices/core/xml_fields.h"
#include "win/paths.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::xmlfields::attrAt;
using engine::xmlfields::parseInt;
using engine::xmlfields::parseNumber;
namespace bounds = engine::bounds;

namespace {

// Goes with both reports of the import: the refusal of a document and the failed store after it
// was applied.
constexpr int32_t kIllegalValue = 1001;

// Export writes these names and import looks them up or compares them exactly, so a changed
// spelling changes the format and makes documents written before unreadable.
constexpr const char* kVisionData = "VisionData";
constexpr const char* kEntry = "VisionDataEntry";
constexpr const char* kVisFunName = "VisFunName";
constexpr const char* kActiveConfigIdx = "ActiveConfigIdx";
constexpr const char* kConfigurations = "Configurations";
constexpr const char* kConfiguration = "Configuration";
constexpr const char* kConfigName = "Name";
constexpr const char* kMaxNumOfPoints = "MaxNumOfPoints";
constexpr const char* kEyePoints = "EyePoints";
constexpr const char* kEyePoint = "EyePoint";
constexpr const char* kSearchWindow = "SearchWindow";
constexpr const char* kTeachWindow = "TeachWindow";
// The order is shared with the int32_t[4] arrays: index 0 is left, 1 top, 2 right, 3 bottom, in
// writing, in reading and when the plan is applied.
constexpr const char* kWindowSides[4] = {"Left", "Top", "Right", "Bottom"};

// The attributes of "EyePoint" in their positions.
enum EyePointAttr {
    // The values are attribute positions, and readEyePoint picks the type of a value by comparing
    // its position with these names. A new attribute has to go into the group of its type, or the
    // ranges and the index arithmetic there go wrong.
    kMagnification,
    kFirstDouble,  // "VerticalIllumination" .. "OriginalBlobT": nine doubles
    // 1 + 9 = 10, which puts the four integers at 10 to 13, the two texts at 14 and 15 and the
    // three areas at 16 to 18; kEyePointAttrCount is then 19.
    kGain = kFirstDouble + 9,
    kShutter,
    kContrastLow,
    kContrastHigh,
    kFileName,
    kEPName,
    kMinInkDotArea,
    kMinSMDArea,
    kMinSMDPerimeter,
    kEyePointAttrCount
};
// Indexed by EyePointAttr, so both lists must keep the same order. The array takes its size from
// the enum: a name left out at the end would be a null pointer, which named() would hand to
// strcmp.
constexpr const char* kEyePointAttrs[kEyePointAttrCount] = {
    "Magnification", "VerticalIllumination", "ObliqueIllumination", "Focus", "XOffset", "YOffset",
    "TOffset", "OriginalBlobX", "OriginalBlobY", "OriginalBlobT", "Gain", "Shutter", "ContrastLow",
    "ContrastHigh", "FileName", "EPName", "MinInkDotArea", "MinSMDArea", "MinSMDPerimeter"};

using engine::xmlfields::numberText;

std::string intText(int32_t v) { return std::to_string(v); }

// The nine doubles of an eye point in attribute order.
double* doubleField(EP& ep, int i)
{
    // Index i stands for attribute kFirstDouble + i, and i must be 0 to 8. Export and import both
    // go through this table, so a value cannot be written from one field and read into another.
    // The pointer leads into ep and lives no longer than it.
    double* fields[9] = {&ep.m_verticalIllumination, &ep.m_obliqueIllumination, &ep.m_focus,
                         &ep.m_xOffset,              &ep.m_yOffset,             &ep.m_tOffset,
                         &ep.m_originalBlobX,        &ep.m_originalBlobY,       &ep.m_originalBlobT};
    return fields[i];
}

// The last piece of a path split at either separator.
std::string lastPiece(const std::string& path)
{
    // Both separators count, whatever system runs this: "C:\data\a.x" and "/data/a.x" both give
    // "a.x". A path that ends in a separator gives an empty piece.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Quotes a value from the document for an error message. Control characters become '?', so a value
// with a line break in it cannot split the message.
std::string shown(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for below
        // 0x20, so UTF-8 text would turn into question marks without this cast.
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return "\"" + out + "\"";
}

// Holds one reference of a persistent object for the length of an import.
template <class T>
struct Held {
    // The reference is taken over, not added: the constructor calls no Remember, yet the
    // destructor calls Forget. Pass in only a pointer whose reference the caller already owns.
    T* object = nullptr;
    explicit Held(T* o = nullptr) : object(o) {}
    // Declaring the moves removes the copies, so two holders cannot release the same reference.
    // The plans hold these objects in vectors, which move their elements when they grow.
    Held(Held&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    Held& operator=(Held&& other) noexcept
    {
        // Without this test a self-assignment would release the object first and then keep
        // nothing.
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    ~Held() { reset(); }
    void reset()
    {
        // The pointer is cleared before Forget runs, so a second reset, or the destructor after a
        // reset, does nothing.
        if (T* o = std::exchange(object, nullptr))
            o->Forget();
    }
    T* operator->() const { return object; }
};

// ---------------------------------------------------------------------------------------
// Export

void appendWindow(pugi::xml_node parent, const char* name, const VisionWindow& w)
{
    // The sides are appended in the order of kWindowSides because readWindow fetches them by
    // position.
    pugi::xml_node node = parent.append_child(name);
    const int32_t sides[4] = {w.m_left, w.m_top, w.m_right, w.m_bottom};
    for (int i = 0; i < 4; ++i)
        node.append_attribute(kWindowSides[i]).set_value(intText(sides[i]).c_str());
}

void exportEyePoint(EP& ep, pugi::xml_node points, const std::string& folder)
{
    pugi::xml_node node = points.append_child(kEyePoint);
    // The list becomes a child element of the point. Import finds it by name, so its place among
    // the children does not matter, unlike that of the attributes.
    exportParListToXML(ep.getParams(), node, parxml::kGeneralParList);
    // The attribute is appended at the end; pos chooses only its name. The calls below must
    // therefore run in the order of EyePointAttr, or import finds another name at the position and
    // refuses the document.
    auto set = [&node](int pos, const std::string& value) {
        node.append_attribute(kEyePointAttrs[pos]).set_value(value.c_str());
    };
    set(kMagnification, ep.getMagnification() != 0 ? "1" : "0");
    // Fills positions 1 to 9, from "VerticalIllumination" to "OriginalBlobT".
    for (int i = 0; i < 9; ++i)
        set(kFirstDouble + i, numberText(*doubleField(ep, i)));
    set(kGain, intText(ep.m_gain));
    set(kShutter, intText(ep.m_shutter));
    set(kContrastLow, intText(ep.m_contrastLow));
    set(kContrastHigh, intText(ep.m_contrastHigh));
    // The model file goes beside the document under its own name; a failed copy is not
    // an error of the export (the importing side keeps its model then).
    const std::string model = ep.getFileName().str();
    // A point without a model, or a name that gives no usable target, skips the copy. The
    // "FileName" attribute is still written, since the later positions depend on it.
    if (!model.empty()) {
        const std::string target = vision_data::exchangeFilePath(folder, lastPiece(model));
        if (!target.empty())
            vision_data::copyModelFile(model, target);
    }
    // The model's own file name: the path it has on this machine means nothing elsewhere.
    set(kFileName, lastPiece(model));
    set(kEPName, ep.getName().str());
    set(kMinInkDotArea, numberText(ep.m_minInkDotArea));
    set(kMinSMDArea, numberText(ep.m_minSMDArea));
    set(kMinSMDPerimeter, numberText(ep.m_minSMDPerimeter));
    // One variable serves both windows: the search window has to be appended before the getter for
    // the teach window fills it anew.
    VisionWindow window;
    ep.getSearchWindow(window);
    appendWindow(node, kSearchWindow, window);
    ep.getTeachWindow(window);
    appendWindow(node, kTeachWindow, window);
}

void exportEntry(VisionDataEntry& entry, pugi::xml_node data, const std::string& folder)
{
    pugi::xml_node node = data.append_child(kEntry);
    // The name must be attribute 0 and the active index attribute 1, because import fetches them
    // by these positions.
    node.append_attribute(kVisFunName).set_value(entry.getName().StrGet());
    node.append_attribute(kActiveConfigIdx).set_value(intText(entry.getActiveConfigIdx()).c_str());
    pugi::xml_node configurations = node.append_child(kConfigurations);
    for (int32_t j = 0; j < entry.getConfigurationCount(); ++j) {
        Held<VFuncConfig> c(entry.getConfiguration(j));
        if (!c.object)
            continue;
        pugi::xml_node cn = configurations.append_child(kConfiguration);
        cn.append_attribute(kConfigName).set_value(c->getName().StrGet());
        cn.append_attribute(kMaxNumOfPoints).set_value(intText(c->getEpCount()).c_str());
    }
    pugi::xml_node points = node.append_child(kEyePoints);
    // Stays 0 when there is no active configuration; the entry then gets an empty "EyePoints"
    // element.
    int32_t count = 0;
    if (Held<VFuncConfig> active(entry.getActiveConfiguration()); active.object)
        count = active->getEpCount();
    for (int32_t i = 0; i < count; ++i) {
        Held<EP> ep(entry.getEyePoint(i));
        // Stops instead of skipping: import pairs element i with eye point i, so a gap would hand
        // the later elements to the wrong points.
        if (!ep.object)
            break;
        exportEyePoint(*ep.object, points, folder);
    }
}

// ---------------------------------------------------------------------------------------
// Import: what a checked document changes, built before anything is changed.

struct EyePointPlan {
    // Set by readEntry before readEyePoint runs, and held until the plan is dropped, so the point
    // stays alive between the check and the change.
    Held<EP> ep;
    // A handle into the document, not a copy. The document must stay loaded until applyEyePoint
    // has read the list from it.
    pugi::xml_node node;  // for its "GeneralParList"
    int32_t magnification = 0;
    double doubles[9] = {};
    int32_t ints[4] = {};  // gain, shutter, contrast low, contrast high
    std::string modelSource;  // empty: no model file to copy
    double areas[3] = {};
    int32_t search[4] = {};  // left, top, right, bottom
    int32_t teach[4] = {};
};

struct EntryPlan {
    Held<VisionDataEntry> entry;
    // The document names the active configuration by index. readEntry turns that into the name,
    // which is what setActiveConfiguration takes.
    std::optional<PtString> activeName;  // none: the entry has no configuration
    // May be shorter than the entry's own list; the configurations after its end keep their
    // counts.
    std::vector<int32_t> epCounts;       // of the entry's first configurations, by position
    std::vector<EyePointPlan> points;
};

// Stores the message and yields false in one step, so a check can be written as "return
// refuse(...)". It refers to the caller's string, which must outlive it.
class Refusal {
public:
    explicit Refusal(std::string& why) : m_why(why) {}
    bool operator()(std::string text)
    {
        m_why = std::move(text);
        return false;
    }

private:
    std::string& m_why;
};

// True when the attribute at pos is there and named name.
bool named(const pugi::xml_attribute& a, const char* name) { return a && std::strcmp(a.name(), name) == 0; }

// Positions count from 0 in the code and from 1 in the message: pos 0 is reported as "attribute
// position 1".
std::string atPosition(const char* element, const char* name, size_t pos)
{
    return std::string(element) + ": expected " + shown(name) + " at attribute position " + std::to_string(pos + 1);
}

// A window of the picture: four pixel coordinates, left not beyond right, top not below bottom.
bool readWindow(const pugi::xml_node& point, const char* name, int32_t (&sides)[4], std::string& why)
{
    // On failure sides may be partly filled. That does no harm, since the caller then drops the
    // whole plan.
    Refusal refuse(why);
    pugi::xml_node node = point.child(name);
    if (!node)
        return refuse(std::string(kEyePoint).append(": missing ").append(name));
    for (size_t i = 0; i < 4; ++i) {
        pugi::xml_attribute a = attrAt(node, i);
        // An attribute that is not there fails this test too, so a window with three sides is
        // refused here before its value is read.
        if (!named(a, kWindowSides[i]))
            return refuse(atPosition(name, kWindowSides[i], i));
        auto v = parseInt(a.value());
        if (!v)
            return refuse(std::string(name) + " " + kWindowSides[i] + " " + shown(a.value()) + " is not an integer");
        std::string outside;
        // The range test comes after parsing and writes its own text, which names the window and
        // the side.
        if (!bounds::within(bounds::kPixel, *v, std::string(name) + " " + kWindowSides[i], &outside))
            return refuse(outside);
        sides[i] = *v;
    }
    // Equal sides pass, so a window may have no width: Left 10 with Right 10 is accepted, Left 11
    // with Right 10 is refused. Top and Bottom follow the same rule.
    if (sides[0] > sides[2])
        return refuse(std::string(name) + ": Left " + std::to_string(sides[0]) + " lies beyond Right " +
                      std::to_string(sides[2]));
    if (sides[1] > sides[3])
        return refuse(std::string(name) + ": Top " + std::to_string(sides[1]) + " lies below Bottom " +
                      std::to_string(sides[3]));
    return true;
}

// The model file a "FileName" names, in folder: empty for none. The value is the
// exporting machine's path: only its last piece (split at either separator) is used, and
// that must be a plain model file name; ".." anywhere and control characters are refused.
bool readModelSource(const std::string& value, const std::string& folder, std::string& source, std::string& why)
{
    Refusal refuse(why);
    // An empty source together with true means there is no model to copy. That is a valid outcome,
    // and applyEyePoint then leaves the point's model file alone.
    source.clear();
    if (value.empty())
        return true;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return refuse("FileName " + shown(value) + " holds a control character");
    }
    // Walks through the pieces between separators. In "a/../b" the piece from 2 to 4 is ".." and
    // is refused, while "a..b" is one piece and passes. The condition uses <= so that the piece
    // after a last separator is looked at too; compare accepts a start equal to the size, and the
    // loop ends before a larger one.
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = value.size();
        if (value.compare(start, end - start, "..") == 0)
            return refuse("FileName " + shown(value) + " climbs out of its folder");
        start = end + 1;
    }
    const std::string bare = lastPiece(value);
    const std::string ext = vision_data::kModelExtension;
    // The length test stands before the comparison because the unsigned subtraction would wrap for
    // a name shorter than the extension. It also refuses a name that is nothing but the extension.
    // The comparison is case-sensitive.
    if (!win::isSafeName(bare) || bare.size() <= ext.size() ||
        bare.compare(bare.size() - ext.size(), ext.size(), ext) != 0)
        return refuse("FileName " + shown(value) + " names no model file");
    // Built by the same function the export uses for its target, so with the same folder both
    // sides arrive at the same file.
    source = vision_data::exchangeFilePath(folder, bare);
    if (source.empty())
        return refuse("FileName " + shown(value) + " does not lie in the folder " + shown(folder));
    return true;
}

bool readEyePoint(const pugi::xml_node& node, const std::string& folder, EyePointPlan& plan, std::string& why)
{
    Refusal refuse(why);
    // The caller must have put the point into the plan. It is consulted here for its name and
    // parameters, while the values read go into the plan.
    EP& ep = *plan.ep.object;
    const std::string where = std::string(kEyePoint) + " " + shown(ep.getName().str());
    plan.node = node;

    // Parameters: every name must be one of the point's, every value fit its type.
    pugi::xml_node list = node.child(parxml::kGeneralParList);
    if (!list)
        return refuse(where + ": missing " + parxml::kGeneralParList);
    // Each name is checked against the point first, so an unknown one is reported by name; the
    // values are left to checkParListXML below.
    for (pugi::xml_node param : list.children(parxml::kParam)) {
        pugi::xml_attribute name = param.first_attribute();
        if (!named(name, parxml::kParName))
            return refuse(where + ": " + atPosition(parxml::kParam, parxml::kParName, 0));
        if (!ep.getParams().exists(PtString(name.value())))
            return refuse(where + ": no parameter " + shown(name.value()));
    }
    std::string listWhy;
    if (!checkParListXML(ep.getParams(), node, parxml::kGeneralParList, &listWhy))
        return refuse(where + ": " + listWhy);

    // Goes through all 19 positions in order. The name at a position must match before its value
    // is interpreted, so swapped attributes are refused rather than read into each other's fields.
    // Attributes after the last position are not looked at.
    for (size_t pos = 0; pos < kEyePointAttrCount; ++pos) {
        pugi::xml_attribute a = attrAt(node, pos);
        if (!named(a, kEyePointAttrs[pos]))
            return refuse(where + ": " + atPosition(kEyePoint, kEyePointAttrs[pos], pos));
        const std::string value = a.value();
        auto notA = [&](const char* kind) {
            return refuse(where + ": " + kEyePointAttrs[pos] + " " + shown(value) + " is not " + kind);
        };
        if (pos == kMagnification) {
            // 0 is the low magnification, any other whole number the high one.
            auto v = parseInt(a.value());
            if (!v)
                return notA("an integer");
            // Reduced to 0 or 1: "7" is planned as 1, which is also what a later export would
            // write.
            plan.magnification = *v == 0 ? 0 : 1;
        } else if (pos < static_cast<size_t>(kGain)) {
            // The branches rely on their order: position 0 is already taken, so this one covers 1
            // to 9 and the next one 10 to 13.
            auto v = parseNumber(a.value());
            if (!v)
                return notA("a number");
            // Position 1 goes to index 0 and position 9 to index 8, the numbering of doubleField.
            plan.doubles[pos - kFirstDouble] = *v;
        } else if (pos <= static_cast<size_t>(kContrastHigh)) {
            auto v = parseInt(a.value());
            if (!v)
                return notA("an integer");
            // Position 10 goes to index 0 and 13 to index 3: gain, shutter, contrast low, contrast
            // high. applyEyePoint unpacks them in the same order.
            plan.ints[pos - kGain] = *v;
        } else if (pos == kFileName) {
            std::string fileWhy;
            if (!readModelSource(value, folder, plan.modelSource, fileWhy))
                return refuse(where + ": " + fileWhy);
        } else if (pos == kEPName) {
            // the role name travels for the reader; the point keeps its own
        } else {
            auto v = parseNumber(a.value());
            if (!v)
                return notA("a number");
            std::string outside;
            if (!bounds::within(bounds::kPixelArea, *v, kEyePointAttrs[pos], &outside))
                return refuse(where + ": " + outside);
            // Position 16 goes to index 0 and 18 to index 2: ink dot area, SMD area, SMD
            // perimeter.
            plan.areas[pos - kMinInkDotArea] = *v;
        }
    }
    // The && stops at the first window that fails, so why still holds the message of that window
    // when the prefix is added below.
    if (readWindow(node, kSearchWindow, plan.search, why) && readWindow(node, kTeachWindow, plan.teach, why))
        return true;
    why = where + ": " + why;
    return false;
}

// The count the entry has now, for a configuration the document does not list; 0 when it cannot be
// read.
int32_t epCountAt(VisionDataEntry& entry, int32_t index)
{
    Held<VFuncConfig> c(entry.getConfiguration(index));
    return c.object ? c->getEpCount() : 0;
}

bool readEntry(Vision& vision, const pugi::xml_node& node, const std::string& name, const std::string& folder,
               EntryPlan& plan, std::string& why)
{
    Refusal refuse(why);
    const std::string where = std::string(kEntry).append(" ").append(shown(name));
    // The reference goes into the plan at once, so each refusal below releases it along with the
    // plan.
    plan.entry = Held<VisionDataEntry>(vision.getDataEntry(PtString(name)));
    VisionDataEntry* entry = plan.entry.object;
    if (!entry)
        return refuse(where + ": the controller has no such entry");

    // Position 0 holds the name, which the caller has already checked and passed in.
    pugi::xml_attribute indexAttr = attrAt(node, 1);
    if (!named(indexAttr, kActiveConfigIdx))
        return refuse(where + ": " + atPosition(kEntry, kActiveConfigIdx, 1));
    auto index = parseInt(indexAttr.value());
    if (!index)
        return refuse(where + ": " + kActiveConfigIdx + " " + shown(indexAttr.value()) + " is not an integer");
    const int32_t configCount = entry->getConfigurationCount();
    // The points the entry really has. No configuration may ask for more, and no more are read.
    const int32_t pointCount = static_cast<int32_t>(entry->m_eyePoints.GetNum());

    pugi::xml_node configurations = node.child(kConfigurations);
    if (!configurations)
        return refuse(where + ": missing " + kConfigurations);
    for (pugi::xml_node c : configurations.children(kConfiguration)) {
        // The number of counts collected so far is the position of this element: the first one is
        // compared with configuration 0 of the entry.
        const int32_t j = static_cast<int32_t>(plan.epCounts.size());
        if (j >= configCount)
            return refuse(where + ": configuration " + std::to_string(j + 1) + " of the document, the entry has " +
                          std::to_string(configCount));
        // The configuration's name at position 0 is not compared, since the pairing goes by
        // position.
        pugi::xml_attribute a = attrAt(c, 1);
        if (!named(a, kMaxNumOfPoints))
            return refuse(where + ": " + atPosition(kConfiguration, kMaxNumOfPoints, 1));
        auto n = parseInt(a.value());
        // The order matters: n may be dereferenced only after the test for a failed parse. With 4
        // eye points, 0 to 4 pass and 5 is refused.
        if (!n || *n < 0 || *n > pointCount)
            return refuse(where + ": " + kMaxNumOfPoints + " " + shown(a.value()) + " is not a count of 0 to " +
                          std::to_string(pointCount));
        plan.epCounts.push_back(*n);
    }

    // For an entry without configurations this stays 0: the index still has to be an integer, but
    // its value is not checked and no eye point is read.
    int32_t activeCount = 0;
    if (configCount > 0) {
        if (*index < 0 || *index >= configCount)
            return refuse(where + ": " + kActiveConfigIdx + " " + std::to_string(*index) + " is not one of its " +
                          std::to_string(configCount) + " configurations");
        Held<VFuncConfig> active(entry->getConfiguration(*index));
        if (!active.object)
            return refuse(where + ": configuration " + std::to_string(*index) + " cannot be read");
        plan.activeName = active->getName();
        // The document's count comes first because applyEntry will set it. With index 1 and counts
        // {1, 2} two eye points are expected; with counts {1} alone, configuration 1 keeps its own
        // count and that one decides.
        activeCount = *index < static_cast<int32_t>(plan.epCounts.size()) ? plan.epCounts[*index]
                                                                           : epCountAt(*entry, *index);
    }
    // Counts from the document already lie in this range; the limit is for a count taken from the
    // entry itself.
    activeCount = std::min(activeCount, pointCount);

    std::vector<pugi::xml_node> elements;
    // A missing "EyePoints" element gives an empty list, which passes below when the active
    // configuration uses no points. Elements beyond the active count are ignored.
    if (pugi::xml_node points = node.child(kEyePoints))
        for (pugi::xml_node p : points.children(kEyePoint))
            elements.push_back(p);
    if (static_cast<int32_t>(elements.size()) < activeCount)
        return refuse(where + ": " + std::to_string(elements.size()) + " " + kEyePoint + " elements for the " +
                      std::to_string(activeCount) + " eye points of its active configuration");
    for (int32_t i = 0; i < activeCount; ++i) {
        EP* ep = nullptr;
        if (entry->m_eyePoints.Get(ep, static_cast<uint32_t>(i)) != 0 || !ep)
            return refuse(where + ": eye point " + std::to_string(i + 1) + " cannot be read");
        // The plan is put into the vector before it is filled, so the point's reference has an
        // owner from the start and is released if reading fails.
        plan.points.emplace_back();
        plan.points.back().ep = Held<EP>(ep);
        if (!readEyePoint(elements[i], folder, plan.points.back(), why)) {
            why = where + ": " + why;
            return false;
        }
    }
    return true;
}

// Writes a checked plan into its point. Nothing here can refuse any more, so a condition that
// could stop an import belongs into readEyePoint.
void applyEyePoint(EyePointPlan& plan)
{
    EP& ep = *plan.ep.object;
    (void)importParListFromXML(ep.getParams(), plan.node, parxml::kGeneralParList);  // checked before
    ep.setMagnification(plan.magnification);
    for (int i = 0; i < 9; ++i)
        *doubleField(ep, i) = plan.doubles[i];
    // The indexes follow readEyePoint, which numbers the integers from kGain and the areas from
    // kMinInkDotArea.
    ep.m_gain = plan.ints[0];
    ep.m_shutter = plan.ints[1];
    ep.m_contrastLow = plan.ints[2];
    ep.m_contrastHigh = plan.ints[3];
    ep.m_minInkDotArea = plan.areas[0];
    ep.m_minSMDArea = plan.areas[1];
    ep.m_minSMDPerimeter = plan.areas[2];
    VisionWindow window;
    window.m_left = plan.search[0];
    window.m_top = plan.search[1];
    window.m_right = plan.search[2];
    window.m_bottom = plan.search[3];
    ep.setSearchWindow(window);
    // The variable is used again; all four sides are overwritten, so nothing of the search window
    // gets into the teach window.
    window.m_left = plan.teach[0];
    window.m_top = plan.teach[1];
    window.m_right = plan.teach[2];
    window.m_bottom = plan.teach[3];
    ep.setTeachWindow(window);
    ep.MarkModified();
    // The document's model over the point's own file; the file name stays. A copy that
    // fails leaves the old model.
    const std::string own = ep.modelFilePath();
    // Needs both a model from the document and a file of the point's own as the target; with
    // either missing the present model stays.
    if (!plan.modelSource.empty() && !own.empty())
        vision_data::copyModelFile(plan.modelSource, own);
}

void applyEntry(EntryPlan& plan)
{
    VisionDataEntry& entry = *plan.entry.object;
    if (plan.activeName)
        entry.setActiveConfiguration(*plan.activeName);
    entry.MarkModified();
    // Touches the first epCounts.size() configurations. readEntry has made sure that the entry has
    // at least that many.
    for (size_t j = 0; j < plan.epCounts.size(); ++j) {
        Held<VFuncConfig> c(entry.getConfiguration(static_cast<int32_t>(j)));
        if (!c.object)
            continue;
        c->m_maxNumOfPoints = plan.epCounts[j];
        // A configuration is a persistent object of its own, so it is marked besides the entry.
        c->MarkModified();
    }
    for (EyePointPlan& point : plan.points)
        applyEyePoint(point);
}

// Reports a refusal and returns false, which importFromXML passes on as 0. It may be called only
// before the first applyEntry, because the reported text says that nothing changed. The caller's
// string gets the reason without that addition.
bool refuseImport(Vision& vision, const std::string& why, std::string* error)
{
    (void)engine::EngineError(&vision, kIllegalValue, "Vision::importFromXML", why + "; nothing changed", 0);
    if (error)
        *error = why;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string vision_data::exchangeFilePath(const std::string& folder, const std::string& fileName)
{
    // What follows the last separator is a prefix of the file name, not a folder. "/x/out/" with
    // "a.m" gives "a.m" in "/x/out/", whereas "/x/out" gives "outa.m" in "/x/".
    const size_t cut = folder.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    const std::string name = (cut == std::string::npos ? folder : folder.substr(cut + 1)) + fileName;
    // Checked after prefix and file name are joined, because the joined name is the one used on
    // disk.
    if (!win::isSafeName(name))
        return {};
    std::optional<fs::path> base;
    if (dir.empty())
        base = win::dataRoot();  // the program's current folder
    else if (dir.front() == '/')
        base = fs::path(dir).lexically_normal();  // a local folder, as the caller chose it
    else
        base = win::tryMapPath(dir);  // a Windows folder, or one relative to the data root
    // An unmapped folder gives an empty string, as do a refused name and a failed join. Callers
    // test for empty: the export skips the copy and the import refuses the document.
    if (!base)
        return {};
    auto joined = win::safeJoin(*base, name);
    return joined ? joined->string() : std::string();
}

int Vision::exportToXML(pugi::xml_node parent, const std::string& folder, std::string* error)
{
    // A document holds one element at its top.
    const bool canHold = parent.type() == pugi::node_element ||
                         (parent.type() == pugi::node_document && !parent.find_child([](pugi::xml_node n) {
                              // Looks for elements only, so a document that holds just a
                              // declaration or comments still accepts the new one.
                              return n.type() == pugi::node_element;
                          }));
    if (!canHold) {
        if (error)
            *error = "no element to hold " + std::string(kVisionData);
        return 0;
    }
    pugi::xml_node data = parent.append_child(kVisionData);
    // Get writes straight into the holder's pointer, so the reference is released at the end of
    // each pass. An entry that cannot be fetched is left out.
    for (uint32_t i = 0; i < m_entries.GetNum(); ++i) {
        Held<VisionDataEntry> entry;
        if (m_entries.Get(entry.object, i) != 0 || !entry.object)
            continue;
        exportEntry(*entry.object, data, folder);
    }
    return 1;
}

int Vision::importFromXML(pugi::xml_node parent, const std::string& folder, std::string* error)
{
    // An empty parent is turned into an empty node here, so it takes the same refusal as a parent
    // without the element.
    pugi::xml_node data = parent ? parent.child(kVisionData) : pugi::xml_node();
    if (!data)
        return refuseImport(*this, "no " + std::string(kVisionData) + " element", error);

    // The plans of all entries are complete before the first is applied, so a mistake in the last
    // entry still leaves the first one untouched. Returning early drops the plans and the
    // references in them.
    std::vector<EntryPlan> plans;
    std::set<std::string> seen;
    for (pugi::xml_node node : data.children(kEntry)) {
        pugi::xml_attribute nameAttr = attrAt(node, 0);
        if (!named(nameAttr, kVisFunName))
            return refuseImport(*this, atPosition(kEntry, kVisFunName, 0), error);
        const std::string name = nameAttr.value();
        // Comes before the duplicate test and readEntry, so this entry's content is not checked
        // and cannot make the import fail.
        if (name == vision_data::kPreBondAlign)
            continue;  // the bond site's alignment stays the machine's own
        // Two elements of one name would both be applied to the same entry, the later over the
        // earlier, so the repetition is refused.
        if (!seen.insert(name).second)
            return refuseImport(*this, std::string(kEntry).append(" ").append(shown(name)).append(" appears twice"), error);
        plans.emplace_back();
        std::string why;
        if (!readEntry(*this, node, name, folder, plans.back(), why))
            return refuseImport(*this, why, error);
    }

    for (EntryPlan& plan : plans)
        applyEntry(plan);
    // The objects in memory are already changed at this point. That is why a failure is reported
    // here with a text of its own and not through refuseImport, which would say that nothing
    // changed.
    if (int rc = Store(3); rc != 0) {
        const std::string why = "the vision data was read but not stored (code " + std::to_string(rc) + ")";
        (void)engine::EngineError(this, kIllegalValue, "Vision::importFromXML", why, 0);
        if (error)
            *error = why;
        return 0;
    }
    return 1;
}
