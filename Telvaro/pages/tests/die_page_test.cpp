// The die page on the simulated machine: its grids bound to a new die's lists, the
// dispense set it starts with, the removal question by the die's users, the reload after
// a switch of the length units, the tabs' Undo, the bond list's time checks on Save, the
// refresh that forces the die's machine-dependent parameters, and the "General" tab drawn.

#include "main_window_fixture.h"

#include "pages/current_dispense_set.h"
#include "pages/fg_carrier.h"
#include "pages/fg_die.h"

#include "programming/page_hooks.h"
#include "programming/programming_form.h"
#include "programming/programming_screen.h"
#include "programming/select_dlg_form.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "shell/custom_msgbox_form.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using telvaro::ctlProgramming;
using telvarotest::Preset;
namespace die = telvaro::mdlFGDie;
using ListGetter = HRESULT (IDie::*)(IParams**);

std::string text(const comrt::Bstr& b)
{
    return b.utf8();
}

comrt::Bstr bstr(const std::string& s)
{
    return comrt::Bstr(s);
}

// The die's lists shown by the page, by grid.
struct GridList {
    int grid;
    ListGetter get;
    const char* name;
};
const GridList kGridLists[] = {
    {0, &IDie::get_GeneralParList, "general"},   {3, &IDie::get_StampingParList, "stamping"},
    {5, &IDie::get_PUParList, "pick-up"},        {6, &IDie::get_BondParList, "bond"},
    {7, &IDie::get_CycleParList, "cycle"},       {8, &IDie::get_FluxingParList, "fluxing"},
    {9, &IDie::get_FlipperParList, "flipper"},   {11, &IDie::get_SinterParList, "sinter"},
    {12, &IDie::get_PrecisingParList, "precising"},
};

class DiePageTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void open(Preset preset)
    {
        start(preset);
        menuItem("mnuDie")->trigger();
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(screen()->Initialized());
        m_previousLog = telvaro::setLogPane(&m_log);
        m_logInstalled = true;
    }
    void TearDown() override
    {
        if (m_logInstalled) telvaro::setLogPane(m_previousLog);
        g_UnitsChanged = false;
        TelvaroShellAcceptanceMainWindow::TearDown();
    }

    ctlProgramming* screen() const { return m_form->findChild<ctlProgramming*>("Programming"); }
    grids::FlexGridModel& grid(int k) const { return screen()->GetDieFlexGrid(k)->FlexGrid(); }
    std::string shown(int k, const char* name) const
    {
        const int32_t row = grids::findNamedRow(grid(k), name);
        return row > 0 ? grid(k).TextMatrix(row, 2) : std::string("(no row)");
    }

    static comrt::ComPtr<IDie> serverDie(const std::string& name)
    {
        comrt::ComPtr<IDie> d;
        EXPECT_EQ(g_Bonder->getDieByName(bstr(name).get(), d.put()), S_OK);
        return d;
    }
    static comrt::ComPtr<IDieCarrier> carrier(const std::string& name)
    {
        comrt::ComPtr<IDieCarrier> c;
        EXPECT_EQ(g_Bonder->getDieCarrierByName(bstr(name).get(), c.put()), S_OK);
        return c;
    }
    static comrt::ComPtr<IParams> list(IDie* d, ListGetter get)
    {
        comrt::ComPtr<IParams> l;
        EXPECT_EQ((d->*get)(l.put()), S_OK);
        return l;
    }
    static comrt::ComPtr<IParams> edited(ListGetter get) { return list(die::GetEditedDie().get(), get); }
    static std::string value(IParams* l, const char* name)
    {
        comrt::ComPtr<IParameter> p = grids::findParameter(l, name);
        EXPECT_TRUE(p) << name;
        return p ? grids::parameterValue(p.get()) : std::string();
    }
    static void setValue(IParams* l, const char* name, const std::string& v)
    {
        comrt::ComPtr<IParameter> p = grids::findParameter(l, name);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(bstr(v).get()), S_OK) << name << " := " << v;
        ASSERT_EQ(grids::parameterValue(p.get()), v) << name;
    }
    // The value the server holds once the list is read again.
    static std::string stored(IParams* l, const char* name)
    {
        EXPECT_EQ(l->Refresh(), S_OK);
        return value(l, name);
    }
    static bool locked(IParams* l, const char* name)
    {
        comrt::ComPtr<IParameter> p = grids::findParameter(l, name);
        return p && grids::parameterDisabled(p.get());
    }

    // A new die made on the page, as the select dialog's creation does.
    void createDie(const char* name)
    {
        die::CreateDie(name);
        ASSERT_TRUE(die::GetEditedDie()) << name;
    }

    // The program's message box with exactly this text, answered with the button of that
    // caption ("OK", "Cancel", "Yes", "No").
    void expectBox(const QString& text, const QString& caption)
    {
        script().expectDialog("frmMessage", [text, caption](QDialog& dialog) {
            auto& box = static_cast<telvaro::MessageForm&>(dialog);
            EXPECT_EQ(box.messageLabel()->text(), text);
            for (int i = 0; i < box.buttonCount(); ++i)
                if (box.button(i)->text() == caption) box.button(i)->click();
            return dialog.result();
        });
    }

    QStringList logTexts() const
    {
        QStringList texts;
        for (int i = 0; i < m_log.rowCount(); ++i)
            texts << QString::fromStdString(m_log.text(i));
        return texts;
    }

    telvaro::LogPane m_log{{}};
    telvaro::LogPane* m_previousLog = nullptr;
    bool m_logInstalled = false;
};

