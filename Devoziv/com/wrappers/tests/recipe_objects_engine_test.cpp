// The faces of the small recipe objects (die carrier, dispense set, shape, element and
// point, tip, paste, tool, user, the snapshot enumerators) with the engine in this process:
// the client reaches them through the bonder, which comes later. A running session on a
// temporary data root; a second process reads back what was made.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/wrappers/set_enumeration.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/error_info.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/equipment_session.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/bonder.h"
#include "engine/db/bhead.h"
#include "engine/db/tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/user.h"
#include "engine/testing/child_process.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using comrt::ComPtr;

namespace {

// Takes ownership of the BSTR: it is freed once its characters are copied, so a caller passes the
// string straight from an out parameter and must not touch or free it again.
std::string text(BSTR b)
{
    std::string s = comrt::utf8FromBstr(b);
    SysFreeString(b);
    return s;
}

// Objects of another origin: they implement the interfaces, with no engine behind them.
class Foreign final : public comrt::Object<ITip, IPaste, IDispenseElement, IDispenseShape> {
public:
    HRESULT GetTypeInfoCount(uint32_t* n) override
    {
        // Answers that there is no type information, which fits the E_NOTIMPL from GetTypeInfo and
        // GetIDsOfNames below. A null out pointer is tolerated.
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
    // Unlike the other pointer-giving methods here, this one succeeds. A server that asked any
    // object for its address and believed the answer would go on to use address 1; the rows
    // expecting E_INVALIDARG show that it tells the object apart first.
    HRESULT _getPointer(int32_t** p) override
    {
        if (p) *p = reinterpret_cast<int32_t*>(0x1);  // an address the server must never take
        return S_OK;
    }
    // Where several of the four interfaces declare a method with the same signature, one override
    // serves them all, which is why a shared member stands here once.
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Point(IPoint**) override { return E_NOTIMPL; }
    HRESULT get_Velocity(double*) override { return E_NOTIMPL; }
    HRESULT put_Velocity(double) override { return E_NOTIMPL; }
    HRESULT get_IsLine(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_IsLine(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT IsChanged(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Save() override { return E_NOTIMPL; }
    HRESULT Refresh() override { return E_NOTIMPL; }
    HRESULT get_Size(IPoint**) override { return E_NOTIMPL; }
    HRESULT AddNewElement(IDispenseElement**) override { return E_NOTIMPL; }
    HRESULT GetDispenseElements(ISetEnumeration**) override { return E_NOTIMPL; }
    HRESULT DeleteElement(IDispenseElement*) override { return E_NOTIMPL; }
    HRESULT PositionElement(IDispenseElement*, int32_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ScaleSize(double, double) override { return E_NOTIMPL; }
    HRESULT ConnectElements(IDispenseElement*, IDispenseElement*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CombineElements(IDispenseElement*, IDispenseElement*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // Picks one of the four interface subobjects to pass as an argument. No reference is added, so
    // the pointer is good only while a ComPtr holds the object, and the count stays at 1 for the
    // check that the server kept nothing.
    template <class Iface>
    Iface* as()
    {
        return static_cast<Iface*>(this);
    }
};

// ---------------------------------------------------------------------------------------
// What a database holds of the objects made here, as text (the same in both processes).

std::string describe(ParList& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        // A parameter that cannot be fetched still gets its own line, so two texts differ where
        // one process could read it and the other could not.
        if (!p) {
            out += "  (unreadable)\n";
            continue;
        }
        // The class number leads the line, as in "104 Tip=", so a parameter that comes back as
        // another class shows up even when its name, value and choices are equal.
        out += "  " + std::to_string(p->GetClassIdentifier().GetClassNumber()) + " " + p->getName().str() + "=" +
               p->getValString().str() + " [" + p->getChoices().str() + "]\n";
        // Gives back the reference that Item handed out; it comes last because the line above
        // still reads from the parameter.
        p->Forget();
    }
    return out;
}

// The text is compared between two processes, so it must hold nothing that belongs to one of them,
// such as an address. An object that matches none of the branches still yields its class number
// and a colon.
std::string describe(PtObject* obj)
{
    std::ostringstream out;
    out << obj->GetClassIdentifier().GetClassNumber() << ":";
    if (auto* c = dynamic_cast<DieCarrier*>(obj)) {
        out << " carrier " << c->getName().str() << " die " << c->getDieName().str() << " type " << c->getType()
            << " file " << c->getTaughtByFile() << " cavity " << c->getCavityLength() << "x" << c->getCavityWidth()
            << " pitch " << c->getXPitch() << "x" << c->getYPitch() << "\n"
            << describe(c->m_params);
        // The site is reached through two different carrier classes. For a carrier that is
        // neither, the pointer stays null and no site line is written.
        CarrierSite* site = nullptr;
        if (auto* s = dynamic_cast<SingleCavityCarrier*>(c)) site = s->getSite();
        if (auto* g = dynamic_cast<GridCarrier*>(c)) site = g->getSite();
        if (site) out << "  site " << site->m_siteName.str() << " / " << site->m_alias.str() << "\n";
    } else if (auto* s = dynamic_cast<DispenseSet*>(obj)) {
        // A set may have been made without a tip or a paste, as one test does with two nulls; a
        // dash stands for the missing one.
        out << " set " << s->getName().str() << " tip " << (s->m_tip ? s->m_tip->getName().str() : "-") << " paste "
            << (s->m_paste ? s->m_paste->getName().str() : "-") << "\n"
            << describe(s->getDispenseParameters());
        if (DispenseShape* shape = s->m_shape) {
            out << "  size " << shape->getSize()->getX() << "," << shape->getSize()->getY() << "\n";
            for (uint32_t i = 0; i < shape->m_elements.GetNum(); ++i) {
                DispenseElement* e = nullptr;
                // A failed Get leaves nothing to read, so the listing stops there and the text
                // comes out shorter. Each successful Get is paired with the Unget at the end of
                // the loop.
                if (shape->m_elements.Get(e, i) != 0) break;
                out << "  element " << e->getPoint()->getX() << "," << e->getPoint()->getY() << " v "
                    << e->getVelocity() << " line " << e->getIsLine() << "\n";
                shape->m_elements.Unget(e);
            }
        }
    } else if (auto* t = dynamic_cast<Tip*>(obj)) {
        out << " tip " << t->getName().str();
    } else if (auto* p = dynamic_cast<Paste*>(obj)) {
        out << " paste " << p->getName().str();
    } else if (auto* u = dynamic_cast<User*>(obj)) {
        // The password cannot be read, so its state is shown by two trial checks printed as 1 or
        // 0. Both literals must stay the same as the ones the read-back test gives its user, or
        // the text no longer tells a stored change from a lost one.
        out << " user " << u->getName().str() << " category " << u->getCategory() << " new password "
            << u->checkPassword("New-Secret-7") << " old password " << u->checkPassword("Old-Secret-7");
    } else if (auto* l = dynamic_cast<ParList*>(obj)) {
        out << " list\n" << describe(*l);
    }
    return out.str();
}

// Loads each object by id and describes it in the order of the ids, so that two processes given
// the same list produce texts that can be compared directly.
std::string describeStored(PtBase* base, const std::vector<int64_t>& ids)
{
    std::string out;
    for (int64_t id : ids) {
        PtObject* obj = nullptr;
        // A load that fails, or succeeds without an object, becomes a "missing" line instead of
        // ending the run; the comparison then names the id that was lost and still covers the ones
        // after it.
        if (base->Load(id, obj) != 0 || !obj) {
            out += std::to_string(id) + ": missing\n";
            continue;
        }
        out += describe(obj) + "\n";
        // Load handed out a reference, which is given back once the text is made.
        obj->Forget();
    }
    return out;
}

class RecipeObjectsAcceptanceFaces : public equipmenttest::GuiClientTest {
protected:
    RecipeObjectsAcceptanceFaces() : GuiClientTest("recipe") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // A fatal assertion inside the base SetUp or a helper returns only from that function.
        // Without this check the set-up would carry on over a half-built fixture; the same holds
        // after the classes are added.
        if (HasFatalFailure()) return;
        // Classes the tests create through CoCreateInstance, such as the dispense shape and the
        // carrier state enumerator, have to be known before the first test body runs.
        m_classes.add({&CLSID_Log, &CLSID_Params, &CLSID_Parameter, &CLSID_DieCarrier, &CLSID_DispenseSet,
                       &CLSID_DispenseShape, &CLSID_DispenseElement, &CLSID_Point, &CLSID_Tip, &CLSID_Paste,
                       &CLSID_Tool, &CLSID_User, &CLSID_COMDispenseElementEnum, &CLSID_COMCarrierStateEnum});
        if (HasFatalFailure()) return;
        // The session comes first because the main database asked for on the next line is that of
        // the running session.
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
    }
    void TearDown() override
    {
        // Newest first, so that a dispense set goes before the tip and paste it was built from,
        // and all of it before the session ends. The read-back test empties both members itself,
        // after which this loop and the reset do nothing.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
        m_session.reset();
    }

    // A new object in the main database, stored, held until the end of the test.
    template <class T>
    T* keep(T* obj)
    {
        // Takes the reference that TearDown later gives back. The returned pointer is borrowed, so
        // a caller must not call Forget on it. Failures are reported with EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(3), 0);
        m_held.push_back(obj);
        return obj;
    }

    // A dispense set of tip "T1" and paste "P1" with a shape of three dots.
    DispenseSet* newSet()
    {
        // The tip and paste go into the database before the set that refers to them.
        Tip* tip = keep(new Tip("T1"));
        Paste* paste = keep(new Paste("P1"));
        auto* set = keep(new DispenseSet(tip, paste));
        auto* shape = new DispenseShape;
        for (int i = 0; i < 3; ++i) {
            // AddNewElement hands out a reference, given back below once the x coordinate is
            // written; the shape keeps the element. The dots get x = 0, 1 and 2, which pattern()
            // shows as "0 1 2 ".
            DispenseElement* e = shape->AddNewElement();
            e->getPoint()->putX(i);
            e->Forget();
        }
        // The shape is handed over complete with its elements. It is not passed to keep(), so the
        // tests reach it through the set's m_shape.
        EXPECT_EQ(set->putrefDispenseShape(shape), 0);
        return set;
    }

    template <class Iface, class Engine>
    static ComPtr<Iface> face(Engine* e)
    {
        // The reference that getProxy returns is taken over rather than counted again, so the face
        // is released exactly when the ComPtr goes.
        return ComPtr<Iface>::adopt(e->getProxy());
    }

    static std::string pattern(DispenseShape* shape)
    {
        // Writes each element's x, cut to a whole number, followed by "-" when the element is a
        // line and a space when it is not. Three dots give "0 1 2 "; with the first one made a
        // line it would be "0-1 2 ". The last character is kept, so expected strings end in a
        // space.
        std::string out;
        for (uint32_t i = 0; i < shape->m_elements.GetNum(); ++i) {
            DispenseElement* e = nullptr;
            shape->m_elements.Get(e, i);
            out += std::to_string(static_cast<int>(e->getPoint()->getX())) + (e->getIsLine() ? "-" : " ");
            shape->m_elements.Unget(e);
        }
        return out;
    }

    // Declared before the session so that, by the reverse order of member destruction, the class
    // registrations outlast it even when TearDown has not reset it.
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    // Borrowed from the running session and not released by the fixture, unlike the base the child
    // process opens for itself. It must not be used once m_session is reset.
    PtBase* m_base = nullptr;
    // Each entry stands for one reference taken in keep(). Whoever gives those references back
    // early must also clear the vector, or TearDown would give them back a second time.
    std::vector<PtObject*> m_held;
};

// Fault caught: a null argument that crashes or changes something, an object of another
// origin taken as an engine address, a null-tolerant member that still fails.
TEST_F(RecipeObjectsAcceptanceFaces, NullAndForeignArgumentsGiveTheirCodesAndChangeNothing)
{
    DispenseSet* set = newSet();
    DispenseShape* shape = set->m_shape;
    ComPtr<IDispenseSet> setFace = face<IDispenseSet>(set);
    ComPtr<IDispenseShape> shapeFace = face<IDispenseShape>(shape);
    DispenseElement* first = nullptr;
    ASSERT_EQ(shape->m_elements.Get(first, 0), 0);
    ComPtr<IDispenseElement> element = face<IDispenseElement>(first);
    // The raw pointer is not used past this point; from here on the element is reached through its
    // face.
    shape->m_elements.Unget(first);
    ComPtr<Foreign> foreign = comrt::make<Foreign>();
    auto* foreignElement = foreign->as<IDispenseElement>();

    struct Row {
        const char* name;
        // The calls capture the faces by reference, so the table must not outlive this test body.
        // Rows without a result are passed null and ignore it.
        std::function<HRESULT(VARIANT_BOOL*)> call;
        HRESULT expected;
        bool hasResult;  // a VARIANT_BOOL result, expected false
    };
    // Three outcomes are told apart: a null object argument succeeds and does nothing, an object
    // with no engine behind it gives E_INVALIDARG, and a null out pointer gives E_POINTER. Null
    // for the tip or paste therefore does not clear it: the set still has T1 and P1 afterwards.
    const Row table[] = {
        {"putref_Tip null", [&](VARIANT_BOOL*) { return setFace->putref_Tip(nullptr); }, S_OK, false},
        {"putref_Tip foreign", [&](VARIANT_BOOL*) { return setFace->putref_Tip(foreign->as<ITip>()); }, E_INVALIDARG, false},
        {"putref_Paste null", [&](VARIANT_BOOL*) { return setFace->putref_Paste(nullptr); }, S_OK, false},
        {"putref_Paste foreign", [&](VARIANT_BOOL*) { return setFace->putref_Paste(foreign->as<IPaste>()); }, E_INVALIDARG, false},
        {"putref_DispenseShape foreign",
         [&](VARIANT_BOOL*) { return setFace->putref_DispenseShape(foreign->as<IDispenseShape>()); }, E_INVALIDARG, false},
        {"DeleteElement null", [&](VARIANT_BOOL*) { return shapeFace->DeleteElement(nullptr); }, S_OK, false},
        {"DeleteElement foreign", [&](VARIANT_BOOL*) { return shapeFace->DeleteElement(foreignElement); }, E_INVALIDARG, false},
        {"PositionElement null", [&](VARIANT_BOOL* r) { return shapeFace->PositionElement(nullptr, 1, r); }, S_OK, true},
        {"PositionElement foreign", [&](VARIANT_BOOL* r) { return shapeFace->PositionElement(foreignElement, 1, r); },
         E_INVALIDARG, true},
        {"ConnectElements null", [&](VARIANT_BOOL* r) { return shapeFace->ConnectElements(element.get(), nullptr, r); },
         S_OK, true},
        {"ConnectElements foreign",
         [&](VARIANT_BOOL* r) { return shapeFace->ConnectElements(foreignElement, element.get(), r); }, E_INVALIDARG, true},
        {"CombineElements null", [&](VARIANT_BOOL* r) { return shapeFace->CombineElements(nullptr, element.get(), r); },
         S_OK, true},
        {"CombineElements foreign",
         [&](VARIANT_BOOL* r) { return shapeFace->CombineElements(element.get(), foreignElement, r); }, E_INVALIDARG, true},
        {"PositionElement null result", [&](VARIANT_BOOL*) { return shapeFace->PositionElement(element.get(), 1, nullptr); },
         E_POINTER, false},
        {"get_Tip null out", [&](VARIANT_BOOL*) { return setFace->get_Tip(nullptr); }, E_POINTER, false},
        {"get_Name null out", [&](VARIANT_BOOL*) { return setFace->get_Name(nullptr); }, E_POINTER, false},
        {"GetDispenseElements null out", [&](VARIANT_BOOL*) { return shapeFace->GetDispenseElements(nullptr); },
         E_POINTER, false},
    };
    const std::string before = pattern(shape);
    // Pins the starting state, so that the unchanged comparison in each row is made against a
    // shape known to hold three separate dots.
    ASSERT_EQ(before, "0 1 2 ");
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a method that returns without
        // writing its result is caught, also when it returns an error code.
        VARIANT_BOOL result = 7;
        EXPECT_EQ(row.call(row.hasResult ? &result : nullptr), row.expected);
        if (row.hasResult) {
            EXPECT_EQ(result, VARIANT_FALSE);
        }
        // The state is read from the engine objects and not through the faces, so a face that
        // merely hides a change cannot pass. It is checked after each row because all rows share
        // the same set and shape.
        EXPECT_EQ(pattern(shape), before);
        EXPECT_EQ(set->m_shape, shape);
        EXPECT_EQ(set->m_tip->getName().str(), "T1");
        EXPECT_EQ(set->m_paste->getName().str(), "P1");
        EXPECT_EQ(foreign->refCount(), 1u) << "no reference kept on a foreign object";
    }
}

// Fault caught: an index of another type taken as a number, a snapshot that follows the
// engine's set, or an out-of-range index that overwrites the caller's variant.
TEST_F(RecipeObjectsAcceptanceFaces, EnumeratorsAreSnapshotsIndexedByIntegersOnly)
{
    DispenseSet* set = newSet();
    ComPtr<IDispenseShape> shapeFace = face<IDispenseShape>(set->m_shape);
    ComPtr<ISetEnumeration> elements;
    // The snapshot is taken here, while the shape has three elements; the deletion further down
    // must not reach it.
    ASSERT_EQ(shapeFace->GetDispenseElements(elements.put()), S_OK);

    // Carrier states through the same snapshot: made by the engine from a set it owns.
    CarrierStateSet states(m_base);
    for (const char* name : {"A", "B", "C"}) {
        auto* s = new CarrierState;
        s->m_name = name;
        ASSERT_EQ(states.Append(s), 0);
    }
    ComPtr<ISetEnumeration> stateEnum = devoziv::makeCarrierStateEnum(states, true);
    ASSERT_TRUE(stateEnum);
    ComPtr<ISetEnumeration> unbound;
    // Created by its class id alone, with no set handed to it. This is the state that reports a
    // count of -1.
    ASSERT_EQ(CoCreateInstance(CLSID_COMCarrierStateEnum, nullptr, CLSCTX_ALL, ISetEnumeration::iid, unbound.putVoid()),
              S_OK);

    struct Row {
        const char* name;
        ISetEnumeration* e;
        int32_t count;
    };
    // One loop covers both kinds of snapshot and the unbound one. The rows borrow their pointers
    // from the ComPtrs above, and a count of -1 marks the unbound case.
    for (const Row& row : {Row{"dispense elements", elements.get(), 3}, Row{"carrier states", stateEnum.get(), 3},
                           Row{"never bound", unbound.get(), -1}}) {
        SCOPED_TRACE(row.name);
        int32_t count = 0;
        ASSERT_EQ(row.e->get_Count(&count), S_OK);
        EXPECT_EQ(count, row.count);
        comrt::Variant item;
        // The text "0" would convert to a valid index, yet it is refused: the type of the index
        // decides, not whether it can be read as a number. The unbound enumerator answers S_OK
        // even for this index.
        EXPECT_EQ(row.e->Item(*comrt::Variant::text("0"), item.put()), row.count < 0 ? S_OK : E_INVALIDARG);
        if (row.count < 0) {
            EXPECT_EQ(item.vt(), VT_DISPATCH) << "unbound: an empty dispatch";
            continue;
        }
        // The two values just outside the valid range: with three entries, 0 to 2 are valid and -1
        // and 3 are tried. Both return S_OK, so a caller learns of a miss only from its variant
        // being left alone.
        for (int32_t bad : {-1, row.count}) {
            comrt::Variant kept = comrt::Variant::i4(77);
            // The variant is passed with its 77 still inside, which the two checks below rely on
            // to see that nothing was written.
            EXPECT_EQ(row.e->Item(*comrt::Variant::i4(bad), kept.get()), S_OK);
            EXPECT_EQ(kept.vt(), VT_I4);
            EXPECT_EQ(kept->lVal, 77) << "left as it was";
        }
    }
    comrt::Variant firstItem;
    // A 16-bit index is accepted as well as the 32-bit ones used above, so integers are not
    // limited to one width.
    ASSERT_EQ(elements->Item(*comrt::Variant::i2(0), firstItem.put()), S_OK);
    ASSERT_EQ(firstItem.vt(), VT_DISPATCH);
    ComPtr<IDispenseElement> first;
    ASSERT_EQ(firstItem->pdispVal->QueryInterface(IDispenseElement::iid, first.putVoid()), S_OK);

    // The engine's sets shrink; the snapshots keep their counts and elements.
    ASSERT_EQ(shapeFace->DeleteElement(first.get()), S_OK);
    // Proves that the engine's set really went from 3 to 2. Without this, a snapshot count of 3
    // would say nothing.
    ASSERT_EQ(set->m_shape->m_elements.GetNum(), 2u);
    // Delete works on the set's current entry, so the position is moved to the first one
    // beforehand.
    ASSERT_EQ(states.Seek(0), 0);
    ASSERT_EQ(states.Delete(), 0);
    for (ISetEnumeration* e : {elements.get(), stateEnum.get()}) {
        int32_t count = 0;
        ASSERT_EQ(e->get_Count(&count), S_OK);
        EXPECT_EQ(count, 3);
    }
    ComPtr<IUnknown> walk;
    // The enumerator comes back as a plain IUnknown and has to be queried for IEnumVARIANT, the
    // interface through which COM clients walk a collection.
    ASSERT_EQ(elements->get__NewEnum(walk.put()), S_OK);
    ComPtr<IEnumVARIANT> variants;
    ASSERT_EQ(walk->QueryInterface(IEnumVARIANT::iid, variants.putVoid()), S_OK);
    std::vector<double> xs;
    for (;;) {
        comrt::Variant v;
        uint32_t fetched = 0;
        // Asked for one item, Next returns S_OK only when it delivers one; at the end it returns
        // S_FALSE, and that ends the loop.
        if (variants->Next(1, v.put(), &fetched) != S_OK || fetched != 1) break;
        ComPtr<IDispenseElement> e;
        ASSERT_EQ(v->pdispVal->QueryInterface(IDispenseElement::iid, e.putVoid()), S_OK);
        ComPtr<IPoint> p;
        ASSERT_EQ(e->get_Point(p.put()), S_OK);
        // -1 is not among the expected coordinates, so a get_X that writes nothing shows up in the
        // comparison.
        double x = -1;
        p->get_X(&x);
        xs.push_back(x);
    }
    // The element with x = 0 was deleted from the shape above but is still first here, and its
    // point can still be read: the snapshot keeps its elements alive, not just their number.
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 2}));
}

// Fault caught: a client's shape freed under the dispense set that took it, its elements
// lost, a second wrapper while the first is held, or an unassigned shape left in memory.
TEST_F(RecipeObjectsAcceptanceFaces, AClientShapeLivesOnInTheSetThatTookItAndGoesWhenNobodyDid)
{
    // Counted before the client makes anything, as the baseline the inner scope has to return to.
    const size_t residentBefore = m_base->residentCount();
    {
        // The scope matters: both pointers release at its closing brace, the element first, so the
        // count that follows sees the objects after their last client has gone.
        ComPtr<IDispenseShape> loose;
        ASSERT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, loose.putVoid()), S_OK);
        ComPtr<IDispenseElement> e;
        ASSERT_EQ(loose->AddNewElement(e.put()), S_OK);
        ASSERT_GT(m_base->residentCount(), residentBefore) << "precondition: the shape's objects are in memory";
    }
    EXPECT_EQ(m_base->residentCount(), residentBefore) << "an unassigned shape goes with its last client";

