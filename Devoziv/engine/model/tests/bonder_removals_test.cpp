// Removals from the bonder's named collections (dice, single and multi cells, trays,
// applications, die carriers, tips, pastes, users): the removed element's record goes in
// the same transaction that stores its collection without it. A store the database
// refuses leaves the collection as it was, and a second process reads every element back.

#include "bonder_session_fixture.h"
#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/dispense.h"
#include "engine/db/user.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/db/process_marks.h"
#include "engine/model/bonder_sets.h"
#include "engine/testing/child_process.h"
#include "motion/test_hooks.h"
#include "odb/storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {
namespace {

using engine::bonderset::nameOf;

constexpr const char* kChildEnv = "BONDER_REMOVALS_READBACK";

// The names of the set's elements in order, "?" for one that cannot be read.
template <class Set>
std::vector<std::string> namesIn(Set& set)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        typename Set::Element* e = nullptr;
        if (set.Get(e, i) != 0 || !e) {
            names.push_back("?");
            continue;
        }
        names.push_back(nameOf(*e).str());
        set.Unget(e);
    }
    return names;
}

template <class T>
bool released(T* element)
{
    if (!element)
        return false;
    element->Forget();
    return true;
}

// One named collection: how an element is added and removed, the names it holds, and the
// records an element owns beside its own (deleted with it).
struct Kind {
    const char* name;
    std::function<bool(Bonder&, const std::string&)> add;
    std::function<bool(Bonder&, const std::string&)> remove;
    std::function<std::vector<std::string>(Bonder&)> names;
    std::function<std::vector<int64_t>(Bonder&, const std::string&)> records;
};

// The record of an element the bonder keeps for its callers (not held for the caller).
template <class T>
std::vector<int64_t> keptRecord(T* element)
{
    return element ? std::vector<int64_t>{element->GetID()} : std::vector<int64_t>{};
}

