// The dispense segment on the simulated machine: the controller's thread walks the die's
// pattern at the cycle's bond position and the head's dispense trace shows what it did.

#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/testing/dispense_pattern.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/devices/core/log_sink.h"
#include "engine/production/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace productiontest;

class DispenseTest : public PickupTest {
protected:
    // Application "A" with tip "T" and paste "P", a die with a set for them whose pattern
    // has the elements (x, y, joined to the next), and the bond site at (bx, by).
    using Element = enginetest::PatternElement;
    Die& dieWithPattern(const std::vector<Element>& pattern, double bx, double by)
    {
        Die& die = carrierDie(0);
        set(die.getCycleParList(), "Dispensing", "Enable");
        // Paste for a long walk: dispensing uses up paste by the real time it takes, which
        // a loaded machine stretches.
        if (Dispenser* dispenser = m_head->getDispenser()) dispenser->setTotalPasteTime(100000);
        Tip* tip = m_bonder->createTip(PtString("T"));
        Paste* paste = m_bonder->createPaste(PtString("P"));
        EXPECT_NE(tip, nullptr);
        EXPECT_NE(paste, nullptr);
        auto* app = new Application(PtString("A"));
        addTo(m_bonder->m_applicationList, app);
        EXPECT_EQ(m_controller->setCurrentApplication("A"), 1);
        set(app->getGeneralParList(), "Tip", "T");
        set(app->getGeneralParList(), "Paste", "P");
        DispenseSet* dispenseSet = die.createDispenseSet(tip, paste);
        EXPECT_NE(dispenseSet, nullptr);
        dispenseSet->putrefDispenseShape(enginetest::newDispenseShape(pattern));
        dispenseSet->Forget();
        if (tip) tip->Forget();
        if (paste) paste->Forget();

        auto* bond = new SiteParameter;
        bond->putX(bx);
        bond->putY(by);
        m_components.pBondSite.hold(bond);
        m_components.pMCSite.hold(new SiteParameter);
        m_components.pSCSite.hold(new SiteParameter);
        m_components.pSC.hold(new SC(PtString("SC")));
        return die;
    }
    // The head's dispense commands in order: "dot x y" or "line last first x y", the start
    // point relative to the first command's (the dispenser's offsets cancel).
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        std::string pending;
        bool first = true;
        double x0 = 0, y0 = 0;
        for (const auto& l : m_log.lines()) {
            if (l.find("isLastSegment =") != std::string::npos) pending = "line " + l.substr(l.find('=') + 1, 1);
            if (l.find("isFirstSegment =") != std::string::npos) pending += " " + l.substr(l.find('=') + 1, 1);
            if (l.find("X: ") != std::string::npos && l.find(", Y: ") != std::string::npos) {
                double x = 0, y = 0;
                std::sscanf(l.c_str() + l.find("X: "), "X: %lf, Y: %lf", &x, &y);
                if (first) {
                    x0 = x;
                    y0 = y;
                    first = false;
                }
                x -= x0;
                y -= y0;
                char text[64];
                std::snprintf(text, sizeof text, " %.2f %.2f", x, y);
                out.push_back((pending.empty() ? "dot" : pending) + text);
                pending.clear();
            }
        }
        return out;
    }
};

using SegmentAcceptanceDispense = DispenseTest;

TEST_F(SegmentAcceptanceDispense, ADotALineOfThreeAndADotAreDispensedInOrder)
{
    // Catches a line cut into dots, a segment's first or last flag wrong, an element
    // dispensed twice or the walk's position not left behind the pattern.
    dieWithPattern({{0, 0, false}, {1, 0, true}, {2, 0, true}, {2, 1, false}, {3, 3, false}}, 40.0, -10.0);
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController& c) { return c.executeDispense(m_components); }), 1);
    EXPECT_EQ(m_components.surfaceDetected, 5);
    const std::vector<std::string> expected = {"dot 0.00 0.00", "line 0 1 1.00 0.00", "line 1 0 2.00 0.00",
                                               "dot 3.00 -3.00"};
    EXPECT_EQ(commands(), expected);
}

}  // namespace

namespace {

TEST_F(SegmentAcceptanceDispense, ThePatternTurnsWithTheBondAngleAndAResumedWalkStartsANewLine)
{
    // Catches the pattern's Y axis taken as the machine's, a turn the wrong way round, or a
    // resumed walk that goes on with a line's middle segment.
    struct Row {
        double theta;
        int32_t from;
        std::vector<Element> pattern;
        std::vector<std::string> expected;
        int32_t end;
    } rows[] = {
        {0.0, 0, {{0, 0, false}, {1, 1, false}}, {"dot 0.00 0.00", "dot 1.00 -1.00"}, 2},
        {90.0, 0, {{0, 0, false}, {1, 1, false}}, {"dot 0.00 0.00", "dot 1.00 1.00"}, 2},
        // Stopped after A to B: the position was stepped back to B.
        {0.0, 2, {{0, 0, false}, {1, 0, true}, {2, 0, true}, {2, 1, false}}, {"line 1 1 0.00 0.00"}, 4},
    };
    dieWithPattern({}, 40.0, -10.0);
    Die* die = m_components.pDie.get();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.theta) + " from " + std::to_string(r.from));
        Tip* tip = m_bonder->getTipByName(PtString("T"));
        Paste* paste = m_bonder->getPasteByName(PtString("P"));
        DispenseSet* dispenseSet = die->getDispenseSet(tip, paste);
        ASSERT_NE(dispenseSet, nullptr);
        dispenseSet->putrefDispenseShape(enginetest::newDispenseShape(r.pattern));
        dispenseSet->Forget();
        tip->Forget();
        paste->Forget();
        m_components.pBondSite->putT(r.theta);
        m_components.surfaceDetected = r.from;
        m_log.clear();
        EXPECT_EQ(runSegment([&](AppController& c) { return c.executeDispense(m_components); }), 1);
        EXPECT_EQ(commands(), r.expected);
        EXPECT_EQ(m_components.surfaceDetected, r.end);
    }
}

