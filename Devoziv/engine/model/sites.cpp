// Sites: the site record with its vision controller, its matrix variant, and the ordered
// site list.

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/die_carrier.h"
#include "engine/db/restore_database.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"

namespace {

// Keeps a recipe's places as stored objects, together with the ordered lists that hold them. A
// site carries positions, switches and a vision controller on which it takes its own hold; the
// plain setters mark the site changed and leave the writing to a later store, while the aligned,
// bonded and current-name calls write at once. The list hands out elements with a hold that the
// caller gives back through Forget, passes its base on to elements without one, and stores its
// elements before itself. The matrix variant embeds such a list and forwards activation and base
// assignment to it.
constexpr const char* kOnePointConfiguration = "1p";
constexpr const char* kTwoPointConfiguration = "2p";
constexpr int32_t kOnePointFunction = 2;
constexpr int32_t kTwoPointFunction = 4;

// The controller of a new site: "Pre bond align" with "1p" (active) and "2p".
Vision* newSiteVision()
{
    auto* vision = engine::newVision();
    auto* entry = new VisionDataEntry(vision_data::kPreBondAlign);
    entry->addConfiguration(kOnePointFunction, kOnePointConfiguration);
    entry->addConfiguration(kTwoPointFunction, kTwoPointConfiguration);
    entry->setActiveConfiguration(kOnePointConfiguration);
    vision->addDataEntry(entry);
    return vision;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// SiteParameter

SiteParameter::SiteParameter(const PtString& name) : m_siteName(name), m_enabled(1), m_value23(1.0)
{
    ensureVision();
}

// The Site part starts fresh instead of being copied, and the corrected position, the aligned and
// bonded marks, the changed flag and the device type are left out. m_value23 does come along,
// although setCorrected writes it together with the corrected position.
SiteParameter::SiteParameter(const SiteParameter& other)
    : Site(),
      m_siteName(other.m_siteName),
      m_alias(other.m_alias),
      m_x(other.m_x),
      m_y(other.m_y),
      m_z(other.m_z),
      m_t(other.m_t),
      m_focus(other.m_focus),
      m_enabled(other.m_enabled),
      m_ref1X(other.m_ref1X),
      m_ref1Y(other.m_ref1Y),
      m_ref2X(other.m_ref2X),
      m_ref2Y(other.m_ref2Y),
      m_flag20(other.m_flag20),
      m_flag21(other.m_flag21),
      m_preBondAlign(other.m_preBondAlign),
      m_value23(other.m_value23),
      m_currentSiteName(other.m_currentSiteName),
      m_runtimeObject(other.m_runtimeObject)
{
    if (other.m_vision) {
        m_vision = engine::newVision(other.m_vision);
        holdVision();
    } else {
        ensureVision();
    }
}

// The tag selects a copy that also takes the device type, which the plain copy drops. The matrix
// copies use it, the list's appendCopiesOf does not.
SiteParameter::SiteParameter(const SiteParameter& other, WithDevType) : SiteParameter(other)
{
    m_deviceType = other.m_deviceType;
}

SiteParameter::~SiteParameter()
{
    // The hold is given back through m_heldVision, since that is the object Remember was called
    // on, even if m_vision points elsewhere by now.
    if (m_heldVision)
        m_heldVision->Forget();
}

void SiteParameter::ensureVision()
{
    if (!m_vision) {
        m_vision = newSiteVision();
        MarkModified();
    }
    holdVision();
    if (GetBase() && !m_vision->GetBase())
        m_vision->Assign(GetBase());
}

// Keeps one hold on the object m_vision points to, with m_heldVision recording which object that
// is. A refresh can replace m_vision, so the two pointers are compared: three calls with the same
// controller still leave a single hold.
void SiteParameter::holdVision()
{
    if (m_heldVision == m_vision)
        return;
    // The new hold comes before the old one is given back, and m_heldVision moves last because
    // Forget still needs the old pointer.
    if (m_vision)
        m_vision->Remember();
    if (m_heldVision)
        m_heldVision->Forget();
    m_heldVision = m_vision;
}

void SiteParameter::Activate()
{
    Site::Activate();
    // A site just read holds what is stored. The flag was stored as it stood before the
    // store cleared it, so without this every saved edit reads as unsaved after a restart.
    m_changed = 0;
    ensureVision();
}

int SiteParameter::PostStore(int result)
{
    if (result == 0)
        m_changed = 0;
    return result;
}

// After a good refresh the members hold the stored values again, so no edit is left to report. The
// hold is brought up to date whatever the result.
int SiteParameter::PostRefresh(int result)
{
    if (result == 0)
        m_changed = 0;
    holdVision();  // a refresh may have replaced the reference
    return result;
}

int SiteParameter::Assign(PtBase* base, void* transaction)
{
    if (int rc = Site::Assign(base, transaction); rc != 0)
        return rc;
    if (m_vision && !m_vision->GetBase())
        return m_vision->Assign(base);
    return 0;
}

void SiteParameter::setChanged()
{
    m_changed = 1;
    MarkModified();
}

// This and the setters below assign and mark without comparing, so writing the same value again
// also counts as a change. None of them stores.
void SiteParameter::putName(const PtString& name) { m_siteName = name; setChanged(); }
void SiteParameter::putX(double value) { m_x = value; setChanged(); }
void SiteParameter::putY(double value) { m_y = value; setChanged(); }
void SiteParameter::putZ(double value) { m_z = value; setChanged(); }
void SiteParameter::putT(double value) { m_t = value; setChanged(); }
void SiteParameter::putFocus(double value) { m_focus = value; setChanged(); }
// Folds every non-zero value into 1: putEnabled(5) leaves 1 in m_enabled.
void SiteParameter::putEnabled(int32_t enabled) { m_enabled = enabled ? 1 : 0; setChanged(); }
void SiteParameter::putAlias(const PtString& alias) { m_alias = alias; setChanged(); }
void SiteParameter::putDevType(const PtString& devType) { m_deviceType = devType; setChanged(); }
void SiteParameter::putPreBondAlignEnabled(int32_t enabled) { m_preBondAlign = enabled ? 1 : 0; setChanged(); }

void SiteParameter::SetFirstRefPoint(double x, double y)
{
    m_ref1X = x;
    m_ref1Y = y;
    setChanged();
}

void SiteParameter::SetSecondRefPoint(double x, double y)
{
    m_ref2X = x;
    m_ref2Y = y;
    setChanged();
}

void SiteParameter::setCorrected(double x, double y, double z, double t, double factor)
{
    m_correctedX = x;
    m_correctedY = y;
    m_correctedZ = z;
    m_correctedT = t;
    m_value23 = factor;
    setChanged();
}

// Writes through at once, unlike the put setters. A failure comes back as a non-zero code while
// m_aligned keeps its new value in memory; clearAligned, setBonded and clearBonded work the same
// way.
int SiteParameter::setAligned()
{
    m_aligned = 1;
    return Store(3);
}

int SiteParameter::clearAligned()
{
    m_aligned = 0;
    return Store(3);
}

int SiteParameter::setBonded()
{
    m_bonded = 1;
    return Store(3);
}

int SiteParameter::clearBonded()
{
    m_bonded = 0;
    return Store(3);
}

int SiteParameter::putCurrentSiteName(const PtString& name)
{
    m_currentSiteName = name;
    return Store(3);
}

ISiteParameter* SiteParameter::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<ISiteParameter>>(CLSID_SiteParameter).getProxy(this);
}

// ---------------------------------------------------------------------------------------
// MatrixSite

MatrixSite::MatrixSite(const MatrixSite& other) : SiteParameter(other, WithDevType{})
{
    m_subSites.appendCopiesOf(other.m_subSites);
}

MatrixSite::MatrixSite(const MatrixSite& other, WithoutSubSites) : SiteParameter(other, WithDevType{}) {}

void MatrixSite::Activate()
{
    SiteParameter::Activate();
    m_subSites.keepSites();
}

int MatrixSite::Assign(PtBase* base, void* transaction)
{
    if (int rc = SiteParameter::Assign(base, transaction); rc != 0)
        return rc;
    m_subSites.assignSites(base);
    return 0;
}

// ---------------------------------------------------------------------------------------
// SiteParams

SiteParams::SiteParams(const SiteParams& other) : PtObject(other)
{
    // An embedded source yields no destination, so its copy stays outside a base and is not stored
    // here.
    PtBase* base = other.IsEmbedded() ? nullptr : copyDestination(other.GetBase());
    // The base is set before the elements are copied, because append then hands it to each copy.
    // The store waits until the list is filled, so that it reaches the new elements.
    if (base)
        Assign(base);
    appendCopiesOf(other);
    if (base)
        Store(3);
}

void SiteParams::appendCopiesOf(const SiteParams& other)
{
    auto& source = const_cast<SiteParams&>(other);  // fetching elements takes holds
    for (int32_t i = 0; i < source.Count(); ++i) {
        SiteParameter* site = source.Item(i);
        if (!site)
            continue;
        // The copies are plain SiteParameter objects whatever the element's own type, and they
        // come without its device type.
        append(new SiteParameter(*site));
        site->Forget();
    }
}

void SiteParams::assignSites(PtBase* base)
{
    for (int32_t i = 0; i < Count(); ++i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        if (!site->GetBase())
            site->Assign(base);
        site->Forget();
    }
}

// Elements go first and a failing one does not stop the rest. The list's own error outranks
// theirs, and among theirs the first is kept: elements giving 0, 5 and 7 return 5 if the list
// itself stores with 0, but 9 if the list gives 9.
int SiteParams::Store(int mode, odb::PtLockArg lock, odb::PtWatchArg watch)
{
    int rc = 0;
    for (uint32_t i = 0; i < m_sites.GetNum(); ++i) {
        SiteParameter* site = nullptr;
        if (m_sites.Get(site, i) != 0)
            continue;
        if (!site->GetBase() && GetBase())
            site->Assign(GetBase());
        if (int r = site->Store(mode, lock, watch); r != 0 && rc == 0)
            rc = r;
        m_sites.Unget(site);
    }
    int own = PtObject::Store(mode, lock, watch);
    return own != 0 ? own : rc;
}

void SiteParams::Activate()
{
    PtObject::Activate();
    keepSites();
}

// The range check comes before the cast, which would turn -1 into 4294967295. A site returned here
// carries the hold taken by Get, and the caller must Forget it.
SiteParameter* SiteParams::Item(int32_t index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    SiteParameter* site = nullptr;
    return m_sites.Get(site, static_cast<uint32_t>(index)) == 0 ? site : nullptr;
}

// Returns the first match in list order, still with Item's hold, so the caller must Forget it.
// Sites passed over on the way are released here.
SiteParameter* SiteParams::GetSiteParByName(const PtString& name)
{
    for (int32_t i = 0; i < Count(); ++i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        if (site->getName() == name)
            return site;
        site->Forget();
    }
    return nullptr;
}

SiteParameter* SiteParams::GetSiteParByAlias(const PtString& alias)
{
    for (int32_t i = 0; i < Count(); ++i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        if (site->getAlias() == alias)
            return site;
        site->Forget();
    }
    return nullptr;
}

bool SiteParams::hasSite(const PtString& name)
{
    SiteParameter* site = GetSiteParByName(name);
    if (!site)
        return false;
    site->Forget();
    return true;
}

// Answers 1 for success and 0 for failure, the reverse of the codes Store and Assign give. The
// site gets the list's base before it joins.
int SiteParams::append(SiteParameter* site)
{
    if (!site)
        return 0;
    if (GetBase() && !site->GetBase())
        site->Assign(GetBase());
    return m_sites.Append(site) == 0 ? 1 : 0;
}

// With three sites in the list, positions -1 and 3 append, 1 goes in at that place through Seek
// and Insert, and 4 is refused with 0.
int SiteParams::InsertPar(SiteParameter* site, int32_t position)
{
    if (!site || position > Count())
        return 0;
    if (position < 0 || position == Count())
        return append(site);
    if (m_sites.Seek(static_cast<uint32_t>(position)) != 0)
        return 0;
    if (GetBase() && !site->GetBase())
        site->Assign(GetBase());
    return m_sites.Insert(site) == 0 ? 1 : 0;
}

// The site leaves the list at once; its stored object goes with the list's next store
// (a refresh before that gives it back), so a removal is kept or undone with every other
// change of the list.
void SiteParams::removeAt(uint32_t index)
{
    SiteParameter* site = nullptr;
    if (m_sites.Get(site, index) != 0) {
        // An element that cannot be read leaves the list all the same.
        if (m_sites.Seek(index) == 0)
            m_sites.Drop();
        return;
    }
    m_sites.Drop();  // the element fetched last
    // Our own hold goes last, since m_kept still needs the pointer here.
    m_kept.drop(site);
    site->Forget();
}

void SiteParams::Remove(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    removeAt(static_cast<uint32_t>(index));
}

// Removes every site of that name, where RemoveByAlias stops at its first match. Walking from the
// end keeps the indexes still to visit valid: in A, B, A the sites at 2 and 0 go and B stays.
void SiteParams::RemoveByName(const PtString& name)
{
    for (int32_t i = Count() - 1; i >= 0; --i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        const bool match = site->getName() == name;
        site->Forget();
        if (match)
            removeAt(static_cast<uint32_t>(i));
    }
}

void SiteParams::RemoveByAlias(const PtString& alias)
{
    for (int32_t i = 0; i < Count(); ++i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        const bool match = site->getAlias() == alias;
        site->Forget();
        if (match) {
            removeAt(static_cast<uint32_t>(i));
            return;
        }
    }
}

int SiteParams::purgeByName(const PtString& name)
{
    RemoveByName(name);
    return Store(3);
}

void SiteParams::Clear()
{
    while (Count() > 0)
        removeAt(static_cast<uint32_t>(Count() - 1));
}

bool SiteParams::IsChanged()
{
    // A removed site can no longer be asked for its own flag, so the ids dropped from the set are
    // looked at first.
    if (!m_sites.DroppedIds().empty())
        return true;  // a removal not stored yet
    for (int32_t i = 0; i < Count(); ++i) {
        SiteParameter* site = Item(i);
        if (!site)
            continue;
        const bool changed = site->IsChanged();
        site->Forget();
        if (changed)
            return true;
    }
    return false;
}

ISiteParams* SiteParams::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<ISiteParams>>(CLSID_SiteParams).getProxy(this);
}

// The classes' registrations, beside their constructors and virtual functions.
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

PT_REGISTER_CLASS(CarrierSite, SiteParameter, 110, 3)
    .Ref(&CarrierSite::m_carrier);

PT_REGISTER_CLASS(SiteParams, PtObject, 111, 0)
    .Set(&SiteParams::m_sites);

PT_REGISTER_CLASS(MatrixSite, SiteParameter, 205, 3)
    .Embedded(&MatrixSite::m_subSites);

PT_REGISTER_CLASS(SinterSite, SiteParameter, 220, 2)
    .Int(&SinterSite::m_sinterIdx)
    .Flag(&SinterSite::m_flag1);
