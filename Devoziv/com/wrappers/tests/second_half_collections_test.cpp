// The collections the faces hand out, read by a process that did not make their elements:
// an application's stored bonding cycles (IApplication::get_BondingCycles) and a pick-up
// site's carrier states (IAppPUSitePar::GetComCarrierStates). The engine and the wrappers
// run in this process on a real database; a second run of this program reads back.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/cycle.h"
#include "engine/root/schema.h"
#include "engine/testing/child_process.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using comrt::ComPtr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChildEnv = "SECOND_HALF_COLLECTIONS_PARENT";

std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

// Every element of the enumeration as its face reads it, taken first and read after the
// enumeration was given back: an element that left memory with its hand-out answers with
// the failing call's code.
template <class I>
std::string readAll(ISetEnumeration* set, std::string (*describe)(I*))
{
    int32_t count = -1;
    if (HRESULT hr = set->get_Count(&count); hr != S_OK) return "Count " + hex(hr);
    std::vector<ComPtr<I>> items;
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant index, item;
        index->vt = VT_I4;
        index->lVal = i;
        const HRESULT hr = set->Item(*index.get(), item.put());
        items.push_back(hr == S_OK && item->vt == VT_DISPATCH ? comrt::queryInterface<I>(item->pdispVal) : ComPtr<I>());
    }
    set->Release();
    std::string out = std::to_string(count) + ":";
    for (const ComPtr<I>& item : items) out += " " + (item ? describe(item.get()) : std::string("<none>"));
    return out;
}

std::string describeCycle(ICycle* cycle)
{
    BondingCycleOperation operation{};
    int32_t mc = 0, sc = 0, die = 0;
    HRESULT hr = cycle->getCycleOperation(&operation);
    if (hr == S_OK) hr = cycle->getMCIdx(&mc);
    if (hr == S_OK) hr = cycle->getSCIdx(&sc);
    if (hr == S_OK) hr = cycle->getDieIdx(&die);
    if (hr != S_OK) return "<cycle " + hex(hr) + ">";
    return "op" + std::to_string(operation) + "@" + std::to_string(mc) + "." + std::to_string(sc) + "." +
           std::to_string(die);
}

std::string describeState(IComCarrierState* state)
{
    comrt::Bstr name;
    const HRESULT hr = state->get_Name(name.put());
    return hr == S_OK ? name.utf8() : "<state " + hex(hr) + ">";
}

// The application's cycles and its first pick-up site's carrier states through its face.
std::string readBack(IApplication* app)
{
    std::string out;
    ISetEnumeration* cycles = nullptr;
    HRESULT hr = app->get_BondingCycles(&cycles);
    out += "cycles " + (hr == S_OK && cycles ? readAll<ICycle>(cycles, describeCycle) : hex(hr));
    ComPtr<ISiteParams> sites;
    hr = app->get_PUSites(sites.put());
    comrt::Variant item;
    if (hr == S_OK) hr = sites->Item(0, item.put());
    ComPtr<IAppPUSitePar> site =
        hr == S_OK && item->vt == VT_DISPATCH ? comrt::queryInterface<IAppPUSitePar>(item->pdispVal) : nullptr;
    ISetEnumeration* states = nullptr;
    if (site) hr = site->GetComCarrierStates(&states);
    out += "\nstates " + (site && hr == S_OK && states ? readAll<IComCarrierState>(states, describeState) : hex(hr));
    return out;
}

class SecondHalfRepairAcceptanceCollections : public equipmenttest::GuiClientTest {
protected:
    SecondHalfRepairAcceptanceCollections() : GuiClientTest("collections") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Application, &CLSID_SiteParameter, &CLSID_SiteParams, &CLSID_AppPUSitePar,
                       &CLSID_ComCarrierState, &CLSID_Params, &CLSID_Parameter, &CLSID_Cycle, &CLSID_ComCycleEnum,
                       &CLSID_COMCarrierStateEnum});
        linkEngineSchema();
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        m_poetUp = true;
    }
    void TearDown() override
    {
        if (m_base) PtRoot::UngetBase(m_base);
        if (m_poetUp) DeinitPOET();
    }

    equipmenttest::InProcessClasses m_classes;
    PtBase* m_base = nullptr;
    bool m_poetUp = false;
};

