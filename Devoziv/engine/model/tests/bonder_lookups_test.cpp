// The bonder's lookups of dice, trays and die carriers by name, and the way to the running
// session's bonder.

#include "bonder_session_fixture.h"
#include "engine/db/carriers.h"

#include <gtest/gtest.h>

namespace modeltest {
namespace {

TEST(DieAndCellAcceptanceRunningBonder, OutsideASessionThereIsNone)
{
    // Catches a bonder handed out from a session that has ended (or never started).
    EXPECT_EQ(engine::equipmentRoot(), nullptr);
    EXPECT_EQ(engine::runningBonder(), nullptr);
}

class DieAndCellAcceptanceBonderLookups : public BonderSessionTest {
protected:
    // A die of that name taking its dice from source ("Get Die From"), width marking it.
    Die* addDie(const char* name, const char* source, double width = 0)
    {
        auto* die = new Die;
        die->m_name = name;
        die->m_width = width;
        auto* p = new Parameter("Get Die From", PT_STRING, 1, 0, "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None",
                                PtString(), PAR_NO_UNIT, 0);
        EXPECT_EQ(p->setValString(source), 1);
        die->m_generalParams.add(p, 1);
        addTo(m_bonder->m_dieList, die);
        return die;
    }
};

TEST_F(DieAndCellAcceptanceBonderLookups, RootWithoutABonderGivesNone)
{
    // Catches a bonder reached through a root that does not hold one.
    Equipment* root = engine::equipmentRoot();
    ASSERT_NE(root, nullptr);
    sysObj* held = root->m_bonder;
    root->m_bonder = nullptr;
    EXPECT_EQ(engine::runningBonder(), nullptr);
    root->m_bonder = held;
    EXPECT_EQ(engine::runningBonder(), m_bonder);
}

TEST_F(DieAndCellAcceptanceBonderLookups, ByNameGivesTheFirstOfTheNameWithoutTakingAHold)
{
    // Catches the last duplicate found instead of the first, a prefix or case-blind match,
    // and a hold taken for the caller that nobody gives back.
    addDie("Die A", "Waffle", 1);
    addDie("Die A", "Waffle", 2);
    addDie("Die B", "Waffle", 3);
    auto* tray = new Tray;
    tray->m_name = "Tray 1";
    addTo(m_bonder->m_trayList, tray);

    Die* first = m_bonder->getDieByName("Die A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_width, 1);
    const int holds = first->HoldCount();
    EXPECT_EQ(m_bonder->getDieByName("Die A"), first);
    EXPECT_EQ(first->HoldCount(), holds);
    ASSERT_NE(m_bonder->getDieByName("Die B"), nullptr);
    EXPECT_EQ(m_bonder->getDieByName("Die B")->m_width, 3);
    for (const char* unknown : {"Die", "die a", "Die A ", "", "Tray 1"})
        EXPECT_EQ(m_bonder->getDieByName(unknown), nullptr) << unknown;
    EXPECT_EQ(m_bonder->getTrayByName("Tray 1"), tray);
    EXPECT_EQ(m_bonder->getTrayByName("Die A"), nullptr);

    // Read back in a new session: the same answers from storage.
    restart();
    ASSERT_NE(m_bonder->getDieByName("Die A"), nullptr);
    EXPECT_EQ(m_bonder->getDieByName("Die A")->m_width, 1);
    ASSERT_NE(m_bonder->getTrayByName("Tray 1"), nullptr);
}

TEST_F(DieAndCellAcceptanceBonderLookups, CarrierOnlyForAnExistingDieOfItsNameAndCarrierType)
{
    // Catches a stale carrier of another type, or a carrier whose die is gone, handed out.
    Die* waffleDie = addDie("W", "Waffle");
    addDie("G", "Gel Pack");
    auto* waffle = new WaffleCarrier("W");
    addTo(m_bonder->m_dieCarrierList, waffle);
    addTo(m_bonder->m_dieCarrierList, new WaffleCarrier("G"));  // stale: the die takes gel packs
    addTo(m_bonder->m_dieCarrierList, new WaffleCarrier("Orphan"));

    struct Row {
        const char* name;
        DieCarrier* expected;
    };
    for (const Row& row : {Row{"W", waffle}, Row{"G", nullptr}, Row{"Orphan", nullptr}, Row{"Nothing", nullptr}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_bonder->getDieCarrierByName(row.name), row.expected);
    }

    waffleDie->Remember();
    ASSERT_TRUE(takeOut(m_bonder->m_dieList, "W"));
    EXPECT_EQ(m_bonder->getDieCarrierByName("W"), nullptr);
    waffleDie->Forget();
}

}  // namespace
}  // namespace modeltest
