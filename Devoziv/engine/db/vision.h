#pragma once
// The vision set-up of a recipe object: eye points with their windows, the configurations
// and data entries of its vision tasks, and the vision controller that owns the entries.

#include "engine/db/kept_elements.h"
#include "engine/db/par_list.h"
#include "engine/db/proxy_slot.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <memory>
#include <string>

namespace pugi {
class xml_node;
}
class BasicCamera;
class Site;
struct IEP;
struct IVFuncConfig;
struct IVFuncConfigurations;
struct IVision;
struct IVisDataEntries;
struct IVisionDataEntry;

// A rectangle of the camera picture.
class VisionWindow : public PtObject {
    PT_CLASS(VisionWindow, 129)
public:
    VisionWindow() = default;
    explicit VisionWindow(DbCtor t) : PtObject(t) {}

    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};

// An eye point: camera settings, windows and the model file of one taught feature.
//
// The parameters ("PRS Algorithm", "Subalgorithm", "AutoIllum", "Minimum Confidence",
// "Taught", "Ignore rotation") are added when missing, and the camera settings repaired
// (gain 0 -> 100, shutter 0 -> 2200, contrast low not below high -> 0..255), whenever an
// eye point is built by role name or read from the database.
class EP : public PtObject {
    PT_CLASS(EP, 130)
public:
    EP() = default;
    // A new eye point of that role: numbers 0, windows empty, no file, the parameters at
    // their defaults.
    explicit EP(const PtString& roleName);
    explicit EP(DbCtor t) : PtObject(t), m_searchWindow(t), m_teachWindow(t), m_params(t) {}
    // Every member copied; the file name becomes the source's full model path (its
    // getFileName), so that setFileName can copy the file; the second eye point is copied
    // the same way and owned by the copy. The copy is in no database until assigned.
    EP(const EP& other);
    EP& operator=(const EP&) = delete;
    // Gives back the second eye point it holds.
    ~EP() override;

    void Activate() override;

    // Deleting an eye point from the database deletes its model files first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;
    // Deletes the model file of this eye point and of its second eye point. A file name
    // that would leave the database folder is refused and logged; nothing is deleted for it.
    void deleteModelFiles();
    // deleteModelFiles, then both points are marked untaught.
    void deleteModelFile();
    // Where the model file lies: the database folder and the stored name; empty when the
    // eye point has no file or no database, or the name would leave the folder.
    std::string modelFilePath() const;
    PtString getFileName() const { return PtString(modelFilePath()); }
    // Names the model file newName (relative to the database folder) and copies the file
    // the point has now (a full path after a copy, else a name in the database folder) to
    // it; the second eye point follows with the "Orientation" name. Refused with an error
    // (false, nothing copied, nothing changed) when newName is not a plain file name, the
    // point is in no database, or the present file lies outside the database folders under
    // the data root. A present file that does not exist is not copied (true).
    bool setFileName(const PtString& newName);

    PtString getName() const { return m_epName; }
    ParList& getParams() { return m_params; }
    void getSearchWindow(VisionWindow& out) const;
    void setSearchWindow(const VisionWindow& window);
    void getTeachWindow(VisionWindow& out) const;
    void setTeachWindow(const VisionWindow& window);
    int32_t getMagnification() const { return m_magnification; }
    void setMagnification(int32_t value) { m_magnification = value; }

    // The number of the "PRS Algorithm" value: "Fiducial Align" 1 ... "Ink Dot Align" 5,
    // anything else 0.
    int32_t getAlgorithm();
    // 1..5 writes the matching text; then the point is stored (any number).
    void setAlgorithm(int32_t kind);
    // The 0-based index of "Subalgorithm" among its own choices, -1 when it has none.
    int32_t getSubalgorithm();
    // "Minimum Confidence", 70.0 when it cannot be read as a finite number.
    double getMinimumConfidence();
    bool isTaught();
    void setTaught(bool taught);
    // False when the parameter is missing.
    bool isIgnoreRotation();
    void setIgnoreRotation(bool ignore);

    // The second eye point (the orientation point of a bump alignment); held by this one.
    EP* getSecond() const { return m_second; }
    void setSecond(EP* second);
    // Places the point and its second in the database (either may be there already).
    int assignTo(PtBase* base);
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    IEP* getProxy();

