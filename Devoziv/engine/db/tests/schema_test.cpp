/*
 * Checks the stored class layouts and the behaviour of objects that go through the database. One
 * test compares a hand-written table with the class registry. The fixture tests build objects,
 * store them, release them, reopen the database and read the values again, so that what they
 * compare comes from storage and not from memory. The last test sets up its own database and two
 * classes of its own to count activations. Reference counts matter throughout: what a lookup hands
 * out is given back before its owner is released.
 */
#include "engine/db/camera_format_parameter.h"
#include "engine/db/equipment.h"
#include "engine/db/live_video_win.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/par_list.h"
#include "engine/db/parameter.h"
#include "engine/db/site.h"
#include "engine/db/sys_obj.h"
#include "engine/db/trace_log.h"
#include "engine/root/schema.h"
#include "engine/testing/engine_db_fixture.h"
#include "odb/storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// A machine object that counts the worker threads it would start after a load.
class CountingTool : public sysObj {
    PT_CLASS(CountingTool, 990)
public:
    CountingTool() = default;
    explicit CountingTool(DbCtor t) : sysObj(t) {}
    // Shared by all instances, since the test cannot reach a tool that the database creates during
    // a load. The test sets it to 0 just before the load it measures.
    static std::atomic<int> workersStarted;

protected:
    // Counts the call and starts no thread, so the number tells how often tools were activated.
    void startWorkerThreadAfterLoad() override { ++workersStarted; }
};
std::atomic<int> CountingTool::workersStarted{0};

// Holds machine objects the way the bonder holds its tools.
class ToolShelf : public PtObject {
    PT_CLASS(ToolShelf, 991)
public:
    ToolShelf() = default;
    explicit ToolShelf(DbCtor t) : PtObject(t) {}
    PtTypedSet<sysObj, 992> m_tools;
    // The test leaves this unset, to see what an empty reference answers.
    sysObjOnDemand m_spare;
};

PT_REGISTER_CLASS(CountingTool, sysObj, 990, 0);
PT_REGISTER_CLASS(ToolShelf, PtObject, 991, 0).Set(&ToolShelf::m_tools).OnDemand(&ToolShelf::m_spare);

class SchemaTest : public engine::test::EngineDbTest {
protected:
    SchemaTest() : BasicEngineDbTest("dbschema") {}

    // Makes a parameter that is not yet in any database; the tests append it to a list and let the
    // list's Store(3) write it.
    Parameter* newParam(const char* name, double value)
    {
        auto* p = new Parameter;
        p->m_name = name;
        p->m_value = value;
        p->m_type = 1;
        return p;
    }
};

