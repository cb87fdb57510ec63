/*
 * Lists the carriers of the current application's pickup sites, loads and unloads the ticked ones,
 * and shows their dice maps. InitCarriers fills two lists in step, Entries for the screen and
 * m_CarrierStates for the machine; loading and the start-die reset pair them by position. A load
 * runs from the prompts for material identifiers through the wafer map copy and LoadCarrier to the
 * machine's loadWafer or loadTray. The map, partial and re-read handlers work on the selected
 * entry instead and find its site again through the entry's tag. Screen changes leave through the
 * DiceHost callbacks and the map view.
 */
#include "production/carrier_loading.h"

#include "production/wafer_map_file.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "win/paths.h"

#include "comrt/variant.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

constexpr const char* kManualTray = "Manual Tray";
constexpr const char* kWafer = "Wafer";
constexpr const char* kWorkholder = "Workholder";
// Stands in a wafer site's currentSiteName until the reader has delivered the real barcode;
// cmdLoadCarriers_Click overwrites it after loadWafer.
constexpr const char* kPlaceholderBarcode = "TMPWBC";
constexpr uint32_t kCritical = 16;
// The pause between two busy queries in waitWhileBusy.
constexpr auto kBusyPoll = std::chrono::milliseconds(55);

using comrt::Bstr;
using comrt::ComPtr;

// Gives an empty pointer for a variant that holds no object, a null object, or one without the
// interface T. Callers test for that and skip the item.
template <class T>
ComPtr<T> fromVariant(const comrt::Variant& v)
{
    if (v->vt != VT_DISPATCH || !v->pdispVal) return {};
    return comrt::queryInterface<T>(v->pdispVal);
}

// A failed Item call goes to check, while an item of another kind comes back as an empty pointer,
// so a loop can skip one odd site without ending.
template <class T>
ComPtr<T> siteAt(ISiteParams* list, int32_t index)
{
    comrt::Variant v;
    check(list->Item(index, v.put()), "ISiteParams.Item");
    return fromVariant<T>(v);
}

// A null list counts as 0, so loops bounded by the result need no null test of their own.
int32_t countOf(ISiteParams* list)
{
    int32_t n = 0;
    if (list) check(list->Count(&n), "ISiteParams.Count");
    return n;
}

// ISetEnumeration takes its index as a variant, unlike ISiteParams, hence the wrapping in a 32-bit
// integer variant. The callers count from 0.
template <class T>
ComPtr<T> setAt(ISetEnumeration* set, int32_t index)
{
    comrt::Variant v;
    check(set->Item(*comrt::Variant::i4(index), v.put()), "ISetEnumeration.Item");
    return fromVariant<T>(v);
}

template <class T>
std::string nameOf(T* object)
{
    Bstr name;
    check(object->get_Name(name.put()), "Name");
    return name.utf8();
}

// Reads one string property through a pointer to its getter; call is the name that check gets for
// an error.
std::string text(ISiteParameter* site, HRESULT (ISiteParameter::*get)(BSTR*), const char* call)
{
    Bstr value;
    check((site->*get)(value.put()), call);
    return value.utf8();
}

std::string devType(ISiteParameter* site) { return text(site, &ISiteParameter::get_devType, "ISiteParameter.devType"); }
std::string aliasOf(ISiteParameter* site) { return text(site, &ISiteParameter::get_alias, "ISiteParameter.alias"); }

// The unsigned char parameter matters: toupper is undefined for the negative values that a plain
// char above 127 can have.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// value by reference: it is read after the call has filled it.
bool flag(HRESULT hr, const VARIANT_BOOL& value, const char* call)
{
    check(hr, call);
    return value != VARIANT_FALSE;
}

// Empty when there is no controller or the controller gives no application. Callers must test the
// result before they pass it to puSites, which uses it unchecked.
ComPtr<IApplication> currentApplication()
{
    ComPtr<IApplication> app;
    if (g_AppController) check(g_AppController->get_Application(app.put()), "IAppController.Application");
    return app;
}

ComPtr<ISiteParams> puSites(IApplication* app)
{
    ComPtr<ISiteParams> sites;
    check(app->get_PUSites(sites.put()), "IApplication.PUSites");
    return sites;
}

// A failed lookup means "no such tray" here and not an error. The pointer is cleared on failure,
// so callers need just one null test.
ComPtr<ITray> trayByName(const std::string& name)
{
    ComPtr<ITray> tray;
    if (FAILED(g_Bonder->getTrayByName(Bstr(name).get(), tray.put()))) tray = {};
    return tray;
}

ComPtr<ISiteParams> traySites(ITray* tray)
{
    ComPtr<ISiteParams> sites;
    check(tray->get_SitesList(sites.put()), "ITray.SitesList");
    return sites;
}

// Treats a failed lookup as trayByName does: an empty pointer and no error. Sites whose name is
// not a carrier's, such as tray sites, can therefore be tried without harm to the loop.
ComPtr<IDieCarrier> carrierByName(const std::string& name)
{
    ComPtr<IDieCarrier> carrier;
    if (FAILED(g_Bonder->getDieCarrierByName(Bstr(name).get(), carrier.put()))) carrier = {};
    return carrier;
}

// Null when the site does not offer IAppPUSitePar. setCount turns that null into 0, but GetDieIdx
// tests for it and ends its search.
ComPtr<ISetEnumeration> carrierStates(ISiteParameter* site)
{
    ComPtr<IAppPUSitePar> pu = comrt::queryInterface<IAppPUSitePar>(site);
    ComPtr<ISetEnumeration> states;
    if (pu) check(pu->GetComCarrierStates(states.put()), "IAppPUSitePar.GetComCarrierStates");
    return states;
}

int32_t setCount(ISetEnumeration* set)
{
    int32_t n = 0;
    if (set) check(set->get_Count(&n), "ISetEnumeration.Count");
    return n;
}