// Fault caught: the elements of a collection face, in a process that read them from the
// database, handed out with the hand-out's hold only: they leave memory at once and their
// faces answer E_UNEXPECTED (the count right, every element dead).
TEST_F(SecondHalfRepairAcceptanceCollections, ASecondProcessReadsTheStoredCyclesAndCarrierStates)
{
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    auto* app = new Application("App");
    app->Remember();
    ASSERT_EQ(app->Assign(m_base), 0);
    const struct {
        int32_t operation, mc, sc, die;
    } cycles[] = {{BCO_DISPENSE, 0, 0, 0}, {BCO_PU_BOND, 0, 1, 2}, {BCO_PU_BOND, 1, 0, 3}};
    for (const auto& c : cycles) {
        auto* cycle = new Cycle(nullptr, c.mc, c.sc, c.die);
        cycle->setCycleOperation(c.operation);
        ASSERT_EQ(app->getBondingCycles().Append(cycle), 0);
    }
    ASSERT_EQ(app->addPUSite("PU"), 1);
    auto* site = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0));
    ASSERT_NE(site, nullptr);
    for (const char* name : {"W1", "W2"}) {
        auto* state = new CarrierState(PtString(name));
        ASSERT_EQ(state->Assign(m_base), 0);
        ASSERT_EQ(site->getCarrierStates().Append(state), 0);
    }
    site->Forget();
    ASSERT_EQ(app->Store(3), 0);
    const std::string expected = "cycles 3: op" + std::to_string(BCO_DISPENSE) + "@0.0.0 op" +
                                 std::to_string(BCO_PU_BOND) + "@0.1.2 op" +
                                 std::to_string(BCO_PU_BOND) + "@1.0.3\nstates 2: W1 W2";
    {
        ComPtr<IApplication> face = ComPtr<IApplication>::adopt(app->getProxy());
        ASSERT_TRUE(face);
        ASSERT_EQ(readBack(face.get()), expected) << "precondition: this process reads what it made";
    }
    const fs::path file = m_root.path() / "app.txt";
    std::ofstream(file) << app->GetID();
    while (app->Forget() > 0) {
    }
    PtRoot::UngetBase(m_base);

    const engine::test::ChildExit child = engine::test::runThisProgram(
        "SecondHalfRepairAcceptanceCollectionsChild.*", {std::string(kChildEnv) + "=" + file.string()});
    ASSERT_TRUE(child.succeeded()) << "the reading process failed (its output is above): " << child.describe();
    std::ifstream in(file.string() + ".read");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

// The reading half, run only as the child of the test above.
class SecondHalfRepairAcceptanceCollectionsChild : public SecondHalfRepairAcceptanceCollections {};

TEST_F(SecondHalfRepairAcceptanceCollectionsChild, ReadsTheCollectionsOfTheParentsApplication)
{
    const char* file = std::getenv(kChildEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of ASecondProcessReadsTheStoredCyclesAndCarrierStates";
    setenv("QUIVRA_ROOT", fs::path(file).parent_path().c_str(), 1);
    int64_t id = 0;
    std::ifstream(file) >> id;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    PtObject* obj = nullptr;
    ASSERT_EQ(m_base->Load(id, obj), 0);
    auto* app = dynamic_cast<Application*>(obj);
    ASSERT_NE(app, nullptr);
    std::string text;
    {
        ComPtr<IApplication> face = ComPtr<IApplication>::adopt(app->getProxy());
        ASSERT_TRUE(face);
        text = readBack(face.get());
    }
    std::ofstream(std::string(file) + ".read") << text;
    app->Forget();
}

}  // namespace
