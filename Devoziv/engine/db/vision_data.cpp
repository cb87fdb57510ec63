// The vision data: eye points with their parameters and model files, the configurations
// and data entries of a vision task, and the entries of a vision controller.

#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/event_handle.h"
#include "win/paths.h"
#include "win/safe_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;
using namespace vision_data;

namespace {

constexpr int32_t kDefaultGain = 100;
constexpr int32_t kDefaultShutter = 2200;
constexpr int32_t kDefaultContrastLow = 0;
constexpr int32_t kDefaultContrastHigh = 255;
// The same default stands as the text "70" in ensureParams, so the two have to change together.
constexpr double kDefaultMinimumConfidence = 70.0;
// Bounds the walk in VisionDataEntry::deleteModelFiles; an eye point at position 4 or above would
// keep its model files there.
constexpr int32_t kEyePointCount = 4;

// A model file of a database: an absolute path without "." or ".." parts, a plain file
// name, in the folder that the database engine maps that folder's own name to (so under
// the data root), which holds a database.
bool isDatabaseModelPath(const fs::path& path)
{
    if (!path.is_absolute())
        return false;
    // Checked before the comparison further down, because lexically_normal folds such parts away
    // and a path that wanders through other folders would then compare equal.
    for (const fs::path& part : path) {
        if (part == "." || part == "..")
            return false;
    }
    if (!win::isSafeName(path.filename().string()))
        return false;
    const fs::path folder = path.parent_path();
    PtString mapped;
    if (PtRoot::MapName("LOCAL", PtString(folder.filename().string()), mapped) != 0)
        return false;
    // Only the folder's own name was mapped, so a folder of the same name elsewhere on the disk
    // maps to the one under the data root, differs here and is refused.
    if (fs::path(mapped.str()).lexically_normal() != folder.lexically_normal())
        return false;
    std::error_code ec;
    return fs::is_regular_file(folder / "objects.dat", ec);
}

void refuseFileName(const EP& ep, const PtString& name, const std::string& why)
{
    engine::EngineError(nullptr, 1001, "EP::setFileName", "\"" + name.str() + "\"",
                        "eye point " + ep.m_epName.str() + ": " + why + "; nothing copied", 0);
}

// A parameter text, or fallback when it is not a finite number.
double finiteNumber(const std::string& text, double fallback)
{
    // The whole text has to be the number: "70.5" gives 70.5, while "", " 70", "70%" and "70,5"
    // give the fallback, since from_chars skips no blanks and ptr then stops short of end. "inf"
    // does parse, and isfinite turns it away.
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return fallback;
    return value;
}

}  // namespace

bool vision_data::copyModelFile(const std::string& sourceText, const std::string& targetText)
{
    // Failures are not reported: a copied entry without a model stays untaught.
    const fs::path source(sourceText), target(targetText);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return false;
    // A file is not replaced with itself. When the target does not exist yet, equivalent sets ec
    // and answers false, so the copy goes ahead.
    if (fs::equivalent(source, target, ec))
        return true;
    // Written beside the target under a name of its own, never through a link.
    return win::replaceFileWithCopy(source, target, nullptr);
}

// The marker goes in front of the model extension, so the second eye point's file keeps that
// extension and stands beside the first one's; a name without the extension gets the marker at its
// end.
PtString vision_data::orientationFileName(const PtString& fileName)
{
    std::string name = fileName.str();
    const std::string ext = kModelExtension;
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        name.insert(name.size() - ext.size(), kOrientation);
    else
        name += kOrientation;
    return PtString(name);
}

// ---------------------------------------------------------------------------------------
// EP

EP::EP(const PtString& roleName) : m_epName(roleName) { ensureParams(); }