ComPtr<IDieCarrier> carrierOf(IComCarrierState* state)
{
    ComPtr<IDieCarrier> carrier;
    if (state) check(state->get_DieCarrier(carrier.put()), "IComCarrierState.DieCarrier");
    return carrier;
}

// A null carrier is no wafer, so the result of carrierOf can be passed straight in, even for a
// null state.
bool isWaferCarrier(IDieCarrier* carrier)
{
    if (!carrier) return false;
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    check(carrier->get_Type(&type), "IDieCarrier.Type");
    return type == DIE_CARRIER_WAFER;
}

// Selects the map that later get_map and copyMap calls on this wafer use: true for the taught map,
// false for the working map of the run. The choice stays on the wafer object, so code that needs
// the taught map must switch back to the working map when it is done.
void setCurrentWaferMap(IWafer* wafer, bool current)
{
    check(wafer->put_CurrentWaferMap(current ? VARIANT_TRUE : VARIANT_FALSE), "IWafer.CurrentWaferMap");
}

std::string waferMapFileName(IWafer* wafer)
{
    Bstr name;
    check(wafer->get_MapFileName(name.put()), "IWafer.MapFileName");
    return name.utf8();
}

// Builds for example "Error 13 (Type mismatch) in procedure InitCarriers of User Control
// ctlManLoad".
std::string procedureText(const RuntimeError& e, const char* procedure)
{
    return "Error " + std::to_string(e.number) + " (" + e.description.toStdString() + ") in procedure " + procedure +
           " of User Control ctlManLoad";
}

}  // namespace

// The key that ties a list entry to its site: the index in the application's pickup sites, then
// the index in the tray's own list. Carrier 1 of the tray at pickup site 2 is "2|1"; an entry that
// is no tray carrier has 0 as its second number.
std::string carrierTag(int32_t site, int32_t tray) { return std::to_string(site) + "|" + std::to_string(tray); }

// The inverse of carrierTag. "2|1" gives the pair (2, 1), while "21", "|1", "2|" and "2|1x" give
// nothing. The numbers are not compared with the present site lists.
std::optional<std::pair<int32_t, int32_t>> splitCarrierTag(const std::string& tag)
{
    const size_t bar = tag.find('|');
    if (bar == std::string::npos) return std::nullopt;
    int32_t site = 0, tray = 0;
    const char* b = tag.data();
    const auto r1 = std::from_chars(b, b + bar, site);
    const auto r2 = std::from_chars(b + bar + 1, b + tag.size(), tray);
    // from_chars stops at the first character that is not a digit and still reports success, so
    // each end pointer must also have reached the end of its part. That is what refuses "2|1x".
    if (r1.ec != std::errc() || r1.ptr != b + bar || r2.ec != std::errc() || r2.ptr != b + tag.size() || bar == 0)
        return std::nullopt;
    return std::make_pair(site, tray);
}

// Fills in the two callbacks that the load calls without a test, createNewFile and
// hostSetStartDieReadFile; the other host callbacks may stay empty and are tested before use. The
// lambdas hold this, so the object must stay at its address while they can be called. The map may
// be null.
CarrierLoading::CarrierLoading(DiceMapView* map, DiceHost host) : m_map(map), m_host(std::move(host))
{
    if (!m_host.createNewFile) m_host.createNewFile = [](IDieCarrier* c) { (void)CreateNewFile(c); };
    if (!m_host.hostSetStartDieReadFile) m_host.hostSetStartDieReadFile = [this] { return ReadFile(); };
    Conversion.setBinList = [this](const SharedBinList& bins) {
        if (m_map) m_map->SetBinList(bins);
    };
}

// Must run before InitCarriers if the wafer stretcher is to be read, since InitCarriers skips that
// step without a configurator. Bins from an earlier conversion are dropped.
void CarrierLoading::Init(ILLDConfigurator* config)
{
    m_LLDConfig = config;
    Conversion.Bins.clear();
}

void CarrierLoading::procedureBox(const RuntimeError& e, const char* procedure)
{
    MsgBox(procedureText(e, procedure), 0);
}

// ---- The list

void CarrierLoading::InitCarriers()
{
    // Rebuilds both lists from the current application. Position n in Entries and position n in
    // m_CarrierStates must mean the same carrier. With a wafer at site 0 and a manual tray of two
    // carriers at site 1, the tags are "0|0", "1|0" and "1|1", and the states must follow in that
    // order. All ticks are lost, as new entries start unticked.
    try {
        m_CarrierStates.clear();
        Entries.clear();
        Selected.reset();
        const ComPtr<IApplication> app = currentApplication();
        if (!app) {
            setPartialEnabled(false);
            return;
        }
        // While the wizard runs, the partial button keeps the state it had.
        if (!g_WizardRunning) setPartialEnabled(true);
        // Reset before the scan, because the scan can just switch it on: one wafer carrier among
        // the states puts the whole load and unload into wafer mode.
        m_bWaferMode = false;
        const ComPtr<ISiteParams> sites = puSites(app.get());
        const int32_t n = countOf(sites.get());
        for (int32_t j = 0; j < n; ++j) {
            const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(sites.get(), j);
            if (!site) continue;
            const std::string type = devType(site.get());
            const std::string name = nameOf(site.get());
            if (type == kManualTray) {
                if (const ComPtr<ITray> tray = trayByName(name)) {
                    const ComPtr<ISiteParams> list = traySites(tray.get());
                    const int32_t m = countOf(list.get());
                    for (int32_t i = 0; i < m; ++i) {
                        const ComPtr<ISiteParameter> traySite = siteAt<ISiteParameter>(list.get(), i);
                        // A tray site that cannot be read still gets an entry, with an empty name.
                        // Leaving it out would shift the later entries of the tray against their
                        // carrier states.
                        const std::string trayName = traySite ? nameOf(traySite.get()) : std::string();
                        Entries.push_back({carrierTag(j, i), trayName,
                                           "Tray : " + std::to_string(j) + " " + name + " | Waffle : " +
                                               std::to_string(i) + " " + trayName,
                                           false});
                    }
                }
            } else {
                Entries.push_back({carrierTag(j, 0), name, type + " : " + std::to_string(j) + " " + name, false});
            }
            const ComPtr<ISetEnumeration> states = carrierStates(site.get());
            const int32_t k = setCount(states.get());
            for (int32_t s = 0; s < k; ++s) {
                ComPtr<IComCarrierState> state = setAt<IComCarrierState>(states.get(), s);
                if (isWaferCarrier(carrierOf(state.get()).get())) m_bWaferMode = true;
                // Empty states are stored as well, to keep the positions in step with Entries.
                m_CarrierStates.push_back(std::move(state));
            }
        }
        setMapEnabled(!Entries.empty());
        // The first entry is preselected, so the map and partial handlers have a target right
        // after a refill.
        if (MapEnabled) Selected = 0;
        if (m_bWaferMode && m_LLDConfig) {
            // The old pointer is let go before getEffector writes a new one. Without a stretcher,
            // value stays 0 and the host is told false.
            m_stretcher = {};
            check(m_LLDConfig->getEffector(LLD_O_EFF_WAFER_STRETCHER, m_stretcher.put()), "ILLDConfigurator.getEffector");
            double value = 0;
            if (m_stretcher) check(m_stretcher->get_Val(&value), "IEff.Val");
            if (m_host.stretcherChanged) m_host.stretcherChanged(value != 0);
        }
        StretcherVisible = m_bWaferMode;
    } catch (const RuntimeError& e) {
        procedureBox(e, "InitCarriers");
    }
}

