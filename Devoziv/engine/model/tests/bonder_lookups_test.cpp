// The bonder's lookups of dice, trays and die carriers by name, and the way to the running
// session's bonder.

#include "bonder_session_fixture.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST_F(DieAndCellAcceptanceBonderLookups, MatrixCarriersGiveTheSameDiePositionsAfterARestart)
{
    // Catches a waffle or gel pack read back from the database that loses its parameter
    // list, pitches or cavity, or answers from another cell or corner than before.
    struct Row {
        const char* name;
        const char* source;
        MatrixCarrier* carrier;
    };
    Row rows[] = {{"W", "Waffle", new WaffleCarrier("W")}, {"G", "Gel Pack", new GelPackCarrier("G")}};
    std::vector<std::vector<std::pair<double, double>>> before;
    for (Row& row : rows) {
        auto* die = new Die(PtString(row.name));
        const std::pair<const char*, const char*> values[] = {
            {die_par::kGetDieFrom, row.source}, {die_par::kWidth, "2"}, {die_par::kHeight, "1"}};
        for (const auto& [param, value] : values) {
            Parameter* p = die->m_generalParams.getPar(param);
            ASSERT_NE(p, nullptr) << param;
            EXPECT_EQ(p->setValString(value), 1) << param;
            p->Forget();
        }
        addTo(m_bonder->m_dieList, die);
        row.carrier->putDieName(row.name);
        row.carrier->setXPitch(5.0);
        row.carrier->setYPitch(6.0);
        row.carrier->setCavityLength(4.0);
        row.carrier->setCavityWidth(3.0);
        addTo(m_bonder->m_dieCarrierList, static_cast<DieCarrier*>(row.carrier));
        ASSERT_EQ(row.carrier->setColumns(3), 1);
        ASSERT_EQ(row.carrier->setRows(2), 1);
        std::vector<std::pair<double, double>> positions;
        for (int32_t index = 0; index < 6; ++index)
            positions.emplace_back(row.carrier->getDieX(index), row.carrier->getDieY(index));
        ASSERT_NE(positions[0], positions[4]) << row.name << ": the die size is known";
        before.push_back(positions);
    }

    restart();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].source);
        auto* carrier = dynamic_cast<MatrixCarrier*>(m_bonder->getDieCarrierByName(rows[i].name));
        ASSERT_NE(carrier, nullptr);
        ASSERT_TRUE(carrier->IsStored());
        EXPECT_EQ(carrier->getRows(), 2);
        EXPECT_EQ(carrier->getColumns(), 3);
        for (int32_t index = 0; index < 6; ++index) {
            EXPECT_EQ(std::pair(carrier->getDieX(index), carrier->getDieY(index)), before[i][static_cast<size_t>(index)])
                << "die " << index;
        }
    }
}

TEST_F(DieAndCellAcceptanceBonderLookups, LookupsFromTwoThreadsAnswerAlike)
{
    // Catches lookups that share what they keep without the bonder's lock (a data race the
    // thread-sanitizer build reports) or answer differently on another thread.
    Die* die = addDie("Shared", "Waffle");
    auto* carrier = new WaffleCarrier("Shared");
    addTo(m_bonder->m_dieCarrierList, carrier);
    std::atomic<int> wrong{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            if (m_bonder->getDieByName("Shared") != die || m_bonder->getDieCarrierByName("Shared") != carrier)
                ++wrong;
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (m_bonder->getDieCarrierByName("Shared") != carrier || m_bonder->getDieByName("Shared") != die)
            ++wrong;
    }
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace modeltest
