// The preciser on the simulated machine: ON and OFF record its state, the bonder's switch
// waits for it, and a busy preciser refuses a command without changing its state.

#include "handling_fixture.h"

namespace handlingtest {
namespace {

class ProcessToolAcceptancePreciser : public HandlingTest {};

TEST_F(ProcessToolAcceptancePreciser, OnAndOffRecordTheStateAndABusyPreciserRefuses)
{
    // Catches commands that do not reach the worker, states swapped, a switch that does
    // not wait for the preciser, and a busy refusal that still changes the state.
    Preciser& p = preciser();
    EXPECT_EQ(p.getState(), 1) << "off after its start";
    struct Row {
        const char* name;
        int (Preciser::*command)(engine::ErrorOut);
        int32_t state;
    } rows[] = {{"on", &Preciser::PreciserOn, 0}, {"off", &Preciser::PreciserOff, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ((p.*r.command)(nullptr), 1);
        ASSERT_EQ(p.wt(100000), 1);
        EXPECT_EQ(p.getState(), r.state);
        EXPECT_EQ(bonder().switchPreciser(r.state == 1 ? true : false), 1);
        EXPECT_EQ(p.getState(), r.state == 1 ? 0 : 1) << "the bonder's switch";
    }

    // Busy: a command still running (its ready event not set yet).
    const int32_t before = p.getState();
    p.readyEvent()->reset();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<engine::EngineError> refusal;
        EXPECT_EQ((p.*r.command)(&refusal), 0);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code(), 1002);
        EXPECT_EQ(refusal->description(), "Preciser is busy");
    }
    p.readyEvent()->set();
    EXPECT_EQ(p.getState(), before);
    EXPECT_EQ(p.isOk(), 1);
}

}  // namespace
}  // namespace handlingtest
