// The bonding-cycle record: copies, equality on the die position, the tool it needs and
// its COM wrapper.

#include "engine/db/cycle.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/die.h"

namespace {
// The die's pick-up parameter whose chosen entry getToolIdx returns.
constexpr const char* kPickupToolName = "Pickup Tool Name";
}

Cycle::Cycle(Die* die, int32_t mcIdx, int32_t scIdx, int32_t dieIdx)
    : m_mcIdx(mcIdx), m_scIdx(scIdx), m_dieIdx(dieIdx)
{
    holdDie(die);
}

Cycle::Cycle(Die* die, int32_t mcIdx, int32_t scIdx, int32_t dieIdx, const PtString& label)
    : m_text1(label), m_mcIdx(mcIdx), m_scIdx(scIdx), m_dieIdx(dieIdx)
{
    holdDie(die);
}

// The copy takes a hold of its own on the die, so either record can be destroyed first. The die is
// missing from the list above because holdDie sets both the pointer and the hold flag.
Cycle::Cycle(const Cycle& other)
    : PtObject(other), m_text1(other.m_text1), m_mcIdx(other.m_mcIdx), m_scIdx(other.m_scIdx),
      m_dieIdx(other.m_dieIdx), m_operation(other.m_operation), m_value6(other.m_value6),
      m_value7(other.m_value7), m_value8(other.m_value8), m_value9(other.m_value9), m_value10(other.m_value10),
      m_detectSurface(other.m_detectSurface), m_enable(other.m_enable), m_flag13(other.m_flag13)
{
    holdDie(other.m_die);
}

Cycle& Cycle::operator=(const Cycle& other)
{
    if (this == &other)
        return *this;
    // With the same die on both sides the pointer and its hold flag stay as they are. Otherwise
    // the old die is released first, since holdDie overwrites m_die.
    if (m_die != other.m_die) {
        Die* die = other.m_die;
        releaseDie();
        holdDie(die);
    }
    m_mcIdx = other.m_mcIdx;
    m_scIdx = other.m_scIdx;
    m_dieIdx = other.m_dieIdx;
    m_operation = other.m_operation;
    m_value6 = other.m_value6;
    m_value7 = other.m_value7;
    m_value8 = other.m_value8;
    m_value9 = other.m_value9;
    m_value10 = other.m_value10;
    m_detectSurface = other.m_detectSurface;
    m_enable = other.m_enable;
    m_flag13 = other.m_flag13;
    return *this;
}

Cycle::~Cycle() { releaseDie(); }

// Does not release a die already referenced: call it on a new record or after releaseDie. Null is
// allowed and leaves no hold.
void Cycle::holdDie(Die* die)
{
    m_die = die;
    m_holdsDie = die != nullptr;
    if (die)
        die->Remember();
}

void Cycle::releaseDie()
{
    // After Activate the pointer is set without a hold of ours. Forgetting the die then would take
    // away a count this record did not add.
    if (m_holdsDie && m_die)
        m_die->Forget();
    m_holdsDie = false;
    m_die = nullptr;
}

void Cycle::Activate()
{
    PtObject::Activate();
    // The die reference read with the record is the database's, not a hold of ours.
    m_holdsDie = false;
}

// Die object, operation and corrections do not count: a dispense and a bond cycle at (0, 1, 2)
// compare equal.
bool Cycle::operator==(const Cycle& other) const
{
    return this == &other
        || (m_mcIdx == other.m_mcIdx && m_scIdx == other.m_scIdx && m_dieIdx == other.m_dieIdx);
}

// Gives -1 without a die or without the parameter.
int32_t Cycle::getToolIdx() const
{
    if (!m_die)
        return -1;
    Parameter* tool = m_die->m_puParams.getPar(kPickupToolName);
    if (!tool)
        return -1;
    // Read before Forget, which may drop the last hold on the parameter.
    const int index = tool->getChoiceIndex();
    tool->Forget();
    return index;
}

ICycle* Cycle::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<ICycle>>(CLSID_Cycle).getProxy(this);
}

// One lock shared by all callers. It is recursive, so a thread that has it may take it again.
std::recursive_mutex& Cycle::listLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Cycle, PtObject, 164, 8)
    .Ref(&Cycle::m_die)
    .String(&Cycle::m_text1)
    .Int(&Cycle::m_mcIdx)
    .Int(&Cycle::m_scIdx)
    .Int(&Cycle::m_dieIdx)
    .Int(&Cycle::m_operation)
    .Int(&Cycle::m_value6)
    .Double(&Cycle::m_value7)
    .Double(&Cycle::m_value8)
    .Double(&Cycle::m_value9)
    .Double(&Cycle::m_value10)
    .Flag(&Cycle::m_detectSurface)
    .Flag(&Cycle::m_enable)
    .Flag(&Cycle::m_flag13);
