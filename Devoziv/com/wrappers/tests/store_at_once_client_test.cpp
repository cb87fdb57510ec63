// The die, dispense-set and site members that store at once, seen by a client with the
// engine in this process: a store the database refuses is an error (as for Save) and a
// second process reads what was stored before; a shape change writes the shape and its
// link only, so that an edit of the die's or the set's parameters not saved yet can still
// be undone.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/testing/child_process.h"
#include "in_process_server.h"
#include "odb/storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

constexpr const char* kReadBackEnv = "STORE_AT_ONCE_READBACK_IDS";
constexpr const char* kBondTime = "Bond Time";

// What the client's stores left of the die, its first set and the site, in one line:
// the same text from memory (parent) and from the closed database (child).
std::string describe(Die& die, SiteParameter& site)
{
    std::string out = "sets=";
    DispenseSet* first = nullptr;
    for (uint32_t i = 0; i < die.m_dispenseSets.GetNum(); ++i) {
        DispenseSet* s = nullptr;
        if (die.m_dispenseSets.Get(s, i) != 0) continue;
        out += s->getName().str() + ",";
        if (!first) {
            first = s;
            continue;
        }
        die.m_dispenseSets.Unget(s);
    }
    DispenseShape* stamp = die.m_stampingShape;
    out += " stamp=" + (stamp ? std::to_string(stamp->m_elements.GetNum()) : std::string("none"));
    DispenseShape* setShape = first ? first->m_shape : nullptr;
    out += " setshape=" + (setShape ? std::to_string(setShape->m_elements.GetNum()) : std::string("none"));
    if (first) die.m_dispenseSets.Unget(first);
    Parameter* bond = die.m_bondParams.getPar(kBondTime);
    out += std::string(" bond=") + (bond ? bond->getValString().str() : "?");
    if (bond) bond->Forget();
    out += " site=" + site.getCurrentSiteName().str();
    return out;
}