TEST_F(SegmentAcceptanceDispense, AMissingTipIsRefusedBeforeAnyAxisMoves)
{
    // Catches a walk started without the application's tip.
    dieWithPattern({{0, 0, false}}, 40.0, -10.0);
    set(m_controller->getCurrentApplication()->getGeneralParList(), "Tip", "");
    const double x = m_head->getXAxis()->curPosGet();
    const double z = m_head->getZAxis()->curPosGet();
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController& c) { return c.executeDispense(m_components); }), 0);
    EXPECT_TRUE(logged("1022"));
    EXPECT_TRUE(logged("Application's Tip is missing"));
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(m_head->getXAxis()->curPosGet(), x);
    EXPECT_EQ(m_head->getZAxis()->curPosGet(), z);
}

TEST_F(SegmentAcceptanceDispense, ADieWithoutASetForTheTipAndPasteDispensesNothingAndSaysSo)
{
    // Catches a missing set taken as a failure, or passed over without a word.
    Die& die = dieWithPattern({{0, 0, false}}, 40.0, -10.0);
    Tip* other = m_bonder->createTip(PtString("T2"));
    ASSERT_NE(other, nullptr);
    other->Forget();
    set(m_controller->getCurrentApplication()->getGeneralParList(), "Tip", "T2");
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController& c) { return c.executeDispense(m_components); }), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(logged("die " + die.m_name.str() + " has no dispense set for tip T2 and paste P"));
}

}  // namespace

namespace {

TEST_F(SegmentAcceptanceDispense, AStopAfterALineSegmentResumesThereAndTheStampsFollowThePattern)
{
    // Catches a resumed walk that goes on with a line's middle segment or repeats what was
    // dispensed, stamps left out or stamped twice, and stamps counted over the pattern's
    // elements after a resume.
    Die& die = dieWithPattern({{0, 0, false}, {1, 0, true}, {2, 0, true}, {2, 1, false}, {3, 3, false}}, 40.0, -10.0);
    set(die.getCycleParList(), "Stamping", "Enable");
    set(die.getStampingParList(), name_choice::kStamperToolName, die.getPickupToolName().str());
    auto* stamps = new DispenseShape;
    for (double sx : {0.5, 1.5}) {
        DispenseElement* element = stamps->AddNewElement();
        element->getPoint()->m_x = sx;
        element->getPoint()->m_y = 0.5;
        element->Forget();
    }
    ASSERT_EQ(die.putrefStampingShape(stamps), 0);
    auto stampCount = [&] {
        size_t n = 0;
        for (const auto& l : m_log.lines())
            if (l.find("START STAMP") != std::string::npos) ++n;
        return n;
    };
    auto dispense = [&] {
        m_head->getDispenser()->setTotalPasteTime(1000);  // a full syringe for each run
        m_head->getDispenser()->loadNewPaste();
        return runSegment([&](AppController& c) { return c.executeDispense(m_components); });
    };

    // Whole: the pattern, then both stamps.
    m_log.clear();
    EXPECT_EQ(dispense(), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"dot 0.00 0.00", "line 0 1 1.00 0.00", "line 1 0 2.00 0.00",
                                                    "dot 3.00 -3.00"}));
    EXPECT_EQ(stampCount(), 2u);
    EXPECT_EQ(m_components.surfaceDetected, 7);

    // Stopped while the head draws A to B: the stop is asked as the line is commanded.
    m_components.surfaceDetected = 0;
    std::atomic<bool> asked{false};
    engine::setLogSink([&](const std::string& text, int32_t level) {
        m_log.push(text + "|" + std::to_string(level));
        if (text.find("isFirstSegment =") != std::string::npos && !asked.exchange(true))
            m_controller->stopApplication();
    });
    m_log.clear();
    EXPECT_EQ(dispense(), 0);
    engine::setLogSink([&](const std::string& text, int32_t level) { m_log.push(text + "|" + std::to_string(level)); });
    EXPECT_EQ(commands(), (std::vector<std::string>{"dot 0.00 0.00", "line 0 1 1.00 0.00"}));
    EXPECT_EQ(stampCount(), 0u);
    EXPECT_EQ(m_components.surfaceDetected, 2) << "back at B";

    m_controller->clearStopRequest();
    m_log.clear();
    EXPECT_EQ(dispense(), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"line 1 1 0.00 0.00", "dot 1.00 -3.00"})) << "a new line at B";
    EXPECT_EQ(stampCount(), 2u);
    EXPECT_EQ(m_components.surfaceDetected, 7);
}

}  // namespace