// The second eye point is copied as a new object, so changing the copy's does not touch the
// source's. The copy takes its hold through setSecond, not by copying m_heldSecond, which would
// later let go of a hold it never took.
EP::EP(const EP& other)
    : PtObject(other),
      m_magnification(other.m_magnification),
      m_verticalIllumination(other.m_verticalIllumination),
      m_obliqueIllumination(other.m_obliqueIllumination),
      m_focus(other.m_focus),
      m_xOffset(other.m_xOffset),
      m_yOffset(other.m_yOffset),
      m_tOffset(other.m_tOffset),
      m_originalBlobX(other.m_originalBlobX),
      m_originalBlobY(other.m_originalBlobY),
      m_originalBlobT(other.m_originalBlobT),
      m_gain(other.m_gain),
      m_shutter(other.m_shutter),
      m_contrastLow(other.m_contrastLow),
      m_contrastHigh(other.m_contrastHigh),
      m_searchWindow(other.m_searchWindow),
      m_teachWindow(other.m_teachWindow),
      m_epName(other.m_epName),
      m_params(other.m_params),
      m_minInkDotArea(other.m_minInkDotArea),
      m_minSMDArea(other.m_minSMDArea),
      m_minSMDPerimeter(other.m_minSMDPerimeter)
{
    // The full path of the source's model, for setFileName to copy; a copy of a copy not
    // yet placed keeps the path it holds.
    m_fileName = fs::path(other.m_fileName.str()).is_absolute() ? other.m_fileName : other.getFileName();
    if (other.m_second)
        setSecond(new EP(*other.m_second));
}

// Gives back only the hold that holdSecond took; m_second itself may point elsewhere by now and is
// not touched.
EP::~EP()
{
    if (m_heldSecond)
        m_heldSecond->Forget();
}

void EP::Activate()
{
    PtObject::Activate();
    // Missing parameters are added before keepAll runs, so that the new ones are kept as well.
    ensureParams();
    m_keptParams.keepAll(m_params.m_params);
    holdSecond();
}

// m_heldSecond records the object the hold was taken on, so the hold can follow m_second after it
// changes. With both equal nothing happens, and repeated activations do not pile up holds.
void EP::holdSecond()
{
    if (m_heldSecond == m_second)
        return;
    // The new object is held before the old one is let go. This matters when the new one is the
    // old one's own second, which the old one's destructor releases.
    if (m_second)
        m_second->Remember();
    if (m_heldSecond)
        m_heldSecond->Forget();
    m_heldSecond = m_second;
}

void EP::setSecond(EP* second)
{
    m_second = second;
    holdSecond();
    MarkModified();
}

// A point already in a database is left there, but its second is still visited. The test against
// this keeps a point that names itself as its second from recursing without end. A failure on the
// first point is returned before the second is tried.
int EP::assignTo(PtBase* base)
{
    int rc = GetBase() ? 0 : Assign(base);
    if (rc == 0 && m_second && m_second != this)
        rc = m_second->assignTo(base);
    return rc;
}

// Runs from the constructor and from Activate, and adds only what is missing: a point that comes
// from the database with fewer parameters gets the others at their defaults, while the values it
// has stay.
void EP::ensureParams()
{
    struct Definition {
        const char* name;
        ParameterType type;
        int32_t selectable;
        int32_t teachable;
        std::string choices;
        const char* value;
    };
    // "None" takes position 0 of the choices, so the position of each kind equals the number
    // getAlgorithm answers for it.
    std::string kinds = "None";
    for (const char* kind : kAlgorithms)
        kinds += std::string("|") + kind;
    const Definition definitions[] = {
        {kPrsAlgorithm, PT_STRING, 1, 0, kinds, "None"},
        {kSubalgorithm, PT_STRING, 1, 0, "", "None"},
        {kAutoIllum, PT_STRING, 1, 0, "Off|On", "Off"},
        {kMinimumConfidence, PT_DOUBLE, 0, 0, "", "70"},
        {kTaught, PT_STRING, 1, 1, "Yes|No", "No"},
        {kIgnoreRotation, PT_STRING, 1, 1, "Yes|No", "No"},
    };
    for (const Definition& d : definitions) {
        if (m_params.exists(d.name))
            continue;
        auto* p = new Parameter(d.name, d.type, d.selectable, d.teachable, PtString(d.choices), PtString(),
                                PAR_NO_UNIT, 0);
        p->setValString(d.value);
        m_params.add(p, 1);
    }
    // Zero counts as not set: a gain of 0 becomes 100 and a shutter of 0 becomes 2200 at the next
    // activation.
    if (m_gain == 0)
        m_gain = kDefaultGain;
    if (m_shutter == 0)
        m_shutter = kDefaultShutter;
    // An empty or reversed range is replaced as a whole: low 200 with high 100, or both at 0,
    // become 0 and 255. Mending one edge alone could still leave low above high.
    if (m_contrastLow >= m_contrastHigh) {
        m_contrastLow = kDefaultContrastLow;
        m_contrastHigh = kDefaultContrastHigh;
    }
}

