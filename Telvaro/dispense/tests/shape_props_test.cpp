// The shape parameters panel on a die of the real server: the kind list, the die size, the
// rows and their defaults, the fish bone's orientation, cell edits and the vector of OK; the
// form offscreen (cell editor, a failing OK handler, a picture of the panel).

#include "dispense/shape_previews.h"
#include "dispense/shape_props.h"
#include "dispense/shape_props_form.h"
#include "grids/flex_grid_view.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "test_kit.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <iostream>

#include <string>
#include <vector>

namespace {

using dispense::ShapeProps;

// Holds one panel model and gives it dies made on the server's bonder. Tests go through open(),
// which sets the die source and the line permission before InitNew, since InitNew fills the kind
// list from both.
class DispenseSetAcceptanceProps : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        // Choosing the fish bone or its orientation writes this global, so a test must not inherit
        // the value the one before it left.
        g_FishboneHorizontal = true;
    }

    // A new die of the bonder, w wide and h high in display length units.
    static comrt::ComPtr<IDie> makeDie(const std::string& name, double w, double h)
    {
        EXPECT_EQ(g_Bonder->addNewDie(comrt::Bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> die;
        EXPECT_EQ(g_Bonder->getDieByName(comrt::Bstr(name).get(), die.put()), S_OK);
        // Returns the null pointer for the caller to assert on, as a function with a return value
        // cannot use the ASSERT macros itself.
        if (!die) return die;
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(die->get_GeneralParList(list.put()), S_OK);
        setLength(list.get(), "Width (X Dimension)", w);
        setLength(list.get(), "Height (Y Dimension)", h);
        return die;
    }
    // The ASSERT macros return from this function alone, so makeDie goes on after a failure and
    // still hands back the die. The failure is recorded all the same.
    static void setLength(IParams* list, const char* name, double shown)
    {
        ASSERT_TRUE(list);
        comrt::ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        double system = 0;
        ASSERT_EQ(telvaro::unitConverter().GUI2System(PAR_LEN_UNIT, shown, &system), S_OK);
        // The parameter takes its value as text. Seventeen significant digits bring a double back
        // unchanged, so the die size is not altered by the conversion.
        ASSERT_EQ(p->put_Val(comrt::Bstr(QString::number(system, 'g', 17).toStdString()).get()), S_OK);
    }
    // The expected unit names are asked of the converter, not written into the test, so the checks
    // hold for whatever display units are set.
    static std::string unitsName(Units units)
    {
        comrt::Bstr name;
        EXPECT_EQ(telvaro::unitConverter().getUnitsName(units, name.put()), S_OK);
        return name.utf8();
    }

    // The panel on a die, lines allowed or not, after InitNew.
    void open(double w, double h, bool lines = true)
    {
        // The counter keeps the names apart, because a test may open the panel on several dies and
        // each is looked up again by its name.
        const comrt::ComPtr<IDie> die = makeDie("ShapeDie" + std::to_string(++m_dice), w, h);
        ASSERT_TRUE(die);
        // The function keeps its own reference to the die, which therefore stays alive after
        // open() returns.
        m_props.editedDie = [die] { return die; };
        m_props.setLinesAllowed(lines);
        m_props.InitNew();
    }
    // The grid row whose caption is caption; 0 when there is none.
    int32_t rowOf(const std::string& caption) const
    {
        // The search begins below the header in row 0. That is why 0 can stand for "not found".
        for (int32_t r = 1; r < m_props.grid().Rows(); ++r)
            if (m_props.grid().TextMatrix(r, 0) == caption) return r;
        return 0;
    }
    std::string value(const std::string& caption) const
    {
        const int32_t r = rowOf(caption);
        // A missing row gives a text that matches no expected value, so the failure message names
        // the caption that was not there.
        return r ? m_props.grid().TextMatrix(r, 1) : "<no row " + caption + ">";
    }
    void edit(const std::string& caption, const std::string& text)
    {
        // An unknown caption gives row 0, the header, where editing is refused. The assertion then
        // stops before endEdit writes anything.
        ASSERT_TRUE(m_props.startEdit(rowOf(caption), 1)) << caption;
        m_props.endEdit(text);
    }

    ShapeProps m_props;
    int m_dice = 0;
};

// Catches line kinds offered on a dots-only shape, or the orientation list filled there.
TEST_F(DispenseSetAcceptanceProps, KindListFollowsLinesAllowed)
{
    open(5, 4, false);
    EXPECT_EQ(m_props.kinds(), (std::vector<std::string>{"User Defined", "Matrix", "Dots Perimeter"}));
    EXPECT_TRUE(m_props.positions().empty());
    EXPECT_FALSE(m_props.positionVisible());
    EXPECT_EQ(m_props.kindIndex(), 0);
    // Asks directly for a kind that the list does not offer, as a stored shape could. The panel
    // must not build its rows.
    m_props.InitShape(dispense::kShapeKiss);
    EXPECT_EQ(rowOf("Box Width :"), 0) << "a line kind shows nothing without lines";

    // The permission alone is not expected to change the lists; InitNew runs again to fill them,
    // on the same die.
    m_props.setLinesAllowed(true);
    m_props.InitNew();
    EXPECT_EQ(m_props.kinds(), (std::vector<std::string>{"User Defined", "Matrix", "Dots Perimeter", "Perimeter",
                                                          "Spiral", "Snake", "X", "Solid X", "Kiss", "British Flag",
                                                          "Fish Bone", "Circle"}));
    EXPECT_EQ(m_props.positions(), (std::vector<std::string>{"Horizontal", "Vertical"}));
    // The X and the solid X share one picture, so equal keys are right here and no slip in the
    // table.
    EXPECT_EQ(dispense::previewKey(dispense::kShapeX, true), dispense::previewKey(dispense::kShapeSolidX, true));
    // Starts at 1 because "User Defined" has no picture; its empty key is checked after the loop.
    for (int32_t kind = 1; kind < dispense::kShapeKindCount; ++kind) {
        m_props.selectKind(kind);
        EXPECT_FALSE(dispense::shapePreview(m_props.picture()).isNull()) << "kind " << kind << " has a picture";
    }
    m_props.selectKind(0);
    EXPECT_EQ(m_props.picture(), "");
}

// Catches wrong die size text, defaults not derived from the die, rows missing or in the
// wrong order, and wrong units or formats.
TEST_F(DispenseSetAcceptanceProps, RowsOfEveryKindCarryDefaultsFromTheDie)
{
    open(5, 4);
    EXPECT_EQ(m_props.dieSizeText(), "Die size: 5 X 4");
    const std::string len = unitsName(PAR_LEN_UNIT);
    const std::string vel = unitsName(PAR_VEL_UNIT);
    ASSERT_FALSE(len.empty());
    // If both units had the same name, the check of the units column could not tell a length row
    // from a velocity row.
    ASSERT_NE(len, vel);
    // The captions are the full list of rows in their order. The values name just the defaults
    // worth checking for that kind.
    struct Row {
        int32_t kind;
        std::vector<std::string> captions;
        std::vector<std::pair<std::string, std::string>> values;  // caption, shown value
    };
    // On a die of 5 x 4 the defaults can be worked out: the dimensions 4.5 and 3.6 are nine tenths
    // of the sides, the Kiss box of 2.5 x 2 is half, and the flag's pieces of 1.25 and 1 are a
    // quarter. The circle has one diameter for both directions, and 3.6 is nine tenths of the
    // shorter side.
    const std::vector<Row> rows = {
        {0, {"Shape Dimension X :", "Shape Dimension Y :"}, {{"Shape Dimension X :", "4.5"}, {"Shape Dimension Y :", "3.6"}}},
        {1, {"Shape Dimension X :", "Shape Dimension Y :", "Rows :", "Columns :"}, {{"Rows :", "3"}, {"Columns :", "4"}}},
        {2, {"Shape Dimension X :", "Shape Dimension Y :", "Rows :", "Columns :"}, {{"Rows :", "3"}}},
        {3, {"Shape Dimension X :", "Shape Dimension Y :", "Gap Size :", "Velocity :"}, {{"Gap Size :", "0.24"}, {"Velocity :", "10"}}},
        {4, {"Shape Dimension X :", "Shape Dimension Y :", "Number of Turns :", "Velocity :"}, {{"Number of Turns :", "3"}}},
        {5, {"Shape Dimension X :", "Shape Dimension Y :", "Number of Turns :", "Velocity :"}, {}},
        {6, {"Shape Dimension X :", "Shape Dimension Y :", "Velocity :"}, {}},
        {7, {"Shape Dimension X :", "Shape Dimension Y :", "Velocity :"}, {}},
        {8, {"Shape Dimension X :", "Shape Dimension Y :", "Box Width :", "Box Height :", "Side Length :", "Side Height :",
             "Gap Size :", "Number of Patterns :", "Velocity :", "Diagonal Velocity :"},
         {{"Box Width :", "2.5"}, {"Box Height :", "2"}, {"Side Length :", "2"}, {"Side Height :", "1.6"},
          {"Gap Size :", "0.3"}, {"Number of Patterns :", "1"}, {"Diagonal Velocity :", "10"}}},
        {9, {"Shape Dimension X :", "Shape Dimension Y :", "Horizontal Piece Length :", "Vertical Piece Length :",
             "Distance from Center X :", "Distance from Center Y :", "Velocity :", "Diagonal Velocity :"},
         {{"Horizontal Piece Length :", "1.25"}, {"Vertical Piece Length :", "1"}, {"Distance from Center X :", "0.75"},
          {"Distance from Center Y :", "0.6"}}},
        {10, {"Shape Width :", "Shape Height :", "Trunk :", "Velocity :", "Diagonal Velocity :"},
         {{"Shape Width :", "4.5"}, {"Trunk :", "2.5"}}},
        {11, {"Center X :", "Center Y :", "Diameter :", "# Of Segments :", "Gap :", "Velocity :"},
         {{"Center X :", "0"}, {"Diameter :", "3.6"}, {"# Of Segments :", "12"}, {"Gap :", "0.1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        m_props.selectKind(row.kind);
        const grids::FlexGridModel& grid = m_props.grid();
        // One row more than captions, for the header. It is an ASSERT because the loop below reads
        // the rows by number.
        ASSERT_EQ(grid.Rows(), int32_t(row.captions.size()) + 1);
        EXPECT_EQ(grid.TextMatrix(0, 0), "Parameter Name");
        EXPECT_EQ(grid.TextMatrix(0, 1), "Value");
        EXPECT_EQ(grid.TextMatrix(0, 2), "Units");
        for (size_t i = 0; i < row.captions.size(); ++i) {
            const std::string& caption = row.captions[i];
            EXPECT_EQ(grid.TextMatrix(int32_t(i) + 1, 0), caption);
            // Counts have an empty units cell. Among the other captions those containing
            // "Velocity" take the velocity unit, "Diagonal Velocity :" included, and the rest take
            // the length unit.
            const bool count = caption == "Rows :" || caption == "Columns :" || caption == "Number of Turns :" ||
                               caption == "Number of Patterns :" || caption == "# Of Segments :";
            const bool velocity = caption.find("Velocity") != std::string::npos;
            EXPECT_EQ(grid.TextMatrix(int32_t(i) + 1, 2), count ? "" : velocity ? vel : len) << caption;
        }
        for (const auto& [caption, shown] : row.values) EXPECT_EQ(value(caption), shown) << caption;
    }
}

// Catches a fish bone whose orientation does not follow the die, or a switch of the
// orientation that rebuilds the rows.
TEST_F(DispenseSetAcceptanceProps, FishBoneOrientationFollowsTheDie)
{
    // A square die is the limiting case: it counts as horizontal. The trunk is half the die's
    // width, 4 / 2 = 2.
    open(4, 4);
    m_props.selectKind(dispense::kShapeFishbone);
    EXPECT_TRUE(g_FishboneHorizontal);
    EXPECT_TRUE(m_props.positionVisible());
    EXPECT_EQ(m_props.positionIndex(), 0);
    EXPECT_EQ(m_props.picture(), "fishbone_h");
    EXPECT_EQ(value("Trunk :"), "2");

    // Index 1 is "Vertical". Choosing it writes the global the generator reads and changes the
    // picture, but must not refill the grid, where edited values would be lost.
    m_props.selectPosition(1);
    EXPECT_FALSE(g_FishboneHorizontal);
    EXPECT_EQ(m_props.picture(), "fishbone_v");
    EXPECT_EQ(value("Trunk :"), "2") << "the rows stay";
    m_props.selectKind(dispense::kShapeCircle);
    EXPECT_FALSE(m_props.positionVisible());

    open(4, 5);
    m_props.selectKind(dispense::kShapeFishbone);
    EXPECT_FALSE(g_FishboneHorizontal) << "a die higher than wide";
    EXPECT_EQ(m_props.positionIndex(), 1);
    EXPECT_EQ(m_props.picture(), "fishbone_v");
    // For a vertical fish bone the trunk runs along the height, so its default is 5 / 2 = 2.5 and
    // not half the width of 4.
    EXPECT_EQ(value("Trunk :"), "2.5");
}

// Catches a vector of the wrong length or order, edits that lose their decimals, and a
// kind number other than the list index.
TEST_F(DispenseSetAcceptanceProps, OkHandsTheEditedRowsAsTheVector)
{
    open(5, 4);
    int oks = 0, cancels = 0;
    m_props.onOK = [&] { ++oks; };
    m_props.onCancel = [&] { ++cancels; };
    // OK without any edit: the vector is the value column from top to bottom, without the header,
    // so the two rows of kind 0 give two numbers.
    m_props.ok();
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(m_props.SType, 0);
    EXPECT_EQ(m_props.Values(), (std::vector<double>{4.5, 3.6}));

    m_props.selectKind(dispense::kShapeKiss);
    m_props.ok();
    // The number is written out to tie the kind to its place in the list: "Kiss" is the ninth
    // entry, index 8.
    EXPECT_EQ(m_props.SType, 8);
    EXPECT_EQ(m_props.Values(), (std::vector<double>{4.5, 3.6, 2.5, 2, 2, 1.6, 0.3, 1, 10, 10}));

    // The index is the place in the vector, counted from 0, which is one less than the grid row
    // because of the header.
    struct Edit {
        int32_t kind;
        const char* caption;
        const char* typed;
        const char* shown;
        size_t index;
        double inVector;
    };
    // The vector takes what the cell shows, not what was typed: 0.123456 is shown with four
    // decimals as 0.1235, and 0.1235 is handed over. Text after a number is dropped, and text
    // without a number counts as 0. Counts keep their decimals here; 12.5 segments are not rounded
    // by the panel.
    const std::vector<Edit> edits = {
        {dispense::kShapeCircle, "# Of Segments :", "12.5", "12.5", 3, 12.5},
        {dispense::kShapeSpiral, "Number of Turns :", "3.7", "3.7", 2, 3.7},
        {dispense::kShapePerimeter, "Gap Size :", "0.123456", "0.1235", 2, 0.1235},
        {dispense::kShapePerimeter, "Velocity :", "2.5 mm/s", "2.5", 3, 2.5},
        {dispense::kShapeMatrix, "Rows :", "abc", "0", 2, 0},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.caption + std::string(" ") + e.typed);
        m_props.selectKind(e.kind);
        edit(e.caption, e.typed);
        EXPECT_EQ(value(e.caption), e.shown);
        m_props.ok();
        // Guards the index below, in case the vector is shorter than the kind's rows.
        ASSERT_GT(m_props.Values().size(), e.index);
        EXPECT_DOUBLE_EQ(m_props.Values()[e.index], e.inVector);
    }
    EXPECT_FALSE(m_props.startEdit(1, 0)) << "only the value column is edited";
    EXPECT_FALSE(m_props.startEdit(0, 1)) << "the header is not edited";

    // The vector of the last OK, the matrix with its row count of 0. Cancel raises its own event
    // and leaves this result as it is.
    const std::vector<double> kept = m_props.Values();
    m_props.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(m_props.Values(), kept) << "Cancel keeps the last OK's result";
}

// Catches a panel that shows kinds or rows for no die.
TEST_F(DispenseSetAcceptanceProps, WithoutAnEditedDieOnlyTheHeaderShows)
{
    // The source itself is set but yields a null die, so InitNew has to test the pointer before it
    // asks for a size.
    m_props.editedDie = [] { return comrt::ComPtr<IDie>(); };
    m_props.setLinesAllowed(true);
    m_props.InitNew();
    EXPECT_EQ(m_props.grid().Rows(), 1);
    EXPECT_TRUE(m_props.kinds().empty());
    EXPECT_EQ(m_props.dieSizeText(), "");
}

// Adds the real form on a die of its own, beside the inherited panel model, which these tests
// leave alone. The widgets are found by object name and driven by simulated mouse and key events.
class DispenseSetAcceptancePropsForm : public DispenseSetAcceptanceProps {
protected:
    void SetUp() override
    {
        DispenseSetAcceptanceProps::SetUp();
        m_die = makeDie("FormDie", 5, 4);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
        // form. TearDown still runs, and resetting an empty pointer does no harm.
        ASSERT_TRUE(m_die);
        m_form = std::make_unique<dispense::ctlShapeProps>();
        m_form->setEditedDieSource([die = m_die] { return die; });
        m_form->LinesAllowed(true);
        // The form must be on show before the tests look at it: in Qt a child of a hidden window
        // is never reported as visible. Activating it lets its editor take the keyboard focus.
        m_form->show();
        m_form->activateWindow();
        m_form->InitNew();
    }
    void TearDown() override
    {
        // The form goes first because its die source holds a reference to the die. The test's own
        // reference follows, and then the base class is torn down.
        m_form.reset();
        m_die = {};
        DispenseSetAcceptanceProps::TearDown();
    }
    template <class T>
    T* child(const char* name) const
    {
        // The object names belong to what these tests rely on; renaming a widget in the form makes
        // the search return null. The failure is recorded, and the null pointer is still returned.
        T* c = m_form->findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    comrt::ComPtr<IDie> m_die;
    std::unique_ptr<dispense::ctlShapeProps> m_form;
};

// Catches a failing OK handler that ends the program instead of showing the error, and an
// OK that does not hand the chosen kind and vector.
TEST_F(DispenseSetAcceptancePropsForm, OkRaisesOnOkAndShowsAHandlersFailure)
{
    auto* kinds = child<QComboBox>("cmbShapes");
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->count(), 12);
    EXPECT_EQ(child<QLabel>("lblDieSize")->text(), "Die size: 5 X 4");
    // Changing the index raises the combo box's signal, as a choice by the user does, so the panel
    // switches its kind and shows the orientation list.
    kinds->setCurrentIndex(kinds->findText("Fish Bone"));
    auto* position = child<QComboBox>("CmbPosition");
    EXPECT_TRUE(position->isVisible());
    // The list's origin is mapped into the form's coordinates, so the comparison holds even if the
    // list lies inside another widget.
    EXPECT_EQ(position->mapTo(m_form.get(), QPoint(0, 0)).x(), kinds->x()) << "under the kind list's left edge";
    position->setCurrentIndex(1);
    EXPECT_FALSE(g_FishboneHorizontal);

    int oks = 0;
    // The handler counts first and then fails, so the count proves that it ran. The form has to
    // catch the failure around its signal, since an exception must not pass through Qt's event
    // handling.
    QObject::connect(m_form.get(), &dispense::ctlShapeProps::OnOK, m_form.get(), [&] {
        ++oks;
        telvaro::check(E_FAIL, "IDispenseShape.Save");
    });
    // The answer has to be in place before the click, because the message box appears while the
    // click is still being handled.
    script().expectMessage("IDispenseShape.Save", telvaro::MsgAnswer::Ok);
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(oks, 1);
    // Kind and vector are set before the handler runs, so they hold the choice even though the
    // handler failed. The fish bone has five rows and so five numbers.
    EXPECT_EQ(m_form->SType(), dispense::kShapeFishbone);
    EXPECT_EQ(m_form->Values().size(), 5u);
    // Shows that the expected message really came up; without this check a swallowed error would
    // pass.
    EXPECT_TRUE(script().finished());

    int cancels = 0;
    QObject::connect(m_form.get(), &dispense::ctlShapeProps::OnCancel, m_form.get(), [&] { ++cancels; });
    // The form must stay usable after the failure, so Cancel is tried on the same form.
    QTest::mouseClick(child<QPushButton>("cmdCancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

// Catches a cell editor that opens on the wrong column, or whose Enter does not write the
// typed number into the value cell.
TEST_F(DispenseSetAcceptancePropsForm, CellEditorWritesTheTypedNumber)
{
    auto* kinds = child<QComboBox>("cmbShapes");
    kinds->setCurrentIndex(kinds->findText("Circle"));
    auto* grid = child<grids::FlexGridView>("fgShapeParams");
    auto* editor = child<QLineEdit>("txtEdt");
    ASSERT_TRUE(grid && editor);
    grids::FlexGridModel& model = m_form->props().grid();
    // Pins row 4 to the segment count, as the clicks below go by row number.
    ASSERT_EQ(model.TextMatrix(4, 0), "# Of Segments :");

    const QPoint caption = grid->visualRect(grid->model()->index(4, 0)).center();
    // Mouse events are sent to the viewport, the widget that receives them in a Qt item view, and
    // visualRect gives its positions in the same coordinates.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, caption);
    EXPECT_FALSE(editor->isVisible()) << "no editor on the caption column";

    const QPoint cell = grid->visualRect(grid->model()->index(4, 1)).center();
    // The single click makes the value cell the current one before the double click opens the
    // editor on it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "12");
    editor->setText("12.5");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(model.TextMatrix(4, 1), "12.5");

    // A key typed on the grid opens the editor with it.
    model.setRowCol(5, 1);
    // All three keys are sent to the grid. The first opens the editor, and the text "0.2" shows
    // that the following ones are added to it and do not start it again.
    QTest::keyClicks(grid, "0.2");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "0.2");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(model.TextMatrix(5, 1), "0.2");

    // Backspace typed on the grid opens the editor too and clears the value.
    QTest::keyClick(grid, Qt::Key_Backspace);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(model.TextMatrix(5, 1), "0");
}

// Pictures of the panel on "Kiss" and on "Fish Bone" (its orientation list on the preview):
// the preview and the grid are drawn.
TEST_F(DispenseSetAcceptancePropsForm, KissPanelIsDrawn)
{
    auto* kinds = child<QComboBox>("cmbShapes");
    // The second key is the horizontal one because the form's die is 5 wide and 4 high.
    const std::pair<const char*, const char*> shown[] = {{"Kiss", "kiss"}, {"Fish Bone", "fishbone_h"}};
    for (const auto& [kind, key] : shown) {
        SCOPED_TRACE(kind);
        kinds->setCurrentIndex(kinds->findText(kind));
        ASSERT_EQ(m_form->props().picture(), key);
        // grab() paints the form into a picture in memory, so it needs no real screen.
        const QImage image = m_form->grab().toImage();
        // The name is made from the kind in lower case without blanks: "Fish Bone" gives
        // shape_props_fishbone.png in the temporary folder. The file is there to be looked at; the
        // checks below use the picture in memory.
        const QString path = QDir::temp().filePath(
            QStringLiteral("shape_props_%1.png").arg(QString::fromUtf8(kind).toLower().remove(' ')));
        image.save(path);
        std::cout << "screenshot: " << path.toStdString() << std::endl;
        auto* picture = child<QLabel>("imgShape");
        auto* grid = child<grids::FlexGridView>("fgShapeParams");
        // More than two colours are asked for, so an area with just a background and a plain frame
        // does not count as drawn.
        EXPECT_GT(telvarotest::regionColours(image, picture->geometry()), 2) << "the preview is drawn";
        EXPECT_GT(telvarotest::regionColours(image, grid->geometry()), 2) << "the grid is drawn";
    }
}

}  // namespace
