// The application recipe: construction and copy, its parameter list and the getters the
// production engine reads, its site lists, and the sinter entries.

#include "engine/db/application.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/carrier_state.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/par_spec.h"
#include "engine/db/restore_database.h"
#include "engine/devices/core/trace.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// One parameter of the table, after the four name-choice parameters.
struct AppParSpec {
    const char* name;
    ParameterType type;
    int32_t selectable;
    const char* choices;
    const char* text;  // the default of a string
    double number;     // the default of a long or a double
    Units units;
};

// isSpecialPickupOrderEnabled compares the value with the word Enable, so the wording here is part
// of the logic.
constexpr const char* kDisableEnable = "Disable|Enable";
using engine::kYesNo;
// The bar separates the choices, because the first one holds a comma itself. The default in
// kAppPars repeats that first entry letter by letter, so a change of wording has to be made in
// both places.
constexpr const char* kDispenseCycles =
    "Dispense,PU and Bond for each Die|Dispense only|PU and Bond only|Dispence Single Cell, then Pick & Bond|"
    "Dispense Multi Cell, then Pick & Bond|Dispense All, then Pick & Bond|Dispense Segment, then Pick & Bond";
constexpr const char* kSurfaceDetections =
    "None|Each die as programmed|Once per Application|First in Single Cell|First in Multi Cell";

using namespace app_par;

// Missing parameters are added in this order, after the name-choice ones. A new row also reaches
// applications that already exist, since buildParameters adds what is missing; a changed default
// does not, because a parameter already in the list keeps its value.
const AppParSpec kAppPars[] = {
    {kSpecialPickupOrder, PT_STRING, 1, kDisableEnable, "Disable", 0, PAR_NO_UNIT},
    {kWorkHolderVacuumAttachment, PT_STRING, 1, kDisableEnable, "Disable", 0, PAR_NO_UNIT},
    {kDispenseToBondTimeCheck, PT_STRING, 1, kDisableEnable, "Disable", 0, PAR_NO_UNIT},
    {kMaximumDispenseToBondTime, PT_DOUBLE, 0, "", "", 20, PAR_TIME_UNIT},
    {kExternalDispenseTimeFromStart, PT_DOUBLE, 0, "", "", 10, PAR_TIME_UNIT},
    {kExternalDispenseCycleTime, PT_DOUBLE, 0, "", "", 20, PAR_TIME_UNIT},
    {kDispenseCycle, PT_STRING, 1, kDispenseCycles, "Dispense,PU and Bond for each Die", 0, PAR_NO_UNIT},
    {kDispenseSegmentSize, PT_LONG, 0, "", "", 20, PAR_NO_UNIT},
    {kSurfaceDetection, PT_STRING, 1, kSurfaceDetections, "None", 0, PAR_NO_UNIT},
    {kBondingOrder, PT_STRING, 1, kBondingOrderChoices, "As Programmed", 0, PAR_NO_UNIT},
    {kPickupDie, PT_STRING, 1, "Without InkDot|With InkDot", "Without InkDot", 0, PAR_NO_UNIT},
    {kFluxerSpeed, PT_LONG, 0, "", "", 50, PAR_PERCENT_UNIT},
    {kStamperSpeed, PT_LONG, 0, "", "", 50, PAR_PERCENT_UNIT},
    {kStirrerSpeed, PT_LONG, 0, "", "", 50, PAR_PERCENT_UNIT},
    {kWHVacuum, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kWHAir, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kAllowManualAlignmentForSC, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kAllowManualPreBondAlignment, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kAllowManualAlignmentForMC, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kAllowManualAlignmentForWafer, PT_STRING, 1, kYesNo, "No", 0, PAR_NO_UNIT},
    {kHeatingDelay, PT_DOUBLE, 0, "", "", 5000, PAR_TIME_UNIT},
};

// The manual-alignment switches, whose category an older build filled.
const char* const kManualAlignmentPars[] = {kAllowManualAlignmentForSC, kAllowManualPreBondAlignment,
                                            kAllowManualAlignmentForMC, kAllowManualAlignmentForWafer};