// An empty result can mean an empty value or no such parameter; found tells the two apart. The
// text is copied out before Forget, as p must not be used once its hold is gone.
PtString EP::paramText(const char* name, bool* found)
{
    Parameter* p = m_params.getPar(name);
    if (found)
        *found = p != nullptr;
    if (!p)
        return {};
    PtString text = p->m_strValue;
    p->Forget();
    return text;
}

// A missing parameter is passed over in silence. Nothing is stored here; setAlgorithm calls Store
// itself, while setTaught and setIgnoreRotation leave that to their callers.
void EP::setParamText(const char* name, const char* value)
{
    if (Parameter* p = m_params.getPar(name)) {
        p->setValString(value);
        p->Forget();
    }
}

namespace {

// A window's edges copied into another (the stored objects themselves stay apart).
void copyEdges(VisionWindow& to, const VisionWindow& from)
{
    to.m_left = from.m_left;
    to.m_top = from.m_top;
    to.m_right = from.m_right;
    to.m_bottom = from.m_bottom;
}

}  // namespace

void EP::getSearchWindow(VisionWindow& out) const
{
    copyEdges(out, m_searchWindow);
}

void EP::setSearchWindow(const VisionWindow& window)
{
    copyEdges(m_searchWindow, window);
}

void EP::getTeachWindow(VisionWindow& out) const
{
    copyEdges(out, m_teachWindow);
}

void EP::setTeachWindow(const VisionWindow& window)
{
    copyEdges(m_teachWindow, window);
}

// Kinds count from 1: the text in kAlgorithms[2] answers 3. "None", an unknown text and a missing
// parameter all answer 0.
int32_t EP::getAlgorithm()
{
    const PtString value = paramText(kPrsAlgorithm);
    for (int32_t i = 0; i < 5; ++i) {
        if (value == kAlgorithms[i])
            return i + 1;
    }
    return 0;
}

void EP::setAlgorithm(int32_t kind)
{
    // The range check protects the array index; a kind outside 1 to 5 leaves the parameter as it
    // is, and the point is stored all the same.
    if (kind >= 1 && kind <= 5)
        setParamText(kPrsAlgorithm, kAlgorithms[kind - 1]);
    Store(3);
}

int32_t EP::getSubalgorithm()
{
    Parameter* p = m_params.getPar(kSubalgorithm);
    if (!p)
        return -1;
    // The operator picks from the sub-algorithms of the point's kind; a list of the
    // parameter's own, when it has one, is taken first.
    PtString choices = p->m_choices;
    // ensureParams makes this parameter without choices, so a point of kind 3 takes the bump list
    // here; for other kinds an empty list stays empty.
    if (choices.empty() && getAlgorithm() == 3)
        choices = kBumpSubalgorithms;
    int32_t index = p->indexInChoices(choices);
    p->Forget();
    return index;
}

// Tries the parameter's number first, then its text, then 70, so the caller gets a finite value
// even from a damaged parameter.
double EP::getMinimumConfidence()
{
    Parameter* p = m_params.getPar(kMinimumConfidence);
    if (!p)
        return kDefaultMinimumConfidence;
    double value = kDefaultMinimumConfidence;
    if (p->getDoubleVal(value) != 1 || !std::isfinite(value))
        value = finiteNumber(p->m_strValue.str(), kDefaultMinimumConfidence);
    p->Forget();
    return value;
}

bool EP::isTaught() { return paramText(kTaught) == "Yes"; }
void EP::setTaught(bool taught) { setParamText(kTaught, taught ? "Yes" : "No"); }
bool EP::isIgnoreRotation() { return paramText(kIgnoreRotation) == "Yes"; }
void EP::setIgnoreRotation(bool ignore) { setParamText(kIgnoreRotation, ignore ? "Yes" : "No"); }

// Empty when the point has no name, is in no database, or safeJoin gives no path for the name.
// Callers have to test for that before they touch a file.
std::string EP::modelFilePath() const
{
    if (m_fileName.empty() || !GetBase())
        return {};
    fs::path folder = GetBase()->GetPhysicalName().str();
    auto path = win::safeJoin(folder, m_fileName.str());
    return path ? path->string() : std::string();
}