    // Persistent members, in stored order.
    int32_t m_magnification = 0;
    double m_verticalIllumination = 0;
    double m_obliqueIllumination = 0;
    double m_focus = 0;
    double m_xOffset = 0;
    double m_yOffset = 0;
    double m_tOffset = 0;
    double m_originalBlobX = 0;
    double m_originalBlobY = 0;
    double m_originalBlobT = 0;
    int32_t m_gain = 0;
    int32_t m_shutter = 0;
    int32_t m_contrastLow = 0;
    int32_t m_contrastHigh = 0;
    VisionWindow m_searchWindow;  // embedded
    VisionWindow m_teachWindow;   // embedded
    PtString m_fileName;          // relative to the database folder
    PtString m_epName;
    ParList m_params;             // embedded: "GeneralParList"
    double m_minInkDotArea = 0;
    double m_minSMDArea = 0;
    double m_minSMDPerimeter = 0;
    EP* m_second = nullptr;       // a second eye point owned by this one
    int32_t m_found = 0;          // transient: 1 when the alignment's last pair search found it

private:
    // Adds the missing parameters and repairs the camera settings.
    void ensureParams();
    void setParamText(const char* name, const char* value);
    PtString paramText(const char* name, bool* found = nullptr);
    // Keeps exactly one hold of ours on the current second eye point.
    void holdSecond();

    EP* m_heldSecond = nullptr;       // transient
    engine::KeptElements m_keptParams;  // transient: the parameters read with the point
    engine::ProxySlot m_proxy;          // transient
};

using EPSet = PtTypedSet<EP, 150>;
using EPQuery = PtQueryOf<EP>;
using VisionWindowQuery = PtQueryOf<VisionWindow>;

// One configuration of a vision data entry: how many of its eye points it uses.
class VFuncConfig : public PtObject {
    PT_CLASS(VFuncConfig, 131)
public:
    VFuncConfig() = default;
    VFuncConfig(int32_t epCount, const PtString& name) : m_maxNumOfPoints(epCount), m_name(name) {}
    explicit VFuncConfig(DbCtor t) : PtObject(t) {}
    // A new object with the same count and name.
    VFuncConfig(const VFuncConfig&) = default;

    PtString getName() const { return m_name; }
    int32_t getEpCount() const { return m_maxNumOfPoints; }
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    IVFuncConfig* getProxy();

    int32_t m_maxNumOfPoints = 0;
    PtString m_name;

private:
    engine::ProxySlot m_proxy;  // transient
};

using VFuncConfigSet = PtTypedSet<VFuncConfig, 149>;
using VFuncConfigQuery = PtQueryOf<VFuncConfig>;

// One vision task of an object, selected by its vision function name: its configurations
// and its four eye points, one per role.
class VisionDataEntry : public PtObject {
    PT_CLASS(VisionDataEntry, 132)
public:
    VisionDataEntry() = default;
    // Four new eye points named by the roles, no configuration.
    explicit VisionDataEntry(const PtString& name);
    explicit VisionDataEntry(DbCtor t) : PtObject(t) {}
    // Name, active index, search limits, and copies of every configuration and eye point;
    // in no database until assigned.
    VisionDataEntry(const VisionDataEntry& other);
    VisionDataEntry& operator=(const VisionDataEntry&) = delete;

    // The search limits are working values: back to 10.0 and 1 on every load. A point
    // without a usable model file name (none, or a copy's path of its source) gets its
    // name when the entry is read or stored, should it have reached the database without
    // assign.
    void Activate() override;
    int PostStore(int result) override;

    // Places the entry with its configurations and eye points in the database and names
    // the eye points' model files (the entry's database text, the role index and ".mmo"),
    // copying the files a copied entry's points name. Owners call this, not Assign.
    int assign(PtBase* base);

    PtString getName() const { return m_visFunName; }
    // A new configuration, appended (in the entry's database when it has one).
    int addConfiguration(int32_t epCount, const PtString& name);
    int32_t getConfigurationCount() const { return static_cast<int32_t>(m_configurations.GetNum()); }
    // Held for the caller, or null for an index out of range.
    VFuncConfig* getConfiguration(int32_t index);
    // The first configuration of that name, -1 when none.
    int32_t indexOfConfiguration(const PtString& name);
    // False (nothing changed) for an unknown name. Moving to a configuration with fewer
    // eye points deletes the model files of the points it no longer uses (and of their
    // second points) and marks them untaught.
    bool setActiveConfiguration(const PtString& name);
    int32_t getActiveConfigIdx() const { return m_activeConfigIdx; }
    VFuncConfig* getActiveConfiguration();
    // Held for the caller, or null unless index is below the active configuration's count.
    EP* getEyePoint(int32_t index);
    // True when one of the eye points the active configuration uses is taught.
    bool isTaught();
    void setMaxAngle(double degrees) { m_maxAngle = degrees; }
    double getMaxAngle() const { return m_maxAngle; }
    void setOrientations(int32_t mask) { m_orientations = mask; }
    int32_t getOrientations() const { return m_orientations; }
    // deleteModelFile of each eye point, stopping at the first missing one.
    void deleteModelFiles();
    // Store with depth 3.
    int save() { return Store(3); }