Parameter* newParameter(const AppParSpec& s)
{
    auto* p = new Parameter(s.name, s.type, s.selectable, 0, s.choices, PtString(), s.units, 0);
    switch (s.type) {
    case PT_STRING: p->setValString(s.text); break;
    case PT_LONG: p->setLongVal(static_cast<int32_t>(s.number)); break;
    default: p->setDoubleVal(s.number); break;
    }
    return p;
}

// Runs fn on the parameter of that name, when the list has it.
void withParameter(ParList& list, const char* name, const std::function<void(Parameter&)>& fn)
{
    // getPar hands out a hold that Forget gives back, so fn must not keep the reference. When the
    // name is missing fn does not run, and callers therefore set their result to a default
    // beforehand.
    Parameter* p = list.getPar(name);
    if (!p)
        return;
    fn(*p);
    p->Forget();
}

// A whole number read from the text: a finite number over the whole field, truncated
// toward zero, within 32 bits; fallback otherwise.
int32_t wholeNumber(const std::string& text, int32_t fallback)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and takes no leading space or plus sign. 12.9 gives 12 and
    // -3.7 gives -3, while an empty text, 12 ms and inf give the fallback: the first does not
    // parse, the second leaves characters over, the third is not finite.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return fallback;
    // Truncating before the range test lets 2147483647.5 through as 2147483647. The test has to
    // come before the cast, since converting a double outside the int32_t range is undefined.
    value = std::trunc(value);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return fallback;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

Application::Application(const PtString& name) : m_appName(name) { buildParameters(); }

Application::Application(const PtString& newName, const Application& source) : m_appName(newName)
{
    auto& from = const_cast<Application&>(source);  // fetching elements takes holds
    // Each site is copied into a new object of its class. An element of another class is passed
    // over, but its hold is still given back. The two loops after this one work the same way.
    for (int32_t i = 0; i < from.m_puSites.Count(); ++i) {
        SiteParameter* site = from.m_puSites.Item(i);
        if (auto* pu = dynamic_cast<AppPUSitePar*>(site))
            m_puSites.append(new AppPUSitePar(*pu));
        if (site)
            site->Forget();
    }
    for (int32_t i = 0; i < from.m_bondSites.Count(); ++i) {
        SiteParameter* site = from.m_bondSites.Item(i);
        if (auto* bond = dynamic_cast<MatrixSite*>(site))
            m_bondSites.append(new MatrixSite(*bond));
        if (site)
            site->Forget();
    }
    for (int32_t i = 0; i < from.m_sinterSites.Count(); ++i) {
        SiteParameter* site = from.m_sinterSites.Item(i);
        if (auto* sinter = dynamic_cast<SinterSite*>(site))
            m_sinterSites.append(new SinterSite(*sinter));
        if (site)
            site->Forget();
    }
    for (uint32_t i = 0; i < from.m_params.Count(); ++i) {
        Parameter* p = from.m_params.Item(i);
        if (!p)
            continue;
        m_params.add(p->clone(), 1);
        p->Forget();
    }
    // Runs after the copying, so that parameters taken from the source are found and kept, and
    // names the source lacked get the defaults. The cycles, the auto number and the production
    // flags are not copied.
    buildParameters();
}

Application::~Application() = default;  // the proxy slot detaches the wrapper first

int Application::Assign(PtBase* base, void* transaction)
{
    if (int rc = PtObject::Assign(base, transaction); rc != 0)
        return rc;
    m_puSites.assignSites(base);
    m_bondSites.assignSites(base);
    m_sinterSites.assignSites(base);
    return 0;
}

IApplication* Application::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IApplication>>(CLSID_Application).getProxy(this);
}

// ---------------------------------------------------------------------------------------
// Parameters

void Application::buildParameters()
{
    // The method adds what is missing and leaves present values alone, which is why the
    // constructors, changeParlist and Activate can each call it. The four name choices have
    // classes of their own and so stand outside the table.
    if (!m_params.exists(name_choice::kTip))
        m_params.add(new TipChoiceParameter, 1);
    if (!m_params.exists(name_choice::kPaste))
        m_params.add(new PasteChoiceParameter, 1);
    if (!m_params.exists(name_choice::kTipDisp2))
        m_params.add(new TipDisp2, 1);
    if (!m_params.exists(name_choice::kPasteDisp2))
        m_params.add(new PasteDisp2, 1);
    // A parameter that is already there keeps its choices, except the bonding order, whose list is
    // replaced by the current kBondingOrderChoices. string_view compares the characters; comparing
    // the bare pointers could miss an equal name.
    for (const AppParSpec& s : kAppPars) {
        if (!m_params.exists(s.name))
            m_params.add(newParameter(s), 1);
        else if (std::string_view(s.name) == kBondingOrder)
            withParameter(m_params, kBondingOrder, [](Parameter& p) { p.setChoices(kBondingOrderChoices); });
    }
    for (const char* name : kManualAlignmentPars)
        withParameter(m_params, name, [](Parameter& p) { p.setCategory(PtString()); });
}

