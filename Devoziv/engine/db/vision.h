#pragma once
// The vision set-up of a recipe object: eye points with their windows, the configurations
// and data entries of its vision tasks, and the vision controller that owns the entries.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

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
class EP : public PtObject {
    PT_CLASS(EP, 130)
public:
    EP() = default;
    explicit EP(DbCtor t) : PtObject(t), m_searchWindow(t), m_teachWindow(t), m_params(t) {}

    // Deleting an eye point from the database deletes its model files first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;
    // Deletes the model file of this eye point and of its second eye point. A file name
    // that would leave the database folder is refused and logged; nothing is deleted for it.
    void deleteModelFiles();
    // Where the model file lies: the database folder and the stored name; empty when the
    // eye point has no file or no database, or the name would leave the folder.
    std::string modelFilePath() const;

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
};

using EPSet = PtTypedSet<EP, 150>;
using EPQuery = PtQueryOf<EP>;
using VisionWindowQuery = PtQueryOf<VisionWindow>;

// One configuration of a vision data entry.
class VFuncConfig : public PtObject {
    PT_CLASS(VFuncConfig, 131)
public:
    VFuncConfig() = default;
    explicit VFuncConfig(DbCtor t) : PtObject(t) {}

    int32_t m_maxNumOfPoints = 0;
    PtString m_name;
};

using VFuncConfigSet = PtTypedSet<VFuncConfig, 149>;
using VFuncConfigQuery = PtQueryOf<VFuncConfig>;

// One vision task of an object, selected by its vision function name.
class VisionDataEntry : public PtObject {
    PT_CLASS(VisionDataEntry, 132)
public:
    VisionDataEntry() = default;
    explicit VisionDataEntry(DbCtor t) : PtObject(t) {}

    PtString m_visFunName;
    VFuncConfigSet m_configurations;
    int32_t m_activeConfigIdx = 0;
    EPSet m_eyePoints;
};

using VisionDataEntrySet = PtTypedSet<VisionDataEntry, 151>;
using VisionDataEntryQuery = PtQueryOf<VisionDataEntry>;

// The vision controller of a recipe object.
class Vision : public sysObj {
    PT_CLASS(Vision, 133)
public:
    Vision() = default;
    explicit Vision(DbCtor t) : sysObj(t) {}

    // Deletes the model files of the eye points of every entry.
    void deleteModelFiles();

    VisionDataEntrySet m_entries;  // persistent
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load
};

using VisionQuery = PtQueryOf<Vision>;

// The PreDelete of the recipe objects that own a vision controller.
int deleteVisionModelFiles(Vision* vision);
