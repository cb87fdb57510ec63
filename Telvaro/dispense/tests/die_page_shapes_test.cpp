// The dispense sets and shapes of the die page, in the main window on the simulated machine:
// the shape buttons by their owners, new shapes from the parameters panel, deletion, the set
// copy, "Copy Shape From", the rescale after a size change with its one question, the
// stamping shape's Undo, a generated shape after a restart, and the "Dispensing" tab drawn.

#include "dispensing_test_support.h"
#include "main_window_fixture.h"

#include "pages/current_dispense_set.h"
#include "pages/fg_die.h"

#include "dispense/copy_set_form.h"
#include "dispense/dispense_set_form.h"
#include "dispense/dispensing_draw_widget.h"
#include "dispense/dispensing_form.h"
#include "dispense/shape_control.h"
#include "dispense/shape_generators.h"
#include "dispense/shape_props_form.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "programming/programming_form.h"
#include "shell/die_shape_change.h"
#include "shell/globals.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>

#include <iostream>
#include <string>
#include <vector>

namespace {

using comrt::ComPtr;
using dispensetest::Elem;
using dispensetest::elementsOf;
using telvaro::ctlProgramming;
using telvarotest::Preset;
namespace die = telvaro::mdlFGDie;

comrt::Bstr bstr(const std::string& s)
{
    return comrt::Bstr(s);
}

class DiePageShapesTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void open()
    {
        start(Preset::Standard);
        menuItem("mnuDie")->trigger();
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(screen()->Initialized());
    }
    void TearDown() override
    {
        telvaro::resetDieShapChange();
        telvaro::AskShapeUpdate = false;
        TelvaroShellAcceptanceMainWindow::TearDown();
    }

    ctlProgramming* screen() const { return m_form->findChild<ctlProgramming*>("Programming"); }
    QPushButton* shapeButton(int bar, int number) const { return screen()->shapeControl(bar)->button(number); }
    // The enabled states of New, Edit and Delete of a bar.
    std::vector<bool> buttons(int bar) const
    {
        return {shapeButton(bar, 0)->isEnabled(), shapeButton(bar, 1)->isEnabled(), shapeButton(bar, 2)->isEnabled()};
    }

