// The die page's bond grid bound to its listener: four switches lock and unlock their rows,
// alike when a die is shown and when the switch is changed in the grid.

#include "die_listeners_fixture.h"

#include "pages/die_bond_fg_listener.h"

#include "comrt/object.h"

#include <algorithm>
#include <vector>

namespace {

using namespace dielistenerstest;

class DiePageAcceptanceBond : public DieListenersTest {
protected:
    void bindDie(IDie* die)
    {
        m_list = bond(die);
        bind(kBondGrid, m_listener, m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
    }
    void rebind() { refill(m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); }); }

    telvaro::CDieBondFGListener m_listener;
    comrt::ComPtr<IParams> m_list;
};

// The real bond list with one parameter left out, as a list written before that parameter
// existed reads; everything else goes to the real list.
class ListWithout final : public comrt::Object<comrt::DualImpl<IParams>> {
public:
    ListWithout(comrt::ComPtr<IParams> real, std::string left) : m_real(std::move(real)), m_left(std::move(left))
    {
        int32_t count = 0;
        EXPECT_EQ(m_real->Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(m_real->Item(i, item.put()), S_OK);
            auto p = comrt::queryInterface<IParameter>(item.get()->pdispVal);
            if (p && grids::parameterName(p.get()) != m_left) m_kept.push_back(i);
        }
    }
    HRESULT _NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Item(int32_t index, VARIANT* value) override
    {
        if (index < 0 || size_t(index) >= m_kept.size()) return E_INVALIDARG;
        return m_real->Item(m_kept[size_t(index)], value);
    }
    HRESULT Count(int32_t* count) override
    {
        *count = int32_t(m_kept.size());
        return S_OK;
    }
    HRESULT _setPointer(int32_t*) override { return E_NOTIMPL; }
    HRESULT Save() override { return m_real->Save(); }
    HRESULT Refresh() override { return m_real->Refresh(); }
    HRESULT Find(BSTR name, IParameter** parameter) override
    {
        if (comrt::utf8FromBstr(name) != m_left) return m_real->Find(name, parameter);
        *parameter = nullptr;
        return S_OK;
    }
    HRESULT IsChanged(VARIANT_BOOL* changed) override { return m_real->IsChanged(changed); }

private:
    comrt::ComPtr<IParams> m_real;
    std::string m_left;
    std::vector<int32_t> m_kept;
};

const std::vector<std::string> kScrubbingRows = {"Scrubbing Delay", "Number of Cycles", "X Amplitude",
                                                 "Y Amplitude",     "X Velocity",       "Y Velocity"};
const std::vector<std::string> kCrossRows = {"X Cycles", "Y Cycles"};

// One state of a switch: the rows it leaves white and grey, and which grey rows still open an
// editor.
struct SwitchState {
    const char* name;
    const char* value;
    std::vector<std::string> white;
    std::vector<std::string> grey;
    std::vector<std::string> greyButEditable;
};

const std::vector<SwitchState> kStates = {
    {"Scrubbing", "Box", kScrubbingRows, kCrossRows, {}},
    {"Scrubbing", "Cross", {"Scrubbing Delay", "Number of Cycles", "X Amplitude", "Y Amplitude", "X Velocity",
                            "Y Velocity", "X Cycles", "Y Cycles"}, {}, {}},
    {"Scrubbing", "None", {}, {"Scrubbing Delay", "Number of Cycles", "X Amplitude", "Y Amplitude", "X Velocity",
                               "Y Velocity", "X Cycles", "Y Cycles"}, {"Scrubbing Delay"}},
    {"Activate Solenoid", "Yes", {"Solenoid Delay", "Solenoid Time", "Gripper Delay", "Gripper Time"}, {}, {}},
    {"Activate Solenoid", "No", {}, {"Solenoid Delay", "Solenoid Time", "Gripper Delay", "Gripper Time"},
     {"Gripper Delay", "Gripper Time"}},
    {"Bond Thickness Control", "Yes", {"Bond Line Thickness", "Contact Time", "Z Offset"}, {}, {}},
    {"Bond Thickness Control", "No", {}, {"Bond Line Thickness", "Contact Time", "Z Offset"}, {"Z Offset"}},
    {"Activate Ultrasonic", "Yes", {"Ultrasonic Delay", "Ultrasonic Time"}, {}, {}},
    {"Activate Ultrasonic", "No", {}, {"Ultrasonic Delay", "Ultrasonic Time"}, {}},
};