    // The wrappers of the entry and of its configuration set (bound to m_configurations),
    // and of the eye point at index (null as getEyePoint gives none); each with one added
    // reference, made on first use; null when it cannot be made.
    IVisionDataEntry* getProxy();
    IVFuncConfigurations* getConfigurationsProxy();
    IEP* getEyePointProxy(int32_t index);

    PtString m_visFunName;
    VFuncConfigSet m_configurations;
    int32_t m_activeConfigIdx = 0;
    EPSet m_eyePoints;

    double m_maxAngle = 10.0;    // transient
    int32_t m_orientations = 1;  // transient

private:
    // Names the model file of every eye point i as assign does, or only of those without a
    // usable name.
    void nameModelFiles(bool all);

    engine::KeptElements m_kept;  // transient: the configurations and points read with it
    engine::ProxySlot m_proxy;                // transient
    engine::ProxySlot m_configurationsProxy;  // transient
};

using VisionDataEntrySet = PtTypedSet<VisionDataEntry, 151>;
using VisionDataEntryQuery = PtQueryOf<VisionDataEntry>;

// The vision controller of a recipe object: its vision data entries, and the two
// interactive vision commands on a worker of its own.
//
// Owners place a controller in the database with Assign (not by storing it as a reference
// only): that names the model files of the entries added before.
//
//     vision->TeachEyepoint(ep, site, DIE_TYPE, CAMERA_DLC, "Pre bond align");  // posted
//     vision->wt(-1);        // the operator answers the assistant's pages meanwhile
//     vision->isOk();        // a teach the operator cancelled still succeeds
//
// Commands: 1 TEACH_EP, 2 FIND_EP, 3 RESTORE_ENVIRONMENT, 0 quit; refused with 1002
// "Vision Controller is busy" while one runs. The worker starts with the first command.
// Events: EPTeachingFinished (0) when a taught point was stored.
class Vision : public sysObj {
    PT_CLASS(Vision, 133)
public:
    enum Command : int32_t { QUIT = 0, TEACH_EP = 1, FIND_EP = 2, RESTORE_ENVIRONMENT = 3 };
    enum Event : int32_t { EP_TEACHING_FINISHED = 0, EP_TEACHING_CANCELLED = 1 };

    // An empty controller named "Vision Controller".
    Vision();
    explicit Vision(DbCtor t);
    // A new controller holding a copy of every entry of the other.
    Vision(const Vision& other);
    // Stops the queue's pump, lets the wrappers go, then stops the worker (a worker waiting
    // for the operator is woken by the stop protocol).
    ~Vision() override;

    // Places the controller in the database and assigns the entries not there yet.
    int Assign(PtBase* base, void* transaction = nullptr) override;
    // Keeps the entries read with the controller; no worker and no wrapper yet.
    void Activate() override;

    // Appends the entry (the set holds it); in the controller's database it is assigned
    // now, which names its model files. Returns 1.
    int addDataEntry(VisionDataEntry* entry);
    // Under the controller's lock: the first entry of that name, held for the caller, or
    // null.
    VisionDataEntry* getDataEntry(const PtString& name);
    // Deletes the model files of the eye points of every entry and marks them untaught.
    void deleteModelFiles();
    // The entries as the element "VisionData" appended to parent, each exported eye
    // point's model file copied to vision_data::exchangeFilePath(folder, its name).
    // 1; 0 with the reason in error when parent cannot hold the element.
    int exportToXML(pugi::xml_node parent, const std::string& folder, std::string* error = nullptr);
    // Reads the first "VisionData" under parent into the entries of the same names (an
    // element "Pre bond align" is skipped), copies the model files from the folder over
    // the eye points' own, and stores the controller. The whole element is checked
    // first: a refusal changes no field and no file (0, the reason in error). 1 when
    // read and stored.
    int importFromXML(pugi::xml_node parent, const std::string& folder, std::string* error = nullptr);

    // --- Commands (caller's thread: busy test, arguments, wake) -----------------------------
    // Teaches the eye point at the site with the operator: the point's offsets become the
    // site's position and angle now, the rest happens on the worker. False (1002) while busy.
    bool TeachEyepoint(EP* eyePoint, Site* site, int32_t siteType, int32_t cameraType, const PtString& entryName,
                       engine::ErrorOut error = nullptr);
    // Finds the eye point once in the live search window, within +-tolerance degrees.
    bool FindEyepoint(EP* eyePoint, double tolerance, engine::ErrorOut error = nullptr);