void CarrierLoading::setPartialEnabled(bool enabled)
{
    PartialEnabled = enabled;
    if (m_host.enablePartial) m_host.enablePartial(enabled);
}

void CarrierLoading::setMapEnabled(bool enabled)
{
    MapEnabled = enabled;
    if (m_host.enableMap) m_host.enableMap(enabled);
}

// Sets the tick of each entry to the same value and then refreshes the buttons once, not per
// entry.
void CarrierLoading::setAll(bool checked)
{
    for (CarrierEntry& e : Entries) e.Checked = checked;
    if (m_host.refreshLoadUnloadButtons) m_host.refreshLoadUnloadButtons();
}

// An index beyond the list changes nothing, though the buttons are refreshed all the same.
void CarrierLoading::lvCarriers_ItemCheck(size_t entry, bool checked)
{
    if (entry < Entries.size()) Entries[entry].Checked = checked;
    if (m_host.refreshLoadUnloadButtons) m_host.refreshLoadUnloadButtons();
}

// Looks the pair up by its tag and not by position. A pair that has no entry counts as unticked,
// so traceabilityPrompts asks nothing for it.
bool CarrierLoading::IsCarrierChecked(int32_t site, int32_t tray) const
{
    const std::string tag = carrierTag(site, tray);
    for (const CarrierEntry& e : Entries)
        if (e.Tag == tag) return e.Checked;
    return false;
}

bool CarrierLoading::isSpecialPickupOrder() const { return IsSpecialPickupOrder(g_AppController.get()); }

// One workholder or reel feeder among the pickup sites switches traceability off for the whole
// application, whatever the machine setting says. Otherwise the machine setting decides, also when
// there is no application. The reel feeder text is matched in upper case and anywhere in the type;
// the workholder type must match exactly.
bool CarrierLoading::IsTraceabilityEnable()
{
    const ComPtr<IApplication> app = currentApplication();
    if (app) {
        const ComPtr<ISiteParams> sites = puSites(app.get());
        const int32_t n = countOf(sites.get());
        for (int32_t j = 0; j < n; ++j) {
            const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(sites.get(), j);
            if (!site) continue;
            const std::string type = devType(site.get());
            if (type == kWorkholder || upper(type).find("REELFEEDER") != std::string::npos) return false;
        }
    }
    VARIANT_BOOL on = VARIANT_FALSE;
    return flag(g_Bonder->get_TraceabilityEnable(&on), on, "IBonder.TraceabilityEnable");
}

// Follows the names down from the application's bond sites: bond site to multi cell, its sites to
// single cells, their sites to dice. A name that leads to nothing is skipped at its level and the
// search goes on. The first die with the wanted name ends it; no application gives false.
bool CarrierLoading::isDieInApplication(const std::string& dieName)
{
    const ComPtr<IApplication> app = currentApplication();
    if (!app) return false;
    ComPtr<ISiteParams> bondSites;
    check(app->get_BondSites(bondSites.put()), "IApplication.BondSites");
    const int32_t n = countOf(bondSites.get());
    for (int32_t b = 0; b < n; ++b) {
        const ComPtr<ISiteParameter> bond = siteAt<ISiteParameter>(bondSites.get(), b);
        if (!bond) continue;
        ComPtr<IMC> mc;
        if (FAILED(g_Bonder->getMultiCellByName(Bstr(nameOf(bond.get())).get(), mc.put())) || !mc) continue;
        ComPtr<ISiteParams> mcSites;
        check(mc->get_SitesList(mcSites.put()), "IMC.SitesList");
        const int32_t m = countOf(mcSites.get());
        for (int32_t s = 0; s < m; ++s) {
            const ComPtr<ISiteParameter> mcSite = siteAt<ISiteParameter>(mcSites.get(), s);
            if (!mcSite) continue;
            ComPtr<ISC> sc;
            if (FAILED(g_Bonder->getSingleCellByName(Bstr(nameOf(mcSite.get())).get(), sc.put())) || !sc) continue;
            ComPtr<ISiteParams> scSites;
            check(sc->get_SitesList(scSites.put()), "ISC.SitesList");
            const int32_t k = countOf(scSites.get());
            for (int32_t d = 0; d < k; ++d) {
                const ComPtr<ISiteParameter> scSite = siteAt<ISiteParameter>(scSites.get(), d);
                if (!scSite) continue;
                ComPtr<IDie> die;
                if (FAILED(g_Bonder->getDieByName(Bstr(nameOf(scSite.get())).get(), die.put())) || !die) continue;
                if (nameOf(die.get()) == dieName) return true;
            }
        }
    }
    return false;
}