class WizardRepairAcceptanceStoreAtOnce : public equipmenttest::GuiClientTest {
protected:
    WizardRepairAcceptanceStoreAtOnce() : GuiClientTest("store-at-once") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Log, &CLSID_Die, &CLSID_Params, &CLSID_Parameter, &CLSID_DispenseSet,
                       &CLSID_DispenseShape, &CLSID_DispenseElement, &CLSID_Point, &CLSID_Tip, &CLSID_Paste,
                       &CLSID_SiteParameter, &CLSID_COMDispenseSetEnum});
        if (HasFatalFailure()) return;
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
    }
    void TearDown() override
    {
        odb::testhooks::failStores(0);
        release();
    }
    void release()
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
        m_session.reset();
    }
    template <class T>
    T* keep(T* obj)
    {
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(3), 0);
        m_held.push_back(obj);
        return obj;
    }
    template <class Iface, class Engine>
    static ComPtr<Iface> face(Engine* e)
    {
        return ComPtr<Iface>::adopt(e->getProxy());
    }
    static ComPtr<IDispenseShape> clientShape(int dots)
    {
        ComPtr<IDispenseShape> shape;
        EXPECT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()),
                  S_OK);
        for (int i = 0; shape && i < dots; ++i) {
            ComPtr<IDispenseElement> e;
            EXPECT_EQ(shape->AddNewElement(e.put()), S_OK);
        }
        return shape;
    }
    static std::string errorText()
    {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
        Bstr text;
        if (info->GetDescription(text.put()) != S_OK) return {};
        return text.utf8();
    }
    static void setParameter(ParList& list, const char* name, const char* value)
    {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setValString(value), 1);
        p->Forget();
    }
    static std::string parameter(ParList& list, const char* name)
    {
        Parameter* p = list.getPar(name);
        if (!p) return "?";
        const std::string value = p->getValString().str();
        p->Forget();
        return value;
    }
    // A die with one dispense set (its shape of 2 dots) and a stamping shape of 3 dots, its
    // "Bond Time" at 150, and a site whose current site name is "before"; all stored
    // through the faces.
    void makeRecipe()
    {
        m_die = keep(new Die("Refusals"));
        m_site = keep(new SiteParameter("S1"));
        m_dieFace = face<IDie>(m_die);
        m_siteFace = face<ISiteParameter>(m_site);
        m_tip = face<ITip>(keep(new Tip("T1")));
        m_paste = face<IPaste>(keep(new Paste("P1")));
        m_paste2 = face<IPaste>(keep(new Paste("P2")));
        ASSERT_TRUE(m_dieFace && m_siteFace && m_tip && m_paste && m_paste2);
        ASSERT_EQ(m_dieFace->createDispenseSet(m_tip.get(), m_paste.get(), m_set.put()), S_OK);
        ASSERT_TRUE(m_set);
        ASSERT_EQ(m_set->putref_DispenseShape(clientShape(2).get()), S_OK);
        ASSERT_EQ(m_dieFace->putref_StampingShape(clientShape(3).get()), S_OK);
        setParameter(m_die->m_bondParams, kBondTime, "150");
        ASSERT_EQ(m_dieFace->Save(), S_OK);
        ASSERT_EQ(m_siteFace->put_currentSiteName(Bstr("before").get()), S_OK);
        (void)errorText();  // an error object an earlier call left on this thread
    }
    // The ids for the child, the client let go and the session closed; the child's line.
    std::string readInSecondProcess()
    {
        const std::filesystem::path ids = m_root.path() / "store_at_once_ids.txt";
        std::ofstream(ids) << m_die->GetID() << ' ' << m_site->GetID() << "\n";
        m_set.reset();
        m_dieFace.reset();
        m_siteFace.reset();
        m_tip.reset();
        m_paste.reset();
        m_paste2.reset();
        release();
        const auto child = engine::test::runThisProgram("WizardRepairAcceptanceStoreAtOnceChild.*",
                                                        {std::string(kReadBackEnv) + "=" + ids.string()});
        EXPECT_TRUE(child.succeeded()) << child.describe();
        return equipmenttest::readFile(ids.string() + ".read");
    }

    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    PtBase* m_base = nullptr;
    std::vector<PtObject*> m_held;
    Die* m_die = nullptr;
    SiteParameter* m_site = nullptr;
    ComPtr<IDie> m_dieFace;
    ComPtr<ISiteParameter> m_siteFace;
    ComPtr<ITip> m_tip;
    ComPtr<IPaste> m_paste, m_paste2;
    ComPtr<IDispenseSet> m_set;
};

