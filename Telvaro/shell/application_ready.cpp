/*
 * Decides whether an application fits the machine by reading its object tree from the bonder
 * server and stopping at the first broken rule. CheckApplicationReady fetches the application;
 * checkMultiCell then walks from the bond site to the multi cell, its sites and their single cell,
 * and checkPickupSites walks the pickup sites, their trays and die carriers. A broken rule travels
 * as RuleFailed and a failed server call as RuntimeError, and both end in CheckApplicationReady as
 * a box and the answer false. Both walks look objects up by name through g_Bonder, so it is tested
 * before they start.
 */
#include "application_ready.h"

#include "error_box.h"
#include "globals.h"

#include "comrt/variant.h"
#include "win/notify.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace telvaro {

namespace {

// A rule that failed: its text goes into the box.
struct RuleFailed {
    // Points at one of the string literals below, so it stays valid while the exception unwinds
    // and nothing has to free it.
    const char* text;
};

// Some texts serve several rules: kPresentation is thrown for single cell sites, pickup sites and
// tray carriers, and kOneCarrier for single cell sites and tray sites.
constexpr const char* kNoApplication = "CheckApplicationReady::Application is nothing. Error during reading application";
constexpr const char* kOneMC = "One MC per application supported";
constexpr const char* kNoBondSite = "CheckApplicationReady::Bond Site is nothing. Error during reading application";
constexpr const char* kNoMC = "CheckApplicationReady::MC is nothing. Error during reading application";
constexpr const char* kMCSiteCount = "Incorrect number of mc sites in application";
constexpr const char* kNoMCSite = "CheckApplicationReady::MC site is nothing. Error during reading application";
constexpr const char* kOneSC = "One SC type per MC supported";
constexpr const char* kNoSCSite = "CheckApplicationReady::SC site is nothing. Error during reading application";
constexpr const char* kSCSiteCount = "Incorrect number of sc sites in application";
constexpr const char* kPresentation = "Die presentation option not supported";
constexpr const char* kOneCarrier = "One die carrier type per application supported";
constexpr const char* kNoTray = "CheckApplicationReady::tray is nothing. Error during reading application";
constexpr const char* kNoTraySite = "CheckApplicationReady::tray site is nothing. Error during reading application";

// A null list counts as 0, so the callers' count rules also cover a list the server did not
// supply.
int32_t countOf(ISiteParams* sites, const char* what)
{
    int32_t n = 0;
    if (sites) check(sites->Count(&n), what);
    return n;
}

// Site i of a list, or null when the list has none there.
comrt::ComPtr<ISiteParameter> siteOf(ISiteParams* sites, int32_t i)
{
    comrt::ComPtr<ISiteParameter> site;
    // The count is read from the server again at each call, so an index is tested against the list
    // as it is now.
    if (!sites || i < 0 || i >= countOf(sites, "ISiteParams::Count")) return site;
    comrt::Variant item;
    check(sites->Item(i, item.get()), "ISiteParams::Item");
    // An item that is no object, or lacks the site interface, leaves the result null; callers
    // treat that like a missing site.
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
        (void)item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
    return site;
}

// Uses the site without a null test, as do enabledOf and devTypeOf; callers test what siteOf
// returned first.
std::string nameOf(ISiteParameter* site)
{
    comrt::Bstr name;
    check(site->get_Name(name.put()), "ISiteParameter::Name");
    return name.utf8();
}

bool enabledOf(ISiteParameter* site)
{
    VARIANT_BOOL on = VARIANT_FALSE;
    check(site->get_Enabled(&on), "ISiteParameter::Enabled");
    return on != VARIANT_FALSE;
}

std::string devTypeOf(ISiteParameter* site)
{
    comrt::Bstr type;
    check(site->get_devType(type.put()), "ISiteParameter::devType");
    return type.utf8();
}

// A reel feeder (any case) or the work holder (exactly so).
bool unsupportedPresentation(const std::string& devType)
{
    // The cast to unsigned char matters because toupper is undefined for negative values, which
    // bytes of non-ASCII UTF-8 text can be.
    std::string upper = devType;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The feeder test is a prefix test: "ReelFeeder2" matches, while "workholder" in small letters
    // does not.
    return upper.rfind("REELFEEDER", 0) == 0 || devType == "Workholder";
}

// May return null after a successful call, so the caller has to decide what a missing carrier
// means.
comrt::ComPtr<IDieCarrier> carrierNamed(const std::string& name)
{
    comrt::ComPtr<IDieCarrier> carrier;
    check(g_Bonder->getDieCarrierByName(comrt::Bstr(name).get(), carrier.put()), "IBonder::getDieCarrierByName");
    return carrier;
}

std::string carrierName(IDieCarrier* carrier)
{
    comrt::Bstr name;
    check(carrier->get_Name(name.put()), "IDieCarrier::Name");
    return name.utf8();
}

void checkMultiCell(IApplication* application)
{
    comrt::ComPtr<ISiteParams> bondSites;
    check(application->get_BondSites(bondSites.put()), "IApplication::BondSites");
    // A null list fails here too, as it counts as 0.
    if (countOf(bondSites.get(), "ISiteParams::Count") != 1) throw RuleFailed{kOneMC};
    comrt::ComPtr<ISiteParameter> bondSite = siteOf(bondSites.get(), 0);
    if (!bondSite) throw RuleFailed{kNoBondSite};
    comrt::ComPtr<IMC> mc;
    // The bond site holds no multi cell itself; its name is the key under which the bonder finds
    // one.
    check(g_Bonder->getMultiCellByName(comrt::Bstr(nameOf(bondSite.get())).get(), mc.put()),
          "IBonder::getMultiCellByName");
    if (!mc) throw RuleFailed{kNoMC};
    comrt::ComPtr<ISiteParams> mcSites;
    check(mc->get_SitesList(mcSites.put()), "IMC::SitesList");
    const int32_t mcCount = countOf(mcSites.get(), "ISiteParams::Count");
    if (mcCount < 1 || mcCount > 12) throw RuleFailed{kMCSiteCount};
    comrt::ComPtr<ISiteParameter> first = siteOf(mcSites.get(), 0);
    if (!first) throw RuleFailed{kNoMCSite};
    // The first site's name is the reference that the loop compares the other sites with.
    const std::string scName = nameOf(first.get());

    for (int32_t i = 0; i < mcCount; ++i) {
        comrt::ComPtr<ISiteParameter> mcSite = siteOf(mcSites.get(), i);
        if (!mcSite) throw RuleFailed{kNoMCSite};
        if (nameOf(mcSite.get()) != scName) throw RuleFailed{kOneSC};
        comrt::ComPtr<ISC> sc;
        check(g_Bonder->getSingleCellByName(comrt::Bstr(scName).get(), sc.put()), "IBonder::getSingleCellByName");
        if (!sc) continue;
        comrt::ComPtr<ISiteParams> scSites;
        check(sc->get_SitesList(scSites.put()), "ISC::SitesList");
        const int32_t scCount = countOf(scSites.get(), "ISiteParams::Count");
        // A disabled multi cell site skips this count, but its single cell's sites still go
        // through the presentation and carrier rules below.
        if (enabledOf(mcSite.get())) {
            int32_t enabled = 0;
            for (int32_t j = 0; j < scCount; ++j) {
                comrt::ComPtr<ISiteParameter> scSite = siteOf(scSites.get(), j);
                if (!scSite) throw RuleFailed{kNoSCSite};
                // The bool adds 1 for an enabled site and 0 for a disabled one; with four enabled
                // sites the sum is 4 and the rule fails.
                enabled += enabledOf(scSite.get());
            }
            if (enabled > 3 || enabled < 1) throw RuleFailed{kSCSiteCount};
        }
        std::string firstName;
        for (int32_t j = 0; j < scCount; ++j) {
            comrt::ComPtr<ISiteParameter> scSite = siteOf(scSites.get(), j);
            if (!scSite) throw RuleFailed{kNoSCSite};
            if (unsupportedPresentation(devTypeOf(scSite.get()))) throw RuleFailed{kPresentation};
            const std::string name = nameOf(scSite.get());
            // Site 0 sets the name the rest must share, disabled sites included: names A, A, B
            // fail at j = 2.
            if (j == 0) firstName = name;
            if (name != firstName) throw RuleFailed{kOneCarrier};
        }
    }
}

// True when a wafer pickup site ends the check early.
bool checkPickupSites(IApplication* application)
{
    comrt::ComPtr<ISiteParams> puSites;
    check(application->get_PUSites(puSites.put()), "IApplication::PUSites");
    const int32_t puCount = countOf(puSites.get(), "ISiteParams::Count");
    for (int32_t i = 0; i < puCount; ++i) {
        comrt::ComPtr<ISiteParameter> puSite = siteOf(puSites.get(), i);
        if (!puSite) throw RuleFailed{kNoSCSite};
        const std::string devType = devTypeOf(puSite.get());
        if (unsupportedPresentation(devType)) throw RuleFailed{kPresentation};
        // Compared with exact case, and placed before the tray lookup because the site's name is
        // used as a tray name from there on.
        if (devType == "Wafer") return true;
        comrt::ComPtr<ITray> tray;
        check(g_Bonder->getTrayByName(comrt::Bstr(nameOf(puSite.get())).get(), tray.put()), "IBonder::getTrayByName");
        if (!tray) throw RuleFailed{kNoTray};
        comrt::ComPtr<ISiteParams> traySites;
        check(tray->get_SitesList(traySites.put()), "ITray::SitesList");
        const int32_t trayCount = countOf(traySites.get(), "ISiteParams::Count");
        for (int32_t t = 0; t < trayCount; ++t) {
            comrt::ComPtr<ISiteParameter> traySite = siteOf(traySites.get(), t);
            if (!traySite) throw RuleFailed{kNoTraySite};
            comrt::ComPtr<IDieCarrier> carrier = carrierNamed(nameOf(traySite.get()));
            if (!carrier) throw RuleFailed{kNoSCSite};
            const std::string name = carrierName(carrier.get());
            // Compares this tray site with itself and those before it, so by the last t each pair
            // has been compared: t = 2 looks at 2, 1 and 0.
            for (int32_t m = t; m >= 0; --m) {
                comrt::ComPtr<ISiteParameter> other = siteOf(traySites.get(), m);
                if (!other) throw RuleFailed{kNoTraySite};
                comrt::ComPtr<IDieCarrier> otherCarrier = carrierNamed(nameOf(other.get()));
                const std::string otherName = otherCarrier ? carrierName(otherCarrier.get()) : std::string();
                // Two carriers may differ as long as one of the sites is disabled: A enabled with
                // B disabled passes, A and B both enabled fail at t = 1, m = 0.
                if (otherName != name && enabledOf(other.get()) && enabledOf(traySite.get()))
                    throw RuleFailed{kOneCarrier};
            }
            // The type is tested for disabled tray sites as well, and after the names, so a
            // mixture of carriers is reported before a refused type.
            DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
            check(carrier->get_Type(&type), "IDieCarrier::Type");
            if (type == DIE_CARRIER_REEL_FEEDER || type == DIE_CARRIER_WORKHOLDER) throw RuleFailed{kPresentation};
        }
    }
    return false;
}

}  // namespace

bool CheckApplicationReady(const std::string& appName)
{
    try {
        // Tested even when the application comes from the controller, because the walks below need
        // the bonder in both cases.
        if (!g_Bonder)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("g_Bonder"));
        comrt::ComPtr<IApplication> application;
        if (appName.empty()) {
            if (!g_AppController)
                throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                   QStringLiteral("g_AppController"));
            check(g_AppController->get_Application(application.put()), "IAppController::Application");
        } else {
            check(g_Bonder->getApplicationByName(comrt::Bstr(appName).get(), application.put()),
                  "IBonder::getApplicationByName");
        }
        // The call can succeed and still hand back no application; the walks use the pointer
        // without testing it.
        if (!application) throw RuleFailed{kNoApplication};
        // The bond side goes first, so when both sides break a rule the box names the bond side's.
        checkMultiCell(application.get());
        (void)checkPickupSites(application.get());
        return true;
    } catch (const RuleFailed& rule) {
        // Both handlers fall through to the final return, so one box is shown and the answer is
        // false.
        MsgBox(rule.text, MB_ICONSTOP | MB_OK);
    } catch (const RuntimeError& e) {
        ShowError(e);
    }
    return false;
}

}  // namespace telvaro
