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

namespace {

struct OptionDefault {
    const char* name;
    int32_t value;
};

constexpr OptionDefault kOptionDefaults[] = {
    {Equipment::kDispenserMachine, 0},
    {Equipment::kULCExists, 1},
    {Equipment::kTRSExists, 1},
    {Equipment::kPelsiraMachine, 1},
};

}  // namespace

int Equipment::buildParameters()
{
    int added = 0;
    for (const OptionDefault& option : kOptionDefaults) {
        if (m_options.exists(option.name))
            continue;
        auto* p = new Parameter(option.name, PT_LONG, PAR_NO_UNIT);
        p->setLongVal(option.value);
        m_options.add(p, 1);
        ++added;
    }
    if (added)
        Store(3);
    return added;
}

void Equipment::changeParlist()
{
    m_options.deleteAll();
    buildParameters();
    Store(3);
}

int Equipment::optionValue(const char* name)
{
    return m_options.intValue(name) != 0 ? 1 : 0;
}

void Equipment::setOption(const char* name, int value)
{
    Parameter* p = m_options.getPar(name);
    if (!p)
        return;
    p->setLongVal(value);
    p->Forget();
}

int Equipment::isDispenserMachine() { return optionValue(kDispenserMachine); }
int Equipment::isULCExists() { return optionValue(kULCExists); }
int Equipment::isTRSExists() { return optionValue(kTRSExists); }
int Equipment::isPelsiraMachine() { return optionValue(kPelsiraMachine); }
void Equipment::setDispenserMachine(int value) { setOption(kDispenserMachine, value); }
void Equipment::setULCExists(int value) { setOption(kULCExists, value); }
void Equipment::setTRSExists(int value) { setOption(kTRSExists, value); }
void Equipment::setPelsiraMachine(int value) { setOption(kPelsiraMachine, value); }

int Equipment::putFlag(int32_t& flag, int value)
{
    flag = value;
    MarkModified();
    return Store(3);
}

int Equipment::destroy()
{
    // The members built so far stay referenced by the root; releasing them from memory
    // joins here as each member's subsystem arrives. The live video window is transient.
    holdLiveVideoWin(nullptr);
    return 1;
}
