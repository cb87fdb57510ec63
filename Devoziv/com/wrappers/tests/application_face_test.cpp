// The application recipe as the operator program meets it: through IApplication. The
// client reaches applications through the bonder, built in parallel, so the engine and the
// wrappers run in this process: a real database on a temporary data root, the server's
// classes registered here, and the wrapper made by the application's getProxy.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/root/schema.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

// An object of the client's own: no wrapper of this server.
class ClientState final : public comrt::Object<IUnknown> {};

class WaferAndApplicationAcceptanceAppFace : public equipmenttest::GuiClientTest {
protected:
    WaferAndApplicationAcceptanceAppFace() : GuiClientTest("application") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Application, &CLSID_SiteParameter, &CLSID_SiteParams, &CLSID_AppPUSitePar,
                       &CLSID_ComCarrierState, &CLSID_Params, &CLSID_Parameter});
        // The cycle enumeration comes with the cycle's own face; registered when built.
        ComPtr<IUnknown> factory;
        if (comrt::moduleGetClassObject(devoziv::classes::serverModule(), CLSID_ComCycleEnum, IClassFactory::iid,
                                        factory.putVoid()) == S_OK)
            m_classes.add({&CLSID_ComCycleEnum});
        linkEngineSchema();
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        m_poetUp = true;
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        reopen();
    }
    void TearDown() override
    {
        if (m_base) PtRoot::UngetBase(m_base);
        if (m_poetUp) DeinitPOET();
    }

    void reopen()
    {
        if (m_base) PtRoot::UngetBase(m_base);
        m_base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    }
    // A stored application with cycles, held by the test.
    Application* newApp(int cycles = 0)
    {
        auto* app = new Application("App");
        app->Remember();
        EXPECT_EQ(app->Assign(m_base), 0);
        for (int i = 0; i < cycles; ++i)
            app->getBondingCycles().Append(new Cycle);
        EXPECT_EQ(app->Store(3), 0);
        return app;
    }
    Application* load(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0) return nullptr;
        return dynamic_cast<Application*>(obj);
    }
    static void release(PtObject* obj)
    {
        while (obj && obj->Forget() > 0) {
        }
    }
    static ComPtr<IApplication> face(Application* app) { return ComPtr<IApplication>::adopt(app->getProxy()); }
    static std::vector<int32_t> enabledFlags(Application& app)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < static_cast<int32_t>(app.getBondingCycles().GetNum()); ++i)
            out.push_back(app.getBondCycleEnable(i));
        return out;
    }

    equipmenttest::InProcessClasses m_classes;
    PtBase* m_base = nullptr;
    bool m_poetUp = false;
};

