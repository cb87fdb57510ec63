// The die page's cycle grid bound to its listener: rows locked by the machine's options and
// by the rows controlling them, the second camera refused, and the preciser refused with the
// flipper or the fluxer.

#include "die_listeners_fixture.h"

#include "pages/die_cycle_fg_listener.h"
#include "pages/fg_die.h"

#include <vector>

namespace {

using namespace dielistenerstest;

class DiePageAcceptanceCycle : public DieListenersTest {
protected:
    void bindDie(IDie* die)
    {
        m_list = cycle(die);
        m_listener.setUndoPageHook([this] {
            // The die page's Undo: the list re-read, the grid filled again.
            ++m_undos;
            ASSERT_EQ(m_list->Refresh(), S_OK);
            refill(m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
        });
        bind(kCycleGrid, m_listener, m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
    }
    void rebind() { refill(m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); }); }

    telvaro::CDieCycleFGListener m_listener;
    comrt::ComPtr<IParams> m_list;
    int m_undos = 0;
};

const std::vector<std::string> kBonderRows = {"Pick & Place",           "Pre-Pickup Align",   "Flipper", "Fluxer",
                                              "High Accuracy Flip Chip", "In Case of Failure", "ULC"};

// Catches die-bonding steps left editable on a machine that only dispenses, and the
// sintering and preciser rows tied to the machine kind instead of their own options.
TEST_F(DiePageAcceptanceCycle, DispensingMachineLocksTheBondingSteps)
{
    open(Preset::Dispensing);
    setOption(&IEquipment::put_SilverSinteringEnabled, true);
    setOption(&IEquipment::put_PreciserEnabled, false);
    auto die = newDie("Dispensed");
    ASSERT_TRUE(die);
    put(cycle(die.get()).get(), "ULC", "Enable");
    bindDie(die.get());

    for (const std::string& name : kBonderRows) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(grey(name));
        EXPECT_FALSE(opensEditor(name));
    }
    EXPECT_TRUE(grey("ULC Accurate Theta")) << "ULC reads Enable, but the machine dispenses";
    EXPECT_FALSE(opensEditor("ULC Accurate Theta"));
    EXPECT_TRUE(white("Silver Sintering"));
    EXPECT_TRUE(opensEditor("Silver Sintering"));
    EXPECT_TRUE(grey("Precising"));
    EXPECT_TRUE(opensEditor("Precising")) << "a grey preciser row still takes an editor";
    EXPECT_TRUE(opensEditor("Dispensing"));
}