// ---- Load

// The identifiers of new material; false when the operator gave an empty answer.
bool CarrierLoading::traceabilityPrompts(ComPtr<ISiteParameter>& barcodeSite)
{
    // Walks the pickup sites in order and writes each answer into its site at once. When a later
    // prompt is left empty, the load stops, but identifiers already written stay in their sites.
    const ComPtr<IApplication> app = currentApplication();
    if (!app) return true;
    const ComPtr<ISiteParams> sites = puSites(app.get());
    const int32_t n = countOf(sites.get());
    for (int32_t j = 0; j < n; ++j) {
        const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(sites.get(), j);
        if (!site) continue;
        if (devType(site.get()) == kWafer) {
            VARIANT_BOOL v = VARIANT_FALSE;
            // flag returns a plain bool, so the one variable v can serve the three queries in
            // turn.
            const bool special = flag(g_Bonder->get_SpecialWaferMapEnable(&v), v, "IBonder.SpecialWaferMapEnable");
            const bool wch = flag(g_AppController->get_IsWCHEnabled(&v), v, "IAppController.IsWCHEnabled");
            const bool reader = flag(g_AppController->get_isBarcodeReaderEnabled(&v), v,
                                     "IAppController.isBarcodeReaderEnabled");
            std::string last;
            if (special) {
                const auto wip = dialogs().inputText(QStringLiteral("Input WipID : "), QStringLiteral("New Wafer"));
                // The second question is asked only after a usable first answer; an empty optional
                // stands for the question not asked and fails the test below like a cancelled one.
                const auto sub = wip && !wip->isEmpty()
                                     ? dialogs().inputText(QStringLiteral("Input SubWipID : "), QStringLiteral("New Wafer"))
                                     : std::optional<QString>();
                if (!wip || wip->isEmpty() || !sub || sub->isEmpty()) {
                    MsgBox("WipID or SubWipID is invalid - operation aborted", kCritical);
                    return false;
                }
                // The site gets both parts with a comma between them, so "A7" and "02" become
                // "A7,02". The trace ID takes the second part alone.
                check(site->put_currentSiteName(Bstr((*wip + QLatin1Char(',') + *sub).toStdString()).get()),
                      "ISiteParameter.currentSiteName");
                last = sub->toStdString();
            } else if (!(wch && reader)) {
                // Asked in the ordinary case. With both the cassette handler and the barcode
                // reader enabled nobody is asked, because the identifier comes from the reader
                // during the load.
                const auto id = dialogs().inputText(QStringLiteral("Input Wafer ID : "), QStringLiteral("New Wafer"));
                if (!id || id->isEmpty()) {
                    MsgBox("Wafer ID is invalid - operation aborted", kCritical);
                    return false;
                }
                last = id->toStdString();
                check(site->put_currentSiteName(Bstr(last).get()), "ISiteParameter.currentSiteName");
            }
            if (wch && reader) {
                // BCR carries the request across the load: cmdLoadCarriers_Click finds it set
                // after loadWafer, fetches the barcode and clears it. The placeholder replaces
                // whatever name the site was given above, and barcodeSite tells the caller where
                // the barcode belongs. With several wafer sites the last one is passed on.
                check(g_AppController->put_BCR(VARIANT_TRUE), "IAppController.BCR");
                check(site->put_currentSiteName(Bstr(kPlaceholderBarcode).get()), "ISiteParameter.currentSiteName");
                barcodeSite = site;
            } else {
                // Logged at once, since the identifier is already known here; a barcode is logged
                // after the load instead.
                m_sTraceID = last;
                if (m_host.printToTraceLog) m_host.printToTraceLog(m_sTraceID);
            }
            check(app->put_AutoNum(0), "IApplication.AutoNum");
            continue;
        }
        const std::string siteName = nameOf(site.get());
        // Sites other than wafers are taken as trays by name alone, not by type. A site whose name
        // is no tray has nothing to ask for.
        const ComPtr<ITray> tray = trayByName(siteName);
        if (!tray) continue;
        const ComPtr<ISiteParams> list = traySites(tray.get());
        const int32_t m = countOf(list.get());
        for (int32_t i = 0; i < m; ++i) {
            const ComPtr<ISiteParameter> traySite = siteAt<ISiteParameter>(list.get(), i);
            if (!traySite) continue;
            const ComPtr<IDieCarrier> carrier = carrierByName(nameOf(traySite.get()));
            if (!carrier) continue;
            Bstr dieName;
            check(carrier->get_DieName(dieName.put()), "IDieCarrier.DieName");
            // An identifier is wanted only for a carrier that is ticked and whose die the
            // application really bonds. The tick is tested first, which spares the walk through
            // the bond sites for unticked carriers.
            if (!IsCarrierChecked(j, i) || !isDieInApplication(dieName.utf8())) continue;
            const std::string prompt = "Input Carrier ID for tray : " + siteName + " - " + aliasOf(site.get()) +
                                       " die : " + dieName.utf8() + " - " + aliasOf(traySite.get()) + " : ";
            const auto id = dialogs().inputText(QString::fromStdString(prompt), QStringLiteral("New Carrier"));
            if (!id || id->isEmpty()) {
                MsgBox("Missing carrier ID. Try once again.", kCritical);
                return false;
            }
            check(traySite->put_currentSiteName(Bstr(id->toStdString()).get()), "ISiteParameter.currentSiteName");
            m_sTraceID = id->toStdString();
            check(app->put_AutoNum(0), "IApplication.AutoNum");
            if (m_host.printToTraceLog) m_host.printToTraceLog(m_sTraceID);
        }
    }
    return true;
}