    DispenseSet* set = keep(new DispenseSet(nullptr, nullptr));
    ComPtr<IDispenseSet> setFace = face<IDispenseSet>(set);
    ComPtr<IDispenseShape> shape;
    ASSERT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()), S_OK);
    // The x values 1 and 2 mark the client's own elements, so the final "1 2 " shows that these
    // very ones are in the set's shape.
    for (double x : {1.0, 2.0}) {
        ComPtr<IDispenseElement> e;
        ASSERT_EQ(shape->AddNewElement(e.put()), S_OK);
        ComPtr<IPoint> p;
        ASSERT_EQ(e->get_Point(p.put()), S_OK);
        ASSERT_EQ(p->put_X(x), S_OK);
    }
    ASSERT_EQ(setFace->putref_DispenseShape(shape.get()), S_OK);
    ComPtr<IDispenseShape> again;
    ASSERT_EQ(setFace->get_DispenseShape(again.put()), S_OK);
    EXPECT_TRUE(comrt::sameObject(again.get(), shape.get())) << "the client's own object while it holds it";
    // Both pointers have to go. While either is held, the client still has the object, and the
    // next get_DispenseShape would not test whether the set alone keeps the shape alive.
    again = nullptr;
    shape = nullptr;  // the client lets go; the set keeps the shape

    // Asks for the shape again now that no client pointer is left, then counts its elements
    // through the new face. The engine's shape is compared as well, so the face and the set have
    // to agree.
    ASSERT_EQ(setFace->get_DispenseShape(again.put()), S_OK);
    ASSERT_TRUE(again);
    ComPtr<ISetEnumeration> elements;
    ASSERT_EQ(again->GetDispenseElements(elements.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(elements->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pattern(set->m_shape), "1 2 ");
}

using FirstHalfRepairAcceptanceRecipesDispenseSets = RecipeObjectsAcceptanceFaces;

// Fault caught: a dispense set renamed to the name of another set of its die, which can
// then no longer be found by that name.
TEST_F(FirstHalfRepairAcceptanceRecipesDispenseSets, ANameAnotherSetOfTheDieHasIsRefused)
{
    Tip* t1 = keep(new Tip("T1"));
    Tip* t2 = keep(new Tip("T2"));
    Paste* paste = keep(new Paste("P"));
    Die* die = keep(new Die("Die"));
    Die* other = keep(new Die("Other"));
    auto setOf = [&](Die* d, Tip* t) {
        ComPtr<IDispenseSet> set;
        // The temporary faces live until the end of this full expression, so the raw pointers
        // taken from them stay valid throughout the call.
        EXPECT_EQ(face<IDie>(d)->createDispenseSet(face<ITip>(t).get(), face<IPaste>(paste).get(), set.put()), S_OK);
        return set;
    };
    auto nameOf = [](IDispenseSet* set) {
        BSTR name = nullptr;
        EXPECT_EQ(set->get_Name(&name), S_OK);
        return text(name);
    };
    ComPtr<IDispenseSet> first = setOf(die, t1);
    ComPtr<IDispenseSet> second = setOf(die, t2);
    // Built from the same tip as the first set but on another die, so the two sets are told apart
    // by their die.
    ComPtr<IDispenseSet> elsewhere = setOf(other, t1);
    ASSERT_TRUE(first && second && elsewhere);
    // A new set is named by joining the names of its tip and paste: "T1" and "P" give "T1P". The
    // test depends on this, because "T1P" is the taken name it tries next.
    ASSERT_EQ(nameOf(first.get()), "T1P");
    ASSERT_EQ(nameOf(second.get()), "T2P");

    EXPECT_EQ(second->put_Name(comrt::Bstr("T1P").get()), E_INVALIDARG);
    EXPECT_EQ(nameOf(second.get()), "T2P");
    DispenseSet* found = die->getDispenseSetByName("T1P");
    int32_t* firstEngine = nullptr;
    // Comparing engine addresses proves that the lookup returns the first set itself and not
    // another one with an equal name. It works because the engine runs in this process.
    ASSERT_EQ(first->_getPointer(&firstEngine), S_OK);
    EXPECT_EQ(static_cast<void*>(found), static_cast<void*>(firstEngine)) << "the name still finds its set";
    // The lookup hands out a reference of its own, separate from those behind the faces.
    if (found) found->Forget();

    // Its own name, a free one, and a name only a set of another die has are taken.
    EXPECT_EQ(second->put_Name(comrt::Bstr("T2P").get()), S_OK);
    EXPECT_EQ(second->put_Name(comrt::Bstr("Spare").get()), S_OK);
    EXPECT_EQ(nameOf(second.get()), "Spare");
    // "Spare" now belongs to a set of the first die, and is still free here: names have to be
    // unique within one die, not across the database.
    EXPECT_EQ(elsewhere->put_Name(comrt::Bstr("Spare").get()), S_OK);
    EXPECT_EQ(nameOf(elsewhere.get()), "Spare");
}

// Fault caught: a password handed out or compared loosely, a rename onto a used tip name,
// a user change that needs a save, a carrier face reading the wrong member.
TEST_F(RecipeObjectsAcceptanceFaces, TipUserAndCarrierFaces)
{
    // The returned pointer is not needed. The tip just has to be in the database for its name to
    // count as taken.
    keep(new Tip("Used"));
    Tip* tip = keep(new Tip("Mine"));
    ComPtr<ITip> tipFace = face<ITip>(tip);
    EXPECT_EQ(tipFace->put_Name(comrt::Bstr("Used").get()), E_INVALIDARG);
    BSTR name = nullptr;
    ASSERT_EQ(tipFace->get_Name(&name), S_OK);
    EXPECT_EQ(text(name), "Mine");

    User* user = keep(new User("op", "Old-Secret-7", USER_OPERATOR));
    ComPtr<IUser> userFace = face<IUser>(user);
    BSTR password = nullptr;
    // The call succeeds but gives an empty text instead of failing, so a client that reads the
    // property sees no password. Whether one matches can be found out through VerifyPassword.
    ASSERT_EQ(userFace->get_Password(&password), S_OK);
    EXPECT_EQ(text(password), "");
    ASSERT_EQ(userFace->put_Password(comrt::Bstr("New-Secret-7").get()), S_OK);
    ASSERT_EQ(userFace->put_UserCategory(USER_SERVICE_ENGINEER), S_OK);
    // The cast gets a number outside the enumeration past the compiler. The refusal must leave the
    // category set on the line above, which the check after Refresh confirms.
    EXPECT_EQ(userFace->put_UserCategory(static_cast<UserCategory>(9)), E_INVALIDARG);
    // Besides the old password, the attempts differ from the new one just in letter case or by a
    // trailing space. The comparison has to be exact, so both are turned down.
    for (auto [attempt, accepted] : std::initializer_list<std::pair<const char*, bool>>{
             {"New-Secret-7", true}, {"Old-Secret-7", false}, {"new-secret-7", false}, {"New-Secret-7 ", false}}) {
        VARIANT_BOOL ok = 7;
        ASSERT_EQ(userFace->VerifyPassword(comrt::Bstr(attempt).get(), &ok), S_OK);
        EXPECT_EQ(ok, accepted ? VARIANT_TRUE : VARIANT_FALSE) << attempt;
    }
    // No Save was called on the user face. The reread values can therefore be the new ones only if
    // each setter wrote to the database itself.
    user->Refresh();  // what the database holds, without a save
    EXPECT_EQ(user->getCategory(), USER_SERVICE_ENGINEER);
    EXPECT_TRUE(user->checkPassword("New-Secret-7"));

    auto* carrier = keep(new WaffleCarrier("Waffle"));
    ComPtr<IDieCarrier> c = face<IDieCarrier>(carrier);
    ASSERT_EQ(c->put_DieName(comrt::Bstr("Die 1").get()), S_OK);
    ASSERT_EQ(c->put_CavityLength(3.5), S_OK);
    ASSERT_EQ(c->put_TaughtByFile(VARIANT_TRUE), S_OK);
    // Starts as a type other than the expected one, so a getter that writes nothing cannot pass.
    DIE_CARRIERS_TYPE type = DIE_CARRIER_WAFER;
    double length = 0, pitch = 0;
    VARIANT_BOOL byFile = 0;
    BSTR die = nullptr;
    ASSERT_EQ(c->get_Type(&type), S_OK);
    ASSERT_EQ(c->get_CavityLength(&length), S_OK);
    ASSERT_EQ(c->get_XPitch(&pitch), S_OK);
    ASSERT_EQ(c->get_TaughtByFile(&byFile), S_OK);
    ASSERT_EQ(c->get_DieName(&die), S_OK);
    EXPECT_EQ(type, DIE_CARRIER_WAFFLE);
    EXPECT_EQ(length, 3.5);
    // The pitch is not set in this test and comes from the new carrier. It differs from the cavity
    // length of 3.5, so a getter reading the neighbouring member would be seen.
    EXPECT_EQ(pitch, 5.0);
    EXPECT_EQ(byFile, VARIANT_TRUE);
    EXPECT_EQ(text(die), "Die 1");
    ComPtr<IParams> params;
    ASSERT_EQ(c->get_GeneralParList(params.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(params->Count(&count), S_OK);
    EXPECT_EQ(count, 4);
}

using CarrierTeachingAcceptanceCarrierFace = RecipeObjectsAcceptanceFaces;

// Fault caught: a carrier's face that reads its taught flags as never set, takes one
// reference point as both, or mixes the alignment flag with the reference points.
TEST_F(CarrierTeachingAcceptanceCarrierFace, AlignTaughtAndRefPointTaughtReadTheCarriersOwnFlags)
{
    struct Row {
        const char* name;
        DieCarrier* carrier;
        int32_t align, first, second;
        VARIANT_BOOL alignTaught, refPointTaught;
    };
    // Each row has a carrier of its own, so no flag carries over to the next. Read together, the
    // rows show that the reference point answer needs both points, and that neither point affects
    // the alignment answer.
    const Row rows[] = {
        {"nothing taught", keep(new WaffleCarrier("W")), 0, 0, 0, VARIANT_FALSE, VARIANT_FALSE},
        {"turned only", keep(new WorkholderCarrier("H")), 1, 0, 0, VARIANT_TRUE, VARIANT_FALSE},
        {"first point only", keep(new GelPackCarrier("G")), 0, 1, 0, VARIANT_FALSE, VARIANT_FALSE},
        {"second point only", keep(new ReelFeederCarrier("R")), 0, 0, 1, VARIANT_FALSE, VARIANT_FALSE},
        {"both points", keep(new GridCarrier("S")), 0, 1, 1, VARIANT_FALSE, VARIANT_TRUE},
        {"all of it", keep(new WaffleCarrier("W2")), 1, 1, 1, VARIANT_TRUE, VARIANT_TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting an angle is what marks the alignment as taught; there is no flag setter for it
        // here. Rows with 0 leave the angle untouched.
        if (row.align) row.carrier->putTheta(0.5);
        row.carrier->setFirstRefPointTaught(row.first);
        row.carrier->setSecondRefPointTaught(row.second);
        ComPtr<IDieCarrier> f = face<IDieCarrier>(row.carrier);
        VARIANT_BOOL align = 7, refPoint = 7;
        ASSERT_EQ(f->get_AlignTaught(&align), S_OK);
        ASSERT_EQ(f->get_RefPointTaught(&refPoint), S_OK);
        EXPECT_EQ(align, row.alignTaught);
        EXPECT_EQ(refPoint, row.refPointTaught);
    }
}

// ---------------------------------------------------------------------------------------
// Name-choice parameters against the running session's database.

using FoundationRepairAcceptanceNameChoice = RecipeObjectsAcceptanceFaces;

// Fault caught: a new choice parameter that takes no name (or one of a single choice), a
// list built once and never again, a tool of another type offered.
TEST_F(FoundationRepairAcceptanceNameChoice, NewParametersTakeTheFirstOfSeveralNamesAndListsFollowTheDatabase)
{
    keep(new Tip("Tip 1"));
    // A parameter chooses its value when it is constructed, and a single candidate is not chosen.
    // The list of choices is a separate matter and does show that one tip.
    std::unique_ptr<Parameter> lone(new TipChoiceParameter);
    EXPECT_EQ(lone->getValString().str(), "") << "one tip: nothing chosen";
    EXPECT_EQ(lone->getChoices().str(), "Tip 1");
    keep(new Tip("Tip 2"));
    EXPECT_EQ(lone->getChoices().str(), "Tip 1|Tip 2") << "a later tip appears without a rebuild";
    // Built with two tips in the database, so this one takes the first name and reports index 0. A
    // new object is needed because the choice is made at construction.
    std::unique_ptr<Parameter> two(new TipChoiceParameter);
    EXPECT_EQ(two->getValString().str(), "Tip 1");
    EXPECT_EQ(two->getChoiceIndex(), 0);
    std::unique_ptr<Parameter> disp2(new TipDisp2);
    EXPECT_EQ(disp2->getValString().str(), "Tip 1");

    // The bonder's own tools go, so the lists show only this test's.
    if (Bonder* bonder = engine::runningBonder()) {
        // The set shrinks on each pass, so the count is read again and the first entry taken each
        // time. The ASSERT on Get also ends the test instead of letting the loop spin if an entry
        // cannot be fetched.
        while (bonder->m_tools.GetNum() > 0) {
            Tool* tool = nullptr;
            ASSERT_EQ(bonder->m_tools.Get(tool, 0), 0);
            bonder->m_tools.Seek(0);
            bonder->m_tools.Delete();
            // Get's reference keeps the tool usable after it has left the bonder's set. It is then
            // deleted from the database as well, since the choice lists are built from there, and
            // the reference is given back last.
            tool->Delete(1);
            tool->Forget();
        }
    }
    // A tool of type ANY is offered neither as a stamper nor as a pickup tool. With no candidates
    // the value is empty and the index is -1.
    keep(new Tool("Any", TOOL_TYPE_ANY));
    std::unique_ptr<Parameter> stamper(new StamperToolNameParameter);
    std::unique_ptr<Parameter> pickup(new PickupToolNameParameter);
    for (Parameter* p : {stamper.get(), pickup.get()}) {
        EXPECT_EQ(p->getChoices().str(), "") << p->getName().str();
        EXPECT_EQ(p->getValString().str(), "");
        EXPECT_EQ(p->getChoiceIndex(), -1);
    }
    keep(new Tool("Pick 1", TOOL_TYPE_PICKUP));
    // The pickup list takes ultrasonic tools too, so it reads "Pick 1|Sonic", while the stamper
    // list checked below stays empty.
    keep(new Tool("Sonic", TOOL_TYPE_ULTRASONIC));
    std::unique_ptr<Parameter> pickup2(new PickupToolNameParameter);
    EXPECT_EQ(pickup2->getChoices().str(), "Pick 1|Sonic");
    EXPECT_EQ(pickup2->getValString().str(), "Pick 1");
    EXPECT_EQ(stamper->getChoices().str(), "");

    keep(new Paste("Paste A"));
    keep(new Paste("Paste B"));
    std::unique_ptr<Parameter> paste(new PasteChoiceParameter);
    EXPECT_EQ(paste->getValString().str(), "Paste A");
}

using ParameterChoiceAcceptance = RecipeObjectsAcceptanceFaces;

// Fault caught: a selection list that takes a text outside its choices from a client (the
// run then fails on an option it does not know), a refusal that changes the value or says
// nothing, and a list of stored names that refuses a name added after it was first read.
TEST_F(ParameterChoiceAcceptance, AClientWritesOnlyOneOfTheCurrentChoices)
{
    keep(new Tool("Pick A", TOOL_TYPE_PICKUP));
    keep(new Tool("Pick B", TOOL_TYPE_PICKUP));
    keep(new Tool("Stamp 1", TOOL_TYPE_STAMPER));
    Die* die = keep(new Die("Die"));
    ComPtr<IDie> dieFace = face<IDie>(die);
    ComPtr<IParams> cycle, pickup;
    ASSERT_EQ(dieFace->get_CycleParList(cycle.put()), S_OK);
    ASSERT_EQ(dieFace->get_PUParList(pickup.put()), S_OK);
    ComPtr<IParameter> dispensing, rotation, tool;
    ASSERT_EQ(cycle->Find(comrt::Bstr("Dispensing").get(), dispensing.put()), S_OK);
    ASSERT_EQ(pickup->Find(comrt::Bstr("Pickup Tool Rotation").get(), rotation.put()), S_OK);
    ASSERT_EQ(pickup->Find(comrt::Bstr("Pickup Tool Name").get(), tool.put()), S_OK);
    // Find returning S_OK is not taken as proof of a hit; the pointers are checked before any of
    // them is used.
    ASSERT_TRUE(dispensing && rotation && tool);
    auto choices = [](IParameter* p) {
        BSTR b = nullptr;
        EXPECT_EQ(p->get_SelectValues(&b), S_OK);
        return text(b);
    };
    auto value = [](IParameter* p) {
        BSTR b = nullptr;
        EXPECT_EQ(p->get_Val(&b), S_OK);
        return text(b);
    };
    ASSERT_EQ(choices(dispensing.get()), "Disable|Enable");
    // Reads the list once before the next tool exists and confirms that "Pick New" is absent. That
    // makes the later row a real test of a list that has to be read again.
    const std::string toolsFirstRead = choices(tool.get());
    ASSERT_NE(toolsFirstRead.find("Pick B"), std::string::npos);
    ASSERT_EQ(toolsFirstRead.find("Pick New"), std::string::npos);
    keep(new Tool("Pick New", TOOL_TYPE_PICKUP));  // made after the list was read
    // The operator names a slot of the machine's tool station after the tool it holds.
    Bonder* bonder = engine::runningBonder();
    ASSERT_TRUE(bonder && bonder->getHead() && bonder->getHead()->getToolStation());
    ComPtr<IToolStation> station = face<IToolStation>(bonder->getHead()->getToolStation());
    ASSERT_TRUE(station);
    BSTR slotName = nullptr;
    ASSERT_EQ(station->getToolName(2, &slotName), S_OK);
    // The slot's own name is kept so that the end of the test can put it back.
    const std::string firstSlotName = text(slotName);
    // No tool called "Mounted T1" is made in this test, so the row that accepts this name shows
    // that names held by station slots count as choices too.
    ASSERT_EQ(station->setToolName(2, comrt::Bstr("Mounted T1").get()), S_OK);

    // A value an older database stored outside the choices still reads, and is taken back
    // unchanged (a screen writing back what it shows changes nothing).
    Parameter* engineRotation = die->m_puParams.getPar("Pickup Tool Rotation");
    ASSERT_NE(engineRotation, nullptr);
    // The engine's own setter takes "45" without checking it against the choices, while put_Val on
    // the client's face does check. That is how the test gets an outside value into the parameter.
    ASSERT_EQ(engineRotation->setValString(PtString("45")), 1);
    // getPar handed out a reference, and the value stays in the die's parameter without it.
    engineRotation->Forget();

    // The bonder's "Ultrasonic" as a list stored before its choices changed holds it.
    auto* older = keep(new ParList);
    // The stored choices are "Yes|No|None". Rows below expect "Closed Loop Theta", which is not
    // among them, to be accepted as well as the stored "No", while "Maybe" is in neither list and
    // is refused.
    older->add(new Parameter("Ultrasonic", PT_STRING, 1, 0, "Yes|No|None", "", PAR_NO_UNIT, 0), 1);
    ComPtr<IParams> olderFace = ComPtr<IParams>::adopt(older->getProxy());
    ComPtr<IParameter> ultrasonic;
    ASSERT_EQ(olderFace->Find(comrt::Bstr("Ultrasonic").get(), ultrasonic.put()), S_OK);
    ASSERT_TRUE(ultrasonic);

    struct Row {
        const char* name;
        IParameter* parameter;
        const char* text;
        bool taken;
    };
    // The order of the rows matters, because rows on one parameter build on each other. "45" must
    // still be the value when "46" is refused, and "No Such Tool" must leave "Mounted T1" in
    // place. An empty text is refused by the static list but means no tool in the name list.
    const Row rows[] = {
        {"a static list: a text outside its choices", dispensing.get(), "Maybe", false},
        {"a static list: a choice spelt otherwise", dispensing.get(), "enable", false},
        {"a static list: two choices at once", dispensing.get(), "Disable|Enable", false},
        {"a static list: no text", dispensing.get(), "", false},
        {"a static list: one of its choices", dispensing.get(), "Enable", true},
        {"a stored value outside the choices written back", rotation.get(), "45", true},
        {"a stored value outside the choices: another outside text", rotation.get(), "46", false},
        {"a name list: a tool made after the list was read", tool.get(), "Pick New", true},
        {"a name list: the tool a station slot holds", tool.get(), "Mounted T1", true},
        {"a name list: a tool that does not exist", tool.get(), "No Such Tool", false},
        {"a name list: a tool of another type", tool.get(), "Stamp 1", false},
        {"a name list: none chosen", tool.get(), "", true},
        {"a name list: a tool there from the start", tool.get(), "Pick A", true},
        {"an older ultrasonic list: a present choice", ultrasonic.get(), "Closed Loop Theta", true},
        {"an older ultrasonic list: an older choice", ultrasonic.get(), "No", true},
        {"an older ultrasonic list: neither", ultrasonic.get(), "Maybe", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = value(row.parameter);
        const HRESULT hr = row.parameter->put_Val(comrt::Bstr(row.text).get());
        ComPtr<IErrorInfo> info;
        std::string why;
        // The error object has to be fetched right after put_Val, before value() makes further
        // calls on the parameter. Fetching also clears it, so a message cannot carry over into the
        // next row.
        if (GetErrorInfo(0, info.put()) == S_OK && info) {
            BSTR b = nullptr;
            if (info->GetDescription(&b) == S_OK) why = text(b);
        }
        if (row.taken) {
            EXPECT_EQ(hr, S_OK) << why;
            EXPECT_EQ(value(row.parameter), row.text);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            // rfind with start position 0 finds the prefix only at the very beginning, so this
            // tests how the message starts. The next check wants the refused text quoted in it, so
            // even the empty text has to appear as a pair of quotes.
            EXPECT_EQ(why.rfind("Not changed: ", 0), 0u) << why;
            EXPECT_NE(why.find(std::string("\"") + row.text + "\""), std::string::npos) << why;
            EXPECT_EQ(value(row.parameter), before);
        }
    }
    EXPECT_EQ(station->setToolName(2, comrt::Bstr(firstSlotName).get()), S_OK);
}

// ---------------------------------------------------------------------------------------
// A second process reads back what was made and edited here.

constexpr const char* kChildEnv = "RECIPE_READBACK_IDS";

// A copy of the carrier named after it, of the carrier's own kind.
DieCarrier* copyOf(DieCarrier& c)
{
    // A carrier "W" gives "W copy". The result is a new object that is not yet in the database;
    // the caller passes it to keep().
    const PtString name(c.getName().str() + " copy");
    if (auto* w = dynamic_cast<WaffleCarrier*>(&c)) return new WaffleCarrier(name, *w);
    if (auto* g = dynamic_cast<GelPackCarrier*>(&c)) return new GelPackCarrier(name, *g);
    if (auto* r = dynamic_cast<ReelFeederCarrier*>(&c)) return new ReelFeederCarrier(name, *r);
    if (auto* h = dynamic_cast<WorkholderCarrier*>(&c)) return new WorkholderCarrier(name, *h);
    // The last case casts to a reference, so a carrier of a kind not listed here throws
    // std::bad_cast instead of being copied as the wrong kind.
    return new GridCarrier(name, dynamic_cast<GridCarrier&>(c));
}

using RecipeObjectsAcceptanceReadBack = RecipeObjectsAcceptanceFaces;

// Fault caught: anything made or edited through these operations that is not what a new
// process reads from the database (lost on close, kept only in memory, written wrongly).
TEST_F(RecipeObjectsAcceptanceReadBack, ASecondProcessReadsEveryObjectBackEqual)
{
    std::vector<int64_t> ids;
    auto remember = [&](PtObject* o) { ids.push_back(o->GetID()); };

    for (DieCarrier* c : std::initializer_list<DieCarrier*>{new WaffleCarrier("W"), new GelPackCarrier("G"),
                                                            new ReelFeederCarrier("R"), new WorkholderCarrier("H"),
                                                            new GridCarrier("S")}) {
        keep(c);
        ComPtr<IDieCarrier> f = face<IDieCarrier>(c);
        // These edits go through the face and are written by the Save that follows.
        ASSERT_EQ(f->put_CavityLength(4.25), S_OK);
        ASSERT_EQ(f->put_DieName(comrt::Bstr("Die X").get()), S_OK);
        ASSERT_EQ(f->Save(), S_OK);
        if (auto* m = dynamic_cast<MatrixCarrier*>(c)) {
            ASSERT_EQ(m->setRows(3), 1);
        }
        remember(c);
        // The copy is made after the edits, so it starts from the edited carrier. It is remembered
        // next to its original and read back on its own id.
        remember(keep(copyOf(*c)));
    }
    DispenseSet* set = newSet();
    ComPtr<IDispenseShape> shape = face<IDispenseShape>(set->m_shape);
    ComPtr<ISetEnumeration> elements;
    ASSERT_EQ(shape->GetDispenseElements(elements.put()), S_OK);
    comrt::Variant a, b;
    ASSERT_EQ(elements->Item(*comrt::Variant::i4(0), a.put()), S_OK);
    ASSERT_EQ(elements->Item(*comrt::Variant::i4(1), b.put()), S_OK);
    ComPtr<IDispenseElement> ea, eb;
    ASSERT_EQ(a->pdispVal->QueryInterface(IDispenseElement::iid, ea.putVoid()), S_OK);
    ASSERT_EQ(b->pdispVal->QueryInterface(IDispenseElement::iid, eb.putVoid()), S_OK);
    VARIANT_BOOL joined = 0;
    // Joins the first dot to the second, which turns the first element into a line and leaves the
    // second a dot. The velocity then goes on the first one alone, so the two read differently.
    ASSERT_EQ(shape->ConnectElements(ea.get(), eb.get(), &joined), S_OK);
    ASSERT_EQ(joined, VARIANT_TRUE);
    ASSERT_EQ(ea->put_Velocity(2.5), S_OK);
    // The x of the second element goes from 1 to 2 while the first stays at 0. All y values are 0,
    // so the factor of 3 leaves the elements' y unchanged.
    ASSERT_EQ(shape->ScaleSize(2.0, 3.0), S_OK);
    ComPtr<IDispenseSet> setFace = face<IDispenseSet>(set);
    ASSERT_EQ(setFace->put_Name(comrt::Bstr("Set 1").get()), S_OK);
    // The one Save for the shape edits above: neither the shape nor an element is saved
    // separately, so saving the set has to carry them.
    ASSERT_EQ(setFace->Save(), S_OK);
    remember(set);
    auto* tip = keep(new Tip("Tip Z"));
    // No Save follows the rename, nor the user's new password and name below. They can be read
    // back only if the setters store by themselves.
    ASSERT_EQ(face<ITip>(tip)->put_Name(comrt::Bstr("Tip Y").get()), S_OK);
    remember(tip);
    auto* user = keep(new User("u", "Old-Secret-7", USER_OPERATOR));
    ComPtr<IUser> userFace = face<IUser>(user);
    ASSERT_EQ(userFace->put_Password(comrt::Bstr("New-Secret-7").get()), S_OK);
    ASSERT_EQ(userFace->put_Name(comrt::Bstr("user").get()), S_OK);
    remember(user);
    auto* list = keep(new ParList);
    list->add(new TipChoiceParameter, 1);
    list->add(new StamperToolNameParameter, 1);
    // The list goes out to a copy and back again, which puts the copying of choice parameters into
    // the test. A copy that lost the derived class would show another class number.
    ParList copied(*list);
    list->assign(copied);
    // This local list lives until the test function returns, after the session has been reset, so
    // it is emptied while the session still runs. It also shows that the stored list does not
    // depend on the copy's parameters, since the text is taken afterwards.
    copied.deleteAll();
    ASSERT_EQ(list->Store(3), 0);
    remember(list);

    // Taken while the session is still running and before anything is released; this is the text
    // the child has to reproduce.
    const std::string here = describeStored(m_base, ids);
    fs::path idFile = m_root.path() / "ids.txt";
    {
        std::ofstream out(idFile);
        for (int64_t id : ids) out << id << "\n";
    }
    // Everything goes before the other process opens the database.
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) (*it)->Forget();
    // Keeps TearDown from giving the same references back a second time.
    m_held.clear();
    // Left to themselves, these pointers and variants would release at the end of the function,
    // after the session has gone. They are dropped by hand so that no face outlives the engine.
    shape = nullptr;
    setFace = nullptr;
    userFace = nullptr;
    ea = nullptr;
    eb = nullptr;
    a = comrt::Variant();
    b = comrt::Variant();
    elements = nullptr;
    m_session.reset();

    // Starts this same program with a filter that selects the child test alone. The environment
    // variable tells it where the ids are, and also that it really is the child.
    const engine::test::ChildExit child =
        engine::test::runThisProgram("RecipeObjectsAcceptanceReadBackChild.*", {std::string(kChildEnv) + "=" + idFile.string()});
    ASSERT_TRUE(child.succeeded()) << "the reading process failed: " << child.describe();
    std::ifstream in(idFile.string() + ".read");
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    std::string there((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(there, here);
    // Equal texts alone would also pass if both processes showed the same wrong value, so this and
    // the next checks pin the expected content. Here that is the velocity on the first element,
    // its line flag, and the x of 2 from scaling.
    EXPECT_NE(here.find("element 0,0 v 2.5 line 1\n  element 2,0 v 0 line 0"), std::string::npos) << here;
    EXPECT_NE(here.find("tip Tip Y"), std::string::npos) << here;
    // Category 0 is the operator this user was created as. The 1 and 0 after it say that the new
    // password was stored and the old one no longer matches.
    EXPECT_NE(here.find("user user category 0 new password 1 old password 0"), std::string::npos) << here;
    EXPECT_NE(here.find("104 Tip="), std::string::npos) << "the copied list keeps the choice class: " << here;
}

// The reading half, run only as the child of the test above.
TEST(RecipeObjectsAcceptanceReadBackChild, ReadsTheObjectsNamedByTheParent)
{
    // In an ordinary run the variable is not set and the test skips itself, so it does no harm
    // when the whole program is run.
    const char* idFile = std::getenv(kChildEnv);
    if (!idFile) GTEST_SKIP() << "runs only as the child of ASecondProcessReadsEveryObjectBackEqual";
    std::vector<int64_t> ids;
    std::ifstream in(idFile);
    // Reads until extraction fails at the end of the file, keeping the parent's order so that the
    // two texts line up.
    for (int64_t id = 0; in >> id;) ids.push_back(id);
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    // Opens the database directly, without an EquipmentSession, so what is described here comes
    // from what was stored.
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before the process shuts the database down.
    std::ofstream(std::string(idFile) + ".read") << describeStored(base, ids);
    // The base obtained above is given back before the database layer is closed.
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