int Application::changeParlist()
{
    // Resets the whole list: edited values are lost and each parameter returns with its default.
    // m_keptParams was filled from the old list in Activate and is emptied along with it. The
    // result is that of Store.
    m_params.deleteAll();
    m_keptParams.clear();
    buildParameters();
    return Store(3);
}

PtString Application::parText(const char* name)
{
    // A missing parameter leaves the text empty, so the Yes and Enable comparisons below then
    // answer false.
    PtString text;
    withParameter(m_params, name, [&](Parameter& p) { text = p.getValString(); });
    return text;
}

int32_t Application::parChoiceIndex(const char* name)
{
    int32_t index = -1;
    withParameter(m_params, name, [&](Parameter& p) { index = p.getChoiceIndex(); });
    return index;
}

int32_t Application::parLong(const char* name, int32_t fallback)
{
    int32_t value = fallback;
    withParameter(m_params, name, [&](Parameter& p) {
        // The read goes into v first, so a failed getLongVal cannot disturb the fallback already
        // in value.
        int32_t v = 0;
        if (p.getLongVal(v))
            value = v;
    });
    return value;
}

PtString Application::getTip() { return parText(name_choice::kTip); }
PtString Application::getPaste() { return parText(name_choice::kPaste); }
PtString Application::getTipDisp2() { return parText(name_choice::kTipDisp2); }
PtString Application::getPasteDisp2() { return parText(name_choice::kPasteDisp2); }
int32_t Application::getDispenseCycle() { return parChoiceIndex(kDispenseCycle); }
// A missing or unreadable segment size gives -1, while the three speeds below give 0 in that case.
int32_t Application::getDispenseSegmentSize() { return parLong(kDispenseSegmentSize, -1); }
int32_t Application::getSurfaceDetection() { return parChoiceIndex(kSurfaceDetection); }
int32_t Application::getBondingOrder() { return parChoiceIndex(kBondingOrder); }
int32_t Application::getPickupDie() { return parChoiceIndex(kPickupDie); }
int32_t Application::getFluxerSpeed() { return parLong(kFluxerSpeed, 0); }
int32_t Application::getStamperSpeed() { return parLong(kStamperSpeed, 0); }
int32_t Application::getStirrerSpeed() { return parLong(kStirrerSpeed, 0); }
// The parameter is a double, so it is read as text and cut to a whole number: 5000.7 becomes 5000.
// A missing parameter gives an empty text and thus 0, not the 5000 of the table.
int32_t Application::getHeatingDelay() { return wholeNumber(parText(kHeatingDelay).str(), 0); }
bool Application::isSpecialPickupOrderEnabled() { return parText(kSpecialPickupOrder) == "Enable"; }
bool Application::getWHVacuum() { return parText(kWHVacuum) == "Yes"; }
bool Application::getWHAir() { return parText(kWHAir) == "Yes"; }
bool Application::getAllowManualAlignmentForSC() { return parText(kAllowManualAlignmentForSC) == "Yes"; }
bool Application::getAllowManualAlignmentForMC() { return parText(kAllowManualAlignmentForMC) == "Yes"; }
bool Application::getAllowManualAlignmentForWafer() { return parText(kAllowManualAlignmentForWafer) == "Yes"; }
bool Application::getAllowManualPreBondAlignment() { return parText(kAllowManualPreBondAlignment) == "Yes"; }

// ---------------------------------------------------------------------------------------
// Sites