// Returns once the controller reports that it is not busy; there is no time limit. Events are
// handled between the queries, so the screen stays alive and other handlers of this object can run
// before the wait ends. Callers must not count on the lists or flags being unchanged afterwards.
void CarrierLoading::waitWhileBusy()
{
    for (;;) {
        VARIANT_BOOL busy = VARIANT_FALSE;
        if (!flag(g_AppController->get_isBusy(&busy), busy, "IAppController.isBusy")) return;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(kBusyPoll);
    }
}

// Works in a fixed order: the cassette gate, the dispensing machine exit, the identifiers, the
// maps and carrier states, then the machine's own load. An early return on a refused prompt or map
// leaves m_bCarriersLoaded as it was, and carriers handled earlier in the loop stay loaded or
// unloaded.
void CarrierLoading::cmdLoadCarriers_Click()
{
    try {
        if (!g_AppController) return;
        check(g_AppController->put_IsCarrierFinished(VARIANT_FALSE), "IAppController.IsCarrierFinished");
        const ComPtr<IApplication> app = currentApplication();

        // The wafer cassette gate: the load waits for "Load From WC".
        VARIANT_BOOL v = VARIANT_FALSE;
        // The gate applies only when the machine runs in wafer mode, a cassette handler exists and
        // is enabled, and the application uses the new cassette. The tests run from left to right,
        // so app is checked before it is used.
        if (m_bWaferMode && g_WCH && flag(g_AppController->get_IsWCHEnabled(&v), v, "IAppController.IsWCHEnabled") &&
            app && flag(app->get_UseNewWafferCassette(&v), v, "IApplication.UseNewWafferCassette")) {
            if (!m_bWCClick) {
                // Notes the postponed load and leaves before any prompt, so the operator is not
                // asked twice when the load is started again.
                m_bCarrierLoadPending = true;
                return;
            }
            m_bCarrierLoadPending = false;
        }
        // On a dispensing machine no carrier is moved, and the carriers count as loaded straight
        // away.
        if (g_Equipment && flag(g_Equipment->get_DispensingMachine(&v), v, "IEquipment.DispensingMachine")) {
            m_bCarriersLoaded = true;
            return;
        }

        ComPtr<ISiteParameter> barcodeSite;
        // Asked once and kept, because the same answer decides on the prompts, the copy of the
        // taught map and the new file. A host without this callback means no new pickup.
        const bool newPickup = m_host.runNewPickup && m_host.runNewPickup();
        if (IsTraceabilityEnable() && newPickup && !traceabilityPrompts(barcodeSite)) return;

        if (m_map) m_map->SetMapVisible(false);
        if (app) {
            const bool mapEnabled = controllerParameter(g_AppController.get(), "Wafer Map Enabled") == "Yes";
            // The loop works on its own copy of the list: a dialog of the loop (the map file
            // chooser, a message) lets events in, and a refill then must not pull the states
            // from under it.
            const std::vector<ComPtr<IComCarrierState>> states = m_CarrierStates;
            // The ticks are copied for the same reason as the states, and the loop stops at the
            // shorter of the two lists.
            std::vector<bool> checked;
            for (const CarrierEntry& e : Entries) checked.push_back(e.Checked);
            for (size_t n = 0; n < checked.size() && n < states.size(); ++n) {
                IComCarrierState* state = states[n].get();
                if (!checked[n]) {
                    // An unticked carrier is actively unloaded from the application and not just
                    // passed over, so a carrier from an earlier load does not stay in the run.
                    check(app->UnloadCarrier(state), "IApplication.UnloadCarrier");
                    continue;
                }
                const ComPtr<IDieCarrier> carrier = carrierOf(state);
                if (isWaferCarrier(carrier.get())) {
                    const ComPtr<IWafer> wafer = carrier.as<IWafer>();
                    // The taught map must be current for this count. A wafer with no taught dice
                    // ends the load here, before LoadCarrier and before the machine moves.
                    setCurrentWaferMap(wafer.get(), true);
                    ComPtr<ISetEnumeration> taught;
                    check(wafer->get_map(taught.put()), "IWafer.map");
                    if (setCount(taught.get()) == 0) {
                        MsgBox("The Wafer Map not taugh", 0);
                        if (m_map) m_map->BinListButtonEnable(false);
                        return;
                    }
                    // A wafer whose working map is still empty (the first load after its
                    // map was taught) takes a copy of the taught map even when the run
                    // screen has not yet passed on "New": there is no progress to keep, and
                    // without dice the run would find the wafer finished.
                    setCurrentWaferMap(wafer.get(), false);
                    ComPtr<ISetEnumeration> working;
                    check(wafer->get_map(working.put()), "IWafer.map");
                    // With no new pickup and 120 dice in the working map, the map is kept and the
                    // run goes on where it was. With 0 dice, or on a new pickup, the taught map is
                    // copied over it.
                    if (newPickup || setCount(working.get()) == 0) {
                        // copyMap is called with the taught map current. The switch back
                        // afterwards makes the steps that follow, such as the map file conversion,
                        // see the working map.
                        setCurrentWaferMap(wafer.get(), true);
                        check(wafer->copyMap(), "IWafer.copyMap");
                        setCurrentWaferMap(wafer.get(), false);
                    }
                    if (mapEnabled) {
                        if (m_map) m_map->BinListButtonEnable(true);
                        // Cleared first, so that a text found after ChooseMapFile belongs to this
                        // attempt. A cancelled file dialog also returns false but leaves the text
                        // empty, and then the general message is shown.
                        Conversion.MapError.clear();
                        if (!ChooseMapFile(carrier.get())) {
                            if (!Conversion.MapError.empty()) {
                                MsgBox(Conversion.MapError, kCritical);
                                Conversion.MapError.clear();
                            } else {
                                MsgBox("The Wafer Map File error", kCritical);
                            }
                            if (m_map) m_map->BinListButtonEnable(false);
                            return;
                        }
                    } else if (newPickup) {
                        // Without map files a new pickup gets a fresh file for the wafer; the
                        // constructor made sure that this callback exists.
                        m_host.createNewFile(carrier.get());
                    }
                }
                check(app->LoadCarrier(state), "IApplication.LoadCarrier");
            }
        }

        if (m_bWaferMode) {
            check(g_AppController->loadWafer(), "IAppController.loadWafer");
            // The barcode and the start die are handled only once the machine is idle after
            // loadWafer.
            waitWhileBusy();
            // True when traceabilityPrompts asked for a barcode. The barcode then replaces the
            // placeholder in the site and becomes the trace ID.
            if (flag(g_AppController->get_BCR(&v), v, "IAppController.BCR")) {
                Bstr barcode;
                check(g_AppController->getWAFER_BARCODE(barcode.put()), "IAppController.getWAFER_BARCODE");
                m_sTraceID = barcode.utf8();
                if (barcodeSite)
                    check(barcodeSite->put_currentSiteName(barcode.get()), "ISiteParameter.currentSiteName");
                if (m_host.printToTraceLog) m_host.printToTraceLog(m_sTraceID);
                // Cleared so that the next load does not fetch a barcode that no prompt step
                // requested.
                check(g_AppController->put_BCR(VARIANT_FALSE), "IAppController.BCR");
            }
            if (flag(g_Bonder->get_SpecialWaferMapEnable(&v), v, "IBonder.SpecialWaferMapEnable"))
                (void)m_host.hostSetStartDieReadFile();  // a failed re-read said why and kept the start die
            else
                SetStartDie();
        } else {
            check(g_AppController->loadTray(), "IAppController.loadTray");
        }
        // Set before the second wait, so handlers that run during the wait already see the
        // carriers as loaded.
        m_bCarriersLoaded = true;
        waitWhileBusy();
        if (m_map) m_map->SetMapVisible(false);
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "cmdLoadCarriers_Click");
    }
}

