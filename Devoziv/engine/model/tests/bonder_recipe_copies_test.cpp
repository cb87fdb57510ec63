// The bonder's wafer coordinates and its copies of dispense sets and stamping shapes from
// one die to another.

#include "bonder_session_fixture.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modeltest {
namespace {

TEST(SetupAndRestoreAcceptanceCopiesWaferFrame, TableAndHeadPositionsCombine)
{
    // Catches a sign turned round in one of the six conversions (the Y frame runs against
    // the head's Y axis) or a conversion that is not the inverse of its partner.
    Bonder::WaferFrame f;
    f.tableX = 2.0;
    f.headX = 3.0;
    f.tableY = 2.0;
    f.headY = 3.0;
    EXPECT_DOUBLE_EQ(f.waferX(), 5.0);
    EXPECT_DOUBLE_EQ(f.tableXFor(5.0), 2.0);
    EXPECT_DOUBLE_EQ(f.headXFor(5.0), 3.0);
    EXPECT_DOUBLE_EQ(f.waferY(), -1.0);
    EXPECT_DOUBLE_EQ(f.tableYFor(-1.0), 2.0);
    EXPECT_DOUBLE_EQ(f.headYFor(-1.0), 3.0);
    // Away from the current point: each target brings the wanted point under the head.
    for (double wanted : {-7.25, 0.0, 11.5}) {
        Bonder::WaferFrame moved = f;
        moved.tableX = f.tableXFor(wanted);
        moved.tableY = f.tableYFor(wanted);
        EXPECT_DOUBLE_EQ(moved.waferX(), wanted);
        EXPECT_DOUBLE_EQ(moved.waferY(), wanted);
        moved = f;
        moved.headX = f.headXFor(wanted);
        moved.headY = f.headYFor(wanted);
        EXPECT_DOUBLE_EQ(moved.waferX(), wanted);
        EXPECT_DOUBLE_EQ(moved.waferY(), wanted);
    }
}

class SetupAndRestoreAcceptanceCopies : public BonderSessionTest {
protected:
    void TearDown() override
    {
        for (PtObject* obj : m_held)
            obj->Forget();
        m_held.clear();
        BonderSessionTest::TearDown();
    }
    Die* addDie(const char* name)
    {
        auto* die = new Die(name);
        addTo(m_bonder->m_dieList, die);
        return die;
    }
    template <class T>
    T* keep(T* obj)
    {
        if (obj)
            m_held.push_back(obj);
        return obj;
    }
    static DispenseShape* newShape(int n)
    {
        auto* shape = new DispenseShape;
        for (int i = 0; i < n; ++i) {
            DispenseElement* e = shape->AddNewElement();
            e->getPoint()->putX(i);
            e->Forget();
        }
        return shape;
    }
    // The die's sets as "name:tip/paste", in order.
    static std::vector<std::string> sets(Die& die)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < die.m_dispenseSets.GetNum(); ++i) {
            DispenseSet* s = nullptr;
            if (die.m_dispenseSets.Get(s, i) != 0 || !s) {
                out.push_back("(unreadable)");
                continue;
            }
            out.push_back(s->getName().str() + ":" + (s->m_tip ? s->m_tip->m_name.str() : "-") + "/" +
                          (s->m_paste ? s->m_paste->m_name.str() : "-"));
            die.m_dispenseSets.Unget(s);
        }
        return out;
    }
    std::vector<PtObject*> m_held;
};

