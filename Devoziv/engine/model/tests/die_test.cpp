// The die recipe and its operations on the simulated machine: the lists of a new die, the
// getters, the read-back of older dice, the parameter reset, dispense sets, the carrier's
// angle and die positions through the bonder, inspection timing, copies, the stamping
// shape and the sinter carrier, and the read-back in a second process.

#include "bonder_session_fixture.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/vision.h"
#include "engine/testing/child_process.h"
#include "odb/storage.h"

#include "engine/testing/par_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace modeltest {
namespace {

using engine::test::setPar;
using engine::test::parText;

// Name of the environment variable that links the two halves of the second-process test. The
// parent passes it to the child as NAME=file. The child skips itself when it is not set, and
// otherwise writes its description of the dice to the file it names.
constexpr const char* kChildEnv = "QUIVRA_DIE_READBACK_FILE";

std::vector<std::string> names(ParList& list)
{
    // The names keep the order of the list, so a comparison with a literal vector checks order and
    // count as well as spelling. An unreadable item still takes a place and shifts nothing.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        out.push_back(p ? p->getName().str() : "(unreadable)");
        if (p)
            p->Forget();
    }
    return out;
}

// The die as text: every list with every parameter (nested lists inside), the vision
// entries, the dispense sets, the shape and the sinter carrier.
void describe(ParList& list, std::ostringstream& out, const std::string& indent)
{
    // Walks the list in order and calls itself for a nested list with two more blanks of indent.
    // For the bond offsets this gives the parameter, its groups below it, and X, Y, Z and Theta
    // below each group.
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p) {
            out << indent << "(unreadable)\n";
            continue;
        }
        // A test further down searches for a piece of this line, "Bond Time t1 u2 =321", that is
        // name, type number, unit number and value. A change of the format has to be made there
        // too.
        out << indent << p->getName().str() << " t" << p->getType() << " u" << p->getUnits() << " ="
            << p->getValString().str() << " [" << p->getChoices().str() << "] s" << p->getSelectable() << " d"
            << p->getDisable() << " '" << p->getCategory().str() << "'\n";
        // The type is asked first, so getParListVal is called for list parameters alone. The
        // nested list is described before p->Forget(), while the parameter that gave it is still
        // held.
        ParList* sub = nullptr;
        if (p->getType() == PT_PARLIST && p->getParListVal(sub) && sub)
            describe(*sub, out, indent + "  ");
        p->Forget();
    }
}

std::string describe(Die& die)
{
    // The text serves for comparing a die before and after a restart or in another process with
    // one string comparison. The vision entries, sets, shape and sinter carrier come after the
    // lists, and the test of a new die cuts the text at the first "entry " to get that tail.
    std::ostringstream out;
    out << "die " << die.m_name.str() << " taught " << die.m_widthTaught << die.m_heightTaught << "\n";
    for (ParList* list : {&die.m_generalParams, &die.m_cycleParams, &die.m_puParams, &die.m_bondParams,
                          &die.m_stampingParams, &die.m_fluxingParams, &die.m_flipperParams, &die.m_precisingParams}) {
        out << "list\n";
        describe(*list, out, "  ");
    }
    // A die without a vision writes no entry line, and an entry that cannot be got is passed over.
    // A lost entry therefore shows as a line that is absent from the compared text.
    if (Vision* v = die.getVision()) {
        for (uint32_t i = 0; i < v->m_entries.GetNum(); ++i) {
            VisionDataEntry* e = nullptr;
            if (v->m_entries.Get(e, i) != 0)
                continue;
            // The configurations are given by number, not by name: "entry 2nd Cam Align configs 1
            // active 0".
            out << "entry " << e->getName().str() << " configs " << e->getConfigurationCount() << " active "
                << e->getActiveConfigIdx() << "\n";
            v->m_entries.Unget(e);
        }
    }
    for (uint32_t i = 0; i < die.m_dispenseSets.GetNum(); ++i) {
        DispenseSet* s = nullptr;
        if (die.m_dispenseSets.Get(s, i) != 0)
            continue;
        // A set is written as name, then tip and paste: "set T1P1 T1/P1". A tip or paste that is
        // not there becomes "-", so a lost reference changes the text instead of being
        // dereferenced.
        out << "set " << s->getName().str() << " " << (s->m_tip ? s->m_tip->m_name.str() : "-") << "/"
            << (s->m_paste ? s->m_paste->m_name.str() : "-") << "\n";
        die.m_dispenseSets.Unget(s);
    }
    if (die.m_stampingShape)
        out << "shape " << die.m_stampingShape->m_elements.GetNum() << " elements\n";
    // Asks getSinterCarrier and not getSinterParList, because the latter makes a grid carrier for
    // a die that has none. Describing a die must not change it.
    if (GridCarrier* g = die.getSinterCarrier())
        out << "sinter " << g->getName().str() << "\n";
    return out.str();
}

// Adds to the bonder session the helpers for dice, carriers, tips and pastes. Dice and carriers go
// into the bonder's own collections and are found again by name after a restart. Tips and pastes
// are stored on their own and held by the test in m_held, which has to be emptied before the
// session goes down.
class DieAndCellAcceptanceDie : public BonderSessionTest {
protected:
    // A new die in the bonder's die collection.
    Die* addDie(const char* name)
    {
        // The returned pointer is not held for the caller. It is good as long as the collection
        // holds the die, so after restart() a test has to fetch the die again by its name.
        auto* die = new Die(name);
        addTo(m_bonder->m_dieList, die);
        return die;
    }
    template <class Carrier>
    Carrier* addCarrier(Carrier* carrier)
    {
        // Returns the carrier in its own type, so that a test can go on with calls such as
        // setCavityLength or setRows without a cast.
        addTo(m_bonder->m_dieCarrierList, carrier);
        return carrier;
    }
    template <class T>
    T* keep(T* obj)
    {
        // The reference is taken before the object is assigned and stored, and releaseHeld gives
        // it back. The checks are EXPECT because ASSERT cannot be used in a function that returns
        // a value; a failed store is reported and the test runs on.
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(3), 0);
        m_held.push_back(obj);
        return obj;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed ASSERT too, so the kept objects are released
        // before the session also when a test ends early.
        releaseHeld();
        BonderSessionTest::TearDown();
    }
    // The objects kept by the test go before the session that holds their database.
    void releaseHeld()
    {
        // Goes from the last kept object to the first. Clearing the vector afterwards makes a
        // second call harmless, which happens whenever a test has restarted or released by hand
        // and TearDown follows.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
    }
    void restart()
    {
        // Bears the name of the base's restart so that a plain restart() in a test drops the kept
        // objects first. Tip and paste pointers got from keep must not be used after it.
        releaseHeld();
        BonderSessionTest::restart();
    }
    // A shape of n dots.
    static DispenseShape* newShape(int n)
    {
        // Dot i lies at x = i. Each new element is held for the caller and given back at once,
        // while the shape itself is returned without a reference of its own, ready to be handed to
        // putrefStampingShape.
        auto* shape = new DispenseShape;
        for (int i = 0; i < n; ++i) {
            DispenseElement* e = shape->AddNewElement();
            e->getPoint()->putX(i);
            e->Forget();
        }
        return shape;
    }
    // The cast makes the count signed, so that it compares with plain literals such as 3 without a
    // signed and unsigned mix.
    int32_t setCount(Die& die) { return static_cast<int32_t>(die.m_dispenseSets.GetNum()); }

    // One reference per entry, taken by keep and given back by releaseHeld.
    std::vector<PtObject*> m_held;
};