// The mode found by the last InitCarriers picks the wafer or the tray call. The loaded flag falls
// only after the machine call has gone through; an error leaves it set.
void CarrierLoading::cmdUnloadCarriers_Click()
{
    try {
        if (!g_AppController) return;
        if (m_bWaferMode)
            check(g_AppController->unloadWafer(), "IAppController.unloadWafer");
        else
            check(g_AppController->unloadTray(), "IAppController.unloadTray");
        m_bCarriersLoaded = false;
    } catch (const RuntimeError& e) {
        procedureBox(e, "cmdUnloadCarriers_Click");
    }
}

// Puts the die index of the ticked wafer carriers back to 0, after making the working map current.
// Tray carriers keep their index, and with a special pickup order nothing is touched. Entries and
// states are paired by position, as in the load. Errors are shown here and do not reach the
// callers.
void CarrierLoading::SetStartDie()
{
    try {
        if (!g_AppController || !currentApplication() || isSpecialPickupOrder()) return;
        for (size_t n = 0; n < Entries.size() && n < m_CarrierStates.size(); ++n) {
            if (!Entries[n].Checked) continue;
            const ComPtr<IDieCarrier> carrier = carrierOf(m_CarrierStates[n].get());
            if (!isWaferCarrier(carrier.get())) continue;
            setCurrentWaferMap(carrier.as<IWafer>().get(), false);
            check(m_CarrierStates[n]->put_DieIdx(0), "IComCarrierState.DieIdx");
        }
    } catch (const RuntimeError& e) {
        procedureBox(e, "SetStartDie");
    }
}

// Reads the map file of the selected wafer entry again and then resets the start die. True also
// covers the cases with nothing to read: no selection, no application, or a site that is no wafer.
// False means that the conversion failed, and then the start die is left where it is.
bool CarrierLoading::ReadFile()
{
    // Without a selected entry there is no site to read.
    if (!Selected || *Selected >= Entries.size()) return true;
    const auto tag = splitCarrierTag(Entries[*Selected].Tag);
    const ComPtr<IApplication> app = currentApplication();
    if (!tag || !app) return true;
    const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(puSites(app.get()).get(), tag->first);
    if (!site || devType(site.get()) != kWafer) return true;
    const ComPtr<IDieCarrier> carrier = carrierByName(nameOf(site.get()));
    const ComPtr<IWafer> wafer = carrier ? carrier.as<IWafer>() : ComPtr<IWafer>();
    if (!wafer) return true;
    setCurrentWaferMap(wafer.get(), false);
    // The start die goes back to the first die only over a map read afresh: over stale codes
    // it would send the run back to dice already taken.
    // A wafer without a map file has nothing to read again.
    const std::string file = waferMapFileName(wafer.get());
    // Both texts are cleared so that the choice of message below rests on this conversion alone. A
    // filled LastError suppresses the general message.
    Conversion.MapError.clear();
    Conversion.LastError.clear();
    if (!file.empty() && !Conversion.ConvertMapByScript(file, carrier.get(), false)) {
        if (!Conversion.MapError.empty())
            MsgBox(Conversion.MapError, kCritical);
        else if (Conversion.LastError.empty())
            MsgBox("The Wafer Map File error", kCritical);
        Conversion.MapError.clear();
        return false;
    }
    SetStartDie();
    return true;
}

