// The paste dispenser on the simulated machine: the pump's OFF with and without its reverse
// pulse, the busy refusal, the catch and release with the simulator's rules, paste time
// over the tick count's wrap, the calibration list of an older database, the set-up
// element and the client's face.

#include "bhead_fixture.h"

#include "engine/db/dispenser.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "win/clock.h"

#include <pugixml.hpp>

#include <sstream>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

class ProcessToolAcceptanceDispenser : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_Dispenser});
    }
    Dispenser& dispenser() { return *head().getDispenser(); }
};

std::vector<int32_t> drainDispenserEvents(eff& e)
{
    std::vector<int32_t> out;
    int32_t id = 0;
    while (e.events().tryTake(id)) out.push_back(id);
    return out;
}

std::string dispenserText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out);
    return out.str();
}

// Waits (bounded) until the dispenser's worker pauses in its reverse pulse.
bool sleeps(Dispenser& d)
{
    for (int i = 0; i < 20000 && !d.isSleeping(); ++i) Sleep(1);
    return d.isSleeping() != 0;
}

constexpr int32_t kOn = eff::EffectorOn;
constexpr int32_t kOff = eff::EffectorOff;

TEST_F(ProcessToolAcceptanceDispenser, OffRunsTheReversePulseOnlyForAPositiveReverseTime)
{
    // Catches a reverse pulse run for 0 or a negative time, one skipped for a positive
    // time, or outputs left on after it.
    Dispenser& d = dispenser();
    eff* forward = d.getForwardEff();
    eff* backward = d.getBackwardEff();
    ASSERT_TRUE(forward && backward);
    struct Row {
        const char* name;
        int32_t reverse;
        std::vector<int32_t> forwardWrites;
        std::vector<int32_t> backwardWrites;
    } rows[] = {
        {"no reverse time", 0, {kOff}, {kOn, kOff}},
        {"negative reverse time", -5, {kOff}, {kOn, kOff}},
        {"reverse pulse", 50, {kOff, kOn, kOff}, {kOn, kOff, kOn, kOff}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(d.dispOn(), 1);
        ASSERT_EQ(d.wt(100000), 1);
        EXPECT_EQ(forward->valGet(), 1.0) << "the pump runs forward";
        drainDispenserEvents(*forward);
        drainDispenserEvents(*backward);
        ASSERT_EQ(d.dispOff(r.reverse), 1);
        ASSERT_EQ(d.wt(100000), 1) << d.errCopy()->reportText();
        EXPECT_EQ(drainDispenserEvents(*forward), r.forwardWrites);
        EXPECT_EQ(drainDispenserEvents(*backward), r.backwardWrites);
        EXPECT_EQ(forward->valGet(), 0.0);
        EXPECT_EQ(backward->valGet(), 0.0);
    }
}

TEST_F(ProcessToolAcceptanceDispenser, TheReversePulsesBackwardPhaseIsTheDispensersOwnSleepAndRefusesASelection)
{
    // Catches a backward phase that is not an interruptible pause with the pump running
    // backward only, and a selection accepted (or the selector switched) while OFF runs.
    Dispenser& d = dispenser();
    ASSERT_EQ(d.dispSelect2(), 1);
    ASSERT_EQ(d.wt(100000), 1);
    eff* selector = d.getSelectorEff();
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->valGet(), 1.0);

    ASSERT_EQ(d.dispOff(1000000), 1);
    ASSERT_TRUE(sleeps(d)) << "the backward phase pauses the worker";
    EXPECT_EQ(d.getBackwardEff()->valGet(), 1.0);
    EXPECT_EQ(d.getForwardEff()->valGet(), 0.0);

    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(d.dispSelect1(&error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(error->description(), "dispenser 1 is busy");
    EXPECT_EQ(error->operation(), "Dispenser::dispSelect1");
    EXPECT_EQ(selector->valGet(), 1.0) << "selection unchanged";

    d.wakeUp();
    ASSERT_EQ(d.wt(100000), 1) << d.errCopy()->reportText();
    EXPECT_EQ(d.getBackwardEff()->valGet(), 0.0);
    EXPECT_EQ(selector->valGet(), 1.0);
}

TEST_F(ProcessToolAcceptanceDispenser, PasteTimeCountsAcrossTheTickWrapAndTruncatesToSeconds)
{
    // Catches a wrapped tick count read as a huge time, rounding instead of truncation, a
    // paste load that touches the total, or the values lost at the next start.
    struct Tick {
        const char* name;
        uint32_t stamp, now, elapsed;
    } ticks[] = {
        {"wrapped", 4294967000u, 300u, 595u},
        {"plain", 100u, 350u, 250u},
        {"same tick", 7u, 7u, 0u},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Dispenser::elapsedSince(t.stamp, t.now), t.elapsed);
    }

    Dispenser& d = dispenser();
    d.setTotalPasteTime(10);
    d.m_pasteTimeUsed = 1999;
    EXPECT_EQ(d.getUsedTime(), 1);
    EXPECT_EQ(d.getRemainedTime(), 9);
    d.m_pasteTimeUsed = 12500;
    EXPECT_EQ(d.getRemainedTime(), -2) << "the remaining time may go negative";
    d.loadNewPaste();
    EXPECT_EQ(d.getUsedTime(), 0);
    EXPECT_EQ(d.getRemainedTime(), 10);
    EXPECT_EQ(d.getTotalPasteTime(), 10);

    d.m_pasteTimeUsed = 3000;
    d.setTotalPasteTime(20);  // stores the dispenser
    ASSERT_EQ(root().Store(3), 0);
    closeSession();
    startSession();
    EXPECT_EQ(dispenser().getTotalPasteTime(), 20);
    EXPECT_EQ(dispenser().getUsedTime(), 3);
}

TEST_F(ProcessToolAcceptanceDispenser, ASelectionBetweenOnAndOffRestartsThePumpTime)
{
    // Catches pump time counted from the ON when a dispenser was selected after it.
    constexpr DWORD kRun = 10000;  // ms on the scaled tick count
    struct Row {
        const char* name;
        bool select;
        bool countsTheRun;
    } rows[] = {{"no selection", false, true}, {"selection after ON", true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Dispenser& d = dispenser();
        d.loadNewPaste();
        ASSERT_EQ(d.dispOn(), 1);
        ASSERT_EQ(d.wt(100000), 1);
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kRun) Sleep(10);
        if (r.select) {
            ASSERT_EQ(d.dispSelect1(), 1);
            ASSERT_EQ(d.wt(100000), 1);
        }
        ASSERT_EQ(d.dispOff(0), 1);
        ASSERT_EQ(d.wt(100000), 1);
        EXPECT_EQ(d.getUsedTime() >= static_cast<int32_t>(kRun / 1000), r.countsTheRun) << d.getUsedTime();
    }
}

TEST_F(ProcessToolAcceptanceDispenser, SimulatedCatchAndReleaseFollowEachOtherOnlyWhenBothAreSimulated)
{
    // Catches rules installed for a hardware sensor, or a simulated release that never
    // completes; and the head reading the dispenser's state.
    Dispenser& d = dispenser();
    ASSERT_TRUE(d.hasSimulator());
    struct Step {
        const char* name;
        int (Dispenser::*command)(engine::ErrorOut);
        bool off;
    } steps[] = {{"catch", &Dispenser::catchDispenser, false},
                 {"release", &Dispenser::releaseDispenser, true},
                 {"catch again at once", &Dispenser::catchDispenser, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ((d.*s.command)(nullptr), 1);
        ASSERT_EQ(d.wt(100000), 1) << d.errCopy()->reportText();
        EXPECT_EQ(d.isDispenserOff(), s.off);
        EXPECT_EQ(d.getCatchEff()->valGet(), s.off ? 1.0 : 0.0);
    }
    closeSession();

    startSession([](Equipment&, LLDObjFactory& f) {
        ASSERT_EQ(f.setObjectType(LLD_O_SEN_DISPENSER_RELEASE, kLLDHardware), 1);
    });
    EXPECT_FALSE(dispenser().hasSimulator());
}

TEST_F(ProcessToolAcceptanceDispenser, AFailingOutputEndsTheCommandWithItsWorkerError)
{
    // Catches a failed step reported as success or later steps run after it.
    Dispenser& d = dispenser();
    eff* forward = d.getForwardEff();
    ASSERT_TRUE(forward);
    ASSERT_EQ(forward->Blocking(), 1);
    ASSERT_EQ(d.dispOn(), 1);
    EXPECT_EQ(d.wt(100000), 0);
    EXPECT_EQ(d.errCopy()->code(), 2);
    EXPECT_EQ(d.errCopy()->operation(), "Dispenser::ON");
    forward->unblock();
    ASSERT_EQ(d.dispOn(), 1) << "the next command is taken";
    EXPECT_EQ(d.wt(100000), 1);
}

TEST_F(ProcessToolAcceptanceDispenser, AnOlderListGainsTheMissingParametersAndTheSearchHeightUnit)
{
    // Catches a list read from an older database that stays without "Reverse Time", or a
    // search height left under another unit category.
    Dispenser& d = dispenser();
    ParList& list = d.getCalibrationParList();
    list.removePar("Reverse Time");
    Parameter* search = list.getPar("Search Height");
    ASSERT_TRUE(search);
    search->m_units = PAR_TIME_UNIT;
    search->MarkModified();
    search->Forget();
    ASSERT_EQ(d.Store(3), 0);
    ASSERT_EQ(root().Store(3), 0);
    closeSession();

    startSession();
    ParList& loaded = dispenser().getCalibrationParList();
    EXPECT_EQ(loaded.intValue("Reverse Time", -1), 9);
    Parameter* again = loaded.getPar("Search Height");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getUnits(), PAR_LEN_UNIT);
    again->Forget();

    // The head's parameter reset gives the dispenser its default calibration again.
    Parameter* reverse = loaded.getPar("Reverse Time");
    ASSERT_TRUE(reverse);
    ASSERT_EQ(reverse->setLongVal(33), 1);
    ASSERT_EQ(reverse->Store(3), 0);
    reverse->Forget();
    ASSERT_EQ(loaded.intValue("Reverse Time", -1), 33);
    head().resetParameters();
    EXPECT_EQ(loaded.intValue("Reverse Time", -1), 9);
    EXPECT_EQ(loaded.Count(), 10u);
}

TEST_F(ProcessToolAcceptanceDispenser, ExportThenImportRestoresTheOffsetsAndTheList)
{
    // Catches offsets read back into the wrong members, a second export that differs, or
    // a refused element that changes anything.
    Dispenser& d = dispenser();
    const double values[] = {1.5, 2.5, -3.5, 4.25, 5.25, -6.25};
    d.setXOffset(values[0]);
    d.setYOffset(values[1]);
    d.setZOffset(values[2]);
    d.setXOffset2(values[3]);
    d.setYOffset2(values[4]);
    d.setZOffset2(values[5]);
    Parameter* reverse = d.getCalibrationParList().getPar("Reverse Time");
    ASSERT_TRUE(reverse);
    ASSERT_EQ(reverse->setLongVal(33), 1);

    pugi::xml_document first;
    pugi::xml_node element = first.append_child("Dispenser");
    ASSERT_EQ(d.exportToXML(element), 1);
    const char* order[] = {"ZOffset", "XOffset", "YOffset", "ZOffset2", "XOffset2", "YOffset2"};
    pugi::xml_attribute a = element.first_attribute();
    for (const char* name : order) {
        ASSERT_TRUE(a);
        EXPECT_STREQ(a.name(), name);
        a = a.next_attribute();
    }

    d.setXOffset(0);
    d.setYOffset(0);
    d.setZOffset(0);
    d.setXOffset2(0);
    d.setYOffset2(0);
    d.setZOffset2(0);
    ASSERT_EQ(reverse->setLongVal(1), 1);
    std::string why;
    ASSERT_EQ(d.importFromXML(element, &why), 1) << why;
    EXPECT_EQ(std::vector<double>({d.getXOffset(), d.getYOffset(), d.getZOffset(), d.getXOffset2(),
                                   d.getYOffset2(), d.getZOffset2()}),
              std::vector<double>(std::begin(values), std::end(values)));
    int32_t v = 0;
    ASSERT_EQ(reverse->getLongVal(v), 1);
    EXPECT_EQ(v, 33);
    pugi::xml_document second;
    pugi::xml_node again = second.append_child("Dispenser");
    d.exportToXML(again);
    EXPECT_EQ(dispenserText(first), dispenserText(second));

    struct Bad {
        const char* name;
        std::function<void(pugi::xml_node&)> spoil;
    } bads[] = {
        {"two attributes swapped",
         [](pugi::xml_node& e) {
             e.attribute("ZOffset").set_name("Tmp");
             e.attribute("XOffset").set_name("ZOffset");
             e.attribute("Tmp").set_name("XOffset");
         }},
        {"an offset not a number", [](pugi::xml_node& e) { e.attribute("YOffset2").set_value("1.0x"); }},
        {"a missing offset", [](pugi::xml_node& e) { e.remove_attribute("YOffset2"); }},
        {"no calibration list", [](pugi::xml_node& e) { e.remove_child("CalibrationParList"); }},
        {"a value its parameter cannot take",
         [](pugi::xml_node& e) {
             e.child("CalibrationParList").first_child().attribute("ParValue").set_value("many");
         }},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        pugi::xml_document doc;
        doc.append_copy(element);
        pugi::xml_node spoilt = doc.first_child();
        b.spoil(spoilt);
        ASSERT_EQ(reverse->setLongVal(77), 1);
        why.clear();
        EXPECT_EQ(d.importFromXML(spoilt, &why), 0);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(d.getZOffset(), values[2]);
        EXPECT_EQ(d.getXOffset(), values[0]);
        ASSERT_EQ(reverse->getLongVal(v), 1);
        EXPECT_EQ(v, 77) << "the list is untouched";
    }
    reverse->Forget();
}

TEST_F(ProcessToolAcceptanceDispenser, TheClientReachesTheDispenserThroughTheHead)
{
    // Catches a Z offset rounded instead of truncated, a put that does not reach the
    // engine, or a head that hands out no dispenser.
    ComPtr<IDispenser> client;
    ASSERT_EQ(clientHead()->get_Dispenser(client.put()), S_OK);
    ASSERT_TRUE(client);
    Dispenser& d = dispenser();

    ASSERT_EQ(client->put_DispenserZOffset(-2.7), S_OK);
    ASSERT_EQ(client->put_DispenserZOffset2(3.9), S_OK);
    int32_t whole = 0;
    double exact = 0;
    ASSERT_EQ(client->get_Zoffset(&whole), S_OK);
    EXPECT_EQ(whole, -2);
    ASSERT_EQ(client->get_DispenserZOffset(&exact), S_OK);
    EXPECT_EQ(exact, -2.7);
    ASSERT_EQ(client->get_Zoffset2(&whole), S_OK);
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(d.getZOffset(), -2.7);

    ASSERT_EQ(client->put_DispenserNumber(2), S_OK);
    EXPECT_EQ(d.getDispenserNumber(), 2);
    ASSERT_EQ(client->put_totalPasteTime(40), S_OK);
    int32_t seconds = 0;
    ASSERT_EQ(client->get_RemainedTime(&seconds), S_OK);
    EXPECT_EQ(seconds, 40);

    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(client->catchDispenser(&accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_TRUE);
    ASSERT_EQ(client->Wt(100000), S_OK);
    EXPECT_EQ(d.isOk(), 1);

    ComPtr<IParams> list;
    ASSERT_EQ(client->get_CalibrationParameters(list.put()), S_OK);
    ASSERT_TRUE(list);
    EXPECT_EQ(list.get(), ComPtr<IParams>::adopt(d.getCalibrationParList().getProxy()).get());

    // A fresh dispenser's offsets.
    Dispenser fresh;
    EXPECT_EQ(std::vector<double>({fresh.getXOffset(), fresh.getYOffset(), fresh.getZOffset(), fresh.getXOffset2(),
                                   fresh.getYOffset2(), fresh.getZOffset2()}),
              std::vector<double>({100.0, 1.0, 0.0, 50.0, 1.0, 0.0}));
    EXPECT_EQ(fresh.getCalibrationParList().Count(), 10u);
}

}  // namespace
}  // namespace bondheadtest
