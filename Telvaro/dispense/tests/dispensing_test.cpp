// The shape editor on shapes of the real server: its grid and cell editor, its buttons and
// questions, a drawn shape stored and read back after a restart, and its picture.

#include "dispensing_test_support.h"
#include "sets_test_support.h"

#include "dispense/dispensing_draw_widget.h"
#include "dispense/dispensing_form.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_view.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>

namespace dispensetest {
namespace {

using telvaro::ctlDispensing;
using telvaro::DispensingButton;
using telvaro::DispensingEditor;
using telvaro::MsgAnswer;

class DispenseEditorAcceptanceEditor : public DispenseServerTest {
protected:
    void SetUp() override
    {
        DispenseServerTest::SetUp();
        if (HasFatalFailure()) return;
        makeForm();
    }
    void TearDown() override
    {
        m_form.reset();
        m_shape.reset();
        DispenseServerTest::TearDown();
    }

    void makeForm()
    {
        m_form = std::make_unique<ctlDispensing>();
        m_form->editor().setEditedDieSource([this] { return m_die; });
        for (auto [signal, name] : {std::pair{&ctlDispensing::OnSave, "OnSave"}, std::pair{&ctlDispensing::OnCancel, "OnCancel"},
                                    std::pair{&ctlDispensing::OnProps, "OnProps"}})
            QObject::connect(m_form.get(), signal, [this, name = std::string(name)] { m_events.push_back(name); });
        m_form->show();
    }

    // Shows a new shape holding the elements.
    void init(bool lines, const std::vector<Elem>& elements)
    {
        m_form->LinesAllowed(lines);
        m_shape = telvaro::newDispenseShape();
        addElements(m_shape, elements);
        m_form->Init(m_shape);
        m_events.clear();
    }