// --- the page's grids and commands ---

using DiePageAcceptanceEditor = DiePageTest;

// Catches a new die without its carrier, a grid bound to the wrong list or left empty,
// a dispense grid keeping old rows, the vision grids filled, and an ampersand lost in the
// page's caption.
TEST_F(DiePageAcceptanceEditor, NewDieGetsItsCarrierAndEveryGridShowsItsList)
{
    open(Preset::Standard);
    createDie("D&1");
    EXPECT_TRUE(carrier("D&1")) << "the die's carrier bears its name";
    EXPECT_EQ(screen()->GetObjNameCntr(0)->text(), "D&&1");
    EXPECT_EQ(screen()->GetSelCreateDialog(0)->dlg().comboText(), "D&1");
    EXPECT_TRUE(die::GetDieNames().contains("D&1"));

    for (const GridList& g : kGridLists) {
        SCOPED_TRACE(g.name);
        const comrt::ComPtr<IParams> l = edited(g.get);
        int32_t count = 0;
        ASSERT_EQ(l->Count(&count), S_OK);
        ASSERT_GT(count, 0);
        std::map<std::string, std::string> firstValue;
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            ASSERT_EQ(l->Item(i, item.put()), S_OK);
            auto p = comrt::queryInterface<IParameter>(item.get()->pdispVal);
            ASSERT_TRUE(p);
            ParameterType type = PT_STRING;
            ASSERT_EQ(p->get_Type(&type), S_OK);
            if (type == PT_PARLIST) continue;  // shown as the inner list's rows
            firstValue.emplace(grids::parameterName(p.get()), grids::parameterValue(p.get()));
        }
        for (const auto& [name, v] : firstValue)
            EXPECT_EQ(shown(g.grid, name.c_str()), v) << name;
        EXPECT_EQ(grid(g.grid).TextMatrix(0, 1), "Parameter Name");
    }
    EXPECT_GT(grid(1).Rows(), 1) << "the carrier's parameters";
    for (int k : {2, 4, 10}) {
        EXPECT_EQ(grid(k).Rows(), 1) << k;
        EXPECT_EQ(grid(k).TextMatrix(0, 3), "Units") << k;
    }
    EXPECT_FALSE(telvaro::CurrentDispenseSet());
}