// Fault caught: a class declared with the wrong number, base, version, member kinds or
// query numbers, which would read every stored record of it wrongly.
TEST_F(SchemaTest, CatalogueOfTheDeclaredClasses)
{
    // Kinds, one letter per member: d double, s string, b byte, i int, f flag, e enum,
    // r ref, S set, E embedded.
    struct Row {
        uint16_t no;
        const char* name;
        uint16_t base;
        uint16_t version;
        // Covers only the members a class registers itself, not inherited ones: TipChoiceParameter
        // has an empty string although its base chain 103, 102 leads to Parameter with eleven.
        const char* kinds;
        // Members are numbered consecutively from here: LiveVideoWin starts at 7 with three
        // members, so they must carry 7, 8 and 9.
        int firstQueryNo;  // -1: no members
        bool creator;
        bool extent;
    };
    const Row rows[] = {
        {100, "sysObj", 0, 0, "s", 0, true, false},
        {101, "Site", 0, 0, "ddffsd", 0, true, false},
        {192, "TraceLog", 0, 0, "ii", 0, true, false},
        {102, "Parameter", 0, 1, "dsrisessfff", 0, true, false},
        {103, "NameChoiceParameter", 102, 1, "", -1, false, false},
        {104, "TipChoiceParameter", 103, 1, "", -1, true, false},
        {222, "TipDisp2", 103, 0, "", -1, true, false},
        {105, "PasteChoiceParameter", 103, 1, "", -1, true, false},
        {223, "PasteDisp2", 103, 0, "", -1, true, false},
        {106, "PickupToolNameParameter", 103, 1, "", -1, true, false},
        {107, "StamperToolNameParameter", 103, 1, "", -1, true, false},
        {204, "CameraFormatParameter", 103, 1, "r", 0, true, false},
        {108, "ParList", 0, 0, "S", 0, true, false},
        {182, "LiveVideoComponent", 0, 0, "bbb", 0, true, false},
        {183, "LiveVideoWin", 0, 1, "EEE", 7, true, true},
        {184, "Equipment", 0, 15, "rrrrrrrrfffEffff", 4, true, true},
    };
    // The lookup below uses at(), which throws for a kind not listed here, so a new kind fails the
    // test instead of passing unnoticed.
    const std::map<odb::Kind, char> letter = {
        {odb::Kind::Double, 'd'}, {odb::Kind::String, 's'}, {odb::Kind::Byte, 'b'}, {odb::Kind::Int, 'i'},
        {odb::Kind::Flag, 'f'}, {odb::Kind::Enum, 'e'}, {odb::Kind::Ref, 'r'}, {odb::Kind::Set, 'S'},
        {odb::Kind::Embedded, 'E'}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A class that is not registered ends the whole test here, because the checks below read
        // through the pointer; the rows after it are then not checked.
        const odb::ClassInfo* ci = odb::Registry::instance().find(row.no);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(ci->name, row.name);
        EXPECT_EQ(ci->baseNo, row.base);
        EXPECT_EQ(ci->version, row.version);
        EXPECT_EQ(ci->create != nullptr, row.creator);
        EXPECT_EQ(ci->extent, row.extent);
        std::string kinds;
        for (size_t i = 0; i < ci->members.size(); ++i) {
            kinds += letter.at(ci->members[i].kind);
            EXPECT_EQ(ci->members[i].queryNo, row.firstQueryNo + static_cast<int>(i));
        }
        EXPECT_EQ(kinds, row.kinds);
        EXPECT_EQ(odb::classIdentifier(row.no).GetVersion(), row.version);
    }
}

// Fault caught: the root's flags, options or window colours lost or shifted in a round trip.
TEST_F(SchemaTest, EquipmentAndLiveVideoWindowReadBackAsStored)
{
    EquipmentAllSet empty(m_base);
    Equipment* none = nullptr;
    EXPECT_NE(empty.Get(none, 0), 0) << "an empty database has no root";
    EXPECT_EQ(none, nullptr);

    auto* eq = make(new Equipment);
    eq->m_visionEnabled = 1;
    eq->m_preciserEnabled = 1;
    eq->m_flag10 = 0;
    // Only the first element spells out std::pair; the type of the list is deduced from it and the
    // other braces convert to it.
    for (auto [name, value] : {std::pair{"Dispenser Machine", 0.0}, {"ULC Exists", 1.0},
                               {"TRS Exists", 1.0}, {"Pelsira Machine", 1.0}})
        ASSERT_EQ(eq->m_options.m_params.Append(newParam(name, value)), 0);
    // The parameters have no Store call of their own, so this one has to write all four; the count
    // after the reopen proves it.
    ASSERT_EQ(eq->Store(3), 0);

    auto* win = make(new LiveVideoWin);
    ASSERT_EQ(win->setComponentColor(LiveVideoWin::TeachWin, 10, 20, 30), 0);
    ASSERT_EQ(win->setComponentColor(LiveVideoWin::AxesDisplay, 1, 2, 3), 0);
    eq->holdLiveVideoWin(win);
    // Read while the test still holds its reference. After the Forget the root's hold keeps the
    // window, and releasing the root must leave nothing resident.
    int64_t winId = win->GetID();
    win->Forget();
    release(eq);
    ASSERT_EQ(m_base->residentCount(), 0u);
    reopen();

    EquipmentAllSet roots(m_base);
    ASSERT_EQ(roots.Get(eq, 0), 0);
    // Holding a window is not part of the stored root, so a freshly loaded root has none, though
    // the window itself is still found by its own query.
    EXPECT_EQ(eq->heldLiveVideoWin(), nullptr);
    EXPECT_EQ(eq->m_visionEnabled, 1);
    EXPECT_EQ(eq->m_preciserEnabled, 1);
    // Never set above: a 1 here would mean that a neighbouring flag had shifted into it.
    EXPECT_EQ(eq->m_needStopAfterAlign, 0);
    EXPECT_EQ(eq->m_options.Count(), 4u);
    Parameter* pelsira = eq->m_options.getPar("Pelsira Machine");
    ASSERT_NE(pelsira, nullptr);
    EXPECT_EQ(pelsira->m_value, 1.0);
    EXPECT_FALSE(pelsira->isChanged());
    pelsira->Forget();
    EXPECT_EQ(eq->m_options.exists("ULC Exists"), 1);
    EXPECT_EQ(eq->m_options.exists("Nothing"), 0);

    LiveVideoWinAllSet windows(m_base);
    ASSERT_EQ(windows.GetNum(), 1u);
    LiveVideoWin* w = nullptr;
    ASSERT_EQ(windows.Get(w, 0), 0);
    EXPECT_EQ(w->GetID(), winId);
    EXPECT_EQ(std::vector<int>({w->m_teachWin.m_red, w->m_teachWin.m_green, w->m_teachWin.m_blue}),
              std::vector<int>({10, 20, 30}));
    // These two were given no colour, so any value but 0 comes from another component's bytes.
    EXPECT_EQ(std::vector<int>({w->m_searchWin.m_red, w->m_crossPointer.m_blue}), std::vector<int>({0, 0}));
    // The root takes its hold before the query set gives the window back, so the window stays
    // resident until the root goes.
    eq->holdLiveVideoWin(w);
    windows.Unget(w);
    release(eq);  // the root releases the window it held
    EXPECT_EQ(m_base->residentCount(), 0u);
}