namespace {

// Inserts the new site, or gives it back when the position cannot be reached.
int insertNew(SiteParams& list, SiteParameter* site, int32_t position)
{
    // 1 is the one result that means the list has taken the site. After any other, the site still
    // belongs to this function and is deleted, so nothing leaks when the position is out of reach.
    if (list.InsertPar(site, position) == 1)
        return 1;
    delete site;
    return 0;
}

}  // namespace

int Application::addPUSite(const PtString& name) { return m_puSites.append(new AppPUSitePar(name)); }
int Application::InsertPUSite(const PtString& name, int32_t position)
{
    return insertNew(m_puSites, new AppPUSitePar(name), position);
}
int Application::addBondSite(const PtString& name) { return m_bondSites.append(new MatrixSite(name)); }
int Application::InsertBondSite(const PtString& name, int32_t position)
{
    return insertNew(m_bondSites, new MatrixSite(name), position);
}
int Application::addSinterSite(const PtString& name) { return m_sinterSites.append(new SinterSite(name)); }
int Application::InsertSinterSite(const PtString& name, int32_t position)
{
    return insertNew(m_sinterSites, new SinterSite(name), position);
}

namespace {

// Every bond site's aligned mark put to aligned, then one store of the application: a kill
// or a failed store leaves the substrate with all of its marks as they were or all changed,
// never some. The sites are held until the store has written them.
void storeBondSitesAligned(Application& app, int32_t aligned)
{
    std::vector<SiteParameter*> sites;
    for (int32_t i = 0; i < app.m_bondSites.Count(); ++i) {
        // The mark is set on each site whatever its class. The holds gathered here are given back
        // after Store whether or not it succeeded, and its result is not passed on.
        if (SiteParameter* site = app.m_bondSites.Item(i)) {
            site->m_aligned = aligned;
            sites.push_back(site);
        }
    }
    (void)app.Store(3);
    for (SiteParameter* site : sites)
        site->Forget();
}

}  // namespace

void Application::setBondSitesAligned() { storeBondSitesAligned(*this, 1); }

void Application::clearBondSitesAligned() { storeBondSitesAligned(*this, 0); }