// Catches a current set other than the server's first, a set kept from the die loaded
// before, and grid 2 not cut back to its titles when the die has no set.
TEST_F(DiePageAcceptanceEditor, FirstDispenseSetOfTheServerIsCurrent)
{
    open(Preset::Standard);
    createDie("Plain");
    createDie("Sets");
    comrt::ComPtr<IDie> sets = serverDie("Sets");
    comrt::ComPtr<ITip> tip;
    comrt::ComPtr<IPaste> paste1, paste2;
    ASSERT_EQ(g_Bonder->createTip(bstr("T1").get(), tip.put()), S_OK);
    ASSERT_EQ(g_Bonder->createPaste(bstr("P1").get(), paste1.put()), S_OK);
    ASSERT_EQ(g_Bonder->createPaste(bstr("P2").get(), paste2.put()), S_OK);
    for (IPaste* paste : {paste2.get(), paste1.get()}) {
        comrt::ComPtr<IDispenseSet> made;
        ASSERT_EQ(sets->createDispenseSet(tip.get(), paste, made.put()), S_OK);
        ASSERT_TRUE(made);
    }
    comrt::ComPtr<ISetEnumeration> all;
    ASSERT_EQ(sets->getAllDispenseSets(all.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(all->Item(*comrt::Variant::i4(0), item.put()), S_OK);
    auto first = comrt::queryInterface<IDispenseSet>(item.get()->pdispVal);
    ASSERT_TRUE(first);
    comrt::Bstr firstName;
    ASSERT_EQ(first->get_Name(firstName.put()), S_OK);

    die::LoadDie("Sets");
    ASSERT_TRUE(telvaro::CurrentDispenseSet());
    comrt::Bstr current;
    ASSERT_EQ(telvaro::CurrentDispenseSet()->get_Name(current.put()), S_OK);
    EXPECT_EQ(text(current), text(firstName));
    die::FillDispenseSetGrid();
    EXPECT_GT(grid(2).Rows(), 1) << "the set's parameters";

    die::LoadDie("Plain");
    EXPECT_FALSE(telvaro::CurrentDispenseSet());
    die::FillDispenseSetGrid();
    EXPECT_EQ(grid(2).Rows(), 1);

    // A name no die bears: shown in the caption, then the error box; no die and no set of
    // the die before stay.
    die::LoadDie("Sets");
    ASSERT_TRUE(telvaro::CurrentDispenseSet());
    script().expectMessage("getDieByName", telvaro::MsgAnswer::Ok);
    die::LoadDie("Missing");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(screen()->GetObjNameCntr(0)->text(), "Missing");
    EXPECT_FALSE(die::GetEditedDie());
    EXPECT_FALSE(telvaro::CurrentDispenseSet());
}

// Catches a command that acts on an empty name: a die or carrier made without a name, the
// edited die dropped, or an error box.
TEST_F(DiePageAcceptanceEditor, EmptyNamesChangeNothing)
{
    open(Preset::Standard);
    createDie("D1");
    const QStringList names = die::GetDieNames();
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"load", [] { die::LoadDie(""); }},
        {"remove", [] {
             bool cancel = false;
             die::RemoveDie("", cancel);
             EXPECT_FALSE(cancel);
         }},
        {"create", [] { die::CreateDie(""); }},
        {"copy without a source", [] { die::CreateDieFrom("", "X"); }},
        {"copy without a new name", [] { die::CreateDieFrom("D1", ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(die::GetDieNames(), names);
        EXPECT_FALSE(serverDie("X"));
        EXPECT_FALSE(carrier(""));
        ASSERT_TRUE(die::GetEditedDie());
        comrt::Bstr edited;
        ASSERT_EQ(die::GetEditedDie()->get_Name(edited.put()), S_OK);
        EXPECT_EQ(text(edited), "D1");
        EXPECT_EQ(screen()->GetObjNameCntr(0)->text(), "D1");
        EXPECT_TRUE(carrier("D1"));
    }
}

// Catches a copied die without its carrier, a copy whose carrier is a fresh one instead of
// the source's, a copy that is not the edited and selected die, and a source changed by it.
TEST_F(DiePageAcceptanceEditor, CopiedDieCarriesACopyOfTheSourcesCarrier)
{
    open(Preset::Standard);
    createDie("Src");
    comrt::ComPtr<IParams> carrierList;
    ASSERT_EQ(carrier("Src")->get_GeneralParList(carrierList.put()), S_OK);
    setValue(carrierList.get(), "Number of Columns", "7");
    ASSERT_EQ(carrier("Src")->Save(), S_OK);
    const comrt::ComPtr<IParams> general = edited(&IDie::get_GeneralParList);
    setValue(general.get(), "Width (X Dimension)", "9");
    ASSERT_EQ(general->Save(), S_OK);
    const std::string width = value(general.get(), "Width (X Dimension)");

    die::CreateDieFrom("Src", "Copy");
    ASSERT_TRUE(serverDie("Copy"));
    ASSERT_TRUE(die::GetEditedDie());
    comrt::Bstr name;
    ASSERT_EQ(die::GetEditedDie()->get_Name(name.put()), S_OK);
    EXPECT_EQ(text(name), "Copy");
    EXPECT_EQ(screen()->GetSelCreateDialog(0)->dlg().comboText(), "Copy");
    EXPECT_EQ(screen()->GetObjNameCntr(0)->text(), "Copy");
    EXPECT_EQ(value(edited(&IDie::get_GeneralParList).get(), "Width (X Dimension)"), width);
    EXPECT_EQ(shown(0, "Width (X Dimension)"), width);

    const comrt::ComPtr<IDieCarrier> copied = carrier("Copy");
    ASSERT_TRUE(copied) << "the copy's carrier bears its name";
    comrt::ComPtr<IParams> copiedList;
    ASSERT_EQ(copied->get_GeneralParList(copiedList.put()), S_OK);
    EXPECT_EQ(value(copiedList.get(), "Number of Columns"), "7");
    const comrt::ComPtr<IDieCarrier> current = telvaro::mdlFGCarrier::GetCurrentCarrier();
    ASSERT_TRUE(current);
    comrt::Bstr currentName;
    ASSERT_EQ(current->get_Name(currentName.put()), S_OK);
    EXPECT_EQ(text(currentName), "Copy");
    EXPECT_TRUE(serverDie("Src"));
    EXPECT_TRUE(carrier("Src"));
}

// Catches a save that leaves the general list unstored, keeps the carrier of the die's old
// kind, or offers the die's own carrier (or none of the new kind) in the waffle list.
TEST_F(DiePageAcceptanceEditor, SaveGivesTheCarrierTheKindTheDieGetsItsDiceFrom)
{
    open(Preset::Standard);
    createDie("Other");
    setValue(edited(&IDie::get_GeneralParList).get(), "Get Die From", "Wafer");
    die::SaveDie();
    createDie("D1");
    const comrt::ComPtr<IParams> general = edited(&IDie::get_GeneralParList);
    setValue(general.get(), "Get Die From", "Waffle");
    die::SaveDie();
    DIE_CARRIERS_TYPE kind = DIE_CARRIER_UNKNOWN_TYPE;
    ASSERT_EQ(carrier("D1")->get_Type(&kind), S_OK);
    ASSERT_EQ(kind, DIE_CARRIER_WAFFLE);

    setValue(general.get(), "Get Die From", "Wafer");
    die::SaveDie();
    EXPECT_EQ(stored(general.get(), "Get Die From"), "Wafer");
    ASSERT_TRUE(carrier("D1"));
    ASSERT_EQ(carrier("D1")->get_Type(&kind), S_OK);
    EXPECT_EQ(kind, DIE_CARRIER_WAFER);
    const comrt::ComPtr<IDieCarrier> current = telvaro::mdlFGCarrier::GetCurrentCarrier();
    ASSERT_TRUE(current);
    ASSERT_EQ(current->get_Type(&kind), S_OK);
    EXPECT_EQ(kind, DIE_CARRIER_WAFER) << "the new carrier is the one shown";
    EXPECT_GT(grid(1).Rows(), 1);

    auto* waffles = screen()->findChild<QComboBox*>("cmbWafles");
    ASSERT_NE(waffles, nullptr);
    QStringList items;
    for (int i = 0; i < waffles->count(); ++i)
        items << waffles->itemText(i);
    EXPECT_TRUE(items.contains("Other")) << items.join(",").toStdString();
    EXPECT_FALSE(items.contains("D1")) << items.join(",").toStdString();
}

// Catches an undo code outside 0 to 9 that re-reads a list, an undo without a die that
// fails, and a tab's Undo that re-reads a list other than its own.
TEST_F(DiePageAcceptanceEditor, UndoRereadsOnlyItsTabsList)
{
    open(Preset::Standard);
    die::UndoDiePage(2);  // no die edited: nothing, no error box
    createDie("D1");
    const comrt::ComPtr<IParams> pu = edited(&IDie::get_PUParList);
    const comrt::ComPtr<IParams> bond = edited(&IDie::get_BondParList);
    const std::string puStored = value(pu.get(), "Pickup Time");
    const std::string bondStored = value(bond.get(), "Bond Time");
    setValue(pu.get(), "Pickup Time", "123");
    setValue(bond.get(), "Bond Time", "321");
    for (int32_t code : {-1, 10, 32767}) {
        die::UndoDiePage(code);
        EXPECT_EQ(value(edited(&IDie::get_PUParList).get(), "Pickup Time"), "123") << code;
    }
    die::UndoDiePage(3);
    EXPECT_EQ(value(edited(&IDie::get_BondParList).get(), "Bond Time"), bondStored);
    EXPECT_EQ(value(edited(&IDie::get_PUParList).get(), "Pickup Time"), "123");
    EXPECT_EQ(shown(6, "Bond Time"), bondStored);
    die::UndoDiePage(2);
    EXPECT_EQ(value(edited(&IDie::get_PUParList).get(), "Pickup Time"), puStored);
}

// Catches a reload after the units switch that misses a list, re-reads the cycle list,
// the dispense set or the carrier, or clears the switch's flag.
TEST_F(DiePageAcceptanceEditor, ReloadAfterUnitsSwitchRereadsTheDieListsButNotSetOrCarrier)
{
    open(Preset::Standard);
    createDie("D1");
    const comrt::ComPtr<IDie> d = die::GetEditedDie();
    struct Edit {
        ListGetter get;
        const char* parameter;
        bool reread;
    };
    const Edit edits[] = {
        {&IDie::get_GeneralParList, "Width (X Dimension)", true},
        {&IDie::get_CycleParList, "Pick & Place", false},
        {&IDie::get_PUParList, "Pickup Time", true},
        {&IDie::get_BondParList, "Bond Time", true},
        {&IDie::get_FluxingParList, "Fluxing Time", true},
    };
    std::vector<std::string> before;
    for (const Edit& e : edits)
        before.push_back(value(list(d.get(), e.get).get(), e.parameter));
    const std::vector<std::string> changed = {"7.5", before[1] == "Enable" ? "Disable" : "Enable", "77", "777", "7777"};
    for (size_t i = 0; i < std::size(edits); ++i)
        setValue(list(d.get(), edits[i].get).get(), edits[i].parameter, changed[i]);
    comrt::ComPtr<IParams> carrierList;
    ASSERT_EQ(carrier("D1")->get_GeneralParList(carrierList.put()), S_OK);
    comrt::Variant firstItem;
    ASSERT_EQ(carrierList->Item(0, firstItem.put()), S_OK);
    auto carrierParameter = comrt::queryInterface<IParameter>(firstItem.get()->pdispVal);
    ASSERT_TRUE(carrierParameter);
    const std::string carrierName = grids::parameterName(carrierParameter.get());
    // Another of its choices when it is a selection (the server takes no other text).
    comrt::Bstr carrierChoices;
    ASSERT_EQ(carrierParameter->get_SelectValues(carrierChoices.put()), S_OK);
    const std::string carrierValue = grids::parameterValue(carrierParameter.get());
    std::string carrierEdit = carrierValue + "1";
    for (const QString& choice : QString::fromStdString(carrierChoices.utf8()).split('|', Qt::SkipEmptyParts))
        if (choice.toStdString() != carrierValue) {
            carrierEdit = choice.toStdString();
            break;
        }
    setValue(carrierList.get(), carrierName.c_str(), carrierEdit);

    g_UnitsChanged = true;
    die::ReloadDie("D1");
    EXPECT_TRUE(g_UnitsChanged);
    for (size_t i = 0; i < std::size(edits); ++i)
        EXPECT_EQ(value(list(d.get(), edits[i].get).get(), edits[i].parameter),
                  edits[i].reread ? before[i] : changed[i])
            << edits[i].parameter;
    EXPECT_EQ(value(carrierList.get(), carrierName.c_str()), carrierEdit) << "the carrier is not re-read";
}

// --- removal ---

using DiePageAcceptanceRemoval = DiePageTest;

// Catches a question naming the wrong users or joined wrongly, Cancel that removes
// anything, and a question asked for a die nothing uses.
TEST_F(DiePageAcceptanceRemoval, QuestionNamesTheUsersAndCancelKeepsEverything)
{
    open(Preset::Standard);
    for (const char* name : {"Free", "InTray", "InCellAndApp"})
        createDie(name);
    ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
    comrt::ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), tray.put()), S_OK);
    ASSERT_EQ(tray->addSite(bstr("InTray").get(), carrier("InTray").get()), S_OK);
    ASSERT_EQ(tray->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("C1").get()), S_OK);
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("C1").get(), cell.put()), S_OK);
    ASSERT_EQ(cell->addSite(bstr("InCellAndApp").get()), S_OK);
    ASSERT_EQ(cell->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
    comrt::ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), app.put()), S_OK);
    ASSERT_EQ(app->addSinterSite(bstr("InCellAndApp").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);

    const QString tail =
        ". Press 'OK' to remove the die along with all its references, press 'Cancel' to abort deletion.";
    const struct {
        const char* die;
        QString question;
    } used[] = {
        {"InTray", "The die InTray is used by trays: T1" + tail},
        {"InCellAndApp", "The die InCellAndApp is used by single cells: C1 and applications: A1" + tail},
    };
    for (const auto& c : used) {
        SCOPED_TRACE(c.die);
        die::LoadDie(c.die);
        expectBox(c.question, "Cancel");
        bool cancel = false;
        die::RemoveDie(c.die, cancel);
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(cancel);
        EXPECT_TRUE(serverDie(c.die));
        EXPECT_TRUE(carrier(c.die));
        EXPECT_TRUE(die::GetEditedDie()) << "still edited";
        EXPECT_GT(grid(0).Rows(), 1);
    }

    die::LoadDie("Free");
    bool cancel = false;
    die::RemoveDie("Free", cancel);  // no question: the script fails on any
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(serverDie("Free"));
    EXPECT_FALSE(carrier("Free"));
    EXPECT_FALSE(die::GetEditedDie());
    EXPECT_EQ(shown(0, "Width (X Dimension)"), "") << "the grids' values cleared";
    EXPECT_EQ(screen()->GetObjNameCntr(0)->text(), "");

    expectBox(used[0].question, "OK");
    die::RemoveDie("InTray", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(serverDie("InTray"));
    EXPECT_FALSE(carrier("InTray"));
}

// --- the screen's Save/Undo pairs and refresh ---

using DiePageAcceptanceSaveUndo = DiePageTest;

// Catches a wrong rounding of the times (halves go to the even number), an equal sum
// refused, a check made with its switch off, Yes that stores, No that
// does not store or log, and the log lines' texts.
TEST_F(DiePageAcceptanceSaveUndo, BondTimeCheckOnSave)
{
    open(Preset::Standard);
    createDie("D1");
    const comrt::ComPtr<IParams> bond = edited(&IDie::get_BondParList);
    setValue(bond.get(), "Activate Solenoid", "No");
    setValue(bond.get(), "Bond Time", "100");
    ASSERT_EQ(bond->Save(), S_OK);
    const QString question =
        "Bond Time should be more than the US Time with US Delay, would you like to undo the changes (recommended)?";
    const QString warning = " For your attention: Bond Time should be more than the US Time with US Delay  ";
    const struct {
        const char* activate;
        const char* time;
        const char* delay;
        bool asks;
    } cases[] = {
        {"Yes", "60", "40", false}, {"Yes", "60", "41", true}, {"No", "60", "41", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.activate) + " " + c.time + " + " + c.delay);
        setValue(bond.get(), "Activate Ultrasonic", c.activate);
        setValue(bond.get(), "Ultrasonic Time", c.time);
        setValue(bond.get(), "Ultrasonic Delay", c.delay);
        if (c.asks) expectBox(question, "No");
        m_log.Clear();
        bool cancel = false;
        screen()->SaveUndo_Save(3, cancel);
        EXPECT_TRUE(script().finished());
        EXPECT_FALSE(cancel);
        EXPECT_EQ(stored(bond.get(), "Ultrasonic Delay"), c.delay) << "stored";
        if (c.asks) {
            EXPECT_EQ(logTexts(), QStringList({" Your new parameters are saved ", warning}));
            EXPECT_EQ(m_log.level(1), 1);
        } else {
            EXPECT_TRUE(logTexts().isEmpty());
        }
    }

    // Yes reverts the tab and stores nothing.
    setValue(bond.get(), "Activate Ultrasonic", "Yes");
    setValue(bond.get(), "Ultrasonic Time", "60");
    setValue(bond.get(), "Ultrasonic Delay", "40");
    ASSERT_EQ(bond->Save(), S_OK);
    setValue(bond.get(), "Ultrasonic Delay", "41");
    expectBox(question, "Yes");
    m_log.Clear();
    bool cancel = false;
    screen()->SaveUndo_Save(3, cancel);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(value(edited(&IDie::get_BondParList).get(), "Ultrasonic Delay"), "40") << "the tab reverted";
    EXPECT_EQ(shown(6, "Ultrasonic Delay"), "40");
    EXPECT_EQ(stored(bond.get(), "Ultrasonic Delay"), "40");
    EXPECT_EQ(logTexts(), QStringList({" Undoing changes.. "}));
}