// ---------------------------------------------------------------------------------------

// Fault caught: a list with a missing, extra, misspelt, mistyped or misordered parameter, a
// wrong default, unit, choice list or flag, and a die that lacks its vision tasks or has
// objects it should not.
TEST_F(DieAndCellAcceptanceDie, ANewDieHoldsEveryListOfTheTablesInOrderWithTheirDefaults)
{
    // One expected parameter. Name, type, units and disable are compared for each row; value and
    // choices only where value is not null.
    struct Row {
        const char* name;
        ParameterType type;
        Units units;
        const char* value;  // null: a name-choice parameter, its value from the tools
        const char* choices;
        // Expected getDisable. It does not simply follow the switch above a parameter: "Solenoid
        // Delay" is 1 under "Activate Solenoid" = "No", but "Ultrasonic Delay" is 0 under
        // "Activate Ultrasonic" = "No".
        int32_t disable;
    };
    // Short names keep a row on one line. PT_PARLIST is spelt out, as a single row uses it.
    constexpr Units L = PAR_LEN_UNIT, N = PAR_NO_UNIT, T = PAR_TIME_UNIT, F = PAR_FORCE_UNIT, V = PAR_VEL_UNIT,
                    A = PAR_ANGLE_UNIT;
    constexpr ParameterType D = PT_DOUBLE, S = PT_STRING, G = PT_LONG;
    // Both orders are needed, because the order of the choices is part of what is checked and some
    // getters return the index. With "Enable|Disable", "Disable" is 1; with "Disable|Enable" it is
    // 0.
    const char* ed = "Enable|Disable";
    const char* de = "Disable|Enable";
    const char* yn = "Yes|No";
    // The outer order is that of the lists array in check below, and the two must be changed
    // together. The names are the keys by which parameters are looked up, so they stand here
    // letter for letter, "Place Search Hight" included.
    const std::vector<std::vector<Row>> golden = {
        {{"Width (X Dimension)", D, L, "5", "", 0},
         {"Height (Y Dimension)", D, L, "3", "", 0},
         {"Thickness", D, L, "0.5", "", 0},
         {"Die Orientations", S, A, "0", "0|0,90|0,180|0,90,180,270", 0},
         {"Angle Calculation", S, N, "Manual", "Auto|Manual", 0},
         {"Maximum Angle Calculation", D, A, "30", "", 0},
         {"Get Die From", S, N, "Waffle", "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None", 0}},
        {{"Dispensing", S, N, "Disable", de, 0},
         {"Stamping", S, N, "Disable", de, 0},
         {"Surface Detection", S, N, "None", "Tip|Tool|Tool & Die|None", 0},
         {"Flipper", S, N, "Disable", ed, 0},
         {"Die Ink Dot", S, N, "Disable", "Before Align|After Align|Disable", 0},
         {"Pick & Place", S, N, "Enable", ed, 0},
         {"Fluxer", S, N, "Disable", "Before Align|After Align|Disable", 0},
         {"High Accuracy Flip Chip", S, N, "Disable", ed, 0},
         {"ULC", S, N, "Disable", ed, 0},
         {"ULC Accurate Theta", S, N, "Disable", ed, 1},
         {"ULC Accurate Theta Tolerance", D, A, "3", "", 1},
         {"Post-Bond Inspection", S, N, "Disable", ed, 0},
         {"Post-Bond Inspection Latency", G, N, "0", "", 1},
         {"Post-Bond Inspection Write To", S, N, "Write to Log", "Write to Log|Write to File", 1},
         {"Post-Bond Inspection File Name", S, N, "", "", 1},
         {"Pre-Pickup Align", S, N, "Disable", "Disable|DLC|2nd Camera|Both DLC and 2nd Camera", 0},
         {"In Case of Failure", S, N, "Discard Die", "Place Die on PU Site|Discard Die", 0},
         {"Silver Sintering", S, N, "Disable", ed, 0},
         {"Precising", S, N, "Disable", ed, 0}},
        {{"Pickup Tool Rotation", S, N, "0", "0|90|180|270", 0},
         {"Pickup Tool Name", S, N, nullptr, "", 0},
         {"Pickup Time", G, T, "100", "", 0},
         {"Pickup Force", G, F, "400", "", 0},
         {"Pickup Search Velocity", D, V, "3", "", 0},
         {"Pickup Search Height", D, L, "1.5", "", 0},
         {"Activate Solenoid", S, N, "No", yn, 0},
         {"Solenoid Delay", G, T, "2500", "", 1},
         {"Solenoid Time", G, T, "500", "", 1},
         {"One-step Pickup", S, N, "Disable", de, 0},
         {"X Pickup Offset", D, N, "0", "", 0},
         {"Y Pickup Offset", D, N, "0", "", 0}},
        {{"Bond Time", G, T, "100", "", 0},
         {"Bond Force", G, F, "400", "", 0},
         {"Search Velocity", D, V, "3", "", 0},
         {"Search Height", D, L, "1.5", "", 0},
         {"Bond Thickness Control", S, N, "No", yn, 0},
         {"Bond Line Thickness", D, L, "0", "", 1},
         {"Z Offset", D, L, "0", "", 1},
         {"Contact Time", G, T, "0", "", 1},
         {"Scrubbing", S, N, "None", "None|Cross|Box", 0},
         {"Scrubbing Delay", G, T, "0", "", 1},
         {"Number of Cycles", G, N, "1", "", 1},
         {"X Amplitude", D, L, "3", "", 1},
         {"Y Amplitude", D, L, "3", "", 1},
         {"X Velocity", D, V, "5", "", 1},
         {"Y Velocity", D, V, "5", "", 1},
         {"X Cycles", G, N, "3", "", 1},
         {"Y Cycles", G, N, "3", "", 1},
         {"Activate Solenoid", S, N, "No", yn, 0},
         {"Solenoid Delay", G, T, "100", "", 1},
         {"Solenoid Time", G, T, "500", "", 1},
         {"Gripper Delay", G, T, "100", "", 1},
         {"Gripper Time", G, T, "500", "", 1},
         {"Activate Ultrasonic", S, N, "No", yn, 0},
         {"Ultrasonic Delay", G, T, "100", "", 0},
         {"Ultrasonic Time", G, T, "500", "", 0},
         {"Bond Offsets", PT_PARLIST, N, "-1", "", 0},
         {"One-step Bond", S, N, "Disable", de, 0},
         {"Keep Vacuum ON", S, N, "No", yn, 0}},
        {{"Stamper Tool Name", S, N, nullptr, "", 0},
         {"Stamping Time", G, T, "100", "", 0},
         {"Search Height", D, L, "1.5", "", 0},
         {"Search Force", G, F, "300", "", 0},
         {"Search Velocity", D, V, "3", "", 0},
         {"Dipping Time", G, T, "100", "", 0},
         {"Dipping Height Delta", D, L, "0.5", "", 0}},
        {{"Fluxing Time", G, T, "500", "", 0},
         {"Fluxing Force", G, F, "500", "", 0},
         {"Fluxing Search Velocity", D, V, "2", "", 0},
         {"Fluxing Search Height", D, L, "1", "", 0},
         {"Fluxing Up Velocity", D, V, "2", "", 0},
         {"Fluxing Up Height", D, L, "1", "", 0}},
        {{"Place Time", G, T, "500", "", 0},
         {"Place Force", G, F, "500", "", 0},
         {"Place Search Velocity", D, V, "3", "", 0},
         {"Place Search Hight", D, L, "1", "", 0},
         {"Pickup Time", G, T, "500", "", 0},
         {"Pickup Force", G, F, "500", "", 0},
         {"Pickup Search Velocity", D, V, "3", "", 0},
         {"Pickup Search Height", D, L, "1", "", 0},
         {"Air Puff Time", G, T, "100", "", 0},
         {"Mode", S, N, "Sequential", "Parallel|Sequential", 0}},
        {{"Precising Force", G, F, "250", "", 0},
         {"Precising Search Velocity", D, V, "2", "", 0},
         {"Precising Search Height", D, L, "1.5", "", 0},
         {"Precising Pickup Time", G, T, "500", "", 0},
         {"Precising Placement Time", G, T, "500", "", 0},
         {"Precising Up Velocity", D, V, "2", "", 0},
         {"Precising Up Height", D, L, "1", "", 0}},
    };

    Die* die = addDie("Golden");
    // Checked on the new die and again on the die read back from storage.
    auto check = [&](Die& d) {
        // The order has to match the table. A failed ASSERT in this lambda leaves only the lambda:
        // the test then goes on to the restart and the second check.
        ParList* lists[] = {&d.m_generalParams, &d.m_cycleParams, &d.m_puParams, &d.m_bondParams,
                            &d.m_stampingParams, &d.m_fluxingParams, &d.m_flipperParams, &d.m_precisingParams};
        // Written out apart from the table so that a row lost from the table fails as well.
        // Without them a shorter table would just mean a shorter loop. Together they make 96
        // parameters.
        const size_t counts[] = {7, 19, 12, 28, 7, 6, 10, 7};
        for (size_t l = 0; l < 8; ++l) {
            SCOPED_TRACE("list " + std::to_string(l));
            ASSERT_EQ(lists[l]->Count(), counts[l]);
            ASSERT_EQ(golden[l].size(), counts[l]);
            for (uint32_t i = 0; i < counts[l]; ++i) {
                const Row& row = golden[l][i];
                Parameter* p = lists[l]->Item(i);
                ASSERT_NE(p, nullptr);
                SCOPED_TRACE(row.name);
                EXPECT_EQ(p->getName().str(), row.name);
                EXPECT_EQ(p->getType(), row.type);
                EXPECT_EQ(p->getUnits(), row.units);
                EXPECT_EQ(p->getDisable(), row.disable);
                EXPECT_EQ(p->getTeachable(), 0);
                // The cycle list, index 1, is the one whose parameters carry a category.
                EXPECT_EQ(p->getCategory().str(), l == 1 ? "Process Control" : "");
                if (row.value) {
                    EXPECT_EQ(p->getValString().str(), row.value);
                    EXPECT_EQ(p->getChoices().str(), row.choices);
                    // Whether a parameter is selectable follows from its choices: "Scrubbing" with
                    // "None|Cross|Box" gives 1, "Thickness" with no choices gives 0.
                    const bool selectable = *row.choices != '\0';
                    EXPECT_EQ(p->getSelectable(), selectable ? 1 : 0);
                } else {
                    // The two rows without a value are "Pickup Tool Name" in list 2 and "Stamper
                    // Tool Name" in list 4. Their value depends on the tools, so the stored class
                    // is compared instead, and it differs between the two.
                    EXPECT_EQ(p->GetClassIdentifier().GetClassNumber(), l == 2 ? 106 : 107) << "a name-choice class";
                }
                p->Forget();
            }
        }
        // The bond offsets: five groups of "Bond Offset" 0 to 360 and X, Y, Z, Theta 0.
        Parameter* offsets = d.m_bondParams.getPar("Bond Offsets");
        // The table sees this parameter only by its own text, "-1". The groups inside are reached
        // with getParListVal, and the nested list is used while offsets is still held.
        ASSERT_NE(offsets, nullptr);
        ParList* groups = nullptr;
        ASSERT_TRUE(offsets->getParListVal(groups) && groups);
        ASSERT_EQ(groups->Count(), 5u);
        for (uint32_t k = 0; k < 5; ++k) {
            Parameter* g = groups->Item(k);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->getName().str(), "Bond Offsets Group");
            ParList* values = nullptr;
            ASSERT_TRUE(g->getParListVal(values) && values);
            EXPECT_EQ(names(*values), (std::vector<std::string>{"Bond Offset", "X", "Y", "Z", "Theta"}));
            // Group k stands for 90 * k degrees: 0, 90, 180, 270 and, for k = 4, 360. A full turn
            // has a group of its own beside 0.
            EXPECT_EQ(parText(*values, "Bond Offset"), std::to_string(90 * k));
            for (const char* axis : {"X", "Y", "Z", "Theta"})
                EXPECT_EQ(parText(*values, axis), "0") << axis;
            g->Forget();
        }
        offsets->Forget();

        // The vision tasks, their configurations and the active one.
        ASSERT_NE(d.getVision(), nullptr);
        // Takes everything from the first entry line to the end of the text. As the sets, the
        // shape and the sinter carrier are written after the entries, an exact match also shows
        // that a new die has none of them. Without an entry line find gives npos and substr
        // throws, which fails the test.
        const std::string tasks = describe(d).substr(describe(d).find("entry "));
        EXPECT_EQ(tasks,
                  "entry 1st Cam Align configs 2 active 0\n"
                  "entry 1st Cam Theta Align configs 2 active 0\n"
                  "entry 2nd Cam Align configs 1 active 0\n"
                  "entry 3rd Cam Align configs 2 active 0\n"
                  "entry 1st Cam Ink dot configs 1 active 0\n"
                  "entry 2nd Cam Ink dot configs 1 active 0\n"
                  "entry Post bond align configs 2 active 0\n")
            << "and no dispense set, shape or sinter carrier";
        // A new die counts as taught with its default size of 5 x 3, before anything has set a
        // width or height, and must still do so after the restart.
        EXPECT_TRUE(d.dimensionsTaught());
    };
    check(*die);
    restart();
    // The old pointer belongs to the ended session, so the die is looked up again. These tests use
    // the result of getDieByName without a Forget, unlike the sets from getDispenseSet, which are
    // given back.
    Die* back = m_bonder->getDieByName("Golden");
    ASSERT_NE(back, nullptr);
    check(*back);
}