TEST_F(WizardRepairAcceptanceStoreAtOnce, ARefusedStoreIsAnErrorAndTheStoredValueStays)
{
    // Catches a member that stores at once answering S_OK while the database refused the
    // store: after a restart the new set is missing, the deleted set is back, and the
    // client was never told.
    ASSERT_NO_FATAL_FAILURE(makeRecipe());
    const std::string before = describe(*m_die, *m_site);
    ASSERT_EQ(before, "sets=T1P1, stamp=3 setshape=2 bond=150 site=before");

    IDispenseSet* made = nullptr;
    VARIANT_BOOL deleted = VARIANT_FALSE;
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        int refusals = 1;  // the stores that fail
    } rows[] = {
        {"IDie.createDispenseSet", [&] { return m_dieFace->createDispenseSet(m_tip.get(), m_paste2.get(), &made); }},
        {"IDie.deleteDispenseSet", [&] { return m_dieFace->deleteDispenseSet(m_set.get(), &deleted); }},
        {"IDie.putref_StampingShape", [&] { return m_dieFace->putref_StampingShape(clientShape(5).get()); }},
        // The reset deletes each old parameter on its own before the die is stored.
        {"IDie.changeParlist", [&] { return m_dieFace->changeParlist(); }, 1000000},
        {"IDispenseSet.putref_DispenseShape", [&] { return m_set->putref_DispenseShape(clientShape(4).get()); }},
        {"ISiteParameter.put_currentSiteName", [&] { return m_siteFace->put_currentSiteName(Bstr("after").get()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        odb::testhooks::failStores(row.refusals);
        EXPECT_EQ(row.call(), E_FAIL);
        odb::testhooks::failStores(0);
        const std::string why = errorText();
        EXPECT_EQ(why.rfind("Not saved: ", 0), 0u) << why;
    }
    EXPECT_EQ(made, nullptr) << "no set handed out for a set that was not stored";
    EXPECT_EQ(readInSecondProcess(), before);
}

TEST_F(WizardRepairAcceptanceStoreAtOnce, AShapeChangeStoresTheShapeAndItsLinkOnly)
{
    // Catches a shape made, saved or taken away that stores the whole die (or the whole
    // dispense set), so that an unsaved edit on another tab is written with it and Undo
    // can no longer bring the stored value back.
    ASSERT_NO_FATAL_FAILURE(makeRecipe());
    ComPtr<IParams> setParams;
    ASSERT_EQ(m_set->get_DispenseParameters(setParams.put()), S_OK);
    DispenseSet* set = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject(m_set.get(), &set), S_OK);
    Parameter* first = set->getDispenseParameters().Item(0);
    ASSERT_NE(first, nullptr);
    const std::string firstName = first->getName().str();
    const std::string setValue = first->getValString().str();
    first->Forget();
    const std::string edited = setValue == "7" ? "8" : "7";

    struct Row {
        const char* name;
        std::function<HRESULT()> change;
    } rows[] = {
        {"a new stamping shape", [&] { return m_dieFace->putref_StampingShape(clientShape(6).get()); }},
        {"the stamping shape saved",
         [&] {
             ComPtr<IDispenseShape> held;
             EXPECT_EQ(m_dieFace->get_StampingShape(held.put()), S_OK);
             ComPtr<IDispenseElement> e;
             EXPECT_EQ(held->AddNewElement(e.put()), S_OK);  // 7 dots
             return m_dieFace->putref_StampingShape(held.get());
         }},
        {"a new dispense shape", [&] { return m_set->putref_DispenseShape(clientShape(4).get()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setParameter(m_die->m_bondParams, kBondTime, "999");  // unsaved, on the bond tab
        setParameter(set->getDispenseParameters(), firstName.c_str(), edited.c_str());  // unsaved update
        ASSERT_EQ(row.change(), S_OK);
        EXPECT_EQ(parameter(m_die->m_bondParams, kBondTime), "999") << "the edit survives the shape change";
        VARIANT_BOOL changed = VARIANT_FALSE;
        ASSERT_EQ(m_set->IsChanged(&changed), S_OK);
        EXPECT_EQ(changed, VARIANT_TRUE) << "the set's update is still to be saved";
        // Undo on each tab brings the stored values back.
        ASSERT_EQ(m_dieFace->Refresh(), S_OK);
        ASSERT_EQ(m_set->Refresh(), S_OK);
        EXPECT_EQ(parameter(m_die->m_bondParams, kBondTime), "150");
        EXPECT_EQ(parameter(set->getDispenseParameters(), firstName.c_str()), setValue);
    }
    EXPECT_EQ(readInSecondProcess(), "sets=T1P1, stamp=7 setshape=4 bond=150 site=before");
}

// The reading half, run only as the child of the tests above.
TEST(WizardRepairAcceptanceStoreAtOnceChild, ReadsTheDieAndSiteNamedByTheParent)
{
    const char* ids = std::getenv(kReadBackEnv);
    if (!ids) GTEST_SKIP() << "runs only as the child of WizardRepairAcceptanceStoreAtOnce";
    int64_t dieId = 0, siteId = 0;
    std::ifstream(ids) >> dieId >> siteId;
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    PtObject *d = nullptr, *s = nullptr;
    ASSERT_EQ(base->Load(dieId, d), 0);
    ASSERT_EQ(base->Load(siteId, s), 0);
    auto* die = dynamic_cast<Die*>(d);
    auto* site = dynamic_cast<SiteParameter*>(s);
    ASSERT_TRUE(die && site);
    std::ofstream(std::string(ids) + ".read") << describe(*die, *site);
    s->Forget();
    d->Forget();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
