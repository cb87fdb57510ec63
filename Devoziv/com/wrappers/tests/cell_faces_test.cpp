// The faces of single cells, multi cells and trays (ISC, IMC, ITray and the ISite face of
// the cells) with the engine in this process: the client reaches them through the bonder,
// which comes later. A running session on a temporary data root; a second process reads
// back what was made.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/equipment_session.h"
#include "engine/db/tray.h"
#include "engine/db/vision.h"
#include "engine/testing/child_process.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using comrt::ComPtr;

namespace {

// A die carrier of another origin: it implements the interface, with no engine behind it.
class ForeignCarrier final : public comrt::Object<IDieCarrier> {
public:
    // Zero type infos is a valid answer and agrees with GetTypeInfo, which has none to give.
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
    HRESULT get_RefPointTaught(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_AlignTaught(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Refresh() override { return E_NOTIMPL; }
    HRESULT Save() override { return E_NOTIMPL; }
    HRESULT get_DieName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_DieName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_GeneralParList(IParams**) override { return E_NOTIMPL; }
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    // Unlike most methods here this one reports success, so a server that trusts the HRESULT alone
    // would go on to use the pointer. The foreign rows of the tray test pass only if the server
    // tells its own carriers apart before that.
    HRESULT _getPointer(int32_t** p) override
    {
        if (p) *p = reinterpret_cast<int32_t*>(0x1);  // an address the server must never take
        return S_OK;
    }
    HRESULT get_Type(DIE_CARRIERS_TYPE*) override { return E_NOTIMPL; }
    HRESULT get_CavityLength(double*) override { return E_NOTIMPL; }
    HRESULT put_CavityLength(double) override { return E_NOTIMPL; }
    HRESULT get_CavityWidth(double*) override { return E_NOTIMPL; }
    HRESULT put_CavityWidth(double) override { return E_NOTIMPL; }
    HRESULT get_XPitch(double*) override { return E_NOTIMPL; }
    HRESULT get_YPitch(double*) override { return E_NOTIMPL; }
    HRESULT get_TaughtByFile(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_TaughtByFile(VARIANT_BOOL) override { return E_NOTIMPL; }
};

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::abs(v) < 5e-4 ? 0.0 : v);
    return buf;
}

// ---------------------------------------------------------------------------------------
// What a database holds of the objects made here, as text (the same in both processes).

std::string describe(ParList& list)
{
    // Item hands out a reference, which Forget gives back in each round. An item that cannot be
    // had still leaves a line, so a damaged list differs in the text from a shorter one.
    std::string out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p) {
            out += "  (unreadable)\n";
            continue;
        }
        out += "  " + p->getName().str() + "=" + p->getValString().str() + "\n";
        p->Forget();
    }
    return out;
}

// One line per site in list order, so a wrong insert position shows up as swapped lines. The alias
// comes before the name: a site without an alias prints two spaces after "site", as in "site  die
// B", and the expected texts below depend on that.
std::string describe(SiteParams& sites)
{
    std::string out;
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* s = sites.Item(i);
        if (!s) {
            out += "  (unreadable site)\n";
            continue;
        }
        // Zeroed first, so a site whose reference points are not filled in prints 0.000 rather
        // than stack contents.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        s->GetFirstRefPoint(x1, y1);
        s->GetSecondRefPoint(x2, y2);
        out += "  site " + s->getAlias().str() + " " + s->getName().str() + " (" + num(s->getX()) + ", " +
               num(s->getY()) + ", " + num(s->getZ()) + ") [" + num(x1) + "," + num(y1) + " " + num(x2) + "," +
               num(y2) + "]";
        // Sites of another kind get no "on" part at all, while a carrier site with no carrier
        // prints "on -"; the two cases stay distinct in the text.
        if (auto* c = dynamic_cast<CarrierSite*>(s))
            out += " on " + (c->getCarrier() ? c->getCarrier()->getName().str() : std::string("-"));
        out += " vision " + std::string(s->getVision() ? "yes" : "no") + "\n";
        s->Forget();
    }
    return out;
}

// Each entry is printed as its name and its number of configurations. Entries obtained with Get go
// back with Unget; one that cannot be read is left out, which shows as a shorter line.
std::string describeVision(Vision* vision)
{
    if (!vision) return "  no vision\n";
    std::string out = "  vision";
    for (uint32_t i = 0; i < vision->m_entries.GetNum(); ++i) {
        VisionDataEntry* e = nullptr;
        if (vision->m_entries.Get(e, i) != 0) continue;
        out += " [" + e->getName().str() + " " + std::to_string(e->getConfigurationCount()) + "]";
        vision->m_entries.Unget(e);
    }
    return out + "\n";
}