// Fault caught: a parameter reading as saved after a failed store, or a list whose own
// store skips its changed parameters.
TEST_F(SchemaTest, ParametersKeepTheirChangedStateUntilStored)
{
    auto* list = make(new ParList);
    Parameter* speed = newParam("Speed", 5);
    Parameter* plain = newParam("Plain", 1);
    ASSERT_EQ(list->m_params.Append(speed), 0);
    ASSERT_EQ(list->m_params.Append(plain), 0);
    ASSERT_EQ(list->Store(3), 0);
    EXPECT_EQ(plain->m_subList, nullptr);

    struct Row {
        const char* name;
        int failures;
        bool changedAfter;
    };
    // The failing row comes first, so the second shows a retry: the value goes 5, 6 (store fails),
    // 7 (stored), and 7 is what the reload expects.
    const Row rows[] = {{"store fails", 1, true}, {"store succeeds", 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        speed->m_value += 1;
        speed->setChanged();
        // Armed right before the one store under test and cleared right after it, so no other
        // store is affected.
        odb::testhooks::failStores(row.failures);
        int rc = list->Store(1);  // mode 1 alone would not rewrite a stored element
        odb::testhooks::failStores(0);
        EXPECT_EQ(rc != 0, row.failures > 0);
        EXPECT_EQ(speed->isChanged(), row.changedAfter);
    }
    int64_t listId = list->GetID();
    release(list);
    reopen();
    list = load<ParList>(listId);
    Parameter* p = list->getPar("Speed");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_value, 7.0) << "the retried change was stored";
    // Refreshing the element discards an unsaved change; the list's refresh alone does not.
    p->m_value = 100;
    p->setChanged();
    ASSERT_EQ(list->Refresh(), 0);
    EXPECT_EQ(p->m_value, 100);
    ASSERT_EQ(p->Refresh(), 0);
    EXPECT_EQ(p->m_value, 7.0);
    EXPECT_FALSE(p->isChanged());
    Parameter* q = list->getPar("Plain");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->m_subList, nullptr);
    q->Forget();
    p->Forget();
    release(list);
}