// The record of an element held for the caller.
template <class T>
std::vector<int64_t> ownRecord(T* element)
{
    std::vector<int64_t> ids;
    if (element) {
        ids.push_back(element->GetID());
        element->Forget();
    }
    return ids;
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        {"dice", [](Bonder& b, const std::string& n) { return b.addNewDie(PtString(n)) == 1; },
         [](Bonder& b, const std::string& n) { return b.removeDie(PtString(n)) == 1; },
         [](Bonder& b) { return namesIn(b.m_dieList->m_items); },
         [](Bonder& b, const std::string& n) { return keptRecord(b.getDieByName(PtString(n))); }},
        {"single cells",
         [](Bonder& b, const std::string& n) {
             if (b.addNewSingleCell(PtString(n)) != 1)
                 return false;
             SC* cell = b.getSingleCellByName(PtString(n));
             if (!cell)
                 return false;
             const bool ok = cell->addSite(PtString("Site of " + n)) == 1 && cell->Store(3) == 0;
             cell->Forget();
             return ok;
         },
         [](Bonder& b, const std::string& n) { return b.removeSC(PtString(n)) == 1; },
         [](Bonder& b) { return namesIn(b.m_scList->m_items); },
         [](Bonder& b, const std::string& n) {
             // The cell and its site: a cell goes with everything it holds.
             std::vector<int64_t> ids;
             SC* cell = b.getSingleCellByName(PtString(n));
             if (!cell)
                 return ids;
             ids.push_back(cell->GetID());
             if (SiteParameter* site = cell->m_sites.Item(0)) {
                 ids.push_back(site->GetID());
                 site->Forget();
             }
             cell->Forget();
             return ids;
         }},
        {"multi cells", [](Bonder& b, const std::string& n) { return b.addNewMultiCell(PtString(n)) == 1; },
         [](Bonder& b, const std::string& n) { return b.removeMC(PtString(n)) == 1; },
         [](Bonder& b) { return namesIn(b.m_mcList->m_items); },
         [](Bonder& b, const std::string& n) { return ownRecord(b.getMultiCellByName(PtString(n))); }},
        {"trays", [](Bonder& b, const std::string& n) { return b.addNewTray(PtString(n)) == 1; },
         [](Bonder& b, const std::string& n) { return b.removeTray(PtString(n)) == 1; },
         [](Bonder& b) { return namesIn(b.m_trayList->m_items); },
         [](Bonder& b, const std::string& n) { return keptRecord(b.getTrayByName(PtString(n))); }},
        {"applications", [](Bonder& b, const std::string& n) { return b.addNewApplication(PtString(n)) == 1; },
         [](Bonder& b, const std::string& n) { return b.removeApplication(PtString(n)) == 1; },
         [](Bonder& b) { return namesIn(b.m_applicationList->m_items); },
         [](Bonder& b, const std::string& n) { return ownRecord(b.getApplicationByName(PtString(n))); }},
        {"die carriers",
         [](Bonder& b, const std::string& n) {
             return b.addNewDie(PtString(n)) == 1 && b.addNewDieCarrier(PtString(n));
         },
         [](Bonder& b, const std::string& n) { return b.removeDieCarrier(PtString(n)); },
         [](Bonder& b) { return namesIn(b.m_dieCarrierList->m_items); },
         [](Bonder& b, const std::string& n) { return ownRecord(b.findDieCarrierByName(PtString(n))); }},
        {"tips", [](Bonder& b, const std::string& n) { return released(b.createTip(PtString(n))); },
         [](Bonder& b, const std::string& n) {
             Tip* tip = b.getTipByName(PtString(n));
             const bool ok = tip && b.deleteTip(tip);
             if (tip)
                 tip->Forget();
             return ok;
         },
         [](Bonder& b) { return namesIn(b.m_tips); },
         [](Bonder& b, const std::string& n) { return ownRecord(b.getTipByName(PtString(n))); }},
        {"pastes", [](Bonder& b, const std::string& n) { return released(b.createPaste(PtString(n))); },
         [](Bonder& b, const std::string& n) {
             Paste* paste = b.getPasteByName(PtString(n));
             const bool ok = paste && b.deletePaste(paste);
             if (paste)
                 paste->Forget();
             return ok;
         },
         [](Bonder& b) { return namesIn(b.m_pastes); },
         [](Bonder& b, const std::string& n) { return ownRecord(b.getPasteByName(PtString(n))); }},
        {"users",
         [](Bonder& b, const std::string& n) {
             return b.addUser(PtString(n), PtString("pw"), Bonder::getUserCategoryIndex(PtString("Operator Plus")));
         },
         [](Bonder& b, const std::string& n) { return b.removeUser(PtString(n)); },
         [](Bonder& b) { return namesIn(b.m_users); },
         [](Bonder& b, const std::string& n) {
             return ownRecord(engine::bonderset::firstNamed(b.m_users, PtString(n)));
         }},
    };
    return all;
}

// The names of the kind's own elements (others share some collections: the dice of the
// die carriers, the built-in user), one line.
std::string namesOf(const Kind& kind, Bonder& bonder)
{
    const std::string prefix = std::string(kind.name) + "-";
    std::string out;
    for (const std::string& n : kind.names(bonder))
        if (n.rfind(prefix, 0) == 0 || n == "?")
            out += (out.empty() ? "" : ",") + n;
    return out;
}

class SecondHalfRepairAcceptanceBonderLists : public BonderSessionTest {};