    static ComPtr<IDie> serverDie(const std::string& name)
    {
        ComPtr<IDie> d;
        EXPECT_EQ(g_Bonder->getDieByName(bstr(name).get(), d.put()), S_OK);
        return d;
    }
    // A die made on the page, of the given size (mm).
    void makeDie(const std::string& name, const char* width = "10", const char* height = "8")
    {
        die::CreateDie(QString::fromStdString(name));
        const ComPtr<IDie> d = serverDie(name);
        ASSERT_TRUE(d);
        ComPtr<IParams> list;
        ASSERT_EQ(d->get_GeneralParList(list.put()), S_OK);
        for (auto [row, value] : {std::pair{"Width (X Dimension)", width}, std::pair{"Height (Y Dimension)", height}}) {
            ComPtr<IParameter> p;
            ASSERT_EQ(list->Find(bstr(row).get(), p.put()), S_OK);
            ASSERT_TRUE(p) << row;
            ASSERT_EQ(p->put_Val(bstr(value).get()), S_OK);
        }
        ASSERT_EQ(list->Save(), S_OK);
    }
    template <class I>
    static ComPtr<I> named(HRESULT (IBonder::*create)(BSTR, I**), HRESULT (IBonder::*find)(BSTR, I**),
                           const std::string& name)
    {
        ComPtr<I> made;
        EXPECT_EQ((g_Bonder.get()->*find)(bstr(name).get(), made.put()), S_OK);
        if (!made) {
            EXPECT_EQ((g_Bonder.get()->*create)(bstr(name).get(), made.put()), S_OK);
        }
        return made;
    }
    // A set of the die for a tip and a paste (made when missing); its server name.
    static std::string addSet(const std::string& dieName, const std::string& tipName, const std::string& pasteName)
    {
        const ComPtr<ITip> tip = named<ITip>(&IBonder::createTip, &IBonder::getTipByName, tipName);
        const ComPtr<IPaste> paste = named<IPaste>(&IBonder::createPaste, &IBonder::getPasteByName, pasteName);
        ComPtr<IDispenseSet> set;
        EXPECT_EQ(serverDie(dieName)->createDispenseSet(tip.get(), paste.get(), set.put()), S_OK);
        EXPECT_TRUE(set);
        comrt::Bstr name;
        EXPECT_EQ(set->get_Name(name.put()), S_OK);
        return name.utf8();
    }
    static ComPtr<IDispenseSet> serverSet(const std::string& dieName, const std::string& setName)
    {
        ComPtr<IDispenseSet> set;
        EXPECT_EQ(serverDie(dieName)->getDispenseSetByName(bstr(setName).get(), set.put()), S_OK);
        return set;
    }
    static ComPtr<IDispenseShape> setShape(const std::string& dieName, const std::string& setName)
    {
        ComPtr<IDispenseShape> shape;
        EXPECT_EQ(serverSet(dieName, setName)->get_DispenseShape(shape.put()), S_OK);
        return shape;
    }
    static ComPtr<IDispenseShape> stampShape(const std::string& dieName)
    {
        ComPtr<IDispenseShape> shape;
        EXPECT_EQ(serverDie(dieName)->get_StampingShape(shape.put()), S_OK);
        return shape;
    }
    // Stored shapes of stated elements, given to a set or as the die's stamping shape.
    template <class Owner>
    static void giveShape(Owner* owner, HRESULT (Owner::*put)(IDispenseShape*), HRESULT (Owner::*get)(IDispenseShape**),
                          const std::vector<Elem>& elements)
    {
        ASSERT_EQ((owner->*put)(telvaro::newDispenseShape().get()), S_OK);
        ComPtr<IDispenseShape> shape;
        ASSERT_EQ((owner->*get)(shape.put()), S_OK);
        ASSERT_EQ(shape->Save(), S_OK);
        dispensetest::addElements(shape, elements);
        ASSERT_EQ(shape->Save(), S_OK);
    }
    static void giveSetShape(const std::string& dieName, const std::string& setName, const std::vector<Elem>& elements)
    {
        giveShape(serverSet(dieName, setName).get(), &IDispenseSet::putref_DispenseShape,
                  &IDispenseSet::get_DispenseShape, elements);
    }
    static void giveStampShape(const std::string& dieName, const std::vector<Elem>& elements)
    {
        giveShape(serverDie(dieName).get(), &IDie::putref_StampingShape, &IDie::get_StampingShape, elements);
    }
    // The die chosen in its select dialog: loaded and its page refreshed.
    void select(const std::string& name)
    {
        die::LoadDie(QString::fromStdString(name));
        screen()->SelCreateObj_ObjectSelected(0);
    }
    static std::string currentSetName()
    {
        if (!telvaro::CurrentDispenseSet()) return "(none)";
        comrt::Bstr name;
        EXPECT_EQ(telvaro::CurrentDispenseSet()->get_Name(name.put()), S_OK);
        return name.utf8();
    }
    // "New Shape" of a bar, a kind chosen in the panel, "OK".
    void newShape(int bar, int32_t kind, const std::vector<std::pair<std::string, std::string>>& edits = {})
    {
        shapeButton(bar, 0)->click();
        dispense::ctlShapeProps* props = screen()->shapeProps(bar);
        ASSERT_FALSE(props->isHidden());
        props->props().selectKind(kind);
        for (const auto& [caption, text] : edits) {
            int32_t row = 0;
            for (int32_t r = 1; r < props->props().grid().Rows(); ++r)
                if (props->props().grid().TextMatrix(r, 0) == caption) row = r;
            ASSERT_TRUE(props->props().startEdit(row, 1)) << caption;
            props->props().endEdit(text);
        }
        props->props().ok();
    }
};