    DispensingEditor& editor() { return m_form->editor(); }
    grids::FlexGridModel& grid() { return editor().fgDots(); }
    bool enabled(DispensingButton b) { return m_form->button(b)->isEnabled(); }
    void click(DispensingButton b) { QTest::mouseClick(m_form->button(b), Qt::LeftButton); }
    void clickCell(int row, int col, Qt::MouseButton button = Qt::LeftButton)
    {
        auto* view = m_form->fgDots();
        const QRect cell = view->visualRect(view->itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << row << "," << col;
        QTest::mouseClick(view->viewport(), button, {}, cell.center());
    }
    // Opens the cell editor on a cell, types the text and ends the edit.
    void editCell(int row, int col, const QString& text)
    {
        grid().setRowCol(row, col);
        editor().fgDots_DblClick();
        ASSERT_TRUE(editor().editorVisible());
        editor().setEditorText(text);
        editor().txtEdit_LostFocus();
    }

    std::unique_ptr<ctlDispensing> m_form;
    ComPtr<IDispenseShape> m_shape;
    std::vector<std::string> m_events;
};

// The stamping editor has no lines and no velocities: three columns and no velocity button.
TEST_F(DispenseEditorAcceptanceEditor, GridColumnsFollowLinesAllowed)
{
    struct Case {
        bool lines;
        int cols;
        bool apply;
    };
    for (const Case& c : {Case{false, 3, false}, Case{true, 5, true}}) {
        SCOPED_TRACE(c.lines);
        init(c.lines, {{1, 2, 5, false}, {3, 4}});
        EXPECT_EQ(grid().Cols(), c.cols);
        EXPECT_EQ(m_form->button(DispensingButton::Apply)->isVisible(), c.apply);
        EXPECT_EQ(grid().TextMatrix(0, 0), "Dot#");
        EXPECT_EQ(grid().TextMatrix(0, 1), "X (mm)");
        EXPECT_EQ(grid().TextMatrix(0, 2), "Y (mm)");
        ASSERT_EQ(grid().Rows(), 3);
        EXPECT_EQ(grid().TextMatrix(1, 1), "1.0000");
        EXPECT_EQ(grid().TextMatrix(2, 2), "4.0000");
        if (c.lines) {
            EXPECT_EQ(grid().TextMatrix(0, 3), "Connect to next");
            EXPECT_EQ(grid().TextMatrix(1, 4), "5.0000");
            EXPECT_EQ(QString::fromStdString(grid().TextMatrix(1, 3)), telvaro::kClearGlyph);
        }
        EXPECT_EQ(editor().selectedRow(), 2);  // the last dot is selected
        EXPECT_FALSE(enabled(DispensingButton::Save));
        EXPECT_FALSE(enabled(DispensingButton::Cancel));
    }
    init(true, {});
    EXPECT_EQ(grid().Rows(), 1);
    EXPECT_FALSE(enabled(DispensingButton::Delete));
    EXPECT_FALSE(enabled(DispensingButton::Apply));
}

// "Delete Dot" must refuse without a selection and change nothing on No.
TEST_F(DispenseEditorAcceptanceEditor, DeleteDotAsksAndGuards)
{
    // The refusal is the program's own box over the programming screen.
    QWidget programming;
    programming.setObjectName("Programming");
    init(true, {});
    ASSERT_FALSE(editor().selectedElement());
    setstest::MessageBoxes boxes;
    QWidget* owner = nullptr;
    QString icon;
    script().expectDialog("frmMessage", [&](QDialog& box) {
        owner = box.parentWidget();
        icon = static_cast<telvaro::MessageForm&>(box).iconKey();
        return boxes.press("OK")(box);
    });
    editor().cmdDelete_Click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(boxes.shown.join(","), "Delete element: Please select element to delete. [OK]");
    EXPECT_EQ(owner, &programming);
    EXPECT_EQ(icon, "EXCLAMATION");
    EXPECT_TRUE(elementsOf(m_shape).empty());

    init(true, {{1, 1}, {2, 2}});
    script().expectMessage("Are you sure to want to delete the selected element", MsgAnswer::No);
    click(DispensingButton::Delete);
    EXPECT_EQ(elementsOf(m_shape).size(), 2u);
    EXPECT_TRUE(m_events.empty());

    script().expectMessage("Are you sure to want to delete the selected element", MsgAnswer::Yes);
    click(DispensingButton::Delete);
    const auto left = elementsOf(m_shape);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].x, 1);
    EXPECT_EQ(m_events, (std::vector<std::string>{"OnSave"}));
    EXPECT_EQ(grid().Rows(), 2);
}

// The check box toggles only on a second click of the selected row, is stored at once, and
// the last row's never toggles.
TEST_F(DispenseEditorAcceptanceEditor, SecondClickOnSelectedRowTogglesItsCheckBox)
{
    init(true, {{-1, 0}, {0, 0}, {1, 0}});
    ASSERT_EQ(editor().selectedRow(), 3);
    clickCell(1, 3);
    EXPECT_EQ(editor().selectedRow(), 1);
    EXPECT_FALSE(editor().rowChecked(1));
    EXPECT_EQ(editor().DrawArea().selectedDot()->Key, "d1");
    clickCell(1, 3);
    EXPECT_TRUE(editor().rowChecked(1));
    EXPECT_EQ(QString::fromStdString(grid().TextMatrix(1, 3)), telvaro::kCheckedGlyph);
    EXPECT_TRUE(enabled(DispensingButton::Save));
    // Stored: the element read back from the database is a line.
    const auto elements = telvaro::dispenseElements(m_shape);
    const auto& first = elements[0];
    ASSERT_EQ(first->Refresh(), S_OK);
    EXPECT_TRUE(telvaro::elementIsLine(first));

    clickCell(3, 3);
    clickCell(3, 3);
    EXPECT_FALSE(editor().rowChecked(3));
    EXPECT_FALSE(elementsOf(m_shape)[2].isLine);

    // Any button presses a cell: the right one selects the row's dot, then toggles too.
    clickCell(2, 3, Qt::RightButton);
    EXPECT_EQ(editor().selectedRow(), 2);
    EXPECT_EQ(editor().DrawArea().selectedDot()->Key, "d2");
    EXPECT_FALSE(editor().rowChecked(2));
    clickCell(2, 3, Qt::RightButton);
    EXPECT_TRUE(editor().rowChecked(2));
    EXPECT_TRUE(elementsOf(m_shape)[1].isLine);
}

// A key on a check box toggles it without storing or enabling anything; on the last row it
// opens the cell editor instead, whose end changes no element but enables Save and Undo.
TEST_F(DispenseEditorAcceptanceEditor, KeyOnCheckBoxTogglesAboveTheLastRow)
{
    init(true, {{0, 0}, {1, 0}});
    grid().setRowCol(1, 3);
    editor().fgDots_KeyPress(QChar(' '));
    EXPECT_FALSE(editor().editorVisible());
    EXPECT_TRUE(editor().rowChecked(1));
    EXPECT_FALSE(enabled(DispensingButton::Save));
    {
        const auto elements = telvaro::dispenseElements(m_shape);
        EXPECT_TRUE(telvaro::elementIsLine(elements[0]));  // set on the element ...
        ASSERT_EQ(elements[0]->Refresh(), S_OK);
        EXPECT_FALSE(telvaro::elementIsLine(elements[0]));  // ... not stored
    }

    grid().setRowCol(2, 3);
    editor().fgDots_KeyPress(QChar('5'));
    ASSERT_TRUE(editor().editorVisible());
    EXPECT_EQ(editor().editRow(), 2);
    EXPECT_EQ(editor().editCol(), 3);
    editor().txtEdit_LostFocus();
    EXPECT_FALSE(editor().editorVisible());
    EXPECT_EQ(QString::fromStdString(grid().TextMatrix(2, 3)), telvaro::kClearGlyph);
    EXPECT_FALSE(elementsOf(m_shape)[1].isLine);
    EXPECT_TRUE(enabled(DispensingButton::Save));
    EXPECT_TRUE(enabled(DispensingButton::Cancel));
}

// The cell editor takes only what keeps its text a number.
TEST_F(DispenseEditorAcceptanceEditor, CellEditorRefusesWhatIsNotANumber)
{
    struct Case {
        const char* text;
        QChar key;
        bool passes;
    };
    const Case cases[] = {
        {"1.0000", QChar('a'), false}, {"1.0000", QChar('5'), true}, {"1.5", QChar('.'), false},
        {"", QChar('-'), false},       {"x", QChar(8), true},       {"2", QChar('e'), false},
    };
    init(true, {{1, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + QString(c.key).toStdString());
        editor().setEditorText(QString::fromLatin1(c.text));
        EXPECT_EQ(editor().txtEdit_KeyPress(c.key), c.passes);
    }
    // On the form: a double click opens the editor over the X cell; a letter is dropped.
    auto* view = m_form->fgDots();
    const QRect cell = view->visualRect(view->itemModel()->index(1, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(m_form->txtEdit()->isVisible());
    EXPECT_EQ(m_form->txtEdit()->text(), "1.0000");
    QTest::keyClick(m_form->txtEdit(), Qt::Key_A);
    EXPECT_EQ(m_form->txtEdit()->text(), "1.0000");
    QTest::keyClick(m_form->txtEdit(), Qt::Key_7);
    EXPECT_EQ(m_form->txtEdit()->text(), "1.00007");
}

// A velocity of 0 or less must not reach the element; a positive one does, rounded.
TEST_F(DispenseEditorAcceptanceEditor, VelocityOfZeroOrLessIsNotTaken)
{
    struct Case {
        const char* text;
        double stored;
    };
    for (const Case& c : {Case{"0", 10}, Case{"-2", 10}, Case{"2.54321", 2.5432}}) {
        SCOPED_TRACE(c.text);
        init(true, {{0, 0, 10, false}, {1, 0}});
        editCell(1, 4, QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(elementsOf(m_shape)[0].velocity, c.stored);
        EXPECT_TRUE(enabled(DispensingButton::Save));
    }
}

// "Apply First Dot Velocity" gives every dot the first one's velocity (not stored), and
// "Insert Dot" puts a new dot after the current row.
TEST_F(DispenseEditorAcceptanceEditor, ApplyFirstVelocityAndInsertDot)
{
    struct Case {
        std::vector<Elem> elements;
        std::vector<double> velocities;
    };
    for (const Case& c : {Case{{{0, 0, 7.12346, true}, {1, 0, 3}, {2, 0}}, {7.1235, 7.1235, 7.1235}},
                          Case{{{0, 0, 4}}, {4}}}) {
        SCOPED_TRACE(c.elements.size());
        init(true, c.elements);
        click(DispensingButton::Apply);
        const auto after = elementsOf(m_shape);
        ASSERT_EQ(after.size(), c.velocities.size());
        for (size_t i = 1; i < after.size(); ++i) EXPECT_DOUBLE_EQ(after[i].velocity, c.velocities[i]) << i;
        EXPECT_TRUE(enabled(DispensingButton::Save));
        EXPECT_TRUE(enabled(DispensingButton::Cancel));
    }
    init(true, {{1, 1}, {2, 2}});
    clickCell(1, 1);
    click(DispensingButton::AddDot);
    const auto after = elementsOf(m_shape);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].x, 0);
    EXPECT_EQ(after[2].x, 2);
    EXPECT_EQ(editor().selectedRow(), 2);
    EXPECT_EQ(grid().Rows(), 4);
}

// With inch display a typed X is stored in millimetres and shown unchanged after a rebuild.
TEST_F(DispenseEditorAcceptanceEditor, InchXIsStoredInSystemUnits)
{
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    init(true, {{0, 0}, {2.54, 0}});
    EXPECT_EQ(grid().TextMatrix(0, 1), "X (inch)");
    EXPECT_EQ(grid().TextMatrix(2, 1), "0.1000");
    editCell(1, 1, "1.5");
    EXPECT_NEAR(elementsOf(m_shape)[0].x, 38.1, 1e-9);
    editor().DrawArea().RefreshAll();
    EXPECT_EQ(grid().TextMatrix(1, 1), "1.5000");
}

// "Parameters" with unsaved changes asks first; Cancel leaves everything as it was.
TEST_F(DispenseEditorAcceptanceEditor, ParametersWithUnsavedChangesAsksFirst)
{
    struct Case {
        MsgAnswer answer;
        std::vector<std::string> events;
        bool edit;
    };
    const Case cases[] = {
        {MsgAnswer::Cancel, {}, false},
        {MsgAnswer::Yes, {"OnSave", "OnProps"}, true},
        {MsgAnswer::No, {"OnCancel", "OnProps"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        init(true, {{0, 0}});
        giveToSet(m_shape);  // "Undo" needs the current set's stored shape
        g_CurDispenseSet = m_set;
        QTest::mouseClick(m_form->DrawArea(), Qt::LeftButton, {}, QPoint(40, 40));  // a change
        ASSERT_TRUE(enabled(DispensingButton::Save));
        m_events.clear();
        script().expectMessage("Do you want to save changes?", c.answer);
        click(DispensingButton::Props);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(m_events, c.events);
        EXPECT_EQ(m_form->bEdit(), c.edit);
        EXPECT_EQ(enabled(DispensingButton::Save), c.answer == MsgAnswer::Cancel);
    }
    // "Undo" without a current dispense set raises nothing.
    g_CurDispenseSet.reset();
    QTest::mouseClick(m_form->DrawArea(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(enabled(DispensingButton::Cancel));
    m_events.clear();
    click(DispensingButton::Cancel);
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(enabled(DispensingButton::Cancel));
}

// A generated shape replaces the caller's and is handed over at once; a line kind where
// lines are not allowed yields an empty one.
TEST_F(DispenseEditorAcceptanceEditor, InitShapeHandsTheGeneratedShapeToTheHost)
{
    struct Case {
        bool lines;
        int32_t kind;
        std::vector<double> values;
        size_t elements;
    };
    const Case cases[] = {
        {false, 0, {9, 7.2}, 1},
        {false, 3, {9, 7.2, 0.5, 10}, 0},
        {true, 3, {9, 7.2, 0.5, 10}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_form->LinesAllowed(c.lines);
        ComPtr<IDispenseShape> given = telvaro::newDispenseShape();
        std::vector<double> values = c.values;
        m_events.clear();
        m_form->InitShape(given, values, c.kind);
        EXPECT_EQ(m_events, (std::vector<std::string>{"OnSave"}));
        ASSERT_TRUE(m_form->DispenseShape());
        EXPECT_NE(m_form->DispenseShape().get(), given.get());
        EXPECT_EQ(elementsOf(m_form->DispenseShape()).size(), c.elements);
        EXPECT_EQ(grid().Rows(), int(c.elements) + 1);
    }
    // The editor lets go of shapes nobody took: they are freed with their last reference.
    m_form->editor().DrawArea().Clear();
    m_form.reset();
}

// A drawn shape stored through the editor's Save must come back in order after a restart.
TEST_F(DispenseEditorAcceptanceEditor, DrawnShapeSavedSurvivesRestart)
{
    QObject::connect(m_form.get(), &ctlDispensing::OnSave, [this] { giveToSet(m_form->DispenseShape()); });
    init(true, {});
    QWidget* pic = m_form->DrawArea();
    QTest::mouseClick(pic, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseClick(pic, Qt::LeftButton, {}, QPoint(300, 80));
    // a line from the first dot to a new one
    QTest::mousePress(pic, Qt::LeftButton, {}, QPoint(63, 63));
    QTest::mouseMove(pic, QPoint(120, 150));
    QTest::mouseMove(pic, QPoint(150, 200));
    QTest::mouseRelease(pic, Qt::LeftButton, {}, QPoint(150, 200));
    const auto drawn = elementsOf(m_form->DispenseShape());
    ASSERT_EQ(drawn.size(), 3u);
    ASSERT_TRUE(enabled(DispensingButton::Save));
    click(DispensingButton::Save);
    ASSERT_EQ(m_events, (std::vector<std::string>{"OnSave"}));

    m_form.reset();
    m_shape.reset();
    m_set.reset();
    m_die.reset();
    telvaro::releaseServerObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    ASSERT_EQ(g_Bonder->getDieByName(comrt::Bstr("D1").get(), m_die.put()), S_OK);
    ASSERT_TRUE(m_die);
    ASSERT_EQ(m_die->getDispenseSetByName(comrt::Bstr("T1P1").get(), m_set.put()), S_OK);
    ASSERT_TRUE(m_set);
    ComPtr<IDispenseShape> stored;
    ASSERT_EQ(m_set->get_DispenseShape(stored.put()), S_OK);
    ASSERT_TRUE(stored);
    const auto back = elementsOf(stored);
    ASSERT_EQ(back.size(), drawn.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_DOUBLE_EQ(back[i].x, drawn[i].x) << i;
        EXPECT_DOUBLE_EQ(back[i].y, drawn[i].y) << i;
        EXPECT_EQ(back[i].isLine, drawn[i].isLine) << i;
    }
    EXPECT_TRUE(back[0].isLine);

    // The editor edits the stored shape: its elements stay bound while they are drawn.
    makeForm();
    m_form->LinesAllowed(true);
    m_form->Init(stored);
    ASSERT_EQ(grid().Rows(), 4);
    editCell(1, 1, "0.5");
    EXPECT_DOUBLE_EQ(elementsOf(stored)[0].x, 0.5);
    m_form.reset();
}

// A die without size shows the error and draws nothing.
TEST_F(DispenseEditorAcceptanceEditor, ZeroDieSizeShowsTheErrorAndDrawsNothing)
{
    setDieSize("0", "8");
    script().expectMessage("The die has no size", MsgAnswer::Ok);
    init(true, {{0, 0}});
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(editor().DrawArea().controls().empty());
    EXPECT_TRUE(editor().DrawArea().drawing().empty());
}

// The editor with five dots and two lines: drawing and grid are drawn.
TEST_F(DispenseEditorAcceptanceEditor, ScreenshotFiveDotsTwoLines)
{
    init(true, {{-3, -2, 10, true}, {0, -2}, {3, -2, 12, true}, {3, 2}, {-3, 2}});
    QApplication::processEvents();
    const QImage image = m_form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString path = QStringLiteral("/tmp/dispensing_editor.png");
    EXPECT_TRUE(image.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    const QRect draw = m_form->DrawArea()->geometry();
    const QRect gridRect = m_form->fgDots()->geometry();
    EXPECT_GE(telvarotest::regionColours(image, draw), 4);  // white, green, red, blue, lines
    EXPECT_GE(telvarotest::regionColours(image, gridRect), 2);
    EXPECT_EQ(grid().Rows(), 6);
}

}  // namespace
}  // namespace dispensetest
