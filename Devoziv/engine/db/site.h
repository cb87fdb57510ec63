#pragma once
// Common persistent base of sites, dice, trays, cells and carriers.
//
// Besides its stored size, name and focus position, a site carries a transient alignment
// state (theta, X and Y offsets, the align-taught and reference-point-taught flags) and the
// teaching-with-the-up-looking-camera flag; all of them start from 0 when the site is read.

#include "odb/schema.h"

class Site : public PtObject {
    PT_CLASS(Site, 101)
public:
    Site() = default;
    explicit Site(DbCtor t) : PtObject(t) {}

    // Placement values are transient: a loaded site starts from 0.
    void Activate() override;
    // The translation of the current alignment.
    virtual double placementX() const { return m_placementX; }
    virtual double placementY() const { return m_placementY; }
    double getAlignOffsetX() const { return placementX(); }
    double getAlignOffsetY() const { return placementY(); }
    // Sets the reference point that placementX and placementY give (a class that computes
    // its own keeps computing it).
    void putRefPoint(double x, double y) { m_placementX = x; m_placementY = y; }

    // Setting a dimension marks it taught; both taught means the site's size is known.
    void setWidth(double w) { m_width = w; m_widthTaught = 1; }
    void setHeight(double h) { m_height = h; m_heightTaught = 1; }
    bool dimensionsTaught() const { return m_widthTaught && m_heightTaught; }
    void putWidth(double w) { setWidth(w); }
    void putHeight(double h) { setHeight(h); }
    bool isDimTaught() const { return dimensionsTaught(); }
    double getWidth() const { return m_width; }
    double getHeight() const { return m_height; }

    PtString getName() const { return m_name; }
    double getFocusPos() const { return m_member5; }
    void putFocusPos(double value) { m_member5 = value; }

    // The rotation of the current alignment; writing it marks the alignment taught.
    void putTheta(double theta) { m_placementT = theta; m_alignTaught = 1; }
    double getTheta() const { return m_placementT; }
    int32_t getAlignTaught() const { return m_alignTaught; }
    // The reference points' taught flags; both set means the reference point is taught.
    void setFirstRefPointTaught(int32_t taught) { m_firstRefTaught = taught; }
    void setSecondRefPointTaught(int32_t taught) { m_secondRefTaught = taught; }
    bool isRefPointTaught() const { return m_firstRefTaught && m_secondRefTaught; }
    void putTeachingULC(int32_t on) { m_teachingULC = on; }
    int32_t getTeachingULC() const { return m_teachingULC; }

    // Persistent members, in stored order.
    double m_width = 0;
    double m_height = 0;
    int32_t m_widthTaught = 0;
    int32_t m_heightTaught = 0;
    PtString m_name;        // the key of the bonder's lookups by name
    double m_member5 = 0;   // the focus position of dice, cells and trays

protected:
    double m_placementX = 0;  // transient: align offset X
    double m_placementY = 0;  // transient: align offset Y
    double m_placementT = 0;  // transient: theta
    int32_t m_alignTaught = 0;      // transient
    int32_t m_firstRefTaught = 0;   // transient
    int32_t m_secondRefTaught = 0;  // transient
    int32_t m_teachingULC = 0;      // transient
};

using SiteQuery = PtQueryOf<Site>;