// Fault caught: a getter reading the wrong list, name or kind, a flag taken from the wrong
// choice index, a conversion off by one step, and two lists sharing one parameter.
TEST_F(DieAndCellAcceptanceDie, GettersReadTheirListAndConvertChoices)
{
    Die* die = addDie("Getters");
    struct Row {
        const char* name;
        std::function<double(Die&)> get;
        double expected;
    };
    // Flags, counts and lengths are turned to double so that one table holds them. Mind the two
    // kinds of result for a choice: getPickPlace gives 1 for "Enable", whereas
    // getPostBondInspection gives the index in "Enable|Disable", so its 1 means "Disable".
    const Row table[] = {
        {"getBondForce", [](Die& d) { return d.getBondForce(); }, 400},
        {"getBondSearchVelocity", [](Die& d) { return d.getBondSearchVelocity(); }, 3.0},
        {"getPickupSolenoidDelay", [](Die& d) { return d.getPickupSolenoidDelay(); }, 2500},
        {"getBondSolenoidDelay", [](Die& d) { return d.getBondSolenoidDelay(); }, 100},
        {"getDieOrientations", [](Die& d) { return d.getDieOrientations(); }, 1},
        {"getPickupToolRotation", [](Die& d) { return d.getPickupToolRotation(); }, 0},
        {"getCarrierType", [](Die& d) { return d.getCarrierType(); }, DIE_CARRIER_WAFFLE},
        {"getPickPlace", [](Die& d) { return d.getPickPlace(); }, 1},
        {"getDispensing", [](Die& d) { return d.getDispensing(); }, 0},
        {"getStampingEnabled", [](Die& d) { return d.getStampingEnabled(); }, 0},
        {"getStampingTime", [](Die& d) { return d.getStampingTime(); }, 100},
        {"getStampingSearchForce", [](Die& d) { return d.getStampingSearchForce(); }, 300},
        {"getDippingTime", [](Die& d) { return d.getDippingTime(); }, 100},
        {"getSurfaceDetection", [](Die& d) { return d.getSurfaceDetection(); }, 3},
        {"getDieInkDot", [](Die& d) { return d.getDieInkDot(); }, 2},
        {"getFluxer", [](Die& d) { return d.getFluxer(); }, 2},
        {"getPostBondInspection", [](Die& d) { return d.getPostBondInspection(); }, 1},
        {"getPrePickupAlign", [](Die& d) { return d.getPrePickupAlign(); }, 0},
        {"getInCaseOfFailure", [](Die& d) { return d.getInCaseOfFailure(); }, 1},
        {"getScrubbing", [](Die& d) { return d.getScrubbing(); }, 0},
        {"getOneStepPickup", [](Die& d) { return d.getOneStepPickup(); }, 0},
        {"getOneStepBond", [](Die& d) { return d.getOneStepBond(); }, 0},
        {"getULCAccurateThetaTolerance", [](Die& d) { return d.getULCAccurateThetaTolerance(); }, 3.0},
        {"getWidth", [](Die& d) { return d.getWidth(); }, 5.0},
        {"getHeight", [](Die& d) { return d.getHeight(); }, 3.0},
        {"getThickness", [](Die& d) { return d.getThickness(); }, 0.5},
        {"getNumberOfCycles", [](Die& d) { return d.getNumberOfCycles(); }, 1},
        {"getXVelocity", [](Die& d) { return d.getXVelocity(); }, 5.0},
        {"getGripperTime", [](Die& d) { return d.getGripperTime(); }, 500},
        {"getUltrasonicDelay", [](Die& d) { return d.getUltrasonicDelay(); }, 100},
        {"getFluxingForce", [](Die& d) { return d.getFluxingForce(); }, 500},
        {"getFluxingSearchHeight", [](Die& d) { return d.getFluxingSearchHeight(); }, 1.0},
        {"getFlipPlaceSearchHight", [](Die& d) { return d.getFlipPlaceSearchHight(); }, 1.0},
        {"getFlipAirPuffTime", [](Die& d) { return d.getFlipAirPuffTime(); }, 100},
        {"getFlipPickupTime", [](Die& d) { return d.getFlipPickupTime(); }, 500},
        {"getPickupTime", [](Die& d) { return d.getPickupTime(); }, 100},
        {"getPrecisingForce", [](Die& d) { return d.getPrecisingForce(); }, 250},
        {"getPrecisingSearchHeight", [](Die& d) { return d.getPrecisingSearchHeight(); }, 1.5},
        {"getStampingSearchHeight", [](Die& d) { return d.getStampingSearchHeight(); }, 1.5},
        {"getDippingHeightDelta", [](Die& d) { return d.getDippingHeightDelta(); }, 0.5},
    };
    for (const Row& row : table)
        EXPECT_DOUBLE_EQ(row.get(*die), row.expected) << row.name;
    EXPECT_EQ(die->getCarrierTypeName().str(), "Waffle");
    EXPECT_EQ(die->getFlipMode().str(), "Sequential");
    EXPECT_EQ(die->getKeepVacuumON().str(), "No");

    // Conversions of choices, and values that are none of the choices.
    struct Conv {
        ParList* list;
        const char* name;
        const char* value;
        std::function<double(Die&)> get;
        double expected;
    };
    // The orientations form a bit set, 1 for 0 degrees, 2 for 90, 4 for 180 and 8 for 270: "0,180"
    // is 1 + 4 = 5 and all four are 15. Values outside the choices differ by getter: orientation
    // "45" gives 0, rotation "45" gives -90, as index -1 times 90 would, and carrier "Tape" gives
    // 6, one past "None".
    const Conv conversions[] = {
        {&die->m_generalParams, "Die Orientations", "0,90", [](Die& d) { return d.getDieOrientations(); }, 3},
        {&die->m_generalParams, "Die Orientations", "0,180", [](Die& d) { return d.getDieOrientations(); }, 5},
        {&die->m_generalParams, "Die Orientations", "0,90,180,270", [](Die& d) { return d.getDieOrientations(); }, 15},
        {&die->m_generalParams, "Die Orientations", "45", [](Die& d) { return d.getDieOrientations(); }, 0},
        {&die->m_puParams, "Pickup Tool Rotation", "270", [](Die& d) { return d.getPickupToolRotation(); }, 270},
        {&die->m_puParams, "Pickup Tool Rotation", "45", [](Die& d) { return d.getPickupToolRotation(); }, -90},
        {&die->m_generalParams, "Get Die From", "Reel Feeder", [](Die& d) { return d.getCarrierType(); }, 3},
        {&die->m_generalParams, "Get Die From", "None", [](Die& d) { return d.getCarrierType(); }, 5},
        {&die->m_generalParams, "Get Die From", "Tape", [](Die& d) { return d.getCarrierType(); }, 6},
        {&die->m_cycleParams, "Dispensing", "Enable", [](Die& d) { return d.getDispensing(); }, 1},
        {&die->m_cycleParams, "Pick & Place", "Disable", [](Die& d) { return d.getPickPlace(); }, 0},
        {&die->m_cycleParams, "Silver Sintering", "Enable", [](Die& d) { return d.getCycleControlSinterEnabled(); }, 1},
        {&die->m_bondParams, "One-step Bond", "Enable", [](Die& d) { return d.getOneStepBond(); }, 1},
        {&die->m_bondParams, "Activate Solenoid", "Yes", [](Die& d) { return d.getBondActivateSolenoid(); }, 1},
    };
    for (const Conv& c : conversions) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // The edits add up, as no row puts its parameter back. The check after the loop needs
        // this: the last row has left the bond list's "Activate Solenoid" at "Yes" while the
        // pick-up list's is still "No".
        setPar(*c.list, c.name, c.value);
        EXPECT_DOUBLE_EQ(c.get(*die), c.expected);
    }
    EXPECT_FALSE(die->getPickupActivateSolenoid()) << "the pick-up's own \"Activate Solenoid\"";
    setPar(die->m_generalParams, "Get Die From", "Reel Feeder");
    EXPECT_EQ(die->getCarrierTypeName().str(), "Reel Feeder");
    setPar(die->m_generalParams, "Get Die From", "Tape");
    // For an unknown carrier the name getter gives the text "0", although the type getter gives
    // the number 6.
    EXPECT_EQ(die->getCarrierTypeName().str(), "0");

    // One name in two lists: two parameters.
    setPar(die->m_puParams, "Solenoid Delay", "3000");
    // Tested in both directions: 3000 in the pick-up list leaves the bond's 100, and then 50 in
    // the bond list leaves the pick-up's 3000.
    EXPECT_EQ(die->getPickupSolenoidDelay(), 3000);
    EXPECT_EQ(die->getBondSolenoidDelay(), 100);
    setPar(die->m_bondParams, "Solenoid Delay", "50");
    EXPECT_EQ(die->getPickupSolenoidDelay(), 3000);
    EXPECT_EQ(die->getBondSolenoidDelay(), 50);

    // Pick-up offsets are set in memory only.
    die->setXPickupOffset(0.25);
    die->setYPickupOffset(-0.5);
    EXPECT_DOUBLE_EQ(die->getXPickupOffset(), 0.25);
    EXPECT_DOUBLE_EQ(die->getYPickupOffset(), -0.5);
}

