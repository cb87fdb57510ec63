/*
 * Registers the stored layouts of the site parameter, its carrier, matrix and sinter variants, and
 * the site list. The variants name SiteParameter as their base and add just their own members.
 */
#include "engine/db/site_parameter.h"

#include "engine/db/die_carrier.h"
#include "engine/db/vision.h"

// The entries follow the stored order given in the header; m_heldVision, m_runtimeObject and
// m_proxy are left out because they are transient.
PT_REGISTER_CLASS(SiteParameter, Site, 109, 3)
    .Double(&SiteParameter::m_correctedX)
    .Double(&SiteParameter::m_correctedY)
    .Double(&SiteParameter::m_correctedZ)
    .Double(&SiteParameter::m_correctedT)
    .String(&SiteParameter::m_siteName)
    .String(&SiteParameter::m_alias)
    .String(&SiteParameter::m_deviceType)
    .Double(&SiteParameter::m_x)
    .Double(&SiteParameter::m_y)
    .Double(&SiteParameter::m_z)
    .Double(&SiteParameter::m_t)
    .Double(&SiteParameter::m_focus)
    .Flag(&SiteParameter::m_enabled)
    .Flag(&SiteParameter::m_aligned)
    .Flag(&SiteParameter::m_bonded)
    .Double(&SiteParameter::m_ref1X)
    .Double(&SiteParameter::m_ref1Y)
    .Double(&SiteParameter::m_ref2X)
    .Double(&SiteParameter::m_ref2Y)
    .Flag(&SiteParameter::m_changed)
    .Flag(&SiteParameter::m_flag20)
    .Flag(&SiteParameter::m_flag21)
    .Flag(&SiteParameter::m_preBondAlign)
    .Double(&SiteParameter::m_value23)
    .OwnedRef(&SiteParameter::m_vision)
    .String(&SiteParameter::m_currentSiteName);

// A plain Ref, unlike the OwnedRef of m_vision: the site points at its carrier without holding it.
PT_REGISTER_CLASS(CarrierSite, SiteParameter, 110, 3)
    .Ref(&CarrierSite::m_carrier);

PT_REGISTER_CLASS(SiteParams, PtObject, 111, 0)
    .Set(&SiteParams::m_sites);

// The sub-site list is embedded in the site, so keeping its loaded sites in memory falls to the
// owner's activation.
PT_REGISTER_CLASS(MatrixSite, SiteParameter, 205, 3)
    .Embedded(&MatrixSite::m_subSites);

PT_REGISTER_CLASS(SinterSite, SiteParameter, 220, 2)
    .Int(&SinterSite::m_sinterIdx)
    .Flag(&SinterSite::m_flag1);

// The operations of the sites are in the model (engine/model/sites.cpp).