TEST_F(SetupAndRestoreAcceptanceCopies, DispenseSetCopiesReplaceOnlyTheSetOfTheirName)
{
    // Catches a copy onto itself that deletes the set, a replaced set found by its tip and
    // paste (taking another set of the same pair), a copy that shares its shape with the
    // source, and a copy that is not stored.
    Tip* t1 = keep(m_bonder->createTip("T1"));
    Tip* t2 = keep(m_bonder->createTip("T2"));
    Paste* p1 = keep(m_bonder->createPaste("P1"));
    ASSERT_TRUE(t1 && t2 && p1);
    Die* source = addDie("Source");
    Die* target = addDie("Target");
    DispenseSet* made = source->createDispenseSet(t2, p1);
    ASSERT_NE(made, nullptr);
    DispenseShape* shape = newShape(3);
    ASSERT_EQ(shape->Assign(m_base), 0);
    ASSERT_EQ(made->putrefDispenseShape(shape), 0);
    ASSERT_EQ(made->Store(3), 0);
    made->Forget();
    // Two sets of one tip and paste on the destination, told apart by name only.
    for (const char* name : {"Keep", "Old"}) {
        auto* s = new DispenseSet(t1, p1);
        s->putName(name);
        ASSERT_EQ(target->addDispenseSet(s), 1);
    }
    ASSERT_EQ(target->Store(3), 0);
    const std::vector<std::string> before{"Keep:T1/P1", "Old:T1/P1"};
    ASSERT_EQ(sets(*target), before);

    struct Row {
        const char* name;
        const char* sourceDie;
        const char* sourceSet;
        const char* targetDie;
        const char* targetSet;
        bool result;
    } refused[] = {
        {"SameDieSameName", "Source", "T2P1", "Source", "T2P1", false},
        {"NoSourceDie", "Nobody", "T2P1", "Target", "X", false},
        {"NoTargetDie", "Source", "T2P1", "Nobody", "X", false},
        {"NoSourceSet", "Source", "Missing", "Target", "Old", false},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_bonder->createDispenseSetFrom(row.sourceDie, row.sourceSet, row.targetDie, row.targetSet),
                  row.result);
        EXPECT_EQ(sets(*source), (std::vector<std::string>{"T2P1:T2/P1"}));
        EXPECT_EQ(sets(*target), before);
    }

    // Onto the destination name "Old": exactly that set is replaced, although "Keep" holds
    // the same tip and paste as "Old".
    ASSERT_TRUE(m_bonder->createDispenseSetFrom("Source", "T2P1", "Target", "Old"));
    const std::vector<std::string> after{"Keep:T1/P1", "Old:T2/P1"};
    EXPECT_EQ(sets(*target), after);
    // Onto the same die under another name: a second set.
    ASSERT_TRUE(m_bonder->createDispenseSetFrom("Source", "T2P1", "Source", "Twin"));
    EXPECT_EQ(sets(*source), (std::vector<std::string>{"T2P1:T2/P1", "Twin:T2/P1"}));

    restart();
    Die* back = m_bonder->getDieByName("Target");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(sets(*back), after);
    DispenseSet* copy = back->getDispenseSetByName("Old");
    Die* src = m_bonder->getDieByName("Source");
    ASSERT_NE(src, nullptr);
    DispenseSet* original = src->getDispenseSetByName("T2P1");
    ASSERT_TRUE(copy && original);
    ASSERT_TRUE(copy->m_shape && original->m_shape);
    EXPECT_NE(copy->m_shape->GetID(), original->m_shape->GetID()) << "the copy has a shape of its own";
    EXPECT_EQ(copy->m_shape->m_elements.GetNum(), 3u);
    copy->Forget();
    original->Forget();
}

TEST_F(SetupAndRestoreAcceptanceCopies, StampShapeCopiesBetweenTwoDice)
{
    // Catches a die copying onto itself (deleting its own shape), a shape shared between
    // the dice, and a copy from a die without a shape that clears the destination's.
    Die* source = addDie("Source");
    Die* target = addDie("Target");
    addDie("Bare");
    ASSERT_EQ(source->putrefStampingShape(newShape(4)), 0);
    ASSERT_EQ(target->putrefStampingShape(newShape(1)), 0);

    EXPECT_FALSE(m_bonder->createStampShapeFrom("Source", "Source"));
    EXPECT_FALSE(m_bonder->createStampShapeFrom("Source", "Nobody"));
    EXPECT_FALSE(m_bonder->createStampShapeFrom("Nobody", "Target"));
    EXPECT_FALSE(m_bonder->createStampShapeFrom("Bare", "Target"));
    ASSERT_NE(target->m_stampingShape, nullptr);
    EXPECT_EQ(target->m_stampingShape->m_elements.GetNum(), 1u);

    ASSERT_TRUE(m_bonder->createStampShapeFrom("Source", "Target"));
    restart();
    Die* from = m_bonder->getDieByName("Source");
    Die* to = m_bonder->getDieByName("Target");
    ASSERT_TRUE(from && to && from->m_stampingShape && to->m_stampingShape);
    EXPECT_NE(from->m_stampingShape->GetID(), to->m_stampingShape->GetID());
    EXPECT_EQ(to->m_stampingShape->m_elements.GetNum(), 4u);
    EXPECT_EQ(from->m_stampingShape->m_elements.GetNum(), 4u);
}

}  // namespace
}  // namespace modeltest
