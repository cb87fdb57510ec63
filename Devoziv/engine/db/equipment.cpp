#include "engine/db/equipment.h"

#include "engine/db/schema.h"

PT_REGISTER_CLASS(Equipment, PtObject, 184, 15)
    .Extent()
    .QueryOffset(4)
    .Ref(&Equipment::m_lldObjFactory, Equipment::kLLDObjFactoryClassNo)
    .Ref(&Equipment::m_bonder, Equipment::kBonderClassNo)
    .Ref(&Equipment::m_appController, Equipment::kAppControllerClassNo)
    .Ref(&Equipment::m_dlc, Equipment::kDLCClassNo)
    .Ref(&Equipment::m_ulc, Equipment::kULCClassNo)
    .Ref(&Equipment::m_mts, Equipment::kMTSClassNo)
    .Ref(&Equipment::m_wch, Equipment::kWCHClassNo)
    .Ref(&Equipment::m_log, Equipment::kLogClassNo)
    .Flag(&Equipment::m_visionEnabled)
    .Flag(&Equipment::m_needStopAfterAlign)
    .Flag(&Equipment::m_flag10)
    .Embedded(&Equipment::m_options)
    .Flag(&Equipment::m_multisysEnabled)
    .Flag(&Equipment::m_scEnabled)
    .Flag(&Equipment::m_silverSinteringEnabled)
    .Flag(&Equipment::m_preciserEnabled);

// Any program with the root reads every class of the schema.
[[maybe_unused]] static const bool g_schemaLinked = (linkEngineSchema(), true);

Equipment::~Equipment() { holdLiveVideoWin(nullptr); }

void Equipment::Activate()
{
    PtObject::Activate();
    holdLiveVideoWin(nullptr);
}

void Equipment::holdLiveVideoWin(LiveVideoWin* window)
{
    if (window)
        window->Remember();
    LiveVideoWin* old = m_liveVideoWin;
    m_liveVideoWin = window;
    if (old)
        old->Forget();
}