// Catches the camera's rows open on a bonder without the up-looking camera, and locked on
// one with it; both on the same bonder with the option switched.
TEST_F(DiePageAcceptanceCycle, UpLookingCameraRowsFollowTheCamera)
{
    open(Preset::StandardNoULC);
    auto die = newDie("NoCamera");
    ASSERT_TRUE(die);
    bindDie(die.get());
    for (const char* name : {"ULC", "High Accuracy Flip Chip"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(grey(name));
        EXPECT_FALSE(opensEditor(name));
    }
    for (const char* name : {"Pick & Place", "Flipper", "Pre-Pickup Align"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(white(name));
        EXPECT_TRUE(opensEditor(name));
    }

    setOption(&IEquipment::put_ULCexists, true);
    rebind();
    for (const char* name : {"ULC", "High Accuracy Flip Chip"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(white(name));
        EXPECT_TRUE(opensEditor(name));
    }
}

// Catches a second camera kept on a machine that has none (in the grid or on the server),
// and the previous choice lost.
TEST_F(DiePageAcceptanceCycle, SecondCameraChoiceIsRefusedAndTheOldChoiceRestored)
{
    open(Preset::Standard);
    auto die = newDie("Aligned");
    ASSERT_TRUE(die);
    bindDie(die.get());
    choose("Pre-Pickup Align", "DLC");
    ASSERT_EQ(valueOf(m_list.get(), "Pre-Pickup Align"), "DLC");

    for (const char* refused : {"2nd Camera", "Both DLC and 2nd Camera"}) {
        SCOPED_TRACE(refused);
        script().expectMessage(telvaro::kSecondCameraMessage, telvaro::MsgAnswer::Ok);
        choose("Pre-Pickup Align", refused);
        EXPECT_TRUE(script().finished());
        ASSERT_FALSE(script().asked().empty());
        EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Exclamation);
        EXPECT_EQ(cell("Pre-Pickup Align"), "DLC");
        EXPECT_EQ(valueOf(m_list.get(), "Pre-Pickup Align"), "DLC");
    }
    choose("Pre-Pickup Align", "Disable");
    EXPECT_EQ(valueOf(m_list.get(), "Pre-Pickup Align"), "Disable");
}

// Catches the theta rows left open or left "Enable" when the camera step is switched off,
// and the tolerance row opened before the theta row reads "Enable".
TEST_F(DiePageAcceptanceCycle, UlcSwitchesItsThetaRows)
{
    open(Preset::Standard);
    auto die = newDie("Theta");
    ASSERT_TRUE(die);
    auto list = cycle(die.get());
    put(list.get(), "ULC", "Enable");
    put(list.get(), "ULC Accurate Theta", "Enable");
    bindDie(die.get());
    ASSERT_TRUE(white("ULC"));
    EXPECT_TRUE(white("ULC Accurate Theta"));
    EXPECT_TRUE(white("ULC Accurate Theta Tolerance"));
    EXPECT_TRUE(opensEditor("ULC Accurate Theta Tolerance"));

    choose("ULC", "Disable");
    EXPECT_EQ(cell("ULC Accurate Theta"), "Disable");
    EXPECT_EQ(valueOf(m_list.get(), "ULC Accurate Theta"), "Disable");
    for (const char* name : {"ULC Accurate Theta", "ULC Accurate Theta Tolerance"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(grey(name));
        EXPECT_FALSE(opensEditor(name));
    }

    choose("ULC", "Enable");
    EXPECT_TRUE(white("ULC Accurate Theta"));
    EXPECT_TRUE(grey("ULC Accurate Theta Tolerance"));
    choose("ULC Accurate Theta", "Enable");
    EXPECT_TRUE(white("ULC Accurate Theta Tolerance"));
    type("ULC Accurate Theta Tolerance", "2");
    EXPECT_EQ(std::stod(valueOf(m_list.get(), "ULC Accurate Theta Tolerance")), 2.0);
}

// Catches the inspection's rows open while it is off, and the file name open while the
// results go to the log.
TEST_F(DiePageAcceptanceCycle, PostBondInspectionOpensItsRowsByItsChoices)
{
    open(Preset::Standard);
    auto die = newDie("Inspected");
    ASSERT_TRUE(die);
    bindDie(die.get());
    const char* latency = "Post-Bond Inspection Latency";
    const char* writeTo = "Post-Bond Inspection Write To";
    const char* fileName = "Post-Bond Inspection File Name";
    ASSERT_EQ(valueOf(m_list.get(), "Post-Bond Inspection"), "Disable");
    ASSERT_EQ(valueOf(m_list.get(), writeTo), "Write to Log");
    for (const char* name : {latency, writeTo, fileName}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(grey(name));
        EXPECT_FALSE(opensEditor(name));
    }

    choose("Post-Bond Inspection", "Enable");
    EXPECT_TRUE(white(latency));
    EXPECT_TRUE(white(writeTo));
    EXPECT_TRUE(grey(fileName));
    EXPECT_TRUE(opensEditor(latency));
    EXPECT_FALSE(opensEditor(fileName));

    choose(writeTo, "Write to File");
    EXPECT_TRUE(white(fileName));
    type(fileName, "inspection.txt");
    EXPECT_EQ(valueOf(m_list.get(), fileName), "inspection.txt");

    // The same state read back by a fresh binding.
    rebind();
    EXPECT_TRUE(white(latency));
    EXPECT_TRUE(white(writeTo));
    EXPECT_TRUE(white(fileName));

    choose("Post-Bond Inspection", "Disable");
    for (const char* name : {latency, writeTo, fileName})
        EXPECT_TRUE(grey(name)) << name;
}

// Catches the preciser accepted in one cycle with the flipper or the fluxer (the page must
// undo its unsaved edits), and a conflict reported where there is none.
TEST_F(DiePageAcceptanceCycle, PreciserWithFlipperOrFluxerUndoesThePage)
{
    open(Preset::Standard);
    setOption(&IEquipment::put_PreciserEnabled, true);
    auto die = newDie("Precise");
    ASSERT_TRUE(die);
    bindDie(die.get());
    ASSERT_EQ(valueOf(m_list.get(), "Fluxer"), "Disable");
    ASSERT_EQ(valueOf(m_list.get(), "Flipper"), "Disable");
    EXPECT_TRUE(white("Precising"));

    // Neither the flipper nor the fluxer: accepted.
    choose("Precising", "Enable");
    EXPECT_EQ(m_undos, 0);
    EXPECT_EQ(valueOf(m_list.get(), "Precising"), "Enable");
    choose("Precising", "Disable");

    struct Case {
        const char* name;
        const char* saved;    // row, value stored before the edit
        const char* savedValue;
        const char* edited;   // the edit that makes the conflict
        const char* editedValue;
    };
    const Case cases[] = {
        {"preciser after the flipper", "Flipper", "Enable", "Precising", "Enable"},
        {"flipper after the preciser", "Precising", "Enable", "Flipper", "Enable"},
        {"fluxer after the preciser", "Precising", "Enable", "Fluxer", "Before Align"},
        {"preciser after the fluxer", "Fluxer", "After Align", "Precising", "Enable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Flipper", "Fluxer", "Precising"}) put(m_list.get(), name, "Disable");
        put(m_list.get(), c.saved, c.savedValue);
        ASSERT_EQ(m_list->Save(), S_OK);
        rebind();
        const int undos = m_undos;

        script().expectMessage(telvaro::kPreciserConflictMessage, telvaro::MsgAnswer::Ok);
        choose(c.edited, c.editedValue);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(m_undos, undos + 1);
        EXPECT_EQ(valueOf(m_list.get(), c.edited), "Disable") << "undone on the server";
        EXPECT_EQ(cell(c.edited), "Disable") << "undone in the grid";
        EXPECT_EQ(valueOf(m_list.get(), c.saved), c.savedValue);
    }

    // Without the preciser fitted there is nothing to refuse.
    setOption(&IEquipment::put_PreciserEnabled, false);
    const int undos = m_undos;
    choose("Precising", "Enable");
    EXPECT_EQ(m_undos, undos);
    EXPECT_EQ(valueOf(m_list.get(), "Precising"), "Enable");
}

// Catches the die page's own cycle grid refusing the preciser without undoing the cycle tab.
TEST_F(DiePageAcceptanceCycle, DiePagesCycleGridUndoesItsTabOnConflict)
{
    open(Preset::Standard);
    setOption(&IEquipment::put_PreciserEnabled, true);
    auto die = newDie("Paged");
    ASSERT_TRUE(die);
    m_list = cycle(die.get());
    put(m_list.get(), "Flipper", "Enable");
    ASSERT_EQ(m_list->Save(), S_OK);

    telvaro::mdlFGDie::LoadDie("Paged");
    m_index = kCycleGrid;
    m_screen->innerTabs(0)->setTabEnabled(kCycleGrid, true);
    m_screen->innerTabs(0)->setCurrentIndex(kCycleGrid);
    ASSERT_TRUE(telvarotest::waitUntil([&] { return control().isVisible(); }));
    ASSERT_EQ(cell("Flipper"), "Enable");

    script().expectMessage(telvaro::kPreciserConflictMessage, telvaro::MsgAnswer::Ok);
    choose("Precising", "Enable");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(cell("Precising"), "Disable");
    EXPECT_EQ(valueOf(m_list.get(), "Precising"), "Disable");
    EXPECT_EQ(valueOf(m_list.get(), "Flipper"), "Enable");
}

}  // namespace
