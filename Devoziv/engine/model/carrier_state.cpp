// The pick-up site state: the die count of a carrier on a pick-up site, and the pick-up
// site that holds the states of its carriers.

#include "engine/db/carrier_state.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/die_carrier.h"

#include <algorithm>

namespace {

// The dice of the carrier; 0 without a carrier. False when the carrier fails while
// counting.
bool dieCount(DieCarrier* carrier, int32_t& count)
{
    count = 0;
    if (!carrier)
        return true;
    try {
        count = carrier->getCavityCount();
        return true;
    } catch (...) {
        count = 0;
        return false;
    }
}

// The member owns one hold on its object. Setting the same object again changes no holds, and null
// just gives up the old one.
template <class T>
void replaceHeld(T*& member, T* value)
{
    if (member == value)
        return;
    // The new object is held before the old one is let go, in case the old one was what kept the
    // new one alive.
    if (value)
        value->Remember();
    if (member)
        member->Forget();
    member = value;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CarrierState

CarrierState::~CarrierState()
{
    // Gives back the holds that setDieCarrier() and setSite() took through replaceHeld().
    if (m_carrier)
        m_carrier->Forget();
    if (m_site)
        m_site->Forget();
}

void CarrierState::Activate()
{
    PtObject::Activate();
    // Not among the registered fields below, so it is set afresh on activation.
    m_loaded = 0;
}

int CarrierState::setDieIdx(int32_t index)
{
    engine::sharedSet(m_dieIdx, index);
    return Store(3);
}

// From -1 the first step gives 0: getLeftDice() still answers the full count, but isEmpty() turns
// false if the carrier has dice.
int CarrierState::incDieIdx()
{
    engine::sharedSet(m_dieIdx, m_dieIdx + 1);
    return Store(3);
}

// Changes the member in memory only; unlike the index setters it does not call Store().
void CarrierState::setDieCarrier(DieCarrier* carrier) { replaceHeld(m_carrier, carrier); }

void CarrierState::setSite(SiteParameter* site) { replaceHeld(m_site, site); }

int32_t CarrierState::isSiteEnabled() const { return m_site ? m_site->getEnabled() : 0; }

// The flag is kept in m_startIdx, with any nonzero value reduced to 1.
int CarrierState::setManualAlignEnabled(int32_t enabled)
{
    m_startIdx = enabled ? 1 : 0;
    return Store(3);
}

int32_t CarrierState::getLeftDice() const
{
    if (!m_carrier)
        return 0;
    int32_t count = 0;
    // The result can be ignored because a failed count leaves 0. With 10 dice, index 3 leaves 7,
    // index 12 leaves 0 and index -1 leaves all 10.
    dieCount(m_carrier, count);
    // An index past the count (a carrier that lost dice, one that failed counting) leaves
    // no dice rather than a negative number.
    return m_dieIdx == -1 ? count : std::max(count - m_dieIdx, 0);
}

// With 10 dice, indexes 0 to 9 are not empty, while 10 and -1 are. No carrier counts as 0 dice and
// so is empty, but a carrier that fails counting is reported as not empty.
bool CarrierState::isEmpty() const
{
    int32_t count = 0;
    if (!dieCount(m_carrier, count))
        return false;
    return m_dieIdx < 0 || m_dieIdx >= count;
}

IComCarrierState* CarrierState::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IComCarrierState>>(CLSID_ComCarrierState).getProxy(this);
}

// ---------------------------------------------------------------------------------------
// AppPUSitePar

AppPUSitePar::AppPUSitePar(const AppPUSitePar& other) : AppPUSitePar(other, WithoutStates{})
{
    auto& source = const_cast<AppPUSitePar&>(other);  // fetching elements takes holds
    for (uint32_t i = 0; i < source.m_carrierStates.GetNum(); ++i) {
        CarrierState* state = nullptr;
        if (source.m_carrierStates.Get(state, i) != 0)
            continue;
        // Only the name is passed on; the source's die index, flag, carrier and site are not.
        m_carrierStates.Append(new CarrierState(state->getName()));
        state->Forget();
    }
}

AppPUSitePar::AppPUSitePar(const AppPUSitePar& other, WithoutStates) : SiteParameter(other, WithDevType{}) {}

void AppPUSitePar::Activate()
{
    SiteParameter::Activate();
    m_transient = 0;
    m_kept.keepAll(m_carrierStates);
}

// The first state of that name is returned still held by Get(), so the caller must Forget() it;
// null when none matches.
CarrierState* AppPUSitePar::getCarrierState(const PtString& name)
{
    for (uint32_t i = 0; i < m_carrierStates.GetNum(); ++i) {
        CarrierState* state = nullptr;
        if (m_carrierStates.Get(state, i) != 0)
            continue;
        if (state->getName() == name)
            return state;
        state->Forget();
    }
    return nullptr;
}

IAppPUSitePar* AppPUSitePar::getAppProxy()
{
    auto& holder = m_appProxy.holder<comrt::WrapperHolder<IAppPUSitePar>>(CLSID_AppPUSitePar);
    return holder.getProxy(this, [](IAppPUSitePar* wrapper, AppPUSitePar* site) {
        return wrapper->_setPointer2(reinterpret_cast<int32_t*>(site));
    });
}

ISiteParameter* AppPUSitePar::getProxy()
{
    IAppPUSitePar* app = getAppProxy();
    if (!app)
        return nullptr;
    ISiteParameter* site = nullptr;
    if (FAILED(app->QueryInterface(ISiteParameter::iid, reinterpret_cast<void**>(&site))))
        site = nullptr;
    // QueryInterface took its own reference for the caller, so the one from getAppProxy() is
    // released whether or not the query succeeded.
    app->Release();
    return site;
}

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(CarrierState, PtObject, 165, 2)
    .String(&CarrierState::m_name)
    .Int(&CarrierState::m_dieIdx)
    .Int(&CarrierState::m_autoNumber)
    .Flag(&CarrierState::m_startIdx);

PT_REGISTER_CLASS(AppPUSitePar, SiteParameter, 166, 4)
    .Set(&AppPUSitePar::m_carrierStates);