TEST_F(WaferAndApplicationAcceptanceAppFace, BondCycleSwitchesOutsideTheSetReadFalseAndChangeNoCycle)
{
    // Catches a position at -1 or at the count answered from, or written to, a neighbour.
    Application* app = newApp(2);
    ComPtr<IApplication> a = face(app);
    ASSERT_TRUE(a);
    for (int32_t index : {-1, 2}) {
        SCOPED_TRACE(index);
        VARIANT_BOOL value = VARIANT_TRUE;
        EXPECT_EQ(a->get_BondCycleEnable(index, &value), S_OK);
        EXPECT_EQ(value, VARIANT_FALSE);
        EXPECT_EQ(a->put_BondCycleEnable(index, VARIANT_FALSE), S_OK);
        EXPECT_EQ(enabledFlags(*app), (std::vector<int32_t>{1, 1}));
    }
    ASSERT_EQ(a->put_BondCycleEnable(1, VARIANT_FALSE), S_OK);
    VARIANT_BOOL value = VARIANT_TRUE;
    ASSERT_EQ(a->get_BondCycleEnable(1, &value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    EXPECT_EQ(a->put_BondCycleEnable(0, 1), S_OK) << "1 is not true";
    EXPECT_EQ(enabledFlags(*app), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(a->get_BondCycleEnable(0, nullptr), E_POINTER);

    // The enumeration of the cycles reads the application's set, or its failure to be made
    // is the answer.
    ISetEnumeration* cycles = reinterpret_cast<ISetEnumeration*>(0x10);
    const HRESULT hr = a->get_BondingCycles(&cycles);
    if (SUCCEEDED(hr)) {
        ASSERT_NE(cycles, nullptr);
        int32_t count = -1;
        EXPECT_EQ(cycles->get_Count(&count), S_OK);
        EXPECT_EQ(count, 2);
        cycles->Release();
    } else {
        EXPECT_EQ(cycles, nullptr);
    }
    a = nullptr;
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceAppFace, CarrierLoadsTakeOnlyCarrierStatesOfThisServer)
{
    // Catches a null, foreign or orphaned argument changing the unload flag, and a valid
    // state not marked.
    Application* app = newApp();
    ASSERT_EQ(app->addPUSite("PU"), 1);
    auto* site = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0));
    ASSERT_NE(site, nullptr);
    auto* state = new CarrierState("waffle");
    site->getCarrierStates().Append(state);
    ComPtr<IComCarrierState> stateFace = ComPtr<IComCarrierState>::adopt(state->getProxy());
    ASSERT_TRUE(stateFace);
    ComPtr<IApplication> a = face(app);

    app->unloadCarriers();
    ASSERT_EQ(app->getWasCarrierUnload(), 1) << "precondition";
    EXPECT_EQ(a->LoadCarrier(nullptr), S_OK);
    EXPECT_EQ(app->getWasCarrierUnload(), 1);
    ComPtr<IUnknown> foreign = comrt::make<ClientState>();
    EXPECT_EQ(a->LoadCarrier(reinterpret_cast<IComCarrierState*>(foreign.get())), E_INVALIDARG);
    EXPECT_EQ(app->getWasCarrierUnload(), 1);

    EXPECT_EQ(a->LoadCarrier(stateFace.get()), S_OK);
    EXPECT_EQ(state->isLoaded(), 1);
    EXPECT_EQ(app->getWasCarrierUnload(), 0);
    EXPECT_EQ(a->UnloadCarrier(stateFace.get()), S_OK);
    EXPECT_EQ(state->isLoaded(), 0);
    VARIANT_BOOL unloaded = VARIANT_FALSE;
    ASSERT_EQ(a->get_WasCarrierUnload(&unloaded), S_OK);
    EXPECT_EQ(unloaded, VARIANT_TRUE);

    // A state wrapper whose state went does nothing.
    site->getCarrierStates().Seek(0);
    site->getCarrierStates().Delete();
    site->Forget();
    app->loadCarriers();
    ASSERT_EQ(app->getWasCarrierUnload(), 0);
    EXPECT_EQ(a->UnloadCarrier(stateFace.get()), S_OK);
    EXPECT_EQ(app->getWasCarrierUnload(), 0);
    stateFace = nullptr;
    a = nullptr;
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceAppFace, FlagsAndSitesGoThroughSaveAndRefresh)
{
    // Catches a flag written to another one, a setter that stores at once, Save leaving a
    // flag behind, Refresh keeping an unsaved site edit, and a list face of the wrong list.
    Application* app = newApp();
    ComPtr<IApplication> a = face(app);
    comrt::Bstr bond("Bond"), pu("PU"), sinter("Film"), first("First");
    ASSERT_EQ(a->addBondSite(bond.get()), S_OK);
    ASSERT_EQ(a->InsertBondSite(first.get(), 0), S_OK);
    ASSERT_EQ(a->addPUSite(pu.get()), S_OK);
    ASSERT_EQ(a->addSinterSite(sinter.get()), S_OK);
    ComPtr<ISiteParams> bonds;
    ASSERT_EQ(a->get_BondSites(bonds.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(bonds->Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    VARIANT_BOOL sinterMaterial = VARIANT_FALSE;
    ASSERT_EQ(a->get_hasSinterMaterial(&sinterMaterial), S_OK);
    EXPECT_EQ(sinterMaterial, VARIANT_TRUE);

    ASSERT_EQ(a->put_UseNewBondMaterial(VARIANT_TRUE), S_OK);
    ASSERT_EQ(a->put_UseNewWafferCassette(VARIANT_TRUE), S_OK);
    ASSERT_EQ(a->put_UsedNewSinterMaterial(1), S_OK);  // not true
    ASSERT_EQ(a->put_LastBondingCycleIdx(7), S_OK);
    ASSERT_EQ(a->put_AutoNum(42), S_OK);
    EXPECT_EQ(app->getUseNewPickupMaterial(), 0);
    EXPECT_EQ(app->getAlignSubstrate(), 0);
    ASSERT_EQ(a->Save(), S_OK);

    // An unsaved coordinate of a bond site goes with Refresh.
    SiteParameter* site = app->getBondSites().Item(1);
    ASSERT_NE(site, nullptr);
    site->putX(12.5);
    site->Forget();
    ASSERT_EQ(a->Refresh(), S_OK);
    site = app->getBondSites().Item(1);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->getX(), 0);
    EXPECT_EQ(site->getName(), "Bond");
    site->Forget();

    const int64_t oid = app->GetID();
    bonds = nullptr;
    a = nullptr;
    release(app);
    reopen();
    app = load(oid);
    ASSERT_NE(app, nullptr);
    a = face(app);
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(a->get_UseNewBondMaterial(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(a->get_UseNewWafferCassette(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(a->get_UsedNewSinterMaterial(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(a->get_UseNewPickupMaterial(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    int32_t number = 0;
    ASSERT_EQ(a->get_LastBondingCycleIdx(&number), S_OK);
    EXPECT_EQ(number, 7);
    ASSERT_EQ(a->get_AutoNum(&number), S_OK);
    EXPECT_EQ(number, 42);
    BSTR name = nullptr;
    ASSERT_EQ(a->get_Name(&name), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(name), "App");
    SysFreeString(name);
    ComPtr<ISiteParams> sinters;
    ASSERT_EQ(a->get_SinterSites(sinters.put()), S_OK);
    ASSERT_EQ(sinters->Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<IParams> params;
    ASSERT_EQ(a->get_GeneralParList(params.put()), S_OK);
    ASSERT_EQ(params->Count(&count), S_OK);
    EXPECT_EQ(count, 25);
    BSTR dice = nullptr;
    ASSERT_EQ(a->getDice(&dice), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(dice), "");
    SysFreeString(dice);
    params = nullptr;
    sinters = nullptr;
    a = nullptr;
    release(app);
}

TEST_F(WaferAndApplicationAcceptanceAppFace, DiceOfCarriersHoldingOneDieAreOneNameWithoutBars)
{
    // Catches bars left around a single name and a die listed once per carrier.
    Application* app = newApp();
    ASSERT_EQ(app->addPUSite("PU"), 1);
    auto* site = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0));
    ASSERT_NE(site, nullptr);
    std::vector<WaffleCarrier*> carriers;
    for (const char* name : {"waffle 1", "waffle 2"}) {
        auto* carrier = new WaffleCarrier(name);
        carrier->Remember();
        carrier->putDieName("Die");
        carriers.push_back(carrier);
        auto* state = new CarrierState(name);
        site->getCarrierStates().Append(state);
        state->setDieCarrier(carrier);
    }
    ComPtr<IApplication> a = face(app);
    BSTR dice = nullptr;
    ASSERT_EQ(a->getDice(&dice), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(dice), "Die");
    SysFreeString(dice);
    EXPECT_EQ(a->getDice(nullptr), E_POINTER);
    a = nullptr;
    site->Forget();
    release(app);
    for (WaffleCarrier* carrier : carriers)
        release(carrier);
}

}  // namespace