    // --- Direct operations (caller's thread, no command protocol) --------------------------
    // Restores the camera environment the point was taught with: gain, shutter, contrast,
    // the live windows, illumination, focus and magnification. True with vision disabled.
    bool RestoreEnv(EP* eyePoint, int32_t cameraType, engine::ErrorOut error = nullptr);
    // The point's focus from the focus axis (CAMERA_DLC) or head Z, its search window from
    // the live window; the point is stored.
    void updateEyepoint(EP* eyePoint, int32_t cameraType);
    // Initialises the up-looking camera's two illumination outputs. 1.
    int ulcInitIllumination();
    // The picture of the point's model ("Model.bmp" in the database folder); empty
    // without an active camera.
    std::string convertModelToImage(EP* eyePoint);
    // The sub-algorithm choices of an algorithm name; "None" when it has none.
    static std::string getSubAlgorithms(const std::string& algorithm);

    // --- Wrappers and storage ---------------------------------------------------------------
    // The IVision wrapper with one added reference, made once; null when it cannot be made.
    IVision* getProxy();
    IVision* getVisionObject() { return getProxy(); }
    // The entry collection's wrapper with one added reference, made once.
    IVisDataEntries* getDataEntriesProxy();
    // Store (depth 3); Refresh.
    int save();
    int refresh();

    engine::ControllerQueue& events() { return m_events; }

    VisionDataEntrySet m_entries;  // persistent
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Vision"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Runtime;
    int privateTeachEP();
    int privateFindEP();
    int storeTaughtEP(EP* point, BasicCamera* camera);
    // The eye point and site of the running command, taken under the lock.
    EP* commandEyePoint();

    engine::KeptElements m_kept;  // transient: the entries read with the controller
    std::unique_ptr<Runtime> m_rt;  // transient: command arguments, wrappers
};

using VisionQuery = PtQueryOf<Vision>;

// The PreDelete of the recipe objects that own a vision controller.
int deleteVisionModelFiles(Vision* vision);

// The fixed texts of the vision data.
namespace vision_data {
inline constexpr const char* kControllerName = "Vision Controller";
inline constexpr const char* kRoleNames[4] = {"1st primary", "1st secondary", "2nd primary", "2nd secondary"};
inline constexpr const char* kAlgorithms[5] = {"Fiducial Align", "Edge Align", "Bump Align", "SMD Align",
                                               "Ink Dot Align"};
inline constexpr const char* kModelExtension = ".mmo";
inline constexpr const char* kOrientation = "Orientation";
inline constexpr const char* kBumpSubalgorithms = "Dark on Bright|Bright on Dark";
inline constexpr const char* kPreBondAlign = "Pre bond align";
inline constexpr const char* kPostBondAlign = "Post bond align";
inline constexpr const char* kUlcAlign = "3rd Cam Align";
// Parameter names of an eye point.
inline constexpr const char* kPrsAlgorithm = "PRS Algorithm";
inline constexpr const char* kSubalgorithm = "Subalgorithm";
inline constexpr const char* kAutoIllum = "AutoIllum";
inline constexpr const char* kMinimumConfidence = "Minimum Confidence";
inline constexpr const char* kTaught = "Taught";
inline constexpr const char* kIgnoreRotation = "Ignore rotation";

// The name of an orientation point's model file: "Orientation" before ".mmo" of the eye
// point's name (appended when the name has no ".mmo").
PtString orientationFileName(const PtString& fileName);

// Where a model file of a vision data exchange lies: the folder text and the file name
// joined as they stand, no separator added, so a folder without a trailing separator
// prefixes the name with its last component. A Windows folder ("C:\export\") is mapped
// under the data root; a relative one, such as the "0" the up-looking camera's set-up
// passes, lies in the data root (the program's current folder), so "0" gives
// <data root>/0<name>; an absolute local folder is taken as it stands. Empty when the
// joined name is not a plain file name or the folder is refused.
std::string exchangeFilePath(const std::string& folder, const std::string& fileName);

// Copies source over target through a temporary name, so a failed copy leaves the old
// target whole; a missing source or a failure copies nothing. False when nothing was copied.
bool copyModelFile(const std::string& source, const std::string& target);
}  // namespace vision_data

namespace engine {

// Makes the vision controller of a recipe object: an empty one, or a copy of copyFrom.
// The controller's class is defined in the vision layer above the recipes, which installs
// the maker when it is in the program; null while none is installed.
using VisionMaker = Vision* (*)(const Vision* copyFrom);
Vision* newVision(const Vision* copyFrom = nullptr);
void setVisionMaker(VisionMaker maker);

}  // namespace engine