void CarrierLoading::cmdPartial_Click()
{
    // Hands the selected carrier to the controller by aliases and not by indexes. For a manual
    // tray the second alias names the carrier within the tray; for other sites it stays empty.
    trapErrors("cmdPartial_Click", [&] {
        const ComPtr<IApplication> app = currentApplication();
        if (!app || !Selected || *Selected >= Entries.size()) return;
        const auto tag = splitCarrierTag(Entries[*Selected].Tag);
        if (!tag) return;
        const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(puSites(app.get()).get(), tag->first);
        if (!site) return;
        std::string trayAlias;
        if (devType(site.get()) == kManualTray) {
            const ComPtr<ITray> tray = trayByName(nameOf(site.get()));
            const ComPtr<ISiteParameter> traySite =
                tray ? siteAt<ISiteParameter>(traySites(tray.get()).get(), tag->second) : ComPtr<ISiteParameter>();
            if (traySite) trayAlias = aliasOf(traySite.get());
        }
        check(g_AppController->partialByVideo(Bstr(aliasOf(site.get())).get(), Bstr(trayAlias).get()),
              "IAppController.partialByVideo");
    });
}

void CarrierLoading::AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx)
{
    if (m_map) (void)m_map->AdvanceDieIdx(nIdx, nNextIdx);
}

// ---- Map

std::string mapPathAsStored(const std::string& chosen)
{
    // A file under the data root is held by its drive-C: name, so the stored name of its
    // copy stays valid when the data root moves.
    std::error_code rootError, fileError;
    // Both paths are brought to the same form first, so that links and ".." parts do not hide that
    // the file lies under the root. weakly_canonical also accepts a path whose last parts do not
    // exist.
    const fs::path root = fs::weakly_canonical(win::dataRoot(), rootError);
    const fs::path file = fs::weakly_canonical(fs::path(chosen), fileError);
    if (rootError || fileError || root.empty()) return chosen;
    const fs::path relative = file.lexically_relative(root);
    // An empty result means that the paths share no root, "." is the root itself, and a leading
    // ".." lies outside it. In these cases the chosen path is kept as it is.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return chosen;
    std::string name = "C:";
    // With the root /data, the file /data/maps/a.txt becomes "C:\maps\a.txt", while /other/a.txt
    // gives "../other/a.txt" above and is returned unchanged.
    for (const fs::path& part : relative) name += "\\" + part.string();
    return name;
}

// False both for a cancelled dialog and for a failed conversion; the caller tells them apart by
// Conversion.MapError. The last argument is true here for a newly chosen file, while re-reading a
// wafer's stored file passes false.
bool CarrierLoading::ChooseMapFile(IDieCarrier* carrier)
{
    const QString file = dialogs().openFileName(
        QStringLiteral("Open"), {},
        QStringLiteral("TextFiles (*.txt);;All Files (*.*);;Batch Files (*.bat);;XML Files (*.xml)"));
    if (file.isEmpty()) return false;
    return Conversion.ConvertMapByScript(mapPathAsStored(file.toStdString()), carrier, true);
}

void CarrierLoading::cmdMap_Click()
{
    // Finds the carrier of the selected entry in a way that depends on the site's type and gives
    // it to the map view. The window is opened and the title changed only if SetDieCarrier accepts
    // the carrier; otherwise shown stays false and the earlier title remains.
    try {
        const ComPtr<IApplication> app = currentApplication();
        if (!app || !Selected || *Selected >= Entries.size() || !m_map) return;
        const auto tag = splitCarrierTag(Entries[*Selected].Tag);
        if (!tag) return;
        const auto [s, t] = *tag;
        const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(puSites(app.get()).get(), s);
        if (!site) return;
        const std::string appName = nameOf(app.get());
        const std::string type = devType(site.get());
        const std::string siteName = nameOf(site.get());
        bool shown = false;
        std::string title;
        // rfind with position 0 tests for a beginning: a type "ReelFeeder 2" matches, a type with
        // other text in front does not. Neither kind of site uses a bin list, so its button is
        // switched off.
        if (type == kManualTray || upper(type).rfind("REELFEEDER", 0) == 0) {
            m_map->BinListButtonEnable(false);
            if (type != kManualTray) {
                const ComPtr<ISetEnumeration> states = carrierStates(site.get());
                const int32_t k = setCount(states.get());
                for (int32_t i = 0; i < k; ++i) {
                    const ComPtr<IComCarrierState> state = setAt<IComCarrierState>(states.get(), i);
                    // A reel feeder's carrier comes from the state that bears the site's name; the
                    // first match is shown.
                    if (!state || nameOf(state.get()) != siteName) continue;
                    shown = m_map->SetDieCarrier(appName, carrierOf(state.get()).get(), s, t);
                    title = type + " : " + aliasOf(site.get()) + " " + siteName;
                    break;
                }
            } else if (const ComPtr<ITray> tray = trayByName(siteName)) {
                const ComPtr<ISiteParameter> traySite = siteAt<ISiteParameter>(traySites(tray.get()).get(), t);
                if (traySite) {
                    const std::string trayName = nameOf(traySite.get());
                    // The tray's carrier is looked up by the name of its site and not through the
                    // carrier states.
                    shown = m_map->SetDieCarrier(appName, carrierByName(trayName).get(), s, t);
                    title = "Tray : " + aliasOf(site.get()) + " " + siteName + " | Waffle : " + aliasOf(traySite.get()) +
                            " " + trayName;
                }
            }
        } else if (type == kWafer) {
            const ComPtr<IDieCarrier> carrier = carrierByName(siteName);
            const ComPtr<IWafer> wafer = carrier ? carrier.as<IWafer>() : ComPtr<IWafer>();
            if (!wafer) return;
            // The conversion and the display that follow are meant for the working map, so it is
            // made current first.
            setCurrentWaferMap(wafer.get(), false);
            const std::string file = waferMapFileName(wafer.get());
            // A setting other than "No", an empty one included, puts the map file name into the
            // title.
            title = controllerParameter(g_AppController.get(), "Wafer Map Enabled") != "No" ? "Wafer map : " + file
                                                                                            : "Wafer : " + siteName;
            (void)Conversion.ConvertMapByScript(file, carrier.get(), false);
            // The result of the conversion is not used: the map is shown with the codes the wafer
            // has. A wafer has no second index, hence the 0.
            shown = m_map->SetDieCarrier(appName, carrier.get(), s, 0);
            // This resets the ticked wafer entries, which need not include the selected one.
            SetStartDie();
        }
        if (!shown) return;
        m_map->ShowMap(!isSpecialPickupOrder());
        MapTitle = title;
        if (m_host.mapShown) m_host.mapShown(title);
    } catch (const RuntimeError& e) {
        procedureBox(e, "cmdMap_Click");
    }
}

