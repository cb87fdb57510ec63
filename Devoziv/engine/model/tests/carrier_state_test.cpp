// Acceptance of the pick-up site state: the dice left on a carrier and what is stored of
// the state when.

#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace modeltest {
namespace {

// A waffle pack whose count cannot be read.
class BrokenWaffle : public WaffleCarrier {
public:
    using WaffleCarrier::WaffleCarrier;
    int32_t getCavityCount() override { throw std::runtime_error("no grid"); }
};

class RecipeObjectsAcceptanceCarrierState : public RecipeTest {
protected:
    // A waffle pack of rows x columns dice.
    WaffleCarrier* newWaffle(int32_t rows, int32_t columns)
    {
        auto* carrier = make(new WaffleCarrier("waffle"));
        EXPECT_EQ(carrier->setRows(rows), 1);
        EXPECT_EQ(carrier->setColumns(columns), 1);
        return carrier;
    }
};

// Fault caught: dice left counted from the wrong end or not from the whole count before the
// first die, a carrier counted as not empty before it was started or after its last die, the
// index not stored at once, or a state without a carrier reporting dice.
TEST_F(RecipeObjectsAcceptanceCarrierState, ACarrierOf25DiceIsCountedDownToEmpty)
{
    WaffleCarrier* carrier = newWaffle(5, 5);
    ASSERT_EQ(carrier->getCavityCount(), 25) << "precondition";
    auto* state = make(new CarrierState("waffle"));
    state->setDieCarrier(carrier);
    EXPECT_EQ(state->getDieIdx(), -1);
    EXPECT_EQ(state->getLeftDice(), 25);
    EXPECT_TRUE(state->isEmpty()) << "a carrier never started counts as empty";
    ASSERT_EQ(state->setDieIdx(0), 0);
    EXPECT_EQ(state->getLeftDice(), 25);
    EXPECT_FALSE(state->isEmpty());
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(state->incDieIdx(), 0);
    EXPECT_EQ(state->getLeftDice(), 1);
    EXPECT_FALSE(state->isEmpty()) << "the last die is still there";
    ASSERT_EQ(state->incDieIdx(), 0);
    EXPECT_EQ(state->getLeftDice(), 0);
    EXPECT_TRUE(state->isEmpty());

    state->setDieCarrier(nullptr);
    for (int32_t index : {-1, 0, 3, 25}) {
        SCOPED_TRACE(index);
        state->m_dieIdx = index;
        EXPECT_EQ(state->getLeftDice(), 0) << "no carrier";
        EXPECT_TRUE(state->isEmpty());
    }
    state->m_dieIdx = 25;
    state->setDieCarrier(new BrokenWaffle("broken"));  // freed when the state gives it back
    EXPECT_EQ(state->getLeftDice(), 0);
    EXPECT_FALSE(state->isEmpty()) << "a carrier that fails while counting";
    state->setDieCarrier(nullptr);

    release(carrier);
    state = reloadWithoutSaving(state);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getDieIdx(), 25) << "every step of the index is stored at once";
    EXPECT_EQ(state->getDieCarrier(), nullptr) << "the carrier is bound again at run time";
    release(state);
}

// Fault caught: the manual-align switch not stored at once, the auto number or the loaded
// flag stored by their setters, the site's Enabled flag misread.
TEST_F(RecipeObjectsAcceptanceCarrierState, TheSwitchIsStoredAtOnceTheLoadedFlagNever)
{
    auto* state = make(new CarrierState("gel"));
    ASSERT_EQ(state->Store(3), 0);
    EXPECT_EQ(state->isSiteEnabled(), 0) << "no site";
    auto* site = make(new SiteParameter("tray site"));
    state->setSite(site);
    EXPECT_EQ(state->isSiteEnabled(), 1);
    site->putEnabled(0);
    EXPECT_EQ(state->isSiteEnabled(), 0);
    state->setSite(nullptr);
    release(site);

    ASSERT_EQ(state->setManualAlignEnabled(1), 0);
    state->putAutoNumber(12);
    state->setLoaded(1);
    state = reloadWithoutSaving(state);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::vector<int32_t>({state->getManualAlignEnabled(), state->getAutoNumber(), state->isLoaded()}),
              std::vector<int32_t>({1, 0, 0}));
    state->putAutoNumber(13);
    ASSERT_EQ(state->Store(3), 0);
    state = reloadWithoutSaving(state);
    EXPECT_EQ(state->getAutoNumber(), 13) << "the auto number goes with the state's store";
    release(state);
}

}  // namespace
}  // namespace modeltest