// The text starts with the class number, so an object loaded as another class differs even if its
// members agree. The object's id is not part of the text. A class other than the three handled
// here yields just the number and a colon.
std::string describe(PtObject* obj)
{
    std::ostringstream out;
    out << obj->GetClassIdentifier().GetClassNumber() << ":";
    auto site = [&](Site& s) {
        // The qualified call asks for the height held by Site itself. A multi cell also has a
        // height among its parameters, and that one must not appear as the site's size.
        out << " " << s.getName().str() << " size " << num(s.getWidth()) << "x" << num(s.Site::getHeight())
            << " taught " << s.isDimTaught() << " focus " << num(s.getFocusPos()) << "\n";
    };
    if (auto* c = dynamic_cast<SC*>(obj)) {
        site(*c);
        out << describe(c->m_params) << describe(c->m_sites) << describeVision(c->getVision());
    } else if (auto* m = dynamic_cast<MC*>(obj)) {
        site(*m);
        out << describe(m->m_params) << describe(m->m_sites) << describeVision(m->getVision());
    } else if (auto* t = dynamic_cast<Tray*>(obj)) {
        site(*t);
        out << describe(t->m_params) << describe(t->m_sites);
    }
    return out.str();
}

// Both processes run this over the same ids in the same order, which is what makes their texts
// comparable. An id that fails to load becomes a "missing" line instead of ending the loop, so one
// lost object does not hide the rest.
std::string describeStored(PtBase* base, const std::vector<int64_t>& ids)
{
    std::string out;
    for (int64_t id : ids) {
        PtObject* obj = nullptr;
        if (base->Load(id, obj) != 0 || !obj) {
            out += std::to_string(id) + ": missing\n";
            continue;
        }
        out += describe(obj) + "\n";
        obj->Forget();
    }
    return out;
}

class DieAndCellAcceptanceCellFaces : public equipmenttest::GuiClientTest {
protected:
    DieAndCellAcceptanceCellFaces() : GuiClientTest("cells") {}

    // A fatal assertion returns only from the function it stands in, so each step that may fail is
    // followed by a HasFatalFailure check. Without them the session would be started on a
    // half-built fixture.
    void SetUp() override
    {
        GuiClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_SC, &CLSID_MC, &CLSID_Tray, &CLSID_DieCarrier, &CLSID_Params, &CLSID_Parameter,
                       &CLSID_SiteParams, &CLSID_SiteParameter});
        if (HasFatalFailure()) return;
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
    }
    // The objects are let go while the session still exists. Running this after a test that has
    // already done both steps is harmless: the list is empty and the session pointer is null.
    void TearDown() override
    {
        releaseAll();
        m_session.reset();
    }
    // Newest first, because later objects may refer to earlier ones: the trays here are made after
    // the carriers their sites point to. Clearing the list keeps a second call from giving back
    // the same references again.
    void releaseAll()
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
    }

    // A new object in the main database, stored, held until the end of the test.
    template <class T>
    T* keep(T* obj)
    {
        // This reference is the one releaseAll gives back. The checks are EXPECT since the
        // function returns a value, which ASSERT does not allow; a failed store is recorded and
        // the test goes on with the object.
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(3), 0);
        m_held.push_back(obj);
        return obj;
    }

    // Callers name just the interface, as in face<ITray>(tray), and the engine type is deduced.
    // The smart pointer takes over the pointer that getProxy returns.
    template <class Iface, class Engine>
    static ComPtr<Iface> face(Engine* e)
    {
        return ComPtr<Iface>::adopt(e->getProxy());
    }

    // Declared before the session and therefore destroyed after it.
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    // Borrowed from the engine once the session exists; the fixture does not give it back, and the
    // tests use it only until the session is reset.
    PtBase* m_base = nullptr;
    // Every entry stands for one reference, in the order of the keep calls.
    std::vector<PtObject*> m_held;
};