// ---- Offered to the host

int32_t CarrierLoading::DieIdxFromDieID(const std::string& dieId, IDieCarrier* carrier)
{
    // Turns a die ID into an index relative to the carrier's "First Die ID". The first character
    // gives the column and the last one the row; characters between them are ignored. Unlike its
    // neighbours this method shows no message: errors go to the caller.
    ComPtr<IParams> params;
    check(carrier->get_GeneralParList(params.put()), "IDieCarrier.GeneralParList");
    ComPtr<IParameter> parameter;
    check(params->Find(Bstr("First Die ID").get(), parameter.put()), "IParams.Find");
    Bstr first;
    if (parameter) check(parameter->get_Val(first.put()), "IParameter.Val");
    const std::string firstId = first.utf8();
    // An empty ID on either side is refused here, because front and back below need at least one
    // character.
    if (dieId.empty() || firstId.empty()) throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"),
                                                             QStringLiteral("DieIdxFromDieID"));
    const ComPtr<IWafer> wafer = ComPtr<IDieCarrier>(carrier).as<IWafer>();
    if (!wafer) throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("DieIdxFromDieID"));
    int32_t rows = 0, cols = 0;
    check(wafer->get_rows(&rows), "IWafer.rows");
    check(wafer->get_cols(&cols), "IWafer.cols");
    // Going through unsigned char keeps the codes above 127 positive, so the differences are right
    // for them too.
    const auto code = [](char c) { return int16_t(static_cast<unsigned char>(c)); };
    const int16_t col = int16_t(code(dieId.front()) - code(firstId.front()));
    const int16_t row = int16_t(code(dieId.back()) - code(firstId.back()));
    // Rows count from the bottom of the index range. With first ID "A1", 5 rows and 10 columns,
    // "C2" gives column 2 and row 1, so 2 + (5 - 1 - 1) * 10 = 32, and "A1" itself gives 40. The
    // result is not checked against the map's size.
    return col + (rows - row - 1) * cols;
}

// Returns the die index of the first pickup site whose name is a carrier's and which has a state
// holding that carrier. The fallback is 1: for no application, no match, or an error, which is
// shown first.
int32_t CarrierLoading::GetDieIdx()
{
    try {
        const ComPtr<IApplication> app = currentApplication();
        if (!app) return 1;
        const ComPtr<ISiteParams> sites = puSites(app.get());
        const int32_t n = countOf(sites.get());
        for (int32_t j = 0; j < n; ++j) {
            const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(sites.get(), j);
            if (!site) continue;
            const ComPtr<IDieCarrier> carrier = carrierByName(nameOf(site.get()));
            const ComPtr<ISetEnumeration> states = carrierStates(site.get());
            // A site without a state set ends the whole search with 1, while a site whose name is
            // no carrier's, such as a tray, is passed over.
            if (!states) return 1;
            if (!carrier) continue;
            // A state matches the site's carrier by the carrier's name.
            const std::string name = nameOf(carrier.get());
            const int32_t k = setCount(states.get());
            for (int32_t i = 0; i < k; ++i) {
                const ComPtr<IComCarrierState> state = setAt<IComCarrierState>(states.get(), i);
                const ComPtr<IDieCarrier> held = carrierOf(state.get());
                if (!held || nameOf(held.get()) != name) continue;
                int32_t idx = 0;
                check(state->get_DieIdx(&idx), "IComCarrierState.DieIdx");
                return idx;
            }
        }
    } catch (const RuntimeError& e) {
        procedureBox(e, "GetDieIdx");
    }
    return 1;
}

void CarrierLoading::CheckMCMap()
{
    // Enables the sites of the application's multi cell, provided that the bond sites agree on
    // one. Bond sites named M1, M1 go on; M1, M2 write a log line and change nothing.
    try {
        const ComPtr<IApplication> app = currentApplication();
        if (!app) return;
        ComPtr<ISiteParams> bondSites;
        check(app->get_BondSites(bondSites.put()), "IApplication.BondSites");
        const int32_t n = countOf(bondSites.get());
        if (n == 0) return;
        std::string first;
        for (int32_t b = 0; b < n; ++b) {
            const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(bondSites.get(), b);
            if (!site) continue;
            const std::string name = nameOf(site.get());
            if (first.empty()) {
                first = name;
            } else if (name != first) {
                AddLogMessage("There are different Multi Sites in Application, Imposible to run MultiCell map file", 0);
                return;
            }
        }
        ComPtr<IMC> mc;
        // One lookup is enough, since the loop above has made sure that the names agree.
        if (FAILED(g_Bonder->getMultiCellByName(Bstr(first).get(), mc.put())) || !mc) return;
        ComPtr<ISiteParams> mcSites;
        check(mc->get_SitesList(mcSites.put()), "IMC.SitesList");
        // No source of per-site values is defined: every site of the multi cell is enabled.
        const int32_t m = countOf(mcSites.get());
        for (int32_t s = 0; s < m; ++s)
            if (const ComPtr<ISiteParameter> site = siteAt<ISiteParameter>(mcSites.get(), s))
                check(site->put_Enabled(VARIANT_TRUE), "ISiteParameter.Enabled");
        // The changed list is saved first and the multi cell refreshed after it. An error before
        // this point skips both calls.
        check(mcSites->Save(), "ISiteParams.Save");
        check(mc->Refresh(), "IMC.Refresh");
    } catch (...) {
        // ends silently
    }
}

}  // namespace telvaro