namespace {

// What renaming an eye point's model file does: the file it has now (none without a name)
// and the file of the new name.
struct Rename {
    std::optional<fs::path> source;
    fs::path target;
};

// Why the eye point cannot take newName (empty when it can), and what the rename copies.
std::string planRename(const EP& ep, const PtString& newName, Rename& plan)
{
    if (!ep.GetBase())
        return "the eye point is in no database";
    const fs::path folder = ep.GetBase()->GetPhysicalName().str();
    auto target = win::safeJoin(folder, newName.str());
    if (!target)
        return "the name is not a plain file name of the database folder";
    plan.target = *target;
    plan.source.reset();
    // Without a current name there is nothing to copy: source stays empty, and the rename goes
    // ahead with the target alone.
    if (ep.m_fileName.empty())
        return {};
    const fs::path current(ep.m_fileName.str());
    if (current.is_absolute()) {
        // A copied eye point names the model of its source by its full path.
        if (!isDatabaseModelPath(current))
            return "its model \"" + ep.m_fileName.str() + "\" is outside the database folders";
        plan.source = current;
    } else {
        plan.source = win::safeJoin(folder, ep.m_fileName.str());
        if (!plan.source)
            return "its model name \"" + ep.m_fileName.str() + "\" leaves the database folder";
    }
    return {};
}

}  // namespace

// Both eye points are planned before anything is changed, so a refusal for either leaves both
// names and all files as they were. Models are copied and not moved, because the source may belong
// to the eye point this one was copied from.
bool EP::setFileName(const PtString& newName)
{
    Rename own, second;
    std::string why = planRename(*this, newName, own);
    const PtString orientation = orientationFileName(newName);
    // A point that is its own second is treated as having none; otherwise its name would be
    // overwritten with the orientation name.
    EP* orientationPoint = m_second && m_second != this ? m_second : nullptr;
    if (why.empty() && orientationPoint) {
        why = planRename(*orientationPoint, orientation, second);
        if (!why.empty())
            why = "second eye point: " + why;
    }
    if (!why.empty()) {
        refuseFileName(*this, newName, why);
        return false;
    }
    if (own.source)
        copyModelFile(own.source->string(), own.target.string());
    m_fileName = newName;
    MarkModified();
    if (orientationPoint) {
        if (second.source)
            copyModelFile(second.source->string(), second.target.string());
        orientationPoint->m_fileName = orientation;
        orientationPoint->MarkModified();
    }
    return true;
}