// Catches the sinter list's check reading the bond list's names, its question or log
// line wrong, and a list stored although the answer was Yes.
TEST_F(DiePageAcceptanceSaveUndo, TouchDownTimeCheckOnSinterSave)
{
    open(Preset::Standard);
    createDie("D1");
    const comrt::ComPtr<IParams> sinter = edited(&IDie::get_SinterParList);
    setValue(sinter.get(), "Bond Solenoid", "Yes");
    setValue(sinter.get(), "Touch Down Time", "100");
    setValue(sinter.get(), "Solenoid time", "50");
    setValue(sinter.get(), "Solenoid delay", "50");
    bool cancel = false;
    screen()->SaveUndo_Save(8, cancel);  // equal fits: no question
    EXPECT_EQ(stored(sinter.get(), "Solenoid delay"), "50");

    const QString question = "Touch Down Time should be more than Solenoid Time with Solenoid Delay, would you like "
                             "to undo the changes (recommended)?";
    for (const char* answer : {"Yes", "No"}) {
        SCOPED_TRACE(answer);
        setValue(edited(&IDie::get_SinterParList).get(), "Solenoid delay", "51");
        expectBox(question, answer);
        m_log.Clear();
        screen()->SaveUndo_Save(8, cancel);
        EXPECT_TRUE(script().finished());
        const bool yes = QString(answer) == "Yes";
        EXPECT_EQ(stored(sinter.get(), "Solenoid delay"), yes ? "50" : "51");
        EXPECT_EQ(logTexts(), yes ? QStringList({" Undoing changes.. "})
                                  : QStringList({" Your new parameters are saved ",
                                                 " For your attention: Touch Down Time should be larger than Solenoid "
                                                 "Time with Solenoid Delay"}));
    }
}