// Fault caught: a group read from the wrong position, and an index outside the groups that
// reads past the list, changes the outputs or passes silently.
TEST_F(DieAndCellAcceptanceDie, BondOffsetsByGroupAndOutsideTheGroups)
{
    Die* die = addDie("Offsets");
    Parameter* offsets = die->m_bondParams.getPar("Bond Offsets");
    ParList* groups = nullptr;
    ASSERT_TRUE(offsets->getParListVal(groups) && groups);
    // Group 4 is the last one, 360 degrees. The others keep their zeros, so reading a neighbouring
    // group would give 0 instead of 1.5 and -2.
    Parameter* g = groups->Item(4);
    ParList* values = nullptr;
    ASSERT_TRUE(g->getParListVal(values) && values);
    setPar(*values, "X", "1.5");
    setPar(*values, "Theta", "-2");
    g->Forget();
    offsets->Forget();

    // Start values that no group holds, so an output that is not written shows as 9.
    double x = 9, y = 9, z = 9, t = 9;
    ASSERT_EQ(die->getBondOffsets(x, y, z, t, 4), 1);
    EXPECT_EQ(std::vector<double>({x, y, z, t}), std::vector<double>({1.5, 0, 0, -2}));
    // The variables still hold 1.5 and -2 from group 4, so the zeros here must really have been
    // written by the call.
    ASSERT_EQ(die->getBondOffsets(x, y, z, t, 0), 1);
    EXPECT_EQ(std::vector<double>({x, y, z, t}), std::vector<double>({0, 0, 0, 0}));
    takeLog();
    // One below the first group, one past the last, and one far outside.
    for (int32_t group : {-1, 5, 1000}) {
        // Set anew for each index: a refused call has to leave the four outputs as they were, not
        // zero them.
        x = y = z = t = 7;
        EXPECT_EQ(die->getBondOffsets(x, y, z, t, group), 0) << group;
        EXPECT_EQ(std::vector<double>({x, y, z, t}), std::vector<double>({7, 7, 7, 7})) << group;
        EXPECT_TRUE(logged("Die::getBondOffsets: die \"Offsets\", group " + std::to_string(group))) << group;
    }
}