void EP::deleteModelFiles()
{
    if (!m_fileName.empty()) {
        std::string path = modelFilePath();
        if (path.empty()) {
            odb::logError("eye point " + m_epName.str() + ": model file name \"" + m_fileName.str() +
                          "\" leaves the database folder; not deleted");
        } else {
            // With the error code, remove does not throw; a file that is already gone or cannot be
            // removed does not stop the second point's turn.
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
    if (m_second && m_second != this)
        m_second->deleteModelFiles();
}

// Unlike deleteModelFiles, this also sets the taught parameters to "No", for points that live on
// without a model. The file names stay.
void EP::deleteModelFile()
{
    deleteModelFiles();
    setTaught(false);
    if (m_second && m_second != this)
        m_second->setTaught(false);
}

// Deleting the object takes its model files along. The answer is 0 whatever became of the files,
// so a file that stays behind does not hold up the deletion.
int EP::PreDelete(int, odb::PtLockArg, odb::PtWatchArg)
{
    deleteModelFiles();
    return 0;
}

// ---------------------------------------------------------------------------------------
// VisionDataEntry

VisionDataEntry::VisionDataEntry(const PtString& name) : m_visFunName(name)
{
    // One eye point for each role, in the order of kRoleNames, whatever a configuration uses;
    // getEyePoint limits access to the active configuration's count.
    for (const char* role : kRoleNames)
        m_eyePoints.Append(new EP(role));
}

// Configurations and eye points are copied as new objects, so the two entries share none. The
// copied points still carry the full paths of the source's models; nameModelFiles replaces these
// with names of the copy's own once it is in a database.
VisionDataEntry::VisionDataEntry(const VisionDataEntry& other)
    : PtObject(other),
      m_visFunName(other.m_visFunName),
      m_activeConfigIdx(other.m_activeConfigIdx),
      m_maxAngle(other.m_maxAngle),
      m_orientations(other.m_orientations)
{
    auto& source = const_cast<VisionDataEntry&>(other);  // fetching elements takes holds
    for (uint32_t i = 0; i < source.m_configurations.GetNum(); ++i) {
        VFuncConfig* c = nullptr;
        if (source.m_configurations.Get(c, i) != 0)
            continue;
        m_configurations.Append(new VFuncConfig(*c));
        c->Forget();
    }
    for (uint32_t i = 0; i < source.m_eyePoints.GetNum(); ++i) {
        EP* ep = nullptr;
        if (source.m_eyePoints.Get(ep, i) != 0)
            continue;
        m_eyePoints.Append(new EP(*ep));
        ep->Forget();
    }
}

void VisionDataEntry::Activate()
{
    PtObject::Activate();
    m_maxAngle = 10.0;
    m_orientations = 1;
    m_kept.keepAll(m_configurations);
    m_kept.keepAll(m_eyePoints);
    nameModelFiles(false);
}

// A new entry may reach its database only with the store, so the names Activate could not give are
// given here. The result is handed on unchanged, and after a failed store nothing is named.
int VisionDataEntry::PostStore(int result)
{
    if (result == 0)
        nameModelFiles(false);
    return result;
}

namespace {
// A name setFileName has to replace: none, or the full path a copy holds of its source.
bool unusableModelName(const EP* ep)
{
    // Null counts as usable, so an eye point without a second is not renamed on that account.
    return ep && (ep->m_fileName.empty() || fs::path(ep->m_fileName.str()).is_absolute());
}
}  // namespace

// Names are built from the entry's GetInfo text and the point's position: with the text S, the
// point at position 2 gets S2 and the model extension. Without all, points whose own and second
// names are usable are left alone, which spares their files a needless copy.
void VisionDataEntry::nameModelFiles(bool all)
{
    PtBase* base = GetBase();
    if (!base)
        return;
    const std::string stem = GetInfo().str();
    for (uint32_t i = 0; i < m_eyePoints.GetNum(); ++i) {
        EP* ep = nullptr;
        if (m_eyePoints.Get(ep, i) != 0)
            continue;
        if (all || unusableModelName(ep) || unusableModelName(ep->getSecond())) {
            // The point has to be in the database first, since planRename refuses one that has no
            // base.
            if (ep->assignTo(base) == 0)
                ep->setFileName(PtString(stem + std::to_string(i) + kModelExtension));
        }
        ep->Forget();
    }
}

int VisionDataEntry::assign(PtBase* base)
{
    // Comes first because nameModelFiles returns at once while the entry has no base.
    if (int rc = Assign(base); rc != 0)
        return rc;
    for (uint32_t i = 0; i < m_configurations.GetNum(); ++i) {
        VFuncConfig* c = nullptr;
        if (m_configurations.Get(c, i) != 0)
            continue;
        if (!c->GetBase())
            c->Assign(base);
        c->Forget();
    }
    nameModelFiles(true);
    return 0;
}

// Names are not checked for duplicates; indexOfConfiguration finds the first of equal ones.
// Without a base the configuration is assigned later, by assign.
int VisionDataEntry::addConfiguration(int32_t epCount, const PtString& name)
{
    auto* config = new VFuncConfig(epCount, name);
    if (GetBase())
        config->Assign(GetBase());
    m_configurations.Append(config);
    return 1;
}

// The configuration comes back held, and the caller has to Forget it. The range is tested while
// the index is signed, as -1 would turn into a huge position in the cast.
VFuncConfig* VisionDataEntry::getConfiguration(int32_t index)
{
    if (index < 0 || index >= getConfigurationCount())
        return nullptr;
    VFuncConfig* c = nullptr;
    return m_configurations.Get(c, static_cast<uint32_t>(index)) == 0 ? c : nullptr;
}

int32_t VisionDataEntry::indexOfConfiguration(const PtString& name)
{
    for (int32_t i = 0; i < getConfigurationCount(); ++i) {
        VFuncConfig* c = getConfiguration(i);
        if (!c)
            continue;
        const bool match = c->getName() == name;
        c->Forget();
        if (match)
            return i;
    }
    return -1;
}

namespace {
// Answers 0 for an index without a configuration, so with no valid active configuration
// getEyePoint gives null and isTaught gives false.
int32_t epCountOf(VisionDataEntry& entry, int32_t index)
{
    VFuncConfig* c = entry.getConfiguration(index);
    if (!c)
        return 0;
    int32_t n = c->getEpCount();
    c->Forget();
    return n;
}
}  // namespace

// Eye points the new configuration no longer uses lose their models and taught state. Going from 4
// points to 2 clears positions 2 and 3; going from 2 to 4 starts the loop at 4 with an end of 2
// and clears none. An unknown name changes nothing.
bool VisionDataEntry::setActiveConfiguration(const PtString& name)
{
    const int32_t index = indexOfConfiguration(name);
    if (index < 0)
        return false;
    if (index != m_activeConfigIdx) {
        // Both counts are read before m_activeConfigIdx changes. A negative count is raised to 0
        // so that i never becomes a huge position in the cast, and the old count is held to the
        // points that exist.
        const int32_t newCount = std::max(epCountOf(*this, index), 0);
        const int32_t oldCount = std::min<int32_t>(epCountOf(*this, m_activeConfigIdx), m_eyePoints.GetNum());
        for (int32_t i = newCount; i < oldCount; ++i) {
            EP* ep = nullptr;
            if (m_eyePoints.Get(ep, static_cast<uint32_t>(i)) != 0)
                continue;
            ep->deleteModelFile();
            ep->Forget();
        }
    }
    m_activeConfigIdx = index;
    return true;
}

VFuncConfig* VisionDataEntry::getActiveConfiguration() { return getConfiguration(m_activeConfigIdx); }

// A point beyond the active configuration's count gives null even though the set holds one. A
// point that is returned is held, and the caller has to Forget it.
EP* VisionDataEntry::getEyePoint(int32_t index)
{
    if (index < 0 || index >= epCountOf(*this, m_activeConfigIdx))
        return nullptr;
    EP* ep = nullptr;
    return m_eyePoints.Get(ep, static_cast<uint32_t>(index)) == 0 ? ep : nullptr;
}

// One taught point among those the active configuration uses is enough; the points beyond its
// count are not asked.
bool VisionDataEntry::isTaught()
{
    const int32_t count = epCountOf(*this, m_activeConfigIdx);
    for (int32_t i = 0; i < count; ++i) {
        EP* ep = nullptr;
        if (m_eyePoints.Get(ep, static_cast<uint32_t>(i)) != 0)
            break;
        const bool taught = ep->isTaught();
        ep->Forget();
        if (taught)
            return true;
    }
    return false;
}

// Goes over the positions whatever the active configuration uses, and clears the taught state too.
// The first position that cannot be fetched ends the walk.
void VisionDataEntry::deleteModelFiles()
{
    for (uint32_t i = 0; i < static_cast<uint32_t>(kEyePointCount); ++i) {
        EP* ep = nullptr;
        if (m_eyePoints.Get(ep, i) != 0)
            break;
        ep->deleteModelFile();
        ep->Forget();
    }
}

// ---------------------------------------------------------------------------------------
// Vision

// Construction, copy, activation and the commands are in vision_controller.cpp.

int Vision::Assign(PtBase* base, void* transaction)
{
    if (int rc = sysObj::Assign(base, transaction); rc != 0)
        return rc;
    for (uint32_t i = 0; i < m_entries.GetNum(); ++i) {
        VisionDataEntry* entry = nullptr;
        if (m_entries.Get(entry, i) != 0)
            continue;
        // An entry that already has a base is skipped, because assign would name all its model
        // files anew and copy them.
        if (!entry->GetBase())
            entry->assign(base);
        entry->Forget();
    }
    return 0;
}

// Answers 0 only for a null entry. While the controller is in no database the entry is just
// appended, and Assign brings it in later.
int Vision::addDataEntry(VisionDataEntry* entry)
{
    if (!entry)
        return 0;
    engine::CritSecLock guard(lock());
    if (GetBase() && !entry->GetBase())
        entry->assign(GetBase());
    m_entries.Append(entry);
    return 1;
}

// The match is returned with the hold Get took, for the caller to Forget; the others are let go on
// the way. Among equal names the first wins.
VisionDataEntry* Vision::getDataEntry(const PtString& name)
{
    engine::CritSecLock guard(lock());
    for (uint32_t i = 0; i < m_entries.GetNum(); ++i) {
        VisionDataEntry* entry = nullptr;
        if (m_entries.Get(entry, i) != 0)
            continue;
        if (entry->getName() == name)
            return entry;
        entry->Forget();
    }
    return nullptr;
}

// Each point is also marked untaught, through EP::deleteModelFile, so the entries can stay in use
// afterwards.
void Vision::deleteModelFiles()
{
    for (uint32_t i = 0; i < m_entries.GetNum(); ++i) {
        VisionDataEntry* entry = nullptr;
        if (m_entries.Get(entry, i) != 0)
            continue;
        entry->deleteModelFiles();
        entry->Forget();
    }
}