// Catches a switch's rows painted or refused wrongly, the two cross-only rows following the
// first scrubbing group, and the grey rows that must still open an editor refused: each
// state reached by an edit in the grid and then by a fresh binding of the stored value.
TEST_F(DiePageAcceptanceBond, SwitchesLockTheirRowsWhenChangedAndWhenShown)
{
    open(Preset::Standard);
    auto die = newDie("Bonded");
    ASSERT_TRUE(die);
    bindDie(die.get());

    const auto check = [&](const SwitchState& s, const char* path) {
        SCOPED_TRACE(std::string(s.name) + " " + s.value + " " + path);
        ASSERT_EQ(valueOf(m_list.get(), s.name), s.value);
        ASSERT_EQ(cell(s.name), s.value);
        for (const std::string& name : s.white) {
            EXPECT_TRUE(white(name)) << name;
            EXPECT_TRUE(opensEditor(name)) << name;
        }
        for (const std::string& name : s.grey) {
            EXPECT_TRUE(grey(name)) << name;
            const bool editable =
                std::find(s.greyButEditable.begin(), s.greyButEditable.end(), name) != s.greyButEditable.end();
            EXPECT_EQ(opensEditor(name), editable) << name;
        }
    };
    for (const SwitchState& s : kStates) {
        choose(s.name, s.value);
        check(s, "edited");
        rebind();
        check(s, "shown");
    }
}

// Catches a change from "Cross" to "None" that greys only part of the scrubbing rows.
TEST_F(DiePageAcceptanceBond, CrossToNoneGreysAllEightScrubbingRows)
{
    open(Preset::Standard);
    auto die = newDie("Scrubbed");
    ASSERT_TRUE(die);
    put(bond(die.get()).get(), "Scrubbing", "Cross");
    bindDie(die.get());
    for (const auto* rows : {&kScrubbingRows, &kCrossRows})
        for (const std::string& name : *rows)
            ASSERT_TRUE(white(name)) << name;

    choose("Scrubbing", "None");
    for (const auto* rows : {&kScrubbingRows, &kCrossRows})
        for (const std::string& name : *rows) {
            EXPECT_TRUE(grey(name)) << name;
            EXPECT_TRUE(grids::parameterDisabled(par(m_list.get(), name).get())) << name << " locked on the server";
        }
    for (const char* name : {"Number of Cycles", "X Cycles", "Y Velocity"})
        EXPECT_FALSE(opensEditor(name)) << name;
}

// Catches a list without its thickness switch whose dependent rows stay open, and a click on
// one of them that opens an editor instead of reporting the missing switch.
TEST_F(DiePageAcceptanceBond, MissingSwitchCountsAsOff)
{
    open(Preset::Standard);
    auto die = newDie("Old");
    ASSERT_TRUE(die);
    auto real = bond(die.get());
    put(real.get(), "Bond Thickness Control", "Yes");
    m_list = comrt::make<ListWithout>(real, "Bond Thickness Control");
    bind(kBondGrid, m_listener, m_list.get(), [this](IParams* list) { m_listener.SetParamList(list); });
    ASSERT_EQ(row("Bond Thickness Control"), 0) << "the switch is not in the list";

    for (const char* name : {"Bond Line Thickness", "Contact Time", "Z Offset"}) {
        EXPECT_TRUE(grey(name)) << name;
        EXPECT_TRUE(grids::parameterDisabled(par(m_list.get(), name).get())) << name << " locked on the server";
    }
    // The lookup of the missing switch fails when a row it governs is clicked: the error
    // box, and no editor.
    script().expectMessage("Bond Thickness Control", telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(opensEditor("Contact Time"));
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(opensEditor("Z Offset")) << "a row no switch refuses";
}

}  // namespace