// Fault caught: a removal that deleted the element's record in a transaction of its own
// before its collection was stored. When the collection's store failed, the collection
// read back after a restart named a record that was gone; when the deletion failed, the
// element was gone from the collection while its record stayed, and the call said it was
// removed.
TEST_F(SecondHalfRepairAcceptanceBonderLists, ARemovalLandsWithItsCollectionsStoreOrNotAtAll)
{
    struct Expected {
        std::string kind;
        std::string names;
        std::vector<int64_t> kept, gone;
    };
    std::vector<Expected> expected;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string x = std::string(kind.name) + "-X", y = std::string(kind.name) + "-Y",
                          z = std::string(kind.name) + "-Z";
        for (const std::string& n : {x, y, z})
            ASSERT_TRUE(kind.add(*m_bonder, n)) << n;
        ASSERT_EQ(namesOf(kind, *m_bonder), x + "," + y + "," + z);
        Expected e{kind.name, x + "," + y, kind.records(*m_bonder, y), kind.records(*m_bonder, z)};
        ASSERT_FALSE(e.kept.empty());
        ASSERT_FALSE(e.gone.empty());

        // The collection's store fails: nothing is removed, and the call says so.
        odb::testhooks::failStores(1);
        EXPECT_FALSE(kind.remove(*m_bonder, y));
        odb::testhooks::failStores(0);
        EXPECT_EQ(namesOf(kind, *m_bonder), x + "," + y + "," + z) << "in place, in order";

        // A removal that is stored; the refused one is not carried out by this store.
        const int64_t commits = odb::testhooks::committedStores();
        EXPECT_TRUE(kind.remove(*m_bonder, z));
        EXPECT_EQ(odb::testhooks::committedStores() - commits, 1) << "one transaction";
        EXPECT_EQ(namesOf(kind, *m_bonder), x + "," + y);
        expected.push_back(std::move(e));
    }

    // A second process reads the closed database.
    const std::filesystem::path file = m_root / "records.txt";
    {
        std::ofstream out(file);
        for (const Expected& e : expected) {
            for (int64_t id : e.kept)
                out << id << ' ';
            for (int64_t id : e.gone)
                out << id << ' ';
        }
    }
    stop();
    const auto child = engine::test::runThisProgram("SecondHalfRepairAcceptanceBonderListsChild.*",
                                                    {std::string(kChildEnv) + "=" + file.string()});
    ASSERT_TRUE(child.succeeded()) << child.describe();
    std::ifstream in(file.string() + ".read");
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.kind);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, e.kind + ": " + e.names);
        std::string records;
        for (int64_t id : e.kept)
            records += std::to_string(id) + " stored ";
        for (int64_t id : e.gone)
            records += std::to_string(id) + " gone ";
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, records);
    }
}

// The reading half, run only as the child of the test above: the session started on the
// parent's data root, each collection's names in order on one line, then for each of the
// records the parent named whether it is still stored, in a line per collection.
TEST(SecondHalfRepairAcceptanceBonderListsChild, ReadsTheCollectionsAndRecords)
{
    const char* file = std::getenv(kChildEnv);
    if (!file)
        GTEST_SKIP() << "runs only as the child of ARemovalLandsWithItsCollectionsStoreOrNotAtAll";
    engine::closeACSHandles();
    engine::resetProcessMarks();
    motion::hooks::ScopedMachine machine;
    auto session = std::make_unique<EquipmentSession>();
    Bonder* bonder = engine::runningBonder();
    ASSERT_NE(bonder, nullptr);
    PtBase* base = engine::mainDatabase();
    ASSERT_NE(base, nullptr);

    std::ifstream ids(file);
    std::ofstream out(std::string(file) + ".read");
    for (const Kind& kind : kinds()) {
        out << kind.name << ": " << namesOf(kind, *bonder) << '\n';
        // As many identities as the parent wrote for this collection: the kept element's
        // records, then the removed one's.
        const size_t count = std::string(kind.name) == "single cells" ? 4 : 2;
        std::string line;
        for (size_t i = 0; i < count; ++i) {
            int64_t id = 0;
            ASSERT_TRUE(ids >> id);
            PtObject* record = nullptr;
            const bool stored = base->Load(id, record) == 0 && record;
            if (record)
                record->Forget();
            line += std::to_string(id) + (stored ? " stored " : " gone ");
        }
        out << line << '\n';
    }
    session.reset();
}

}  // namespace
}  // namespace modeltest
