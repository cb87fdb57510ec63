#pragma once
// Common persistent base of sites, dice, trays, cells and carriers.

#include "odb/schema.h"

class Site : public PtObject {
    PT_CLASS(Site, 101)
public:
    Site() = default;
    explicit Site(DbCtor t) : PtObject(t) {}

    // Placement values are transient: a loaded site starts from 0.
    void Activate() override;
    virtual double placementX() const { return m_placementX; }
    virtual double placementY() const { return m_placementY; }

    // Setting a dimension marks it taught; both taught means the site's size is known.
    void setWidth(double w) { m_width = w; m_widthTaught = 1; }
    void setHeight(double h) { m_height = h; m_heightTaught = 1; }
    bool dimensionsTaught() const { return m_widthTaught && m_heightTaught; }

    // Persistent members, in stored order.
    double m_width = 0;
    double m_height = 0;
    int32_t m_widthTaught = 0;
    int32_t m_heightTaught = 0;
    PtString m_name;        // the key of the bonder's lookups by name
    double m_member5 = 0;   // kept and copied with the site; its use belongs to the derived classes

protected:
    double m_placementX = 0;
    double m_placementY = 0;
    double m_placementT = 0;
};

using SiteQuery = PtQueryOf<Site>;
