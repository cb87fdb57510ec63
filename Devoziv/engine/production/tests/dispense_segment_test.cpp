// The dispense segment on the simulated machine: the controller's thread walks the die's
// pattern at the cycle's bond position and the head's dispense trace shows what it did.

#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/dispense.h"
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
    struct Element {
        double x, y;
        bool line;
    };
    Die& dieWithPattern(const std::vector<Element>& pattern, double bx, double by)
    {
        Die& die = carrierDie(0);
        set(die.getCycleParList(), "Dispensing", "Enable");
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
        auto* shape = new DispenseShape;
        for (const Element& e : pattern) {
            DispenseElement* element = shape->AddNewElement();
            element->getPoint()->m_x = e.x;
            element->getPoint()->m_y = e.y;
            element->putIsLine(e.line);
            element->putVelocity(5.0);
            element->Forget();
        }
        dispenseSet->putrefDispenseShape(shape);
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