// Fault caught: a die of an older build that loses its edits or lacks parameters added
// since, and "Get Die From" keeping choices without "Workholder" and "None".
TEST_F(DieAndCellAcceptanceDie, AnOlderDieReadsBackCompletedWithItsEditsKept)
{
    // The die as an older build wrote it: no "Keep Vacuum ON", four carrier choices.
    Die* die = addDie("Old");
    die->m_bondParams.removePar("Keep Vacuum ON");
    Parameter* from = die->m_generalParams.getPar("Get Die From");
    // The choices are cut down before the value is set. "Gel Pack" is in both the short and the
    // full list, so it has to survive when the list is completed on reading.
    ASSERT_EQ(from->setChoices("Waffle|Wafer|Gel Pack|Reel Feeder"), 1);
    ASSERT_EQ(from->setValString("Gel Pack"), 1);
    from->Forget();
    setPar(die->m_bondParams, "Bond Time", "250");
    setPar(die->m_cycleParams, "Stamping", "Enable");
    ASSERT_EQ(die->Store(3), 0);
    // If storing had already completed the list, the read-back below would show nothing about
    // older dice.
    ASSERT_EQ(die->m_bondParams.exists("Keep Vacuum ON"), 0) << "precondition: stored without it";

    restart();
    Die* back = m_bonder->getDieByName("Old");
    ASSERT_NE(back, nullptr);
    const std::vector<std::string> bond = names(back->m_bondParams);
    // 28 is the full count of a new die's bond list. "Keep Vacuum ON" is also the last row there,
    // so the completed list has the same order as a new one.
    ASSERT_EQ(bond.size(), 28u);
    EXPECT_EQ(bond.back(), "Keep Vacuum ON");
    EXPECT_EQ(back->getKeepVacuumON().str(), "No");
    EXPECT_EQ(back->getBondTime(), 250);
    EXPECT_TRUE(back->getStampingEnabled());
    EXPECT_EQ(back->getCarrierTypeName().str(), "Gel Pack");
    Parameter* choices = back->m_generalParams.getPar("Get Die From");
    EXPECT_EQ(choices->getChoices().str(), "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None");
    choices->Forget();
}

