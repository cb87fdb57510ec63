// The die's face (IDie and ISite) with the engine in this process: its lists, dispense
// sets, stamping shape and site members, and object arguments that are null or foreign.
// A running session on a temporary data root; reopening it reads back what was made.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/equipment_session.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

// Takes ownership of the string and frees it, so pass each returned BSTR here exactly once. Tests
// can then reuse one BSTR variable for call after call without leaking.
std::string text(BSTR b)
{
    std::string s = comrt::utf8FromBstr(b);
    SysFreeString(b);
    return s;
}

// Tip and paste of another origin: they implement the interfaces, no engine behind them.
class Foreign final : public comrt::Object<ITip, IPaste, IDispenseSet> {
public:
    HRESULT GetTypeInfoCount(uint32_t* n) override
    {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    // Answers S_OK where most members refuse, so a caller that relied on the result code alone
    // would go on to use the address. The foreign rows of the argument table depend on this.
    HRESULT _getPointer(int32_t** p) override
    {
        if (p) *p = reinterpret_cast<int32_t*>(0x1);  // an address the server must never take
        return S_OK;
    }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Tip(ITip**) override { return E_NOTIMPL; }
    HRESULT putref_Tip(ITip*) override { return E_NOTIMPL; }
    HRESULT get_Paste(IPaste**) override { return E_NOTIMPL; }
    HRESULT putref_Paste(IPaste*) override { return E_NOTIMPL; }
    HRESULT get_DispenseParameters(IParams**) override { return E_NOTIMPL; }
    HRESULT get_DispenseShape(IDispenseShape**) override { return E_NOTIMPL; }
    HRESULT putref_DispenseShape(IDispenseShape*) override { return E_NOTIMPL; }
    HRESULT IsChanged(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Save() override { return E_NOTIMPL; }
    HRESULT Refresh() override { return E_NOTIMPL; }

    // Picks one of the three interface bases by a plain cast. It adds no reference, which the
    // final refCount check of the argument test relies on.
    template <class Iface>
    Iface* as()
    {
        return static_cast<Iface*>(this);
    }
};

// Runs each test against a live session. SetUp registers the classes and starts the session; keep
// and loadKept put engine objects under a hold, and stop gives the holds back before it closes the
// session. A test may call stop and then start to read its objects back from the database, but
// engine pointers from before the stop are then dead and only ids carry over.
class DieAndCellAcceptanceDieFace : public equipmenttest::GuiClientTest {
protected:
    DieAndCellAcceptanceDieFace() : GuiClientTest("die") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // A fatal assertion leaves only the function it fails in, so SetUp has to ask before it
        // builds on the previous step.
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Log, &CLSID_Die, &CLSID_Params, &CLSID_Parameter, &CLSID_DieCarrier, &CLSID_DispenseSet,
                       &CLSID_DispenseShape, &CLSID_DispenseElement, &CLSID_Point, &CLSID_Tip, &CLSID_Paste,
                       &CLSID_COMDispenseSetEnum});
        if (HasFatalFailure()) return;
        start();
    }
    // Harmless after a test's own stop() or an early return from SetUp: the held list is then
    // empty and resetting an empty session pointer does nothing.
    void TearDown() override { stop(); }

    void start()
    {
        // The session comes first because the main database is asked for only once it runs. m_base
        // is fetched anew on each start, as the old pointer does not outlast its session.
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
    }
    void stop()
    {
        // Gives the holds back newest first, while the session is still open. With a die, T1, P1
        // and P2 kept in that order, P2 goes first and the die last.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
        m_session.reset();
    }

    // A new object in the main database, stored, held until the session ends.
    template <class T>
    T* keep(T* obj)
    {
        // Takes the hold that stop() returns with Forget. The checks below are not fatal, so the
        // object reaches m_held and is released even when storing it fails.
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(3), 0);
        m_held.push_back(obj);
        return obj;
    }
    template <class T>
    T* loadKept(int64_t id)
    {
        // There is no Remember here: the hold that stop() gives back is the one that came with
        // Load.
        PtObject* obj = nullptr;
        EXPECT_EQ(m_base->Load(id, obj), 0);
        m_held.push_back(obj);
        return dynamic_cast<T*>(obj);
    }
    template <class Iface, class Engine>
    static ComPtr<Iface> face(Engine* e)
    {
        // adopt takes over the reference that getProxy hands out, so none is added and none is
        // left behind.
        return ComPtr<Iface>::adopt(e->getProxy());
    }
    // Reads the names from the engine's own list, in list order and past the COM face, so a test
    // can check what the face did independently of what it reports.
    static std::vector<std::string> setNames(Die& die)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < die.m_dispenseSets.GetNum(); ++i) {
            DispenseSet* s = nullptr;
            // An entry that cannot be read is skipped, and the comparison in the test then shows
            // it as a missing name.
            if (die.m_dispenseSets.Get(s, i) != 0) continue;
            out.push_back(s->getName().str());
            // Pairs with the successful Get above; the name has already been copied out.
            die.m_dispenseSets.Unget(s);
        }
        return out;
    }
    // Builds a shape as a client would, through CoCreateInstance, with no die involved. If
    // creation fails the loop does not run and the caller gets a null pointer.
    static ComPtr<IDispenseShape> clientShape(int dots)
    {
        ComPtr<IDispenseShape> shape;
        EXPECT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()),
                  S_OK);
        for (int i = 0; shape && i < dots; ++i) {
            // The client's reference to the element ends with each pass; the shape must keep its
            // elements by itself, as the count of 5 after reopening confirms in the stamping test.
            ComPtr<IDispenseElement> e;
            EXPECT_EQ(shape->AddNewElement(e.put()), S_OK);
        }
        return shape;
    }

    // Declared before the session so that it is destroyed after it.
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    PtBase* m_base = nullptr;
    std::vector<PtObject*> m_held;
};