// Fault caught: transient state surviving a reload, or a lock missing before first use.
TEST_F(SchemaTest, LoadedObjectsStartFromTheirTransientDefaults)
{
    // Stored as a plain site; only its placement is set from outside.
    struct PlacedSite : Site {
        void place(double x, double y) { m_placementX = x; m_placementY = y; }
    };
    auto* placed = make(new PlacedSite);
    placed->place(4, 5);
    Site* site = placed;
    site->setWidth(2.5);
    site->m_name = "die";
    ASSERT_EQ(site->Store(0), 0);
    auto* trace = make(new TraceLog);
    EXPECT_EQ(trace->getLevel(), -1);
    trace->setSegment(3);
    ASSERT_EQ(trace->Store(0), 0);
    // The ids are taken before the releases, as the pointers must not be used afterwards.
    int64_t siteId = site->GetID(), traceId = trace->GetID();
    release(site);
    release(trace);
    reopen();
    site = load<Site>(siteId);
    // The placement of 4 and 5 is gone while the width of 2.5 survives, which separates transient
    // from stored members.
    EXPECT_EQ(site->placementX(), 0);
    EXPECT_EQ(site->placementY(), 0);
    EXPECT_EQ(site->m_width, 2.5);
    EXPECT_FALSE(site->dimensionsTaught());
    trace = load<TraceLog>(traceId);
    trace->setLevel(2);  // the lock exists after a load
    EXPECT_EQ(trace->getLevel(), 2);
    EXPECT_EQ(trace->getSegment(), 3);
    release(site);
    release(trace);
}

// Fault caught: a lookup that wakes (activates) stored machine objects it only reads, or an
// on-demand reference that hands out a stale pointer.
TEST(ObjectDatabaseAcceptance, QueryOverStoredToolsStartsNoWorkerThread)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbtools-XXXXXX").string();
    // mkdtemp writes the generated name over the X characters, so it needs the string's writable
    // buffer.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    setenv("QUIVRA_ROOT", tmpl.c_str(), 1);
    InitPOET(0, nullptr, 1);
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    auto* shelf = new ToolShelf;
    shelf->Remember();
    ASSERT_EQ(shelf->Assign(base), 0);
    for (const char* name : {"Tool 1", "Tool 2", "Tool 3"}) {
        auto* t = new CountingTool;
        t->setName(name);
        ASSERT_EQ(shelf->m_tools.Append(t), 0);
    }
    ASSERT_EQ(shelf->Store(3), 0);
    int64_t shelfId = shelf->GetID();
    // Forget returns the references left; the loop drops them all, so that the shelf is loaded
    // anew below.
    while (shelf->Forget() > 0) {
    }
    PtRoot::UngetBase(base);
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);

    // Reset after the tools were created and stored, so only activations from the load onwards
    // count.
    CountingTool::workersStarted = 0;
    PtObject* obj = nullptr;
    ASSERT_EQ(base->Load(shelfId, obj), 0);
    shelf = static_cast<ToolShelf*>(obj);
    PtQueryOf<sysObj> q(base);
    ASSERT_EQ(q.Put(&sysObj::m_name, PtString("Tool 2")), 0);
    PtTypedSet<sysObj, 992> found(base);
    ASSERT_EQ(shelf->m_tools.Query(q, found), 0);
    ASSERT_EQ(found.GetNum(), 1u);
    EXPECT_EQ(CountingTool::workersStarted, 0) << "the query started a worker";
    sysObj* tool = nullptr;
    // Only the matching tool is read, so one worker start is expected although three tools are
    // stored.
    ASSERT_EQ(found.Get(tool, 0), 0);
    EXPECT_EQ(tool->getName().str(), "Tool 2");
    EXPECT_EQ(CountingTool::workersStarted, 1) << "reading the hit activates it once";
    found.Unget(tool);

    // A non-null marker that is never dereferenced: finding null afterwards proves that the failed
    // Get cleared it.
    sysObj* spare = reinterpret_cast<sysObj*>(0x1);
    EXPECT_NE(shelf->m_spare.Get(spare), 0) << "an empty on-demand reference";
    EXPECT_EQ(spare, nullptr);
    while (shelf->Forget() > 0) {
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
    std::filesystem::remove_all(tmpl);
}

}  // namespace