// Fault caught: a reset that misses a default, drops the dispense sets, the shape or the
// vision tasks, leaves the carrier's or the sinter list as edited, or stays silent about a
// missing carrier.
TEST_F(DieAndCellAcceptanceDie, ChangeParlistRestoresDefaultsAndKeepsTheRest)
{
    Die* die = addDie("Reset");
    Tip* tip = keep(new Tip("T1"));
    Paste* paste = keep(new Paste("P1"));
    DispenseSet* set = die->createDispenseSet(tip, paste);
    ASSERT_NE(set, nullptr);
    // createDispenseSet returns the set held for the caller. Giving it back leaves the die's own
    // hold on it.
    set->Forget();
    ASSERT_EQ(die->putrefStampingShape(newShape(2)), 0);
    setPar(die->m_bondParams, "Bond Time", "250");
    setPar(die->m_generalParams, "Thickness", "0.7");
    // The first call of getSinterParList makes the die's grid carrier, so the texts compared below
    // include a sinter line.
    setPar(*die->getSinterParList(), "Number of Rows", "4");

    takeLog();
    // A die without a carrier is no failure: the reset returns 1 and only logs a line with the
    // die's name.
    EXPECT_EQ(die->changeParlist(), 1);
    EXPECT_TRUE(logged("*no carrier : Reset|1"));
    EXPECT_EQ(die->getBondTime(), 100);
    EXPECT_DOUBLE_EQ(die->getThickness(), 0.5);
    EXPECT_EQ(parText(*die->getSinterParList(), "Number of Rows"), "1");
    // Taken after the first reset. The second reset and the restart must end in exactly this text,
    // which covers the lists as well as the set, the shape and the vision entries.
    const std::string kept = describe(*die);
    EXPECT_NE(kept.find("set T1P1 T1/P1"), std::string::npos) << kept;
    EXPECT_NE(kept.find("shape 2 elements"), std::string::npos) << kept;
    EXPECT_NE(kept.find("entry Post bond align"), std::string::npos) << kept;

    // With a carrier of the die's name, its list is reset too; and the reset was stored.
    auto* carrier = addCarrier(new WaffleCarrier("Reset"));
    ASSERT_EQ(carrier->setRows(7), 1);
    // Drops the line logged by the first reset, which would otherwise make the check for "*no
    // carrier" fail.
    takeLog();
    setPar(die->m_bondParams, "Bond Time", "250");
    EXPECT_EQ(die->changeParlist(), 1);
    EXPECT_FALSE(logged("*no carrier"));
    EXPECT_EQ(carrier->getRows(), 1);
    // The test calls no Store after the reset, so the 100 read back has to come from what
    // changeParlist stored.
    restart();
    Die* back = m_bonder->getDieByName("Reset");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getBondTime(), 100);
    EXPECT_EQ(describe(*back), kept);
}

// Fault caught: a set named against the rule, a name given twice, a second set for one
// tip and paste, and a deletion that takes the wrong set or leaves it in the database.
TEST_F(DieAndCellAcceptanceDie, DispenseSetsAreNamedAfterTipAndPasteAndUniqueByPair)
{
    Die* die = addDie("Sets");
    Tip* t1 = keep(new Tip("T1"));
    Tip* t2 = keep(new Tip("T2"));
    Paste* p1 = keep(new Paste("P1"));
    Paste* p2 = keep(new Paste("P2"));
    // Two sets of other pairs already bearing the names T1P1 and T1P1_.
    for (auto [tip, paste, name] : {std::tuple{t2, p2, "T1P1"}, std::tuple{t1, p2, "T1P1_"}}) {
        // Neither set has the pair T1 and P1, so the die can still make one for that pair while
        // both of the first names it would try are taken.
        auto* other = new DispenseSet(tip, paste);
        other->putName(name);
        ASSERT_EQ(die->addDispenseSet(other), 1);
    }
    // The pair T2 and P1 is new to the die, which leaves the name as the sole ground for refusal.
    // The test holds its own reference, as the die does not take the set.
    auto* clash = new DispenseSet(t2, p1);
    clash->putName("T1P1");
    clash->Remember();
    EXPECT_EQ(die->addDispenseSet(clash), 0) << "a name the die holds";
    clash->Forget();

    DispenseSet* made = die->createDispenseSet(t1, p1);
    ASSERT_NE(made, nullptr);
    // The name is tip plus paste, with an underscore added until it is free: T1P1 and T1P1_ are
    // taken, so the third set becomes T1P1__.
    EXPECT_EQ(made->getName().str(), "T1P1__");
    EXPECT_EQ(die->createDispenseSet(t1, p1), nullptr) << "one set per tip and paste";
    EXPECT_EQ(setCount(*die), 3);
    DispenseSet* found = die->getDispenseSet(t1, p1);
    EXPECT_EQ(found, made);
    found->Forget();
    DispenseSet* byName = die->getDispenseSetByName("T1P1_");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->m_paste, p2);
    byName->Forget();
    // T2 is used through the first set, T2 with P2. P3 is stored but in no set.
    EXPECT_TRUE(die->usesTip(t2));
    EXPECT_FALSE(die->usesPaste(keep(new Paste("P3"))));

    // Deletion takes the die's set of the same names, whatever object is passed.
    auto* lookalike = new DispenseSet(t1, p1);
    lookalike->Remember();
    // The id is noted while the set is still held. After the deletion it is the one means of
    // asking the database for the set.
    const int64_t madeId = made->GetID();
    made->Forget();
    EXPECT_EQ(die->deleteDispenseSet(lookalike), 1);
    // The second deletion finds no set for T1 and P1 and returns 0. The two sets with P2 must
    // stay, hence the count of 2 below.
    EXPECT_EQ(die->deleteDispenseSet(lookalike), 0);
    lookalike->Forget();
    EXPECT_EQ(setCount(*die), 2);
    EXPECT_EQ(die->getDispenseSet(t1, p1), nullptr);

    // Removes T2 with P2, named T1P1, and leaves T1 with P2, named T1P1_. That one is the single
    // set expected after the restart.
    die->deleteDispenseSetsWithTip(t2);
    restart();
    Die* back = m_bonder->getDieByName("Sets");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(setCount(*back), 1);
    PtObject* gone = nullptr;
    EXPECT_NE(m_base->Load(madeId, gone), 0) << "the deleted set is out of the database";
}