// Fault caught: a list property handing out the wrong list or a new wrapper each time, a
// sinter list made twice, site members that do not reach the die, and an ISite that
// answers for another object.
TEST_F(DieAndCellAcceptanceDieFace, ListsAndSiteMembersReachTheDie)
{
    Die* die = keep(new Die("Face"));
    ComPtr<IDie> f = face<IDie>(die);
    ASSERT_TRUE(f);

    struct Row {
        const char* name;
        std::function<HRESULT(IParams**)> get;
        int32_t count;
    };
    // The number is the parameter count of a new die's list, so adding a parameter to a list means
    // changing its row. A count identifies a list only where it is unique: 19 can only be the
    // cycle list, while the general, stamping and precising lists each have 7.
    const Row lists[] = {
        {"GeneralParList", [&](IParams** p) { return f->get_GeneralParList(p); }, 7},
        {"CycleParList", [&](IParams** p) { return f->get_CycleParList(p); }, 19},
        {"PUParList", [&](IParams** p) { return f->get_PUParList(p); }, 12},
        {"BondParList", [&](IParams** p) { return f->get_BondParList(p); }, 28},
        {"StampingParList", [&](IParams** p) { return f->get_StampingParList(p); }, 7},
        {"FluxingParList", [&](IParams** p) { return f->get_FluxingParList(p); }, 6},
        {"FlipperParList", [&](IParams** p) { return f->get_FlipperParList(p); }, 10},
        {"PrecisingParList", [&](IParams** p) { return f->get_PrecisingParList(p); }, 7},
    };
    for (const Row& row : lists) {
        SCOPED_TRACE(row.name);
        // Both references are alive when the pointers are compared. Had the first been released, a
        // newly made wrapper could have landed on the same address and passed for the old one.
        ComPtr<IParams> a, b;
        ASSERT_EQ(row.get(a.put()), S_OK);
        ASSERT_EQ(row.get(b.put()), S_OK);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), b.get()) << "one wrapper per list";
        int32_t count = 0;
        ASSERT_EQ(a->Count(&count), S_OK);
        EXPECT_EQ(count, row.count);
    }
    // "Solenoid Delay" through two lists: two parameters.
    ComPtr<IParams> pu, bond;
    ASSERT_EQ(f->get_PUParList(pu.put()), S_OK);
    ASSERT_EQ(f->get_BondParList(bond.put()), S_OK);
    ComPtr<IParameter> puDelay, bondDelay;
    ASSERT_EQ(pu->Find(comrt::Bstr("Solenoid Delay").get(), puDelay.put()), S_OK);
    ASSERT_EQ(bond->Find(comrt::Bstr("Solenoid Delay").get(), bondDelay.put()), S_OK);
    ASSERT_EQ(puDelay->put_Val(comrt::Bstr("2600").get()), S_OK);
    // The value goes in as text and comes out of the engine as the number 2600. The bond delay
    // still reads 100, so the write through the pick-up list did not reach the parameter of the
    // same name in the other list.
    EXPECT_EQ(die->getPickupSolenoidDelay(), 2600);
    EXPECT_EQ(die->getBondSolenoidDelay(), 100);

    BSTR s = nullptr;
    ASSERT_EQ(f->get_Name(&s), S_OK);
    EXPECT_EQ(text(s), "Face");
    ASSERT_EQ(f->get_CarrierType(&s), S_OK);
    EXPECT_EQ(text(s), "Waffle");
    // Starts at the opposite of the expected answer, so a call that succeeds without writing its
    // result is noticed.
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(f->getStampingEnabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // The sinter list: made on the first request, the same afterwards; a put does nothing.
    EXPECT_EQ(die->getSinterCarrier(), nullptr);
    ComPtr<IParams> sinter, again;
    ASSERT_EQ(f->get_SinterParList(sinter.put()), S_OK);
    ASSERT_NE(die->getSinterCarrier(), nullptr);
    // Passing null and then reading the same wrapper back shows that the accepted put neither
    // cleared nor replaced the list.
    EXPECT_EQ(f->put_SinterParList(nullptr), S_OK);
    ASSERT_EQ(f->get_SinterParList(again.put()), S_OK);
    EXPECT_EQ(sinter.get(), again.get());

    // Site members: size and taught flags, focus, un-teaching.
    ASSERT_EQ(f->put_Width(2.5), S_OK);
    ASSERT_EQ(f->put_FocusPos(1.25), S_OK);
    double value = 0;
    ASSERT_EQ(f->get_Width(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 2.5);
    ASSERT_EQ(f->get_FocusPos(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 1.25);
    // The flag reads true although the test has put only a width and no other dimension.
    ASSERT_EQ(f->get_DimentionTaught(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // Taught state is set on the engine side, and AlignTaught is asserted true first, so the false
    // read after un-teaching is a real change and not the starting state.
    die->putTheta(3.0);
    die->setFirstRefPointTaught(1);
    die->setSecondRefPointTaught(1);
    ASSERT_EQ(f->get_AlignTaught(&flag), S_OK);
    ASSERT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(f->set_AlignUnTaught(), S_OK);
    ASSERT_EQ(f->set_RefPointUnTaught(), S_OK);
    ASSERT_EQ(f->get_AlignTaught(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(f->get_RefPointTaught(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // ISite: no theta, the die's teaching flag, the die's address.
    ComPtr<ISite> site = f.as<ISite>();
    ASSERT_TRUE(site);
    // value still holds 1.25 from get_FocusPos, so reading 0.0 means the call wrote it.
    ASSERT_EQ(site->get_theta(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.0);
    EXPECT_EQ(site->put_theta(7.0), S_OK);
    ASSERT_EQ(site->put_TeachingULC(VARIANT_TRUE), S_OK);
    EXPECT_EQ(die->getTeachingULC(), 1);
    int32_t* address = nullptr;
    ASSERT_EQ(site->_getPointer(&address), S_OK);
    // The address is that of the Site part of the die, which need not equal the Die pointer. Both
    // sides are therefore compared as Site*, and a reader of the raw address must cast it to Site*
    // too.
    EXPECT_EQ(reinterpret_cast<Site*>(address), static_cast<Site*>(die));
    Site* resolved = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject(site.get(), &resolved), S_OK);
    EXPECT_EQ(resolved, static_cast<Site*>(die));
    double angle = 0;
    ASSERT_EQ(f->maxDieAngle(&angle), S_OK);
    EXPECT_DOUBLE_EQ(angle, -1.0) << "no carrier of the die's name";

    // Refresh re-reads the general, cycle, pick-up, bond and stamping lists only.
    ASSERT_EQ(f->Save(), S_OK);
    for (auto [list, name] : {std::pair{&die->m_bondParams, "Bond Time"}, {&die->m_fluxingParams, "Fluxing Time"}}) {
        Parameter* p = list->getPar(name);
        ASSERT_EQ(p->setValString("777"), 1);
        // Gives back the hold that getPar returned with the parameter.
        p->Forget();
    }
    ASSERT_EQ(f->Refresh(), S_OK);
    EXPECT_EQ(die->getBondTime(), 100);
    EXPECT_EQ(die->getFluxingTime(), 777);
}

// Fault caught: a set named against the rule, a second set for one pair, an enumeration
// that misses a set, a deletion reported wrongly.
TEST_F(DieAndCellAcceptanceDieFace, DispenseSetsThroughTheFace)
{
    Die* die = keep(new Die("Sets"));
    ComPtr<IDie> f = face<IDie>(die);
    Tip* t1 = keep(new Tip("T1"));
    Paste* p1 = keep(new Paste("P1"));
    Paste* p2 = keep(new Paste("P2"));
    ComPtr<ITip> tip = face<ITip>(t1);
    ComPtr<IPaste> paste = face<IPaste>(p1);
    ComPtr<IPaste> paste2 = face<IPaste>(p2);

    ComPtr<IDispenseSet> made, second, other;
    ASSERT_EQ(f->createDispenseSet(tip.get(), paste.get(), made.put()), S_OK);
    ASSERT_TRUE(made);
    BSTR s = nullptr;
    ASSERT_EQ(made->get_Name(&s), S_OK);
    // The name is the tip's followed by the paste's: "T1" and "P1" give "T1P1".
    EXPECT_EQ(text(s), "T1P1");
    // A second request for the pair is not an error code: the call returns S_OK and the null
    // result carries the refusal. A lookup by an unknown name below answers the same way.
    ASSERT_EQ(f->createDispenseSet(tip.get(), paste.get(), second.put()), S_OK);
    EXPECT_FALSE(second) << "one set per tip and paste";
    ASSERT_EQ(f->createDispenseSet(tip.get(), paste2.get(), other.put()), S_OK);
    ASSERT_TRUE(other);
    EXPECT_EQ(setNames(*die), (std::vector<std::string>{"T1P1", "T1P2"}));

    ComPtr<IDispenseSet> found;
    ASSERT_EQ(f->getDispenseSet(tip.get(), paste.get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), made.get());
    ASSERT_EQ(f->getDispenseSetByName(comrt::Bstr("T1P2").get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), other.get());
    ASSERT_EQ(f->getDispenseSetByName(comrt::Bstr("T9").get(), found.put()), S_OK);
    EXPECT_FALSE(found);

    ComPtr<ISetEnumeration> all;
    ASSERT_EQ(f->getAllDispenseSets(all.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    comrt::Variant item;
    // The index counts from 0: the sets were made in the order T1P1, T1P2, so 1 selects the
    // second.
    ASSERT_EQ(all->Item(*comrt::Variant::i4(1), item.get()), S_OK);
    // Compares pointers, so the enumeration has to hand out the same wrapper the client already
    // holds.
    EXPECT_EQ(item.get()->pdispVal, static_cast<IDispatch*>(other.get()));

    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(f->deleteDispenseSet(made.get(), &deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    ASSERT_EQ(f->deleteDispenseSet(other.get(), &deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    EXPECT_TRUE(setNames(*die).empty());
    EXPECT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2) << "the enumeration is a snapshot";
}

// Fault caught: a null or foreign argument that crashes, is taken as an engine address or
// changes the die.
TEST_F(DieAndCellAcceptanceDieFace, NullAndForeignArgumentsGiveTheirCodesAndChangeNothing)
{
    Die* die = keep(new Die("Args"));
    ComPtr<IDie> f = face<IDie>(die);
    ComPtr<ITip> tip = face<ITip>(keep(new Tip("T1")));
    ComPtr<IPaste> paste = face<IPaste>(keep(new Paste("P1")));
    ComPtr<IDispenseSet> existing;
    // This one set is the state that every row of the table is checked against afterwards.
    ASSERT_EQ(f->createDispenseSet(tip.get(), paste.get(), existing.put()), S_OK);
    ASSERT_TRUE(existing);
    ComPtr<Foreign> foreign = comrt::make<Foreign>();
    ASSERT_EQ(die->putrefStampingShape(new DispenseShape), 0);
    // Kept only to compare addresses: no row may replace or drop the die's shape.
    DispenseShape* shape = die->m_stampingShape;

    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // A raw pointer is enough because no row is expected to return an object.
    IDispenseSet* out = nullptr;
    VARIANT_BOOL result = VARIANT_FALSE;
    // The expected codes follow one rule: a null argument or a null result pointer gives
    // E_POINTER, and an object without an engine behind it gives E_INVALIDARG.
    const Row table[] = {
        {"createDispenseSet null tip", [&] { return f->createDispenseSet(nullptr, paste.get(), &out); }, E_POINTER},
        {"createDispenseSet null paste", [&] { return f->createDispenseSet(tip.get(), nullptr, &out); }, E_POINTER},
        {"createDispenseSet null result", [&] { return f->createDispenseSet(tip.get(), paste.get(), nullptr); },
         E_POINTER},
        {"createDispenseSet foreign tip",
         [&] { return f->createDispenseSet(foreign->as<ITip>(), paste.get(), &out); }, E_INVALIDARG},
        {"getDispenseSet null tip", [&] { return f->getDispenseSet(nullptr, paste.get(), &out); }, E_POINTER},
        {"getDispenseSet null paste", [&] { return f->getDispenseSet(tip.get(), nullptr, &out); }, E_POINTER},
        {"getDispenseSet foreign paste",
         [&] { return f->getDispenseSet(tip.get(), foreign->as<IPaste>(), &out); }, E_INVALIDARG},
        {"deleteDispenseSet null", [&] { return f->deleteDispenseSet(nullptr, &result); }, E_POINTER},
        {"deleteDispenseSet null result", [&] { return f->deleteDispenseSet(existing.get(), nullptr); }, E_POINTER},
        {"deleteDispenseSet foreign",
         [&] { return f->deleteDispenseSet(foreign->as<IDispenseSet>(), &result); }, E_INVALIDARG},
        {"getAllDispenseSets null", [&] { return f->getAllDispenseSets(nullptr); }, E_POINTER},
        {"get_Name null", [&] { return f->get_Name(nullptr); }, E_POINTER},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        out = nullptr;
        EXPECT_EQ(row.call(), row.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(setNames(*die), (std::vector<std::string>{"T1P1"}));
        EXPECT_EQ(die->m_stampingShape, shape);
    }
    // The one reference left is the test's own.
    EXPECT_EQ(foreign->refCount(), 1u) << "no reference kept on a foreign object";
}

// Fault caught: a replaced stamping shape left in the database, the held shape deleted
// when it is put again, a client shape the die does not keep.
TEST_F(DieAndCellAcceptanceDieFace, StampingShapePutByReference)
{
    Die* die = keep(new Die("Stamp"));
    // Read now because the die itself does not survive the stop() below; the id is what finds it
    // again.
    const int64_t dieId = die->GetID();
    ComPtr<IDie> f = face<IDie>(die);
    ComPtr<IDispenseShape> first = clientShape(2);
    ASSERT_EQ(f->putref_StampingShape(first.get()), S_OK);
    ComPtr<IDispenseShape> held;
    ASSERT_EQ(f->get_StampingShape(held.put()), S_OK);
    ASSERT_TRUE(held);
    DispenseShape* firstEngine = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject(held.get(), &firstEngine), S_OK);
    const int64_t firstId = firstEngine->GetID();
    ASSERT_EQ(f->putref_StampingShape(held.get()), S_OK) << "the shape it holds";
    held.reset();
    first.reset();  // the client lets its object go; the die keeps the shape

    ComPtr<IDispenseShape> replacement = clientShape(5);
    ASSERT_EQ(f->putref_StampingShape(replacement.get()), S_OK);
    DispenseShape* secondEngine = nullptr;
    // Resolved from the client's own shape, not from what the die returns. Finding this id on the
    // reopened die shows that the die keeps that very object and not a copy.
    ASSERT_EQ(comrt::resolveEngineObject(replacement.get(), &secondEngine), S_OK);
    const int64_t secondId = secondEngine->GetID();
    // The client's references must be gone before stop() closes the session their engine objects
    // belong to.
    replacement.reset();
    f.reset();

    // No Save was called on the die, so what is read back got into the database without one.
    stop();
    start();
    PtObject* obj = nullptr;
    // A result other than 0 means the load failed, which is wanted here, so there is no hold to
    // give back.
    EXPECT_NE(m_base->Load(firstId, obj), 0) << "the replaced shape is still stored";
    Die* back = loadKept<Die>(dieId);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->m_stampingShape, nullptr);
    EXPECT_EQ(back->m_stampingShape->GetID(), secondId);
    // The replacement was built with 5 elements and the first shape with 2, so the count tells
    // them apart.
    EXPECT_EQ(back->m_stampingShape->m_elements.GetNum(), 5u);

    ComPtr<IDie> g = face<IDie>(back);
    ASSERT_EQ(g->putref_StampingShape(nullptr), S_OK);
    ComPtr<IDispenseShape> none;
    ASSERT_EQ(g->get_StampingShape(none.put()), S_OK);
    EXPECT_FALSE(none);
    // Checked in the session that is still open: the shape must be gone as soon as null has been
    // put, not only after a restart.
    EXPECT_NE(m_base->Load(secondId, obj), 0) << "a shape taken away leaves the database";
}

}  // namespace
