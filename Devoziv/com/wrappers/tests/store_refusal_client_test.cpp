// Stores the database refuses, seen by a client: the device setters that store and the
// Save members answer E_FAIL with the reason in the thread's error object, and the stored
// value stays what it was. The engine runs in this process so that the object database's
// test hook can fail the next store.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "comrt/variant.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/log.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "in_process_server.h"
#include "odb/storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class StoreRefusalClient : public equipmenttest::GuiClientTest {
protected:
    StoreRefusalClient() : GuiClientTest("store-refusal") {}
    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Sen, &CLSID_Eff, &CLSID_Log, &CLSID_Die, &CLSID_Params, &CLSID_LLDConfigurator});
        if (HasFatalFailure()) return;
        m_session = std::make_unique<EquipmentSession>();
        m_factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_NE(m_factory, nullptr);
    }
    void TearDown() override
    {
        odb::testhooks::failStores(0);
        m_session.reset();
    }
    // Ends the session and starts it again on the same data root: what the database holds.
    void restart()
    {
        m_factory = nullptr;
        m_session.reset();
        m_session = std::make_unique<EquipmentSession>();
        m_factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_NE(m_factory, nullptr);
    }
    // Runs call with the next store failing; its result.
    static HRESULT refused(const std::function<HRESULT()>& call)
    {
        odb::testhooks::failStores(1);
        const HRESULT hr = call();
        odb::testhooks::failStores(0);
        return hr;
    }
    // The thread's error object's description, handed over once; empty when there is none.
    static std::string errorText()
    {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
        Bstr text;
        if (info->GetDescription(text.put()) != S_OK) return {};
        return text.utf8();
    }

    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    LLDObjFactory* m_factory = nullptr;
};

TEST_F(StoreRefusalClient, DeviceSettersThatStoreReportARefusedStore)
{
    // Catches a setter that answers S_OK while its value never reached the database, so the
    // operator's change is gone at the next start without a word.
    struct Row {
        const char* name;
        int32_t id;
        std::function<HRESULT(LLDObjFactory&, double)> put;
        std::function<double(LLDObjFactory&)> stored;
    } rows[] = {
        {"sensor calibration offset", 9,
         [](LLDObjFactory& f, double v) {
             sensor* s = f.getSensor(9);
             ComPtr<ISen> face = ComPtr<ISen>::adopt(s->getProxy());
             s->Forget();
             return face->put_calibrationOffset(v);
         },
         [](LLDObjFactory& f) {
             sensor* s = f.getSensor(9);
             const double v = s->calibrationOffset();
             s->Forget();
             return v;
         }},
        {"output default value", LLD_O_EFF_MAIN_AIR,
         [](LLDObjFactory& f, double v) {
             eff* e = f.getEffector(LLD_O_EFF_MAIN_AIR);
             ComPtr<IEff> face = ComPtr<IEff>::adopt(e->getProxy());
             e->Forget();
             return face->put_defaultValue(v);
         },
         [](LLDObjFactory& f) {
             eff* e = f.getEffector(LLD_O_EFF_MAIN_AIR);
             const double v = e->defaultValue();
             e->Forget();
             return v;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.put(*m_factory, 1.5), S_OK);
        EXPECT_EQ(errorText(), "");
        EXPECT_EQ(refused([&] { return r.put(*m_factory, 7.25); }), E_FAIL);
        EXPECT_NE(errorText().find("Not saved"), std::string::npos);
    }
    restart();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.stored(*m_factory), 1.5) << "the database keeps the value stored before";
    }
}

TEST_F(StoreRefusalClient, SaveMembersReportARefusedStore)
{
    // Catches a Save that answers S_OK while the database refused to write the object.
    {
        Log* log = dynamic_cast<Log*>(m_session->root()->getLog());
        ASSERT_NE(log, nullptr);
        ComPtr<ILog> logFace = ComPtr<ILog>::adopt(log->getProxy());
        auto* die = new Die("Refused Save");
        die->Remember();
        ASSERT_EQ(die->Assign(engine::mainDatabase()), 0);
        ComPtr<IDie> dieFace = ComPtr<IDie>::adopt(die->getProxy());
        ComPtr<ILLDConfigurator> configurator = ComPtr<ILLDConfigurator>::adopt(m_factory->getProxy());
        ASSERT_TRUE(logFace && dieFace && configurator);
        // Each row changes its object first: a store with nothing new writes nothing.
        struct Row {
            const char* name;
            std::function<HRESULT()> change;
            std::function<HRESULT()> save;
        } rows[] = {
            {"ILog", [&] { return logFace->put_LoggerSize(1500); }, [&] { return logFace->Save(); }},
            {"IDie", [] { return S_OK; }, [&] { return dieFace->Save(); }},  // new: never stored
            {"ILLDConfigurator", [&] { return configurator->put_ObjectType(LLD_O_EFF_MAIN_AIR, LLD_OT_HARDWARE); },
             [&] { return configurator->Save(LLD_O_EFF_MAIN_AIR); }},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            ASSERT_EQ(r.change(), S_OK);
            EXPECT_EQ(refused(r.save), E_FAIL);
            EXPECT_NE(errorText().find("Not saved"), std::string::npos);
            EXPECT_EQ(r.save(), S_OK);
            EXPECT_EQ(errorText(), "");
        }
        // What a refused Save leaves in the database: the value stored before.
        ASSERT_EQ(logFace->put_LoggerSize(2000), S_OK);
        ASSERT_EQ(logFace->Save(), S_OK);
        ASSERT_EQ(logFace->put_LoggerSize(3000), S_OK);
        EXPECT_EQ(refused([&] { return logFace->Save(); }), E_FAIL);
        dieFace = nullptr;
        die->Forget();
    }
    restart();
    Log* log = dynamic_cast<Log*>(m_session->root()->getLog());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->LoggerSize, 2000);
}