// Fault caught: a wrong angle formula or pocket axis, an angle for a carrier that is no
// waffle pack or for none at all, a position taken from a die that is gone.
TEST_F(DieAndCellAcceptanceDie, CarrierLookupsGiveTheAngleAndTheDiePositions)
{
    Die* die = addDie("D");  // 5 x 3
    takeLog();
    // -1 means that no angle can be worked out. getMaximumAngle does not pass it on but falls back
    // to "Maximum Angle Calculation", 30.
    EXPECT_DOUBLE_EQ(die->maxDieAngle(), -1.0) << "no carrier";
    EXPECT_TRUE(logged("Die::maxDieAngle: no carrier of the die \"D\""));
    EXPECT_DOUBLE_EQ(die->getMaximumAngle(), 30.0) << "the set limit";
    EXPECT_TRUE(logged("Die::getMaximumAngle: no carrier of the die \"D\""));

    auto* waffle = addCarrier(new WaffleCarrier("D"));
    struct Row {
        double length, width, expected;
    };
    // For a 5 x 3 die turned by a, the pocket width is reached when 5 sin a + 3 cos a equals it:
    // 3.5 gives 5.92 degrees and 4 gives 12.35. In 4 x 4 the side of 5 does not fit at all, so 0.
    // The diagonal is about 5.83, so in 10 x 10 the die turns freely, 180.
    for (const Row& r : {Row{5.5, 3.5, 5.92}, Row{6, 4, 12.35}, Row{4, 4, 0.0}, Row{10, 10, 180.0}}) {
        SCOPED_TRACE(std::to_string(r.length) + " x " + std::to_string(r.width));
        waffle->setCavityLength(r.length);
        waffle->setCavityWidth(r.width);
        EXPECT_NEAR(die->maxDieAngle(), r.expected, 0.005);
    }
    // The loop ended with a 10 x 10 pocket. The small one is set again so that "Auto" has a limit
    // that differs from the 30 of "Manual".
    waffle->setCavityLength(5.5);
    waffle->setCavityWidth(3.5);
    EXPECT_DOUBLE_EQ(die->getMaximumAngle(), 30.0) << "\"Manual\"";
    setPar(die->m_generalParams, "Angle Calculation", "Auto");
    EXPECT_NEAR(die->getMaximumAngle(), 5.92, 0.005);

    // A gel pack under the die's name once the die takes gel packs; a stale waffle pack of
    // its name comes first in the collection and hides it.
    setPar(die->m_generalParams, "Get Die From", "Gel Pack");
    addCarrier(new GelPackCarrier("D"));
    EXPECT_DOUBLE_EQ(die->maxDieAngle(), -1.0);
    ASSERT_TRUE(takeOut(m_bonder->m_dieCarrierList, "D"));
    takeLog();
    // Still -1, now because the carrier found is no waffle pack. The log tells the two cases
    // apart: here it must not speak of a missing carrier. The limit is 30 although "Auto" is still
    // set.
    EXPECT_DOUBLE_EQ(die->maxDieAngle(), -1.0);
    EXPECT_DOUBLE_EQ(die->getMaximumAngle(), 30.0);
    EXPECT_FALSE(logged("no carrier")) << "the gel pack is the die's carrier";

    // Die positions of a waffle 3 x 2, pitches 5.0 and 6.0, "Top Left", die 2 x 1.
    Die* small = addDie("Small");
    setPar(small->m_generalParams, "Width (X Dimension)", "2");
    setPar(small->m_generalParams, "Height (Y Dimension)", "1");
    auto* pack = addCarrier(new WaffleCarrier("Small"));
    // The pack reaches its die by this name. That is why taking the die out of the bonder's
    // collection further down changes the pack's answers.
    pack->putDieName("Small");
    ASSERT_EQ(pack->setColumns(3), 1);
    ASSERT_EQ(pack->setRows(2), 1);
    pack->setXPitch(5.0);
    pack->setYPitch(6.0);
    setPar(pack->getGeneralParList(), "Die Location", "Top Left");
    double x = 0, y = 0;
    // Positions count from 0 along the rows. With 3 columns, 4 is column 1 of row 1, and the
    // position is the middle of the die: x = 1 * 5 + 2 / 2 = 6 and y = 1 * 6 + 1 / 2 = 6.5.
    pack->getDiePosition(4, x, y);
    EXPECT_DOUBLE_EQ(x, 6.0);
    EXPECT_DOUBLE_EQ(y, 6.5);
    double w = 0, h = 0;
    EXPECT_TRUE(pack->getDieSize(w, h));
    EXPECT_EQ(std::vector<double>({w, h}), std::vector<double>({2, 1}));

    // Holds the die while it is taken out of the collection, so the test is about a die that
    // cannot be found and not about a destroyed object.
    small->Remember();
    ASSERT_TRUE(takeOut(m_bonder->m_dieList, "Small"));
    takeLog();
    // x and y still hold 6 and 6.5, and w and h hold 2 and 1. The zeros below therefore show that
    // a failed lookup clears its outputs.
    pack->getDiePosition(4, x, y);
    EXPECT_EQ(std::vector<double>({x, y}), std::vector<double>({0, 0}));
    EXPECT_FALSE(pack->getDieSize(w, h));
    EXPECT_EQ(std::vector<double>({w, h}), std::vector<double>({0, 0}));
    EXPECT_TRUE(logged("the die \"Small\" is not known; the position is (0, 0)"));
    small->Forget();
}

// Fault caught: an inspection due on the wrong die, one that never comes, a counter that
// runs while inspection is disabled.
TEST_F(DieAndCellAcceptanceDie, PostBondInspectionComesEveryLatencyDie)
{
    Die* die = addDie("Inspected");
    // A latency of 3 is set while inspection is still disabled. Nine calls would be enough for
    // three inspections, so a counter that ran on would show.
    setPar(die->m_cycleParams, "Post-Bond Inspection Latency", "3");
    for (int call = 1; call <= 9; ++call)
        EXPECT_FALSE(die->isPostBondInspectionDue()) << "disabled, call " << call;
    EXPECT_EQ(die->inspectionCounter(), 0);

    setPar(die->m_cycleParams, "Post-Bond Inspection", "Enable");
    // One character per call. Each call counts a die, so the question must be asked once per die:
    // with latency 3 the third, sixth and ninth are due.
    std::string due;
    for (int call = 1; call <= 9; ++call)
        due += die->isPostBondInspectionDue() ? "1" : "0";
    EXPECT_EQ(due, "001001001");
    // Called for its effect on the counter alone, so that the reset has something to clear.
    die->isPostBondInspectionDue();
    die->resetInspectionCounter();
    EXPECT_EQ(die->inspectionCounter(), 0);
    // Inspection is still enabled here. A latency of 0 means never, not each die.
    setPar(die->m_cycleParams, "Post-Bond Inspection Latency", "0");
    for (int call = 1; call <= 5; ++call)
        EXPECT_FALSE(die->isPostBondInspectionDue()) << "latency 0, call " << call;
}