// Catches times truncated or rounded half up instead of to the even number, a total
// read as a whole number, and texts that are no numbers taken as 0. (The server keeps
// whole times; the rule is checked on the texts it is given.)
TEST_F(DiePageAcceptanceSaveUndo, TimesCountAsWholeNumbersWithHalvesToEven)
{
    const struct {
        const char* time;
        const char* delay;
        const char* total;
        bool fits;
    } cases[] = {
        {"60", "40", "100", true},    {"60", "41", "100", false},  {"60.5", "40", "100", true},
        {"61.5", "38", "100", true},  {"61.5", "39", "100", false}, {"62.5", "38", "100", true},
        {"60", "40", "99.5", false},  {"60", "39", "99.5", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telvaro::timesFit(c.time, c.delay, c.total), c.fits) << c.time << " + " << c.delay << " <= " << c.total;
    for (const auto& [time, number] : {std::pair{"abc", 13}, {"2147483647", 6}}) {
        try {
            (void)telvaro::timesFit(time, "1", "100");
            ADD_FAILURE() << time << " taken";
        } catch (const telvaro::RuntimeError& e) {
            EXPECT_EQ(e.number, number) << time;
        }
    }
}

// Catches a refresh that stores the whole die (the other tabs' unsaved edits with it),
// and a dispensing machine's die left with pick, bond or carrier settings.
TEST_F(DiePageAcceptanceSaveUndo, DispensingRefreshForcesAndStoresOnlyItsLists)
{
    open(Preset::Dispensing);
    createDie("D1");
    const comrt::ComPtr<IParams> cycle = edited(&IDie::get_CycleParList);
    const comrt::ComPtr<IParams> general = edited(&IDie::get_GeneralParList);
    const comrt::ComPtr<IParams> fluxing = edited(&IDie::get_FluxingParList);
    // Selecting the new die already forced its values; unlock and change two, stored.
    for (const char* row : {"Pick & Place", "Flipper"}) {
        ASSERT_EQ(grids::findParameter(cycle.get(), row)->put_Disable(VARIANT_FALSE), S_OK);
        setValue(cycle.get(), row, "Enable");
    }
    ASSERT_EQ(cycle->Save(), S_OK);
    const std::string fluxStored = value(fluxing.get(), "Fluxing Time");
    setValue(fluxing.get(), "Fluxing Time", fluxStored + "1");

    screen()->SelCreateObj_ObjectSelected(0);

    EXPECT_EQ(stored(general.get(), "Get Die From"), "None");
    for (const char* row : {"Pick & Place", "Pre-Pickup Align", "Flipper", "Fluxer", "ULC", "ULC Accurate Theta",
                            "High Accuracy Flip Chip"}) {
        EXPECT_EQ(stored(cycle.get(), row), "Disable") << row;
        EXPECT_TRUE(locked(cycle.get(), row)) << row;
    }
    EXPECT_EQ(stored(cycle.get(), "In Case of Failure"), "Discard Die");
    EXPECT_EQ(shown(7, "Flipper"), "Disable") << "shown as stored";
    EXPECT_EQ(value(fluxing.get(), "Fluxing Time"), fluxStored + "1") << "the fluxing edit is still there";
    die::UndoDiePage(6);
    EXPECT_EQ(value(edited(&IDie::get_FluxingParList).get(), "Fluxing Time"), fluxStored) << "and was never stored";
    QTabWidget* tabs = screen()->innerTabs(0);
    EXPECT_EQ(tabs->tabText(1), "None");
    EXPECT_FALSE(tabs->isTabEnabled(1));
    EXPECT_FALSE(tabs->isTabEnabled(6)) << "Bond Parameters";
    EXPECT_TRUE(tabs->isTabEnabled(7)) << "Cycle Control";
}

// --- the application's selection cascade ---

class DiePageAcceptanceCascade : public DiePageTest {
protected:
    void TearDown() override
    {
        telvaro::screenPageHooks() = m_savedHooks;
        DiePageTest::TearDown();
    }
    static void addObject(HRESULT (IBonder::*add)(BSTR), const char* name) { ASSERT_EQ((g_Bonder.get()->*add)(bstr(name).get()), S_OK); }
    telvaro::ScreenPageHooks m_savedHooks = telvaro::screenPageHooks();
};

// Catches a cascade that misses an object of the first sites, selects them on the wrong
// page, or refills the application's site grids after a single cell without sites.
TEST_F(DiePageAcceptanceCascade, ApplicationSelectsTheObjectsOfItsFirstSites)
{
    open(Preset::Standard);
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_FALSE), S_OK);
    createDie("D1");
    createDie("D2");
    addObject(&IBonder::addNewTray, "T1");
    addObject(&IBonder::addNewSingleCell, "SC1");
    addObject(&IBonder::addNewSingleCell, "SC2");
    addObject(&IBonder::addNewMultiCell, "MC1");
    addObject(&IBonder::addNewMultiCell, "MC2");
    addObject(&IBonder::addNewApplication, "A1");
    addObject(&IBonder::addNewApplication, "A2");
    comrt::ComPtr<ISC> sc1;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("SC1").get(), sc1.put()), S_OK);
    ASSERT_EQ(sc1->addSite(bstr("D1").get()), S_OK);
    for (auto [mcName, scName] : {std::pair{"MC1", "SC1"}, {"MC2", "SC2"}}) {
        comrt::ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(bstr(mcName).get(), mc.put()), S_OK);
        ASSERT_EQ(mc->addSite(bstr(scName).get()), S_OK);
    }
    comrt::ComPtr<IApplication> a1, a2;
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), a1.put()), S_OK);
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("A2").get(), a2.put()), S_OK);
    ASSERT_EQ(a1->addPUSite(bstr("T1").get()), S_OK);
    ASSERT_EQ(a1->addBondSite(bstr("MC1").get()), S_OK);
    ASSERT_EQ(a2->addBondSite(bstr("MC2").get()), S_OK);

    comrt::ComPtr<IApplication> app = a1;
    int bondGridFills = 0;
    telvaro::screenPageHooks().GetEditedApp = [&] { return app; };
    telvaro::screenPageHooks().FillAppBondSitesGrid = [&] { ++bondGridFills; };
    const auto dialogText = [this](int i) { return screen()->GetSelCreateDialog(i)->dlg().comboText(); };

    screen()->SelCreateObj_ObjectSelected(4);
    EXPECT_EQ(dialogText(3), "T1");
    EXPECT_EQ(dialogText(2), "MC1");
    EXPECT_EQ(dialogText(1), "SC1");
    EXPECT_EQ(dialogText(0), "D1");
    comrt::Bstr name;
    ASSERT_TRUE(die::GetEditedDie());
    ASSERT_EQ(die::GetEditedDie()->get_Name(name.put()), S_OK);
    EXPECT_EQ(text(name), "D1") << "the bond site's die is edited";
    EXPECT_EQ(bondGridFills, 1);
    EXPECT_TRUE(screen()->innerTabs(4)->isTabEnabled(2));
    EXPECT_FALSE(screen()->innerTabs(4)->isTabEnabled(3)) << "no silver sintering";

    app = a2;
    bondGridFills = 0;
    screen()->SelCreateObj_ObjectSelected(4);
    EXPECT_EQ(dialogText(2), "MC2");
    EXPECT_EQ(dialogText(1), "SC2");
    EXPECT_EQ(dialogText(0), "D1") << "unchanged";
    EXPECT_EQ(bondGridFills, 0) << "a single cell without sites ends the handler";
}

// --- the "General" tab as drawn ---

using DiePageAcceptanceScreenshot = DiePageTest;

// Catches a general grid drawn blank or without the die's rows.
TEST_F(DiePageAcceptanceScreenshot, GeneralTabShowsTheDiesRows)
{
    open(Preset::Standard);
    createDie("D1");
    screen()->resize(900, 700);
    screen()->innerTabs(0)->setCurrentIndex(0);
    telvarotest::runFor(std::chrono::milliseconds(200));
    grids::ctlFlexGrid* general = screen()->GetDieFlexGrid(0);
    ASSERT_TRUE(general->isVisible());
    const QImage image = screen()->grab().toImage();
    const QString png = QDir::temp().filePath("die-page-general.png");
    ASSERT_TRUE(image.save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
    const QRect area(general->mapTo(screen(), QPoint(0, 0)), general->size());
    EXPECT_GT(telvarotest::regionColours(image, area), 3);
}

}  // namespace
