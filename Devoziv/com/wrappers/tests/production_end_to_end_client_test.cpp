// A production run as the operator program drives it, from a second process, on the real
// server library and the simulated machine: the first process makes the recipe through
// IBonder (die "W" from a 2 x 3 wafer picked as a horizontal snake, a single cell of four
// die sites in a multi cell, application "A" that picks and bonds only) and ends its
// session; the second loads the substrate and the wafer, runs, follows the controller's
// events and answers the manual substrate change with a stop; a third session reads back
// what the run stored. A run stopped after its second cycle and continued ends the same way.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/testing/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using comrt::Bstr;
using comrt::ComPtr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChildRoot = "PRODUCTION_E2E_PARENT_ROOT";
constexpr const char* kChildMode = "PRODUCTION_E2E_MODE";  // "run" or "stop and continue"
constexpr const char* kMapText = "ABC\r\nDEF\r\n";
constexpr double kCellPitch = 6.0;  // the single cell's die sites, and the wafer's dice

class ControllerEvents final : public _IAppControllerEventsSink {
public:
    HRESULT ApplicationStarted() override { return seen("ApplicationStarted"); }
    HRESULT ApplicationStopped() override { return seen("ApplicationStopped"); }
    HRESULT ApplicationCompleted() override { return seen("ApplicationCompleted"); }
    HRESULT NewCycleStarts() override { return seen("NewCycleStarts"); }
    HRESULT AdvanceDieIndex(int32_t die, int32_t next) override
    {
        return seen("AdvanceDieIndex(" + std::to_string(die) + "," + std::to_string(next) + ")");
    }
    HRESULT LoadSubstrates() override { return seen("LoadSubstrates"); }
    HRESULT LoadAll() override { return seen("LoadAll"); }
    HRESULT LoadCarriers(BSTR die) override { return seen("LoadCarriers(" + comrt::utf8FromBstr(die) + ")"); }
    HRESULT SubstrateLoaded() override { return seen("SubstrateLoaded"); }
    HRESULT CarriersWereLoaded() override { return seen("CarriersWereLoaded"); }
    HRESULT ManualSubstrateAlignmentStarted(VARIANT_BOOL die) override
    {
        return seen("ManualSubstrateAlignmentStarted(" + std::to_string(die != 0) + ")");
    }

    size_t count(const std::string& name) const { return std::count(events.begin(), events.end(), name); }
    // The events of the run's protocol, in order.
    std::vector<std::string> protocol() const
    {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e == "ApplicationStarted" || e == "ApplicationStopped" || e == "NewCycleStarts" ||
                e == "LoadSubstrates" || e.starts_with("AdvanceDieIndex"))
                out.push_back(e);
        return out;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& e : events) out += e + " ";
        return out;
    }

    std::vector<std::string> events;

private:
    HRESULT seen(std::string name)
    {
        events.push_back(std::move(name));
        return S_OK;
    }
};

class LogLines final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        return S_OK;
    }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find("ERROR ") != std::string::npos) out.push_back(l);
        return out;
    }
    std::string tail(size_t n) const
    {
        std::string out;
        for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) out += lines[i] + "\n";
        return out;
    }
    std::vector<std::string> lines;
};

template <class Sink>
class Subscription {
public:
    Subscription(IUnknown* source, const IID& iid) : m_source(source), m_iid(iid), m_sink(comrt::make<Sink>())
    {
        EXPECT_EQ(comrt::advise(source, iid, m_sink->identity(), &m_cookie), S_OK);
    }
    ~Subscription()
    {
        if (m_cookie) comrt::unadvise(m_source, m_iid, m_cookie);
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Sink* operator->() { return m_sink.get(); }

private:
    IUnknown* m_source;
    IID m_iid;
    ComPtr<Sink> m_sink;
    uint32_t m_cookie = 0;
};

template <class I>
void setParameter(I* owner, const char* name, const char* value)
{
    ComPtr<IParams> list;
    ASSERT_EQ(owner->get_GeneralParList(list.put()), S_OK);
    ComPtr<IParameter> p;
    ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK) << name;
    ASSERT_TRUE(p) << name;
    ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK) << name << " = " << value;
}