// Fault caught: a copy sharing parameters, vision, sets or shape with its source, a copy
// that takes the source's sinter carrier, and a sinter list made twice.
TEST_F(DieAndCellAcceptanceDie, CopiesAreIndependentAndMakeTheirOwnSinterCarrier)
{
    Die* source = addDie("Source");
    Tip* tip = keep(new Tip("T1"));
    Paste* paste = keep(new Paste("P1"));
    DispenseSet* set = source->createDispenseSet(tip, paste);
    // The pointer is used again further down. It stays valid because the source still holds the
    // set.
    set->Forget();
    ASSERT_EQ(source->putrefStampingShape(newShape(3)), 0);
    setPar(source->m_bondParams, "Bond Force", "450");
    ParList* sourceSinter = source->getSinterParList();
    ASSERT_NE(sourceSinter, nullptr);
    ASSERT_EQ(source->getSinterParList(), sourceSinter) << "the same list on the second call";
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = new Die("Copy", *source);
    addTo(m_bonder->m_dieList, copy);
    EXPECT_EQ(copy->getSinterCarrier(), nullptr);
    // 450 is the edited value. The default of 400 would mean that the copy had made new lists
    // instead of copying.
    EXPECT_EQ(copy->getBondForce(), 450);
    Parameter* a = source->m_bondParams.getPar("Bond Force");
    Parameter* b = copy->m_bondParams.getPar("Bond Force");
    EXPECT_NE(a, b);
    a->Forget();
    b->Forget();
    EXPECT_NE(copy->getVision(), source->getVision());
    EXPECT_NE(copy->m_stampingShape, source->m_stampingShape);
    DispenseSet* copied = copy->getDispenseSet(tip, paste);
    // The copy's set is found with the same tip and paste objects: the set is copied, while its
    // tip and paste are shared.
    ASSERT_NE(copied, nullptr);
    DispenseSet* original = source->getDispenseSet(tip, paste);
    EXPECT_NE(copied, original);
    EXPECT_EQ(copied->getName().str(), "T1P1");
    copied->Forget();
    original->Forget();

    // Editing the copy leaves the source.
    setPar(copy->m_bondParams, "Bond Force", "500");
    ASSERT_EQ(copy->putrefStampingShape(nullptr), 0);
    // The set passed belongs to the source. The copy deletes its own set with the same tip and
    // paste, and the source must still have one set afterwards.
    EXPECT_EQ(copy->deleteDispenseSet(set), 1);
    EXPECT_EQ(source->getBondForce(), 450);
    EXPECT_NE(source->m_stampingShape, nullptr);
    EXPECT_EQ(setCount(*source), 1);

    ParList* copySinter = copy->getSinterParList();
    ASSERT_NE(copySinter, nullptr);
    EXPECT_NE(copySinter, sourceSinter);
    EXPECT_EQ(copy->getSinterParList(), copySinter);
    ASSERT_EQ(copy->Store(3), 0);

    // Object pointers do not outlast the restart, so the carrier's id is kept to recognise it.
    const int64_t copySinterId = copy->getSinterCarrier()->GetID();
    EXPECT_NE(copySinterId, source->getSinterCarrier()->GetID());

    restart();
    Die* back = m_bonder->getDieByName("Copy");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getSinterCarrier(), nullptr);
    EXPECT_EQ(back->getSinterCarrier()->GetID(), copySinterId);
    EXPECT_EQ(back->getSinterCarrier()->getName().str(), "Copy");
    // Called for its side effect: on a die read back it must find the stored carrier and not make
    // a new one, which the unchanged id shows.
    back->getSinterParList();
    EXPECT_EQ(back->getSinterCarrier()->GetID(), copySinterId) << "no second grid carrier";
    EXPECT_EQ(back->getBondForce(), 500);
    EXPECT_EQ(m_bonder->getDieByName("Source")->getBondForce(), 450);
}

// Fault caught: a replaced stamping shape left in the database, or the held shape deleted
// when it is put again.
TEST_F(DieAndCellAcceptanceDie, AReplacedStampingShapeLeavesTheDatabase)
{
    Die* die = addDie("Stamp");
    ASSERT_EQ(die->putrefStampingShape(newShape(2)), 0);
    DispenseShape* first = die->getStampingShape();
    ASSERT_NE(first, nullptr);
    const int64_t firstId = first->GetID();
    // Putting the held shape again must not count as a replacement, or the shape would be deleted
    // while the die still refers to it.
    EXPECT_EQ(die->putrefStampingShape(first), 0);
    // The test gives up its reference before the shape is replaced, so nothing but the die holds
    // it at that moment.
    first->Forget();
    ASSERT_EQ(die->putrefStampingShape(newShape(4)), 0);
    DispenseShape* second = die->getStampingShape();
    const int64_t secondId = second->GetID();
    EXPECT_EQ(die->putrefStampingShape(second), 0) << "the shape it holds";
    second->Forget();

    restart();
    PtObject* obj = nullptr;
    // Load returns 0 on success, so anything else means that the replaced shape is gone.
    EXPECT_NE(m_base->Load(firstId, obj), 0) << "the replaced shape is still stored";
    ASSERT_EQ(m_base->Load(secondId, obj), 0);
    obj->Forget();
    Die* back = m_bonder->getDieByName("Stamp");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->m_stampingShape, nullptr);
    EXPECT_EQ(back->m_stampingShape->GetID(), secondId);
    EXPECT_EQ(back->m_stampingShape->m_elements.GetNum(), 4u);
}

// Fault caught: anything of a die that a new process does not read back as it was left.
TEST_F(DieAndCellAcceptanceDie, ASecondProcessReadsTheDiceBackEqual)
{
    Die* edited = addDie("Edited");
    setPar(edited->m_cycleParams, "Stamping", "Enable");
    setPar(edited->m_bondParams, "Bond Time", "321");
    Tip* tip = keep(new Tip("T1"));
    Paste* paste = keep(new Paste("P1"));
    DispenseSet* set = edited->createDispenseSet(tip, paste);
    set->Forget();
    ASSERT_EQ(edited->putrefStampingShape(newShape(3)), 0);
    edited->getSinterParList();
    ASSERT_EQ(edited->Save(), 0);
    // Copied after the edits, so it has them too, but it takes no sinter carrier along. The three
    // dice thus give three different texts.
    auto* copy = new Die("Copied", *edited);
    addTo(m_bonder->m_dieList, copy);
    addDie("Plain");

    // The description is made while the session is still running. After stop() there are no dice
    // left to ask.
    std::string here;
    for (const char* name : {"Edited", "Copied", "Plain"})
        here += describe(*m_bonder->getDieByName(name));
    // The kept tip and paste go first, then the session. It has to be down before the child starts
    // its own on the same data root.
    releaseHeld();
    stop();

    const std::string file = (m_root / "dice.txt").string();
    const engine::test::ChildExit child =
        engine::test::runThisProgram("DieAndCellAcceptanceDieReadBackChild.*", {std::string(kChildEnv) + "=" + file});
    // Checked before the file is read. Otherwise a child that failed would show up merely as an
    // empty text that differs.
    ASSERT_TRUE(child.succeeded()) << "the reading process failed: " << child.describe();
    std::ifstream in(file);
    const std::string there((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(there, here);
    // Equality alone would also hold for two texts that both lack the edits. These two lines make
    // sure that the edited time and the sinter carrier are in what was compared.
    EXPECT_NE(here.find("Bond Time t1 u2 =321"), std::string::npos) << here;
    EXPECT_NE(here.find("sinter Edited"), std::string::npos) << here;
}

// The reading half, run only as the child of the test above: a session on the same data
// root, the dice found through the bonder.
class DieAndCellAcceptanceDieReadBackChild : public BonderSessionTest {
protected:
    void SetUp() override
    {
        // In an ordinary run the variable is not set. GTEST_SKIP then returns from SetUp before
        // start(), and the test body is not run.
        if (!std::getenv(kChildEnv))
            GTEST_SKIP() << "runs only as the child of ASecondProcessReadsTheDiceBackEqual";
        start();
    }
    // GoogleTest calls TearDown after a skipped SetUp as well, so stop() has to bear being called
    // without a start().
    void TearDown() override { stop(); }
};

TEST_F(DieAndCellAcceptanceDieReadBackChild, DescribesTheDiceNamedByTheParent)
{
    std::string there;
    // Same names in the same order as in the parent, because the joined texts are compared as one
    // string.
    for (const char* name : {"Edited", "Copied", "Plain"}) {
        Die* die = m_bonder->getDieByName(name);
        ASSERT_NE(die, nullptr) << name;
        there += describe(*die);
    }
    // The variable is known to be set here, since SetUp skips the test without it. The stream is a
    // temporary, so the file is written out and closed at the end of this statement, before the
    // process ends and the parent reads it.
    std::ofstream(std::getenv(kChildEnv)) << there;
}

}  // namespace
}  // namespace modeltest