// --- the shape buttons, new and deleted shapes ---

using DispenseEditorAcceptanceDiePage = DiePageShapesTest;

// Catches buttons offered for an owner that is not there, a properties OK that makes a shape
// without a set, a new shape not given to its owner or not stored, and a deletion that waits
// for a save or asks.
TEST_F(DispenseEditorAcceptanceDiePage, ShapeButtonsFollowTheOwnersAndNewAndDeleteReachTheServer)
{
    open();
    makeDie("Bare");
    select("Bare");
    ASSERT_EQ(currentSetName(), "(none)");
    EXPECT_EQ(buttons(0), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(buttons(1), (std::vector<bool>{true, false, false}));
    // A properties OK on the set's panel without a set does nothing.
    screen()->ShapeControl_OnNewShape(0);
    screen()->shapeProps(0)->props().ok();
    EXPECT_TRUE(screen()->dispensingEditor(0)->isHidden());

    makeDie("D1");
    const std::string set = addSet("D1", "T1", "P1");
    select("D1");
    ASSERT_EQ(currentSetName(), set);
    EXPECT_EQ(screen()->getDispenseSetCtl()->SelDispenseSet().toStdString(), set);
    EXPECT_EQ(buttons(0), (std::vector<bool>{true, false, false})) << "a set without a shape offers New only";

    newShape(0, dispense::kShapeMatrix);
    EXPECT_TRUE(screen()->shapeProps(0)->isHidden());
    EXPECT_FALSE(screen()->dispensingEditor(0)->isHidden());
    const ComPtr<IDispenseShape> made = setShape("D1", set);
    ASSERT_TRUE(made) << "the generated shape is the set's";
    EXPECT_FALSE(elementsOf(made).empty());
    EXPECT_EQ(buttons(0), (std::vector<bool>{true, true, true}));

    // The stamping panel offers only the kinds without lines.
    shapeButton(1, 0)->click();
    const auto& kinds = screen()->shapeProps(1)->props().kinds();
    EXPECT_EQ(kinds, (std::vector<std::string>{"User Defined", "Matrix", "Dots Perimeter"}));
    screen()->shapeProps(1)->props().cancel();
    EXPECT_TRUE(screen()->shapeProps(1)->isHidden());

    // "Parameters" closes the editor; "Delete Shape" removes the shape at once, unasked.
    screen()->dispensingEditor(0)->editor().click(telvaro::DispensingButton::Props);
    EXPECT_TRUE(screen()->dispensingEditor(0)->isHidden());
    shapeButton(0, 2)->click();
    EXPECT_FALSE(setShape("D1", set)) << "deleted on the server";
    EXPECT_EQ(buttons(0), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("; ").toStdString();
}

// Catches a chosen set that the shape buttons or the set grid do not follow.
TEST_F(DispenseEditorAcceptanceDiePage, ChoosingASetMakesItCurrentForTheShapeButtons)
{
    open();
    makeDie("D1");
    const std::string first = addSet("D1", "T1", "P1");
    const std::string second = addSet("D1", "T1", "P2");
    giveSetShape("D1", second, {{1, 1, 5, false}});
    select("D1");
    ASSERT_EQ(currentSetName(), first);
    EXPECT_EQ(buttons(0), (std::vector<bool>{true, false, false}));
    telvaro::DispenseSetChooser& chooser = screen()->getDispenseSetCtl()->logic();
    chooser.clickEntry(chooser.sets().find(QString::fromStdString(second)));
    EXPECT_EQ(currentSetName(), second);
    EXPECT_EQ(buttons(0), (std::vector<bool>{true, true, true}));
    EXPECT_GT(screen()->GetDieFlexGrid(2)->FlexGrid().Rows(), 1) << "the chosen set's parameters";
}

// Catches a copy that keeps the copy panel open, renames the current set, or leaves the
// copy not current; with no current set the copy keeps the source's name.
TEST_F(DispenseEditorAcceptanceDiePage, CopyReplacesTheCurrentSetUnderItsNameOrKeepsTheSourceName)
{
    open();
    makeDie("Src");
    const std::string source = addSet("Src", "T1", "P2");
    giveSetShape("Src", source, {{1, 2, 5, false}, {3, 4, 5, false}});
    makeDie("Empty");
    makeDie("D1");
    const std::string current = addSet("D1", "T1", "P1");

    struct Case {
        const char* die;
        std::string expected;  // the copy's name on the edited die
    };
    for (const Case& c : {Case{"D1", current}, Case{"Empty", source}}) {
        SCOPED_TRACE(c.die);
        select(c.die);
        screen()->getDispenseSetCtl()->logic().cmdCopy();
        EXPECT_TRUE(screen()->getDispenseSetCtl()->isHidden());
        EXPECT_FALSE(screen()->copySetPanel()->isHidden());
        screen()->CopySet_CopyShape("Src", QString::fromStdString(source));
        EXPECT_FALSE(screen()->getDispenseSetCtl()->isHidden());
        EXPECT_TRUE(screen()->copySetPanel()->isHidden());
        EXPECT_EQ(currentSetName(), c.expected);
        const ComPtr<IDispenseShape> copied = setShape(c.die, c.expected);
        ASSERT_TRUE(copied);
        EXPECT_EQ(elementsOf(copied).size(), 2u);
        ComPtr<IPaste> paste;
        ASSERT_EQ(serverSet(c.die, c.expected)->get_Paste(paste.put()), S_OK);
        EXPECT_EQ(telvaro::nameOf(paste.get()).toStdString(), "P2") << "the copied pair";
        EXPECT_EQ(buttons(0), (std::vector<bool>{true, true, true}));
    }
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("; ").toStdString();
}

// Catches "Copy Shape From" acting on a source without a stamping shape, and a copy that
// does not reach the edited die.
TEST_F(DispenseEditorAcceptanceDiePage, CopyShapeFromNeedsASourceStampingShape)
{
    open();
    makeDie("Stamped");
    giveStampShape("Stamped", {{0.5, 0.5, 3, false}, {-0.5, 0.5, 3, false}, {0, -1, 3, false}});
    makeDie("Plain");
    makeDie("D1");
    select("D1");
    QComboBox* cmbDie = screen()->findChild<QComboBox*>("cmbDie");
    QPushButton* copy = screen()->findChild<QPushButton*>("cmdCopySet");
    ASSERT_TRUE(cmbDie && copy);
    EXPECT_EQ(cmbDie->findText("Stamped"), 0) << "only dice with a stamping shape are offered";
    EXPECT_EQ(cmbDie->findText("Plain"), -1);
    EXPECT_FALSE(copy->isEnabled());

    // A die without a stamping shape named in the box: nothing happens.
    cmbDie->addItem("Plain");
    cmbDie->setCurrentIndex(cmbDie->findText("Plain"));
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    EXPECT_FALSE(stampShape("D1"));
    EXPECT_EQ(buttons(1), (std::vector<bool>{true, false, false}));

    cmbDie->setCurrentIndex(cmbDie->findText("Stamped"));
    copy->click();
    const ComPtr<IDispenseShape> copied = stampShape("D1");
    ASSERT_TRUE(copied);
    EXPECT_EQ(elementsOf(copied).size(), 3u);
    EXPECT_EQ(buttons(1), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("; ").toStdString();
}

// --- the rescale after a size change ---

using DispenseEditorAcceptanceRescale = DiePageShapesTest;

// Catches a question for shapes of one element, a second question for the stamping shape, a
// Y scaled by a width change, and a No that leaves the stamping shape to be rescaled later.
TEST_F(DispenseEditorAcceptanceRescale, OneAnswerHoldsForEveryShapeAndOnlyTheChangedAxisScales)
{
    struct Case {
        const char* name;
        telvaro::MsgAnswer answer;
        bool scaled;
    };
    const std::vector<Elem> two = {{1, 1, 5, false}, {-2, 1.5, 5, false}};
    const std::vector<Elem> one = {{2, 3, 5, false}};
    open();
    for (const Case& c : {Case{"Yes", telvaro::MsgAnswer::Yes, true}, Case{"No", telvaro::MsgAnswer::No, false}}) {
        SCOPED_TRACE(c.name);
        const std::string dieName = std::string("D") + c.name;
        makeDie(dieName);
        const std::string wide = addSet(dieName, "T1", "P1");
        const std::string single = addSet(dieName, "T1", "P2");
        giveSetShape(dieName, wide, two);
        giveSetShape(dieName, single, one);
        giveStampShape(dieName, two);
        select(dieName);
        // The width doubled, the height unchanged.
        telvaro::DieWidthScale = 2.0;
        telvaro::DieHeightScale = 1.0;
        telvaro::DispenseShapesResize = telvaro::StampingShapeResize = telvaro::AskShapeUpdate = true;
        script().expectMessage("The Die has been changed. Do you want to update shapes?", c.answer);
        shapeButton(0, 1)->click();
        EXPECT_TRUE(script().finished());
        EXPECT_FALSE(telvaro::DispenseShapesResize);
        EXPECT_FALSE(telvaro::StampingShapeResize) << "the answer also holds for the stamping shape";
        // Editing the stamping shape now asks nothing and scales nothing more.
        shapeButton(1, 1)->click();
        const double factor = c.scaled ? 2.0 : 1.0;
        for (const auto& shape : {setShape(dieName, wide), stampShape(dieName)}) {
            const auto back = elementsOf(shape);
            ASSERT_EQ(back.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_DOUBLE_EQ(back[i].x, two[i].x * factor) << i;
                EXPECT_DOUBLE_EQ(back[i].y, two[i].y) << i;
            }
        }
        const auto lone = elementsOf(setShape(dieName, single));
        ASSERT_EQ(lone.size(), 1u);
        EXPECT_DOUBLE_EQ(lone[0].x, 2) << "a shape of one element is not scaled";
        screen()->dispensingEditor(1)->hide();
        screen()->dispensingEditor(0)->hide();
    }

    // Shapes of at most one element: no question and nothing scaled; the flag of the die's
    // sets is cleared, the stamping flag waits for a shape to scale.
    makeDie("Small");
    giveSetShape("Small", addSet("Small", "T1", "P1"), one);
    select("Small");
    telvaro::DieWidthScale = 3.0;
    telvaro::DispenseShapesResize = telvaro::StampingShapeResize = telvaro::AskShapeUpdate = true;
    const size_t asked = script().asked().size();
    shapeButton(0, 1)->click();
    EXPECT_EQ(script().asked().size(), asked);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("; ").toStdString();
    EXPECT_TRUE(telvaro::AskShapeUpdate) << "nothing was asked";
    EXPECT_FALSE(telvaro::DispenseShapesResize);
    EXPECT_TRUE(telvaro::StampingShapeResize);
}

// Catches a size edit that reaches the shapes' tabs unasked, a Yes that saves the die but
// leaves its shapes at the old size or closed, and a No that keeps the scale factors.
TEST_F(DispenseEditorAcceptanceRescale, SizeEditSeenFromDispensingAsksSavesRescalesAndOpensBothShapes)
{
    const std::vector<Elem> two = {{1, 1, 5, false}, {-2, 1.5, 5, false}};
    struct Case {
        const char* name;
        telvaro::MsgAnswer answer;
    };
    open();
    for (const Case& c : {Case{"Yes", telvaro::MsgAnswer::Yes}, Case{"No", telvaro::MsgAnswer::No}}) {
        SCOPED_TRACE(c.name);
        const std::string dieName = std::string("S") + c.name;
        makeDie(dieName);
        const std::string set = addSet(dieName, "T1", "P1");
        giveSetShape(dieName, set, two);
        giveStampShape(dieName, two);
        select(dieName);
        QTabWidget* tabs = screen()->innerTabs(0);
        tabs->setCurrentIndex(0);
        telvaro::AskShapeUpdate = false;
        // "Width (X Dimension)" from 10 to 20 in the general grid, through its editor.
        grids::ctlFlexGrid* general = screen()->GetDieFlexGrid(0);
        const int32_t row = grids::findNamedRow(general->FlexGrid(), "Width (X Dimension)");
        ASSERT_GT(row, 0);
        auto& view = general->view();
        const QModelIndex index = view.model()->index(row, 2);
        view.scrollTo(index);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(index).center());
        ASSERT_TRUE(general->textEditor().isVisible());
        general->textEditor().setText("20");
        QTest::keyClick(&general->textEditor(), Qt::Key_Return);
        ASSERT_TRUE(telvaro::DispenseShapesResize && telvaro::StampingShapeResize);
        ASSERT_DOUBLE_EQ(telvaro::DieWidthScale, 2.0);

        script().expectMessage("Die size parameters were changed. Press Yes to save changes, No to undo changes.",
                               c.answer);
        if (c.answer == telvaro::MsgAnswer::Yes)
            script().expectMessage("The Die has been changed. Do you want to update shapes?", telvaro::MsgAnswer::Yes);
        tabs->setCurrentIndex(2);
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("; ").toStdString();
        EXPECT_FALSE(telvaro::DispenseShapesResize || telvaro::StampingShapeResize);
        EXPECT_DOUBLE_EQ(telvaro::DieWidthScale, 1.0);

        const bool yes = c.answer == telvaro::MsgAnswer::Yes;
        ComPtr<IParams> list;
        ASSERT_EQ(serverDie(dieName)->get_GeneralParList(list.put()), S_OK);
        ASSERT_EQ(list->Refresh(), S_OK);
        ComPtr<IParameter> width;
        ASSERT_EQ(list->Find(bstr("Width (X Dimension)").get(), width.put()), S_OK);
        comrt::Bstr stored;
        ASSERT_EQ(width->get_Val(stored.put()), S_OK);
        EXPECT_EQ(std::stod(stored.utf8()), yes ? 20.0 : 10.0);
        for (const auto& shape : {setShape(dieName, set), stampShape(dieName)}) {
            const auto back = elementsOf(shape);
            ASSERT_EQ(back.size(), 2u);
            EXPECT_DOUBLE_EQ(back[1].x, two[1].x * (yes ? 2.0 : 1.0));
            EXPECT_DOUBLE_EQ(back[1].y, two[1].y);
        }
        EXPECT_EQ(!screen()->dispensingEditor(0)->isHidden(), yes) << "the set's shape opened";
        EXPECT_EQ(!screen()->dispensingEditor(1)->isHidden(), yes) << "the stamping shape opened";
        screen()->dispensingEditor(0)->hide();
        screen()->dispensingEditor(1)->hide();
    }
}

// --- Undo of the stamping shape ---

using DispenseEditorAcceptanceUndo = DiePageShapesTest;

// Catches a stamping shape's Undo that needs a dispense set (the die has none) or leaves the
// edited value in place.
TEST_F(DispenseEditorAcceptanceUndo, StampingUndoRestoresTheStoredShapeWithoutAnySet)
{
    open();
    makeDie("D1");
    giveStampShape("D1", {{1, 1, 5, false}, {2, 2, 5, false}});
    select("D1");
    ASSERT_EQ(currentSetName(), "(none)");
    screen()->innerTabs(0)->setCurrentIndex(3);
    shapeButton(1, 1)->click();
    telvaro::ctlDispensing* editor = screen()->dispensingEditor(1);
    ASSERT_FALSE(editor->isHidden());
    const auto elements = telvaro::dispenseElements(editor->DispenseShape());
    ASSERT_EQ(elements.size(), 2u);
    telvaro::setElementX(elements[0], 4.0);
    ASSERT_DOUBLE_EQ(elementsOf(editor->DispenseShape())[0].x, 4.0);
    editor->editor().click(telvaro::DispensingButton::Cancel);
    const auto back = elementsOf(editor->DispenseShape());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_DOUBLE_EQ(back[0].x, 1.0) << "the stored value again";
    EXPECT_FALSE(editor->isHidden());
}

// --- end to end: a generated shape after a restart ---

using DispenseSetAcceptanceDiePage = DiePageShapesTest;

// Catches a generated shape that the editor shows but the set does not hold, or that comes
// back after a restart other than it was made.
TEST_F(DispenseSetAcceptanceDiePage, KissWithTwoPatternsSurvivesARestart)
{
    open();
    makeDie("D1");
    const std::string set = addSet("D1", "T1", "P1");
    select("D1");
    newShape(0, dispense::kShapeKiss, {{"Number of Patterns :", "2"}});
    telvaro::ctlDispensing* editor = screen()->dispensingEditor(0);
    ASSERT_FALSE(editor->isHidden());
    EXPECT_EQ(editor->editor().fgDots().Rows(), 29) << "28 dots under the titles";
    const std::vector<Elem> made = elementsOf(setShape("D1", set));
    ASSERT_EQ(made.size(), 28u);

    // The program ends and the server starts again.
    m_form.reset();
    telvaro::setMainFrameLink(nullptr);
    m_link.reset();
    telvaro::releaseServerObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    const std::vector<Elem> back = elementsOf(setShape("D1", set));
    ASSERT_EQ(back.size(), made.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_DOUBLE_EQ(back[i].x, made[i].x) << i;
        EXPECT_DOUBLE_EQ(back[i].y, made[i].y) << i;
        EXPECT_EQ(back[i].isLine, made[i].isLine) << i;
    }
}

// --- the tab drawn ---

using DispenseEditorAcceptanceDiePageScreenshot = DiePageShapesTest;

TEST_F(DispenseEditorAcceptanceDiePageScreenshot, DispensingTabWithFiveDotsAndTwoLines)
{
    open();
    makeDie("D1");
    const std::string set = addSet("D1", "T1", "P1");
    giveSetShape("D1", set,
                 {{-3, -2, 5, true}, {3, -2, 5, false}, {3, 2, 5, true}, {-3, 2, 5, false}, {0, 0, 5, false}});
    select("D1");
    screen()->resize(1000, 760);
    screen()->innerTabs(0)->setCurrentIndex(2);
    telvarotest::runFor(std::chrono::milliseconds(200));
    // The tab with the chooser, the set's parameters and the shape buttons.
    const QString sets = QDir::temp().filePath("die-page-dispense-sets.png");
    ASSERT_TRUE(screen()->grab().toImage().save(sets));
    std::cout << "screenshot: " << sets.toStdString() << std::endl;
    shapeButton(0, 1)->click();
    telvarotest::runFor(std::chrono::milliseconds(200));
    telvaro::ctlDispensing* editor = screen()->dispensingEditor(0);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->editor().fgDots().Rows(), 6);
    const QImage image = screen()->grab().toImage();
    const QString png = QDir::temp().filePath("die-page-dispensing.png");
    ASSERT_TRUE(image.save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
    QWidget* drawing = editor->DrawArea();
    const QRect area(drawing->mapTo(screen(), QPoint(0, 0)), drawing->size());
    EXPECT_GT(telvarotest::regionColours(image, area), 2);
}

}  // namespace