template <class I>
ComPtr<I> item(ISiteParams* list, int32_t index)
{
    comrt::Variant v;
    EXPECT_EQ(list->Item(index, v.put()), S_OK);
    return comrt::queryInterface<I>(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
}

ComPtr<ISiteParameter> siteOf(ISiteParams* list, int32_t index) { return item<ISiteParameter>(list, index); }

// The one carrier state of the application's pick-up site.
ComPtr<IComCarrierState> carrierState(IApplication* app)
{
    ComPtr<ISiteParams> pickup;
    EXPECT_EQ(app->get_PUSites(pickup.put()), S_OK);
    ComPtr<IAppPUSitePar> site = item<IAppPUSitePar>(pickup.get(), 0);
    ComPtr<ISetEnumeration> states;
    if (!site || site->GetComCarrierStates(states.put()) != S_OK || !states) return {};
    int32_t count = 0;
    EXPECT_EQ(states->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    comrt::Variant first;
    EXPECT_EQ(states->Item(*comrt::Variant::i4(0).get(), first.put()), S_OK);
    return comrt::queryInterface<IComCarrierState>(first->vt == VT_DISPATCH ? first->pdispVal : nullptr);
}

fs::path mapFile(const fs::path& root) { return root / "Maps" / "w.txt"; }

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProductionEndToEndAcceptanceClient : public equipmenttest::ServerLibraryTest {
protected:
    // The recipe, made through IBonder as the operator program makes it.
    void makeRecipe()
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder;
        ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);

        // Die "W" from its wafer: 2 x 3 good dice, the second row taken backwards, and
        // the wafer's map file of two lines.
        ASSERT_EQ(bonder->addNewDie(Bstr("W").get()), S_OK);
        ComPtr<IDie> die;
        ASSERT_EQ(bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        setParameter(die.get(), "Get Die From", "Wafer");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(die->Save(), S_OK);
        ComPtr<IDieCarrier> carrier;
        if (bonder->getDieCarrierByName(Bstr("W").get(), carrier.put()) != S_OK || !carrier) {
            ASSERT_EQ(bonder->addNewDieCarrier(Bstr("W").get()), S_OK);
            ASSERT_EQ(bonder->getDieCarrierByName(Bstr("W").get(), carrier.put()), S_OK);
        }
        ASSERT_EQ(carrier->put_DieName(Bstr("W").get()), S_OK);
        ComPtr<IWafer> wafer = carrier.as<IWafer>();
        ASSERT_TRUE(wafer) << "the die's carrier is no wafer";
        ASSERT_EQ(wafer->put_rows(2), S_OK);
        ASSERT_EQ(wafer->put_cols(3), S_OK);
        setParameter(carrier.get(), "Pickup Order", "Horizontal Snake");
        ASSERT_FALSE(HasFatalFailure());
        for (VARIANT_BOOL map : {VARIANT_TRUE, VARIANT_FALSE}) {
            ASSERT_EQ(wafer->put_CurrentWaferMap(map), S_OK);
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(wafer->AddWaferElement(kCellPitch * (i % 3), kCellPitch * (i / 3), BIN_CODE_GOOD_DIE), S_OK);
        }
        fs::create_directories(mapFile(m_root.path()).parent_path());
        std::ofstream(mapFile(m_root.path()), std::ios::binary) << kMapText;
        ASSERT_EQ(wafer->put_MapFileName(Bstr("C:\\Maps\\w.txt").get()), S_OK);
        ASSERT_EQ(wafer->Save(), S_OK);

        // A single cell of four die sites in a multi cell; their places are taken as
        // they are (no eye points: the alignment stores the nominal places).
        ASSERT_EQ(bonder->addNewSingleCell(Bstr("S").get()), S_OK);
        ComPtr<ISC> cell;
        ASSERT_EQ(bonder->getSingleCellByName(Bstr("S").get(), cell.put()), S_OK);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(cell->addSite(Bstr("W").get()), S_OK);
        {
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
            for (int32_t i = 0; i < 4; ++i) {
                ComPtr<ISiteParameter> site = siteOf(sites.get(), i);
                ASSERT_TRUE(site);
                ASSERT_EQ(site->put_X(40.0 + kCellPitch * i), S_OK);
                ASSERT_EQ(site->put_Y(-10.0), S_OK);
                ASSERT_EQ(site->put_Z(1.0), S_OK);
                ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
                ASSERT_EQ(site->put_PreBondAlignEnabled(VARIANT_FALSE), S_OK);
            }
        }
        setParameter(cell.get(), "Eyepoints", "Disable");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(cell->Save(), S_OK);
        ASSERT_EQ(bonder->addNewMultiCell(Bstr("M").get()), S_OK);
        ComPtr<IMC> multi;
        ASSERT_EQ(bonder->getMultiCellByName(Bstr("M").get(), multi.put()), S_OK);
        ASSERT_EQ(multi->addSite(Bstr("S").get()), S_OK);
        {
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(multi->get_SitesList(sites.put()), S_OK);
            ComPtr<ISiteParameter> site = siteOf(sites.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
        }
        setParameter(multi.get(), "Eyepoints", "Disable");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(multi->Save(), S_OK);

        // Application "A": picks the wafer's dice and bonds them on the multi cell.
        ASSERT_EQ(bonder->addNewApplication(Bstr("A").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(bonder->getApplicationByName(Bstr("A").get(), app.put()), S_OK);
        setParameter(app.get(), "Dispense Cycle", "PU and Bond only");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(app->addBondSite(Bstr("M").get()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("W").get()), S_OK);
        {
            ComPtr<ISiteParams> bond;
            ASSERT_EQ(app->get_BondSites(bond.put()), S_OK);
            ComPtr<ISiteParameter> site = siteOf(bond.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
            ASSERT_EQ(site->put_Z(10.0), S_OK);
            ComPtr<ISiteParams> pickup;
            ASSERT_EQ(app->get_PUSites(pickup.put()), S_OK);
            site = siteOf(pickup.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
            ASSERT_EQ(site->put_Z(20.0), S_OK);
        }
        ASSERT_EQ(app->Save(), S_OK);

    }

    // Runs the client in a second process in the mode; then, in a new session here, the
    // map file and the carrier state's index as the run stored them.
    void runAndReadBack(const char* mode)
    {
        makeRecipe();
        ASSERT_FALSE(HasFatalFailure());
        const engine::test::ChildExit child = engine::test::runThisProgram(
            "ProductionEndToEndAcceptanceClientChild.*",
            {std::string(kChildRoot) + "=" + m_root.path().string(), std::string(kChildMode) + "=" + mode});
        ASSERT_TRUE(child.succeeded()) << "the client process failed (its output is above): " << child.describe();

        // Only the taken dice are marked: bytes 0, 1, 2 of the first line and the last
        // byte of the second (the second row is taken backwards).
        std::string expected = kMapText;
        for (size_t at : {0u, 1u, 2u, 7u}) expected[at] = '.';
        EXPECT_EQ(readText(mapFile(m_root.path())), expected);

        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder;
        ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(bonder->getApplicationByName(Bstr("A").get(), app.put()), S_OK);
        ComPtr<IComCarrierState> state = carrierState(app.get());
        ASSERT_TRUE(state);
        int32_t index = -1;
        ASSERT_EQ(state->get_DieIdx(&index), S_OK);
        EXPECT_EQ(index, 4) << "the next die of the snake, as stored";
    }
};

TEST_F(ProductionEndToEndAcceptanceClient, ARunBondsEachDieOnceMarksItsMapAndStoresTheNextIndex)
{
    // Catches a run that stops short of the substrate's end or takes a die twice, an index
    // off by one on the snake's turn, map marks at other bytes than the taken dice, an
    // index not stored for the next session, and a run that ends with an error.
    runAndReadBack("run");
}

TEST_F(ProductionEndToEndAcceptanceClient, ARunStoppedAfterItsSecondCycleAndContinuedEndsTheSame)
{
    // Catches a stop that loses the interrupted cycle or takes a die for it twice, a
    // continue that starts the sequence over, and a stop recorded as a failure.
    runAndReadBack("stop and continue");
}

// The client process of the tests above; runs only as their child.
class ProductionEndToEndAcceptanceClientChild : public equipmenttest::ServerLibraryTest {};

TEST_F(ProductionEndToEndAcceptanceClientChild, RunsTheApplicationAsTheOperatorProgramDoes)
{
    const char* parentRoot = std::getenv(kChildRoot);
    const char* modeText = std::getenv(kChildMode);
    if (!parentRoot || !modeText) GTEST_SKIP() << "runs only as the child of ProductionEndToEndAcceptanceClient";
    const std::string mode = modeText;
    setenv("QUIVRA_ROOT", parentRoot, 1);

    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IAppController> controller;
    ASSERT_EQ(equipment->get_AppController(controller.put()), S_OK);
    ComPtr<ILog> log;
    ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    Subscription<ControllerEvents> events(controller.get(), _IAppControllerEvents::iid);
    Subscription<LogLines> lines(log.get(), _ILogEvents::iid);

    // The machine ready: the head carries the die's pick-up tool, its axes and the wafer
    // table homed.
    ComPtr<IBHead> head;
    ASSERT_EQ(bonder->get_Head(head.put()), S_OK);
    {
        ComPtr<IDie> die;
        ASSERT_EQ(bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        ComPtr<IParams> pickupParams;
        ASSERT_EQ(die->get_PUParList(pickupParams.put()), S_OK);
        ComPtr<IParameter> toolName;
        ASSERT_EQ(pickupParams->Find(Bstr("Pickup Tool Name").get(), toolName.put()), S_OK);
        ASSERT_TRUE(toolName);
        Bstr name;
        ASSERT_EQ(toolName->get_Val(name.put()), S_OK);
        ComPtr<IPUpTool> tool;
        ASSERT_EQ(head->get_PickUpTool(tool.put()), S_OK);
        ASSERT_EQ(tool->put_ToolName(name.get()), S_OK);
    }
    ASSERT_EQ(head->initAxes(), S_OK);
    ASSERT_EQ(head->Wt(-1), S_OK);
    ComPtr<IWaferDevice> table;
    ASSERT_EQ(bonder->get_WaferDevice(table.put()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(table->init(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(table->Wt(-1), S_OK);

    ASSERT_EQ(controller->setCurrentApplication(Bstr("A").get()), S_OK);
    ASSERT_EQ(controller->loadSubstrate(), S_OK);
    ASSERT_EQ(controller->Wt(-1), S_OK);
    ASSERT_EQ(controller->loadWafer(), S_OK);
    ASSERT_EQ(controller->Wt(-1), S_OK);
    // The wafer on the table is the one its pick-up sites were taught on: no wafer
    // alignment before the run; the operator starts it at its first die.
    {
        ComPtr<IApplication> app;
        ASSERT_EQ(controller->get_Application(app.put()), S_OK);
        ASSERT_TRUE(app);
        ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_FALSE), S_OK);
        ComPtr<IComCarrierState> state = carrierState(app.get());
        ASSERT_TRUE(state);
        ASSERT_EQ(state->put_DieIdx(0), S_OK);
    }
    ASSERT_TRUE(runUntil([&] { return events->count("SubstrateLoaded") + events->count("CarriersWereLoaded") >= 2; }))
        << events->all() << "\n" << lines->tail(40);

    // Stops the run once the event came n times; false when the run ended before it.
    auto stopWhen = [&](const std::string& event, size_t n, size_t stopsBefore) {
        const bool ended = runUntil([&] {
            return events->count(event) >= n || events->count("ApplicationStopped") > stopsBefore;
        }, std::chrono::minutes(5));
        if (!ended || events->count(event) < n) return false;
        EXPECT_EQ(controller->stopApplication(), S_OK);
        return true;
    };
    auto stoppedTimes = [&](size_t n) {
        return runUntil([&] { return events->count("ApplicationStopped") >= n; }, std::chrono::minutes(5));
    };
    const std::vector<std::string> taken = {"AdvanceDieIndex(0,1)", "AdvanceDieIndex(1,2)", "AdvanceDieIndex(2,5)",
                                            "AdvanceDieIndex(5,4)"};

    ASSERT_EQ(controller->run(), S_OK);
    if (mode == "stop and continue") {
        // The stop as the third cycle starts: it ends that cycle before its pick.
        ASSERT_TRUE(stopWhen("NewCycleStarts", 3, 0)) << events->all() << "\n" << lines->tail(40);
        ASSERT_TRUE(stoppedTimes(1)) << events->all() << "\n" << lines->tail(40);
        EXPECT_EQ(events->count("LoadSubstrates"), 0u) << events->all();
        ASSERT_EQ(controller->continueApp(), S_OK);
    }
    ASSERT_TRUE(stopWhen("LoadSubstrates", 1, mode == "run" ? 0 : 1)) << events->all() << "\n" << lines->tail(60);
    ASSERT_TRUE(stoppedTimes(mode == "run" ? 1 : 2)) << events->all() << "\n" << lines->tail(60);
    runFor(std::chrono::milliseconds(200));  // nothing comes after the stop

    const std::vector<std::string> protocol = events->protocol();
    ASSERT_FALSE(protocol.empty());
    EXPECT_EQ(protocol.front(), "ApplicationStarted") << events->all();
    EXPECT_EQ(protocol.back(), "ApplicationStopped") << events->all();
    std::vector<std::string> advances;
    for (const std::string& e : protocol)
        if (e.starts_with("AdvanceDieIndex")) advances.push_back(e);
    EXPECT_EQ(advances, taken) << "each die once, the second row backwards: " << events->all();
    if (mode == "run") {
        const std::vector<std::string> expected = {
            "ApplicationStarted", "NewCycleStarts", taken[0], "NewCycleStarts", taken[1], "NewCycleStarts", taken[2],
            "NewCycleStarts",     taken[3],         "LoadSubstrates", "ApplicationStopped"};
        EXPECT_EQ(protocol, expected) << events->all();
    }
    EXPECT_EQ(events->count("LoadSubstrates"), 1u) << events->all();
    EXPECT_EQ(lines->errors(), std::vector<std::string>{}) << "the controller holds no error";
}

}  // namespace
