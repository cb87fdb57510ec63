// The bonder's usage reports, dice by carrier type, wafer targets and recipe copies as
// the operator program asks them through IBonder of the real server library.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class SetupAndRestoreAcceptanceCopiesClient : public equipmenttest::ServerLibraryTest {};

struct Answer {
    HRESULT hr;
    std::string names;
    bool found;
};

template <class Query>
Answer ask(Query&& query)
{
    Bstr names;
    VARIANT_BOOL found = VARIANT_TRUE;
    const HRESULT hr = query(names.put(), &found);
    return {hr, names.utf8(), found == VARIANT_TRUE};
}

TEST_F(SetupAndRestoreAcceptanceCopiesClient, UsageCopiesAndWaferTargets)
{
    // Catches members left unimplemented, a found flag or text not written, a copy onto the
    // same set accepted, dice of the wrong carrier listed, and wafer targets that ignore
    // the values passed in.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    ASSERT_TRUE(bonder);
    ASSERT_EQ(bonder->addNewDie(Bstr("A").get()), S_OK);
    ASSERT_EQ(bonder->addNewDie(Bstr("B").get()), S_OK);
    ComPtr<ITip> tip;
    ComPtr<IPaste> paste;
    ASSERT_EQ(bonder->createTip(Bstr("T").get(), tip.put()), S_OK);
    ASSERT_EQ(bonder->createPaste(Bstr("P").get(), paste.put()), S_OK);
    ASSERT_TRUE(tip && paste);
    ComPtr<IDie> a, b;
    ASSERT_EQ(bonder->getDieByName(Bstr("A").get(), a.put()), S_OK);
    ASSERT_EQ(bonder->getDieByName(Bstr("B").get(), b.put()), S_OK);
    ASSERT_TRUE(a && b);
    ComPtr<IDispenseSet> set;
    ASSERT_EQ(a->createDispenseSet(tip.get(), paste.get(), set.put()), S_OK);
    ASSERT_TRUE(set);

    Answer used = ask([&](BSTR* n, VARIANT_BOOL* f) { return bonder->diceContainingTip(tip.get(), n, f); });
    EXPECT_EQ(used.hr, S_OK);
    EXPECT_EQ(used.names, "A");
    EXPECT_TRUE(used.found);
    Answer unused = ask([&](BSTR* n, VARIANT_BOOL* f) { return bonder->singleCellsContainingDie(Bstr("A").get(), n, f); });
    EXPECT_EQ(unused.hr, S_OK);
    EXPECT_EQ(unused.names, "");
    EXPECT_FALSE(unused.found);

    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(bonder->createDispenseSetFrom(Bstr("A").get(), Bstr("TP").get(), Bstr("A").get(), Bstr("TP").get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ASSERT_EQ(bonder->createDispenseSetFrom(Bstr("A").get(), Bstr("TP").get(), Bstr("B").get(), Bstr("Copy").get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    used = ask([&](BSTR* n, VARIANT_BOOL* f) { return bonder->diceContainingPaste(paste.get(), n, f); });
    EXPECT_EQ(used.names, "A, B");
    ok = VARIANT_TRUE;
    ASSERT_EQ(bonder->createStampShapeFrom(Bstr("A").get(), Bstr("A").get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);

    // Dice just added read their carrier type once reloaded; none is of the reel feeder.
    Bstr dice("stale");
    ASSERT_EQ(bonder->GetDiceOnDevice(DIE_CARRIER_REEL_FEEDER, dice.put()), S_OK);
    EXPECT_EQ(dice.utf8(), "");

    // Targets for wafer point (0, 0) are the negated head X and the head Y; another point
    // shifts them by its own coordinates.
    double x0 = 0, y0 = 0, x = 5.0, y = -1.0;
    ASSERT_EQ(bonder->CalcWaferXY(&x0, &y0), S_OK);
    ASSERT_EQ(bonder->CalcWaferXY(&x, &y), S_OK);
    EXPECT_DOUBLE_EQ(x - x0, 5.0);
    EXPECT_DOUBLE_EQ(y - y0, -1.0);
    EXPECT_EQ(bonder->CalcWaferXY(nullptr, &y), E_POINTER);
    EXPECT_EQ(bonder->GetDiceOnDevice(DIE_CARRIER_WAFER, nullptr), E_POINTER);
    EXPECT_EQ(bonder->diceContainingTip(tip.get(), nullptr, &ok), E_POINTER);
}

}  // namespace