bool Application::isMTSExists(bool trace)
{
    if (trace)
        engine::traceLog("Application::isMTSExists ", 1);
    bool found = false;
    // The first site of type MTS ends the loop. Each hold is released before found is tested
    // again, so the early end leaves none behind.
    for (int32_t i = 0; i < m_bondSites.Count() && !found; ++i) {
        if (SiteParameter* site = m_bondSites.Item(i)) {
            found = site->getDevType() == "MTS";
            site->Forget();
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------
// Sinter entries

SinterSite* Application::findSinterSite(const PtString& name)
{
    // A match is returned with its hold, so a caller that gets a site must call Forget on it; the
    // holds of the others are released on the way. If two entries share a name and the first is
    // disabled, the second, enabled one is found.
    for (int32_t i = 0; i < m_sinterSites.Count(); ++i) {
        SiteParameter* site = m_sinterSites.Item(i);
        if (!site)
            continue;
        auto* sinter = dynamic_cast<SinterSite*>(site);
        if (sinter && sinter->getEnabled() && sinter->getName() == name)
            return sinter;
        site->Forget();
    }
    return nullptr;
}

namespace {

constexpr const char* kNoSinterName = "Haven't found matching sinter name in Application sinter parList: ";

void traceUnknownSinter(const std::string& operation, const PtString& name)
{
    engine::traceLog(operation + kNoSinterName + name.str(), 1);
}

}  // namespace

int Application::setSinterIdx(const PtString& name)
{
    // Resets the index to 0; no index is passed in. The result is 1 whether or not the entry was
    // found, so an unknown name shows up in the trace alone.
    SinterSite* site = findSinterSite(name);
    if (!site) {
        traceUnknownSinter("Application::setSinterIdx: ", name);
        return 1;
    }
    site->m_sinterIdx = 0;
    site->Forget();
    return 1;
}

int32_t Application::getSinterIsFinished(const PtString& name)
{
    // An unknown or disabled name reads as finished, the same answer as an entry whose flag is 1.
    SinterSite* site = findSinterSite(name);
    if (!site) {
        traceUnknownSinter("Application::getSinterIsFinished: ", name);
        return 1;
    }
    // Copied while the site is held, because after Forget the object may be gone.
    const int32_t finished = site->m_flag1;
    site->Forget();
    return finished;
}

void Application::setSinterIsFinished(const PtString& name, int32_t finished)
{
    SinterSite* site = findSinterSite(name);
    if (!site) {
        traceUnknownSinter("setSinterIsFinished: ", name);
        return;
    }
    // The number is kept as given, not reduced to 0 or 1. No Store is called here or in the index
    // methods, unlike for the marks of the bond sites.
    site->m_flag1 = finished;
    site->Forget();
}

int Application::incSinterIdx(const PtString& name)
{
    SinterSite* site = findSinterSite(name);
    if (!site) {
        traceUnknownSinter("Application::incSinterIdx: ", name);
        return 1;
    }
    ++site->m_sinterIdx;
    site->Forget();
    return 1;
}

int32_t Application::getSinterIdx(const PtString& name)
{
    SinterSite* site = findSinterSite(name);
    if (!site) {
        traceUnknownSinter("Application::getSinterIdx:  ", name);
        // An entry that was just reset gives 0 too, so the trace line is what tells the two cases
        // apart.
        return 0;
    }
    const int32_t index = site->m_sinterIdx;
    site->Forget();
    return index;
}

void Application::setAllSinterIdx()
{
    // Each enabled entry is reset, not just the first of one name as in setSinterIdx. Disabled
    // entries keep their index.
    for (int32_t i = 0; i < m_sinterSites.Count(); ++i) {
        SiteParameter* site = m_sinterSites.Item(i);
        if (!site)
            continue;
        if (auto* sinter = dynamic_cast<SinterSite*>(site); sinter && sinter->getEnabled())
            sinter->m_sinterIdx = 0;
        site->Forget();
    }
}

bool Application::getHasSinterMaterial()
{
    // One enabled entry is enough and ends the loop. Its class is not checked here, while
    // findSinterSite insists on a SinterSite.
    bool found = false;
    for (int32_t i = 0; i < m_sinterSites.Count() && !found; ++i) {
        if (SiteParameter* site = m_sinterSites.Item(i)) {
            found = site->getEnabled() != 0;
            site->Forget();
        }
    }
    return found;
}

// Version 19 adds the production flags after the auto number, version 20 the failed
// positions, version 21 the started mark of the first cycle.
PT_REGISTER_CLASS(Application, PtObject, 167, 21)
    .QueryOffset(26)
    .Flag(&Application::m_flag0)
    .Embedded(&Application::m_puSites)
    .Embedded(&Application::m_bondSites)
    .Embedded(&Application::m_sinterSites)
    .Embedded(&Application::m_params)
    .String(&Application::m_text5)
    .String(&Application::m_appName)
    .Int(&Application::m_value7)
    .Set(&Application::m_cycles)
    .Int(&Application::m_autoNum)
    .Flag(&Application::m_useNewBondMaterial)
    .Flag(&Application::m_useNewPickupMaterial)
    .Flag(&Application::m_alignSubstrate)
    .Int(&Application::m_firstBondingCycleIdx)
    .Int(&Application::m_lastBondingCycleIdx)
    .Flag(&Application::m_substrateLoaded)
    .Flag(&Application::m_substrateAligned)
    .Flag(&Application::m_wasSubstrateUnload)
    .Flag(&Application::m_wasCarrierUnload)
    .Flag(&Application::m_canResume)
    .Flag(&Application::m_useNewWafferCassette)
    .Flag(&Application::m_usedNewSinterMaterial)
    .Flag(&Application::m_trayLoaded)
    .String(&Application::m_failedPositions)
    .Flag(&Application::m_frontCycleStarted);

void Application::Activate()
{
    PtObject::Activate();
    // m_transient is not among the fields registered above, so it is given its value here and not
    // by the stored record.
    m_transient = 0;
    m_puSites.keepSites();
    m_bondSites.keepSites();
    m_sinterSites.keepSites();
    // The holds are taken on the list as it stands at this point; parameters that buildParameters
    // adds afterwards are not part of this call.
    m_keptParams.keepAll(m_params.m_params);
    // Skipped during a restore, so nothing is added to the list then. Otherwise an application
    // stored before a row joined the table gets the missing parameter here.
    if (!restoreInProgress())
        buildParameters();
}