using FirstHalfRepairAcceptanceRecipesStoreRefusal = StoreRefusalClient;

// Fault caught: a member that stores answering S_OK while the database refused the store,
// so that the change is gone at the next start without a word (the application's
// parameter reset, a wafer element's code, the tool station's and pick-up tool's setters).
TEST_F(FirstHalfRepairAcceptanceRecipesStoreRefusal, RecipeAndToolSettersReportARefusedStore)
{
    Bonder* bonder = engine::runningBonder();
    ASSERT_NE(bonder, nullptr);
    ASSERT_EQ(bonder->addNewApplication("Refused"), 1);
    Application* app = bonder->getApplicationByName("Refused");
    ASSERT_NE(app, nullptr);
    auto appFace = ComPtr<IApplication>::adopt(app->getProxy());
    auto* element = new WaferElement(1.0, 2.0, 0);
    element->Remember();
    ASSERT_EQ(element->Assign(engine::mainDatabase()), 0);
    ASSERT_EQ(element->Store(0), 0);
    auto elementFace = ComPtr<IWaferElement>::adopt(element->getProxy());
    BHead* head = bonder->getHead();
    ASSERT_NE(head, nullptr);
    ToolStation* station = head->getToolStation();
    PUpTool* tool = head->getPUpTool();
    ASSERT_TRUE(station && tool);
    auto* slot = new ToolSlot;
    slot->m_name = "Refused tool";
    slot->m_index = 0;
    ASSERT_EQ(station->addSlot(slot), 1);
    auto stationFace = ComPtr<IToolStation>::adopt(station->getProxy());
    auto toolFace = ComPtr<IPUpTool>::adopt(tool->getProxy());
    ASSERT_TRUE(appFace && elementFace && stationFace && toolFace);
    const Bstr slotName("Refused tool");
    ASSERT_EQ(toolFace->put_ToolName(slotName.get()), S_OK);  // its slot takes the tool's calibration

    // The parameter reset deletes each old parameter in a transaction of its own before it
    // stores the list: all of them fail, so that the list's store does.
    auto resetTransactions = [&] {
        ComPtr<IParams> list;
        int32_t count = 0;
        EXPECT_EQ(appFace->get_GeneralParList(list.put()), S_OK);
        EXPECT_EQ(list->Count(&count), S_OK);
        EXPECT_GT(count, 0);
        return count + 1;
    };
    double value = 1.0;  // each call writes something new
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        std::function<int()> transactions = [] { return 1; };
    } rows[] = {
        {"IApplication.changeParlist", [&] { return appFace->changeParlist(); }, resetTransactions},
        {"IWaferElement.Code",
         [&] { return elementFace->put_Code(static_cast<WaferElementCode>(static_cast<int32_t>(value += 1) % 2)); }},
        {"IToolStation.setToolName", [&] { return stationFace->setToolName(1, slotName.get()); }},
        {"IToolStation.setSlotHomePosition", [&] { return stationFace->setSlotHomePosition(1, value += 1); }},
        {"IToolStation.StamperDipHeight", [&] { return stationFace->put_StamperDipHeight(1, value += 1); }},
        {"IToolStation.XPos", [&] { return stationFace->put_XPos(slotName.get(), value += 1); }},
        {"IToolStation.MissDieSensDelta", [&] { return stationFace->put_MissDieSensDelta(slotName.get(), value += 1); }},
        {"IPUpTool.MissDieSensDelta", [&] { return toolFace->put_MissDieSensDelta(value += 1); }},
        {"IPUpTool.ToolName", [&] { return toolFace->put_ToolName(slotName.get()); }},
    };
    (void)errorText();  // an error object an earlier test left on this thread
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.call(), S_OK);
        EXPECT_EQ(errorText(), "");
        odb::testhooks::failStores(r.transactions());
        EXPECT_EQ(r.call(), E_FAIL);
        odb::testhooks::failStores(0);
        const std::string why = errorText();
        EXPECT_EQ(why.rfind("Not saved: ", 0), 0u) << why;
        EXPECT_EQ(r.call(), S_OK) << "stores again once the database takes them";
        EXPECT_EQ(errorText(), "");
    }
    appFace = nullptr;
    app->Forget();
    elementFace = nullptr;
    element->Forget();
}

}  // namespace
