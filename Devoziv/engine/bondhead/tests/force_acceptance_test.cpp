// The bond force on the simulated machine: the calibration map's conversions, the build
// and apply commands with their refusals and writes, and the set-up elements of the head
// and the force.

#include "bhead_fixture.h"

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_sensor.h"

#include <pugixml.hpp>

#include <sstream>

namespace bondheadtest {
namespace {

using BondHeadAcceptanceForce = BondHeadTest;

// The head's force with the two-point map of the examples (tracking force 0).
Force& mappedForce(BHead& head)
{
    Force& f = *head.getForce();
    f.clearMap();
    f.addMapEntry(100.0, 1000, 50.0);
    f.addMapEntry(200.0, 3000, 90.0);
    return f;
}

std::vector<int32_t> drainEvents(eff& e)
{
    std::vector<int32_t> out;
    int32_t id = 0;
    while (e.events().tryTake(id)) out.push_back(id);
    return out;
}

std::string forceText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out);
    return out.str();
}

TEST_F(BondHeadAcceptanceForce, TheMapTurnsForcesIntoOutputsAndReadingsIntoForcesOnTheRequestedSide)
{
    // Catches a wrong bracket, interpolation or side selection in the conversions.
    Force& f = mappedForce(head());
    ASSERT_EQ(f.build(150.0), 1);  // the requested side: above the tracking force
    ASSERT_EQ(f.wt(30000), 1);
    struct Row {
        double force;
        int32_t output;
    } rows[] = {{150.0, 2000}, {250.0, 3000}, {50.0, 1000}, {100.0, 1000}, {200.0, 3000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.force);
        EXPECT_EQ(f.outputForForce(r.force), r.output);
    }
    EXPECT_EQ(f.getMinForce(true), -1.0) << "no entry lies at or below the tracking force";
    EXPECT_EQ(f.getMinForce(false), 100.0);
    EXPECT_EQ(f.getMaxForce(false), 200.0);

    ASSERT_EQ(f.build(150.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    auto* s = dynamic_cast<simSen*>(f.getForceSensor());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->simValSet(70.0), 1);
    EXPECT_DOUBLE_EQ(f.getForceFeedback(), 150.0);

    // A request below the tracking force uses the other side, which is empty here.
    f.setTrackingForce(120.0);
    EXPECT_EQ(f.outputForForce(110.0), 3000);
    ASSERT_EQ(f.build(-10.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(f.outputForForce(-10.0), 1000);
    f.setTrackingForce(0.0);
    ASSERT_EQ(f.build(-10.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(f.outputForForce(-10.0), 0);
}

TEST_F(BondHeadAcceptanceForce, ApplyAcceptsOnlyTheBuiltForceOrTheTrackingForce)
{
    // Catches an apply without its build, a dispenser apply after a bond build, and valves
    // left open by the tracking force.
    Force& f = mappedForce(head());
    eff* up = f.getForceUpEff();
    eff* down = f.getForceDownEff();
    eff* dispenser = f.getDispenserActivationEff();
    ASSERT_TRUE(up && down && dispenser);
    ASSERT_EQ(down->valSet(1.0), 1);
    ASSERT_EQ(down->wt(30000), 1);
    drainEvents(*up);
    drainEvents(*down);

    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(f.apply(150.0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1020);
    EXPECT_EQ(error->description(), "Attempt to apply force without building it first.");
    EXPECT_TRUE(drainEvents(*up).empty() && drainEvents(*down).empty()) << "nothing written";

    ASSERT_EQ(f.apply(0.0), 1) << "the tracking force needs no build";
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(up->valGet(), 0.0);
    EXPECT_EQ(down->valGet(), 0.0);

    ASSERT_EQ(f.build(150.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    error.reset();
    EXPECT_EQ(f.applyToDispenser(&error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1020);
    EXPECT_EQ(error->operation(), "Force::applyToDispenser");
    ASSERT_EQ(f.apply(150.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(down->valGet(), 1.0);
    EXPECT_EQ(up->valGet(), 0.0);

    ASSERT_EQ(f.buildForDispenser(2.0), 1);
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(f.apply(150.0), 0) << "refused after a dispenser build";
    ASSERT_EQ(f.applyToDispenser(), 1);
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(dispenser->valGet(), 1.0);
    EXPECT_EQ(up->valGet() + down->valGet(), 0.0);

    // A second command before the first ends is refused; the first is not disturbed.
    ASSERT_EQ(f.applyTrackingForce(), 1);
    error.reset();
    if (f.isBusy()) {
        EXPECT_EQ(f.build(100.0, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_EQ(error->description(), "Force object is busy");
    }
    ASSERT_EQ(f.wt(30000), 1);
    EXPECT_EQ(dispenser->valGet(), 0.0);
}

TEST_F(BondHeadAcceptanceForce, ABondForceBuildWritesTheRegulatorOnlyWhenItMustAndKeepsTheTolerance)
{
    // Catches a regulator written twice for the same output, lowered without the base
    // value first, touched while the pair is simulated, or a tolerance overwritten.
    struct Row {
        const char* name;
        double force;
        std::vector<int32_t> events;  // of the regulator: 0 off, 1 on
    } rows[] = {
        {"raise", 200.0, {1}},
        {"same output", 200.0, {}},
        {"lower", 100.0, {0, 1}},
    };
    startSession([](Equipment&, LLDObjFactory& f) {
        ASSERT_EQ(f.setObjectType(LLD_O_SEN_BOND_FORCE_FEEDBACK, kLLDHardware), 1);
    });
    Force& f = mappedForce(head());
    ASSERT_FALSE(f.hasSimulator());
    eff* regulator = f.getForceEff();
    ASSERT_TRUE(regulator);
    drainEvents(*regulator);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(f.build(r.force), 1);
        ASSERT_EQ(f.wt(30000), 1);
        EXPECT_EQ(drainEvents(*regulator), r.events);
        EXPECT_EQ(regulator->rawValGet(), f.outputForForce(r.force));
    }
    EXPECT_EQ(f.getOutputTolerance(), 10.0);
    closeSession();

    // Regulator and sensor simulated: the build succeeds and writes nothing.
    startSession();
    Force& sim = mappedForce(head());
    ASSERT_TRUE(sim.hasSimulator());
    eff* simRegulator = sim.getForceEff();
    drainEvents(*simRegulator);
    ASSERT_EQ(sim.build(200.0), 1);
    ASSERT_EQ(sim.wt(30000), 1);
    EXPECT_TRUE(drainEvents(*simRegulator).empty());
}

TEST_F(BondHeadAcceptanceForce, ExportThenImportRestoresTheHeadAndTheForce)
{
    // Catches a value lost on the way, an element read under another name, or a refused
    // import that changes anything.
    BHead& h = head();
    Force& f = mappedForce(h);
    f.setTrackingForce(12.5);
    f.setOutputTolerance(7.25);
    f.setOutputDispenserTolerance(0.5);
    Parameter* tries = h.getGeneralParList().getPar("PU Tries Number");
    ASSERT_TRUE(tries);
    ASSERT_EQ(tries->setLongVal(8), 1);
    Parameter* maxForce = f.getCalibrationParList().getPar("Maximal force");
    ASSERT_TRUE(maxForce);
    ASSERT_EQ(maxForce->setDoubleVal(2500.5), 1);

    pugi::xml_document first;
    pugi::xml_node element = first.append_child("BHead");
    ASSERT_EQ(h.exportToXML(element), 1);
    std::vector<std::string> children;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) children.push_back(c.name());
    EXPECT_EQ(children, (std::vector<std::string>{"GeneralParList", "Dispenser", "PUpTool", "Force", "ToolStation"}));

    // Change everything, then import.
    ASSERT_EQ(tries->setLongVal(1), 1);
    ASSERT_EQ(maxForce->setDoubleVal(1.0), 1);
    f.setTrackingForce(0.0);
    f.setOutputTolerance(0.0);
    f.setOutputDispenserTolerance(0.0);
    f.clearMap();
    std::string why;
    ASSERT_EQ(h.importFromXML(element, &why), 1) << why;
    EXPECT_EQ(h.getPUTriesNumber(), 8);
    EXPECT_EQ(f.getTrackingForce(), 12.5);
    EXPECT_EQ(f.getOutputTolerance(), 7.25);
    EXPECT_EQ(f.getOutputDispenserTolerance(), 0.5);
    double v = 0;
    ASSERT_EQ(maxForce->getDoubleVal(v), 1);
    EXPECT_EQ(v, 2500.5);
    EXPECT_EQ(f.mapCount(), 2u);
    EXPECT_EQ(f.getMaxForce(false), 200.0);

    pugi::xml_document second;
    pugi::xml_node again = second.append_child("BHead");
    ASSERT_EQ(h.exportToXML(again), 1);
    // The import frees the ultrasonic tool's slot; everything else comes back as written.
    std::string expected = forceText(first);
    const std::string ultrasonic = "Name=\"Ultrasonic\"";
    expected.replace(expected.find(ultrasonic), ultrasonic.size(), "Name=\"Empty Slot\"");
    EXPECT_EQ(forceText(second), expected);

    // Refused, with nothing changed: names swapped at their positions.
    struct Row {
        const char* name;
        std::function<void(pugi::xml_node&)> damage;
    } rows[] = {
        {"swapped Param attributes",
         [](pugi::xml_node& e) {
             pugi::xml_node p = e.child("GeneralParList").child("Param");
             pugi::xml_attribute a = p.first_attribute();
             pugi::xml_attribute b = a.next_attribute();
             const std::string an = a.name(), bn = b.name();
             a.set_name(bn.c_str());
             b.set_name(an.c_str());
         }},
        {"swapped force values",
         [](pugi::xml_node& e) {
             e.child("Force").child("TrackingForce").set_name("OutputTolerance");
         }},
        {"swapped entry attributes",
         [](pugi::xml_node& e) {
             pugi::xml_node entry = e.child("Force").child("ForceMap").child("Entry");
             entry.first_attribute().set_name("Output");
             entry.first_attribute().next_attribute().set_name("Force");
         }},
        {"not a number", [](pugi::xml_node& e) { e.child("Force").child("OutputTolerance").text().set("7x"); }},
        {"tool station attribute renamed",
         [](pugi::xml_node& e) { e.child("ToolStation").first_attribute().set_name("FocusPosition"); }},
        {"dispenser attribute renamed",
         [](pugi::xml_node& e) { e.child("Dispenser").first_attribute().set_name("XOffset"); }},
        {"pick-up tool attribute not a number",
         [](pugi::xml_node& e) {
             for (pugi::xml_attribute a = e.child("PUpTool").first_attribute(); a; a = a.next_attribute())
                 if (std::string(a.name()) != "ToolName") a.set_value("x");
         }},
        {"calibration value of the wrong type",
         [](pugi::xml_node& e) {
             e.child("Force").child("CalibrationParList").child("Param").attribute("ParValue").set_value("many");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pugi::xml_document bad;
        bad.append_copy(first.first_child());
        pugi::xml_node be = bad.first_child();
        be.child("Force").child("TrackingForce").text().set("99");
        be.child("GeneralParList").child("Param").attribute("ParValue").set_value("2");
        r.damage(be);
        EXPECT_EQ(h.importFromXML(be, &why), 0);
        EXPECT_FALSE(why.empty());
        pugi::xml_document after;
        pugi::xml_node ae = after.append_child("BHead");
        ASSERT_EQ(h.exportToXML(ae), 1);
        EXPECT_EQ(forceText(after), forceText(second));
    }
    tries->Forget();
    maxForce->Forget();
}

}  // namespace
}  // namespace bondheadtest