// Fault caught: a null or foreign carrier that crashes, is taken as an engine address, or
// changes the tray; the tray's members not reaching its sites.
TEST_F(DieAndCellAcceptanceCellFaces, TraySitesThroughTheFaceAndBadCarriersChangeNothing)
{
    auto* w1 = keep(new WaffleCarrier("W1"));
    auto* w2 = keep(new WaffleCarrier("W2"));
    Tray* tray = keep(new Tray("tray"));
    ComPtr<ITray> t = face<ITray>(tray);
    ComPtr<IDieCarrier> c1 = face<IDieCarrier>(w1);
    ComPtr<IDieCarrier> c2 = face<IDieCarrier>(w2);
    ASSERT_EQ(t->addSite(comrt::Bstr("die A").get(), c1.get()), S_OK);
    // Inserting at 0 pushes die A from index 0 to index 1, which is why the next lines fetch
    // Item(1) to give it an alias.
    ASSERT_EQ(t->insertSite(comrt::Bstr("die B").get(), c2.get(), 0), S_OK);
    SiteParameter* a = tray->m_sites.Item(1);
    ASSERT_NE(a, nullptr);
    // The alias is what editSite looks a site up by; die B is left without one.
    a->putAlias("p1");
    a->Forget();
    const std::string before = describe(tray->m_sites);
    ASSERT_EQ(before, "  site  die B (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on W2 vision yes\n"
                      "  site p1 die A (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on W1 vision yes\n");

    // The smart pointer holds the sole reference, so a count of 1 after each row proves that the
    // server kept none.
    ComPtr<ForeignCarrier> foreign = comrt::make<ForeignCarrier>();
    // The call is stored as a function so that it runs inside the loop, under its own trace name,
    // and not while the table is being built.
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // Three outcomes are told apart: a null argument gives E_POINTER, a carrier without an engine
    // object gives E_INVALIDARG, and a request that matches nothing gives S_OK but does nothing.
    // The last kind covers alias "p9", which no site has, and position 3 in a list of two sites.
    const Row table[] = {
        {"addSite null", [&] { return t->addSite(comrt::Bstr("die C").get(), nullptr); }, E_POINTER},
        {"editSite null", [&] { return t->editSite(comrt::Bstr("p1").get(), nullptr); }, E_POINTER},
        {"insertSite null", [&] { return t->insertSite(comrt::Bstr("die C").get(), nullptr, 0); }, E_POINTER},
        {"addSite foreign", [&] { return t->addSite(comrt::Bstr("die C").get(), foreign.get()); }, E_INVALIDARG},
        {"editSite foreign", [&] { return t->editSite(comrt::Bstr("p1").get(), foreign.get()); }, E_INVALIDARG},
        {"insertSite foreign", [&] { return t->insertSite(comrt::Bstr("die C").get(), foreign.get(), 0); },
         E_INVALIDARG},
        {"editSite unknown alias", [&] { return t->editSite(comrt::Bstr("p9").get(), c2.get()); }, S_OK},
        {"insertSite beyond the end", [&] { return t->insertSite(comrt::Bstr("die C").get(), c2.get(), 3); }, S_OK},
        {"get_SitesList null out", [&] { return t->get_SitesList(nullptr); }, E_POINTER},
        {"_getPointer null out", [&] { return t->_getPointer(nullptr); }, E_POINTER},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.expected);
        // The comparison is with the text from before the loop, not with the previous row, so a
        // row that is to change the tray cannot be added to this table.
        EXPECT_EQ(describe(tray->m_sites), before);
        EXPECT_EQ(foreign->refCount(), 1u) << "no reference kept on a foreign object";
    }

    // The same call as in the table, now with a known alias and a carrier of the engine, does take
    // effect. Just the carrier of die A changes, from W1 to W2; its name, alias and place stay.
    ASSERT_EQ(t->editSite(comrt::Bstr("p1").get(), c2.get()), S_OK);
    EXPECT_EQ(describe(tray->m_sites),
              "  site  die B (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on W2 vision yes\n"
              "  site p1 die A (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on W2 vision yes\n");
    ComPtr<ISiteParams> sites;
    ASSERT_EQ(t->get_SitesList(sites.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(sites->Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    int32_t* address = nullptr;
    // The engine address travels as an int32_t pointer and must be cast back to exactly the type
    // it was taken from, here Tray.
    ASSERT_EQ(t->_getPointer(&address), S_OK);
    EXPECT_EQ(reinterpret_cast<Tray*>(address), tray);
}

// Fault caught: a face reading the wrong member (the multi cell's height parameter for
// its size), the ISite theta of a single cell answering, put_theta of a multi cell not
// marking it taught, the matrix test or changeParlist not reaching the engine.
TEST_F(DieAndCellAcceptanceCellFaces, CellFacesAnswerForTheirObjects)
{
    SC* sc = keep(new SC("cell"));
    MC* mc = keep(new MC("multi"));
    ComPtr<ISC> s = face<ISC>(sc);
    ComPtr<IMC> m = face<IMC>(mc);
    ComPtr<ISite> sSite, mSite;
    // These ISite faces come from the same COM objects as s and m, so a change made through one
    // must be visible through the other.
    ASSERT_EQ(s->QueryInterface(ISite::iid, sSite.putVoid()), S_OK);
    ASSERT_EQ(m->QueryInterface(ISite::iid, mSite.putVoid()), S_OK);

    ASSERT_EQ(s->addSite(comrt::Bstr("S1").get()), S_OK);
    ASSERT_EQ(m->addSite(comrt::Bstr("M1").get()), S_OK);
    EXPECT_EQ(sc->m_sites.Count(), 1);
    EXPECT_EQ(mc->m_sites.Count(), 1);
    BSTR name = nullptr;
    ASSERT_EQ(m->get_Name(&name), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(name), "multi");
    // The string returned by the getter belongs to the caller.
    SysFreeString(name);

    // The site size: a width alone is not taught; both are.
    VARIANT_BOOL taught = 7;
    ASSERT_EQ(m->put_Width(3.5), S_OK);
    EXPECT_FALSE(mc->isDimTaught());
    ASSERT_EQ(m->put_Height(1.5), S_OK);
    EXPECT_TRUE(mc->isDimTaught());
    double value = 0;
    ASSERT_EQ(m->get_Height(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 1.5) << "the site's height, not \"Height (Z Dimension)\"";
    ASSERT_EQ(s->put_FocusPos(8.25), S_OK);
    ASSERT_EQ(s->get_FocusPos(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 8.25);

    // ISite: a single cell has no theta; a multi cell's put marks its alignment taught.
    ASSERT_EQ(sSite->put_theta(12.0), S_OK);
    ASSERT_EQ(sSite->get_theta(&value), S_OK);
    EXPECT_EQ(value, 0.0);
    // taught was set to 7, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter
    // that wrote nothing would be noticed.
    ASSERT_EQ(s->get_AlignTaught(&taught), S_OK);
    EXPECT_EQ(taught, VARIANT_FALSE);
    // Read once before the put, so that the later VARIANT_TRUE can only come from put_theta.
    ASSERT_EQ(m->get_AlignTaught(&taught), S_OK);
    EXPECT_EQ(taught, VARIANT_FALSE);
    ASSERT_EQ(mSite->put_theta(12.0), S_OK);
    ASSERT_EQ(m->get_theta(&value), S_OK);
    EXPECT_EQ(value, 12.0);
    ASSERT_EQ(m->get_AlignTaught(&taught), S_OK);
    EXPECT_EQ(taught, VARIANT_TRUE);
    // The put succeeds but is not remembered. taught holds VARIANT_TRUE from the line before, so
    // the false answer is one the getter really wrote.
    ASSERT_EQ(mSite->put_TeachingULC(VARIANT_TRUE), S_OK);
    ASSERT_EQ(mSite->get_TeachingULC(&taught), S_OK);
    EXPECT_EQ(taught, VARIANT_FALSE);
    // ISite gives out the address of the Site part of a cell, which need not equal the address of
    // the whole object. Both sides are therefore compared as Site pointers, and static_cast makes
    // any adjustment needed.
    for (ISite* f : {sSite.get(), mSite.get()}) {
        int32_t* address = nullptr;
        ASSERT_EQ(f->_getPointer(&address), S_OK);
        EXPECT_TRUE(reinterpret_cast<Site*>(address) == static_cast<Site*>(sc) ||
                    reinterpret_cast<Site*>(address) == static_cast<Site*>(mc));
    }

    // The matrix test and changeParlist reach the multi cell.
    SiteParameter* site = mc->m_sites.Item(0);
    // The number in the alias decides the two answers below: 2 by 2 makes 4 and finds "A_4", while
    // 1 by 3 makes 3 and finds no match.
    site->putAlias("A_4");
    site->Forget();
    VARIANT_BOOL has = 0;
    ASSERT_EQ(m->hasMatrixSites(comrt::Bstr("A").get(), 2, 2, &has), S_OK);
    EXPECT_EQ(has, VARIANT_TRUE);
    ASSERT_EQ(m->hasMatrixSites(comrt::Bstr("A").get(), 1, 3, &has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);
    ComPtr<IParams> params;
    ASSERT_EQ(m->get_GeneralParList(params.put()), S_OK);
    ASSERT_TRUE(params);
    Parameter* inkDot = mc->m_params.getPar(cell_par::kInkDot);
    ASSERT_EQ(inkDot->setValString("Before Align"), 1);
    // The new text is set on the parameter object; this call is what has to carry it into the
    // cell, where "Before Align" reads as 2.
    ASSERT_EQ(m->changeParlist(), S_OK);
    EXPECT_EQ(mc->getInkDot(), 2);
    inkDot->Forget();

    // Refresh puts back what was stored: a parameter's value and a site's coordinate.
    ASSERT_EQ(s->Save(), S_OK);
    Parameter* shape = sc->m_params.getPar(cell_par::kShape);
    ASSERT_EQ(shape->setValString("Circular"), 1);
    SiteParameter* first = sc->m_sites.Item(0);
    first->putX(5.0);
    // shape and first were fetched before this call and are read again after it, so Refresh has to
    // restore the values in the very objects that callers hold.
    ASSERT_EQ(s->Refresh(), S_OK);
    EXPECT_EQ(shape->getValString().str(), "Rectangular");
    EXPECT_EQ(first->getX(), 0.0);
    first->Forget();
    shape->Forget();

    // Unbound faces and null outs.
    ComPtr<ISC> unbound;
    // An object made through its class identifier has no engine cell behind it yet, and its
    // members must answer E_UNEXPECTED instead of reaching through a null pointer.
    ASSERT_EQ(CoCreateInstance(CLSID_SC, nullptr, CLSCTX_ALL, ISC::iid, unbound.putVoid()), S_OK);
    EXPECT_EQ(unbound->get_Width(&value), E_UNEXPECTED);
    EXPECT_EQ(unbound->Save(), E_UNEXPECTED);
    EXPECT_EQ(s->get_Width(nullptr), E_POINTER);
    EXPECT_EQ(m->hasMatrixSites(comrt::Bstr("A").get(), 2, 2, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------
// A second process reads back what was made and edited here.

constexpr const char* kChildEnv = "CELLS_READBACK_IDS";

using DieAndCellAcceptanceCellReadBack = DieAndCellAcceptanceCellFaces;

// Fault caught: cells, trays, their copies or generated sites that a new process reads
// otherwise (lost on close, kept only in memory, shared with the source).
TEST_F(DieAndCellAcceptanceCellReadBack, ASecondProcessReadsEveryCellAndTrayBackEqual)
{
    // The order of the ids fixes the order of the text in both processes.
    std::vector<int64_t> ids;
    auto remember = [&](PtObject* o) { ids.push_back(o->GetID()); };

    auto* w1 = keep(new WaffleCarrier("W1"));
    auto* w2 = keep(new GelPackCarrier("G2"));
    SC* sc = keep(new SC("cell"));
    // An automatic matrix is made only of a single cell the running bonder knows.
    Bonder* bonder = engine::runningBonder();
    ASSERT_NE(bonder, nullptr);
    ASSERT_EQ(bonder->m_scList->m_items.Append(sc), 0);
    ComPtr<ISC> s = face<ISC>(sc);
    ASSERT_EQ(s->addSite(comrt::Bstr("S1").get()), S_OK);
    ASSERT_EQ(s->put_Width(4.0), S_OK);
    ASSERT_EQ(s->put_Height(3.0), S_OK);
    // The copy made later is expected with this size, "4.000x3.000 taught 1", so width and height
    // must both be set before it is made.
    ASSERT_EQ(s->Save(), S_OK);
    MC* mc = keep(new MC("multi"));
    // The checks at the end look for P_2 at (1.5, -0.5, 2.0): the middle of the second unit step
    // in x and of the first in y, at the 2.0 passed here. No Store of mc follows in this test, so
    // the generated sites must reach the database without one.
    ASSERT_EQ(mc->addCircleMatrix("cell", "P", 2.0, 1.0, 1.0, MC::Point{0, 0}, MC::Point{1, -1}, MC::Point{2, -2}), 1);
    ASSERT_EQ(mc->addAutoMatrix("cell", "A", 1.0, 2, 3, MC::Point{0, 0}, MC::Point{1, -1}, MC::Point{4, -3}), 1);
    Tray* tray = keep(new Tray("tray"));
    ComPtr<ITray> t = face<ITray>(tray);
    // The temporary face lives until the end of the full statement, so the raw pointer stays valid
    // for the whole call.
    ASSERT_EQ(t->addSite(comrt::Bstr("die A").get(), face<IDieCarrier>(w1).get()), S_OK);
    ASSERT_EQ(t->insertSite(comrt::Bstr("die B").get(), face<IDieCarrier>(w2).get(), 0), S_OK);
    // The tray was stored empty by keep; its two sites need this save to be readable elsewhere.
    ASSERT_EQ(t->Save(), S_OK);
    // The list type is spelled out because three different pointer types give the compiler no
    // common element type to deduce.
    for (PtObject* o : std::initializer_list<PtObject*>{sc, mc, tray}) remember(o);

    // Each copy is an object of its own in the database, with its own id. The edits below go to
    // the copies alone, so a site still shared with its source would show up in the source's text.
    SC* scCopy = keep(new SC("cell copy", *sc));
    MC* mcCopy = keep(new MC("multi copy", *mc));
    Tray* trayCopy = keep(new Tray("tray copy", *tray));
    SiteParameter* moved = mcCopy->m_sites.Item(0);
    // This is site P_1, looked for at x 42.000 in the copy at the end.
    moved->putX(42.0);
    moved->Forget();
    // In the copy, die B goes from G2 to W1, while the source tray must keep it on G2. The
    // engine's own method is called here, which reports success as 1 rather than S_OK.
    ASSERT_EQ(trayCopy->editSite("", w1), 1);
    // keep stored the copies before these edits, so they are stored again.
    ASSERT_EQ(mcCopy->Store(3), 0);
    ASSERT_EQ(trayCopy->Store(3), 0);
    for (PtObject* o : std::initializer_list<PtObject*>{scCopy, mcCopy, trayCopy}) remember(o);

    // Taken while the session is still open, because m_base is used for the loading.
    const std::string here = describeStored(m_base, ids);
    fs::path idFile = m_root.path() / "ids.txt";
    {
        // The inner scope closes the file, so all ids are on disk before the child starts.
        std::ofstream out(idFile);
        for (int64_t id : ids) out << id << "\n";
    }
    // Everything goes before the other process opens the database.
    s = nullptr;
    t = nullptr;
    // The faces have gone first, then come the held references, and the session last.
    releaseAll();
    m_session.reset();

    // The filter selects just the reading half, and the variable both carries the path of the id
    // file and keeps that half from skipping itself.
    const engine::test::ChildExit child =
        engine::test::runThisProgram("DieAndCellAcceptanceCellReadBackChild.*", {std::string(kChildEnv) + "=" + idFile.string()});
    ASSERT_TRUE(child.succeeded()) << "the reading process failed: " << child.describe();
    std::ifstream in(idFile.string() + ".read");
    std::string there((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(there, here);
    // Equal texts could still be equally wrong, so a few known values are looked for as well.
    EXPECT_NE(here.find("site P_2 cell (1.500, -0.500, 2.000)"), std::string::npos) << here;
    EXPECT_NE(here.find("site P_1 cell (42.000, -0.500, 2.000)"), std::string::npos) << "the copy's own site: " << here;
    EXPECT_NE(here.find(" cell copy size 4.000x3.000 taught 1"), std::string::npos) << here;
    EXPECT_NE(here.find("  site  die B (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on W1"), std::string::npos)
        << "the tray copy's edited site: " << here;
    EXPECT_NE(here.find("  site  die B (0.000, 0.000, 0.000) [0.000,0.000 0.000,0.000] on G2"), std::string::npos)
        << "the source tray's site: " << here;
}

// The reading half, run only as the child of the test above.
TEST(DieAndCellAcceptanceCellReadBackChild, ReadsTheObjectsNamedByTheParent)
{
    // In an ordinary run of the whole program the variable is absent and this half skips.
    const char* idFile = std::getenv(kChildEnv);
    if (!idFile) GTEST_SKIP() << "runs only as the child of ASecondProcessReadsEveryCellAndTrayBackEqual";
    std::vector<int64_t> ids;
    std::ifstream in(idFile);
    // Reading stops at the first failed extraction, which for this file is its end.
    for (int64_t id = 0; in >> id;) ids.push_back(id);
    // The child opens the database directly, without an equipment session, so what it describes is
    // what was stored and not what a started engine might add.
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    // The stream is a temporary: it is closed at the end of this statement, before the database is
    // given back. The parent reads the file under the same name with ".read" added.
    std::ofstream(std::string(idFile) + ".read") << describeStored(base, ids);
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
