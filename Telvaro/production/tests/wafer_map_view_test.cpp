// The wafer map control against the real server: the map image by carrier kind and code,
// the window (centring, zoom, panning, selection by mouse), the navigation and the machine
// move, the manual toggle, "Start From", the bin list, the die advance and the importers.

#include "databases_held.h"
#include "wafer_map_fixture.h"

#include "production/ctl_map.h"
#include "production/wafer_map_view.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <set>

namespace {

using namespace wafermaptest;
using telvaro::ctlMap;

// The colours inside a cell of the map image, its 3-pixel outline left out.
std::set<QRgb> cellColours(const QImage& image, const telvaro::CMapElement& e)
{
    std::set<QRgb> colours;
    for (int y = int(e.Y1) + 2; y < int(e.Y2) - 1; ++y)
        for (int x = int(e.X1) + 2; x < int(e.X2) - 1; ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFFu);
    return colours;
}

constexpr QRgb kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0x000000;

// A cell drawn in one fill colour: the hatch in that colour on the white ground.
::testing::AssertionResult filled(const QImage& image, const telvaro::CMapElement& e, QRgb colour)
{
    const std::set<QRgb> colours = cellColours(image, e);
    std::set<QRgb> expected{kWhite, colour};
    if (colours == expected) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "cell " << e.Ind << " holds";
    for (QRgb c : colours) failure << " " << std::hex << c;
    return failure;
}

void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPointF at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseButtonPress, button, at);
    mouse(widget, QEvent::MouseButtonRelease, button, at);
}

class WaferMapAcceptanceControl : public WaferMapAcceptance {
protected:
    void SetUp() override
    {
        WaferMapAcceptance::SetUp();
        m_map = std::make_unique<ctlMap>();
        m_map->resize(560, 400);
        m_map->show();
    }
    void TearDown() override
    {
        m_map.reset();
        WaferMapAcceptance::TearDown();
    }

    bool bind(const ComPtr<IDieCarrier>& carrier, bool startFrom = false, const char* app = "")
    {
        if (!m_map->SetDieCarrier(app, carrier.get(), 0, 0)) return false;
        m_map->SetStartFrom(startFrom);
        m_map->EditLayout();
        m_map->SetMapVisible(true);
        return true;
    }
    telvaro::WaferMapView& view() { return m_map->view(); }
    WaferMapData& data() { return m_map->view().data(); }
    // A wafer of 2 x 3 defective dice whose map file holds bins "A", "B" and no die ("."),
    // bound as its current map, with the bin list open.
    void openBinList(const char* name, ComPtr<IDieCarrier>& wafer, QTreeWidget*& list)
    {
        wafer = makeWafer(name, 2, 3, std::vector<int>(6, 1));
        ASSERT_TRUE(wafer);
        const std::string file = std::string("C:\\Quivra\\WaferMaps\\") + name + ".txt";
        ASSERT_EQ(waferOf(wafer)->put_MapFileName(Bstr(file).get()), S_OK);
        fs::create_directories(mapFile(wafer).parent_path());
        std::ofstream(mapFile(wafer), std::ios::binary) << "AB.\r\nA.A\r\n";
        ASSERT_TRUE(bind(wafer));
        ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        m_map->BinListButtonEnable(true);
        control("cmdBinList")->click();
        list = control<QTreeWidget>("lstBinList");
        ASSERT_TRUE(list->isVisible());
    }
    template <class T = QPushButton>
    T* control(const char* name)
    {
        T* found = m_map->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A click in the middle of cell index.
    void clickCell(int32_t index, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_LT(size_t(index), data().Elements.size());
        click(m_map->mapWindow(), view().windowRect(data().Elements[size_t(index)]).center(), button);
    }
    ComPtr<IDieCarrier> waffle(const char* name, int32_t rows, int32_t cols, double width = 1, double height = 1)
    {
        ComPtr<IDieCarrier> carrier = makeCarrier(name, "Waffle");
        EXPECT_TRUE(carrier);
        if (!carrier) return {};
        setDouble(dieOf(name).get(), "Width (X Dimension)", width);
        setDouble(dieOf(name).get(), "Height (Y Dimension)", height);
        setLong(carrier.get(), "Number of Rows", rows);
        setLong(carrier.get(), "Number of Columns", cols);
        return carrier;
    }
    ComPtr<IAppController> appController()
    {
        ComPtr<IAppController> controller;
        EXPECT_EQ(g_Equipment->get_AppController(controller.put()), S_OK);
        return controller;
    }
    void specialPickupOrder(const char* value)
    {
        ComPtr<IAppController> controller = appController();
        ComPtr<IApplication> application;
        controller->get_Application(application.put());
        if (!application) {
            ASSERT_EQ(g_Bonder->addNewApplication(Bstr("MapApp").get()), S_OK);
            ASSERT_EQ(controller->setCurrentApplication(Bstr("MapApp").get()), S_OK);
            ASSERT_EQ(controller->get_Application(application.put()), S_OK);
        }
        ASSERT_TRUE(application);
        setParameter(application.get(), "Special Pickup Order", value);
    }

    std::unique_ptr<ctlMap> m_map;
};

// ---- The map image

TEST_F(WaferMapAcceptanceControl, CellsTakeTheCarriersShapeAndTheirCodesColour)
{
    // Catches cells not shaped by the die or the wafer's pitches, a wrong fill colour for a
    // code, the inside test of the application's area left out, a start die not drawn black,
    // and a summary that counts other codes than good dice.
    ComPtr<IDieCarrier> pack = waffle("WP", 4, 6, 2.0, 1.0);
    ASSERT_TRUE(bind(pack));
    ASSERT_EQ(view().source().size(), QSize(246, 86));
    ASSERT_EQ(data().Elements.size(), 24u);
    for (const auto& e : data().Elements) {
        EXPECT_DOUBLE_EQ(e.X2 - e.X1, 40);
        EXPECT_DOUBLE_EQ(e.Y2 - e.Y1, 20);
        EXPECT_TRUE(filled(view().source(), e, kBlue));
    }
    EXPECT_EQ(view().Summary, "24 GoodDice");
    ASSERT_TRUE(bind(pack, true));
    ASSERT_EQ(data().StartElement, 0);
    EXPECT_TRUE(filled(view().source(), data().Elements[0], kBlack)) << "the start die";
    EXPECT_TRUE(filled(view().source(), data().Elements[1], kBlue));

    // A round wafer of diameter 3 around its first die: only that cell lies inside.
    ComPtr<IDieCarrier> wafer = makeWafer("WG", 2, 3, {2, 2, 1, 0, 2, 2});
    ASSERT_TRUE(wafer);
    setDouble(wafer.get(), "X Index", 1.5);
    setDouble(wafer.get(), "Y Index", 1.0);
    setDouble(wafer.get(), "Diameter", 3.0);
    setParameter(wafer.get(), "Wafer Type", "Round");
    ASSERT_EQ(waferOf(wafer)->SetCenterCoordinates(0, 0), S_OK);
    ASSERT_TRUE(bind(wafer));
    const QImage& image = view().source();
    EXPECT_DOUBLE_EQ(data().Elements[0].X2 - data().Elements[0].X1, 30);
    EXPECT_DOUBLE_EQ(data().Elements[0].Y2 - data().Elements[0].Y1, 20);
    const QRgb expected[] = {kGreen, kBlue, kRed, kWhite, kBlue, kBlue};
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(filled(image, data().Elements[i], expected[i]));
    EXPECT_EQ(view().Summary, "4 GoodDice");
    ASSERT_TRUE(m_map->AdvanceDieIdx(0, 1));
    EXPECT_EQ(view().Summary, "3 GoodDice");
}

TEST_F(WaferMapAcceptanceControl, BindingShowsSaveAndNavigationByCarrier)
{
    // Catches "Save" offered for a wafer that is not the current map, "Close" that keeps the
    // map visible, a reel feeder with its navigation enabled, and a carrier kind the map
    // cannot draw taken as bound.
    ComPtr<IDieCarrier> wafer = makeWafer("WC", 2, 2, {2, 2, 2, 2});
    ASSERT_TRUE(wafer);
    for (VARIANT_BOOL current : {VARIANT_TRUE, VARIANT_FALSE}) {
        ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(current), S_OK);
        ASSERT_TRUE(bind(wafer));
        EXPECT_EQ(control<QAction>("Save")->isVisible(), current != VARIANT_FALSE);
        EXPECT_TRUE(control("cmdUp")->isEnabled());
    }
    // "Close" hands the map back to its host.
    bool asked = false;
    QObject::connect(m_map.get(), &ctlMap::ShowParameters, m_map.get(), [&] { asked = true; });
    clickCell(1);
    ASSERT_EQ(data().SelectedElement, 1);
    control<QAction>("parameters")->trigger();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(m_map->MapIsVisible());
    EXPECT_EQ(data().SelectedElement, std::nullopt);

    ComPtr<IDieCarrier> reel = makeCarrier("RF", "Reel Feeder");
    ASSERT_TRUE(reel);
    setDouble(dieOf("RF").get(), "Width (X Dimension)", 3.0);
    setDouble(dieOf("RF").get(), "Height (Y Dimension)", 2.0);
    ASSERT_TRUE(bind(reel));
    EXPECT_EQ(data().Elements.size(), 1u);
    EXPECT_EQ(view().source().size(), QSize(36, 26));
    EXPECT_FALSE(control<QAction>("Save")->isVisible());
    for (const char* name : {"cmdUp", "cmdRightDown", "cmdGoTo", "cmdNext", "cmdStartFrom", "cmdFirstDie"})
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_FALSE(control<QLineEdit>("txtRow")->isEnabled());
    EXPECT_FALSE(control<QAction>("hmove")->isEnabled());
    EXPECT_TRUE(control("cmdSelected")->isEnabled());

    ComPtr<IDieCarrier> holder = makeCarrier("WH", "Workholder");
    ASSERT_TRUE(holder);
    EXPECT_FALSE(m_map->SetDieCarrier("", holder.get(), 0, 0));
}

// ---- The window

TEST_F(WaferMapAcceptanceControl, WindowCentresZoomsPansAndSelectsByMouse)
{
    // Catches a small map not centred, a drag that runs past the top-left corner or paints
    // the clamped move, zoom steps past 4 or 1:8 with their menu items left enabled, a click
    // on a cell border taken as a cell, and the right button ignored on a waffle pack.
    ComPtr<IDieCarrier> small = waffle("WS", 2, 3);
    ASSERT_TRUE(bind(small));
    const QSize window = view().targetSize();
    ASSERT_GT(window.width(), 66);
    EXPECT_EQ(view().ViewX, 0);
    EXPECT_EQ(view().ViewY, 0);
    EXPECT_DOUBLE_EQ(view().PadX, (window.width() - 66) / 2.0);
    EXPECT_DOUBLE_EQ(view().PadY, (window.height() - 46) / 2.0);
    EXPECT_GT(view().overviewRect().width(), view().overviewSize().width());

    QAction* out = control<QAction>("zoomout");
    QAction* in = control<QAction>("zoomin");
    auto* zoom = control<QWidget>("zoom");
    EXPECT_EQ(m_map->Zoom2Text(), "1:1");
    const struct {
        QAction* step;
        double zoom;
        const char* caption;
    } steps[] = {{out, 2, "Zoom 2:1"},  {out, 4, "Zoom 4:1"},   {out, 4, "Zoom 4:1"},   {in, 2, "Zoom 2:1"},
                 {in, 1, "Zoom 1:1"},   {in, 0.5, "Zoom 1:2"},  {in, 0.25, "Zoom 1:4"}, {in, 0.125, "Zoom 1:8"},
                 {in, 0.125, "Zoom 1:8"}};
    for (const auto& s : steps) {
        s.step->trigger();
        EXPECT_EQ(view().Zoom, s.zoom) << s.caption;
        EXPECT_EQ(qobject_cast<QToolButton*>(zoom)->text(), s.caption);
        EXPECT_EQ(out->isEnabled(), s.zoom < 4) << s.caption;
        EXPECT_EQ(in->isEnabled(), s.zoom > 0.125) << s.caption;
    }
    EXPECT_FALSE(view().ZoomIn()) << "no step past 1:8, menu or not";
    EXPECT_EQ(view().Zoom, 0.125);

    // Panning a map larger than the window (1:2 shows it twice its size).
    ComPtr<IDieCarrier> big = waffle("WB", 20, 20);
    ASSERT_TRUE(bind(big));
    in->trigger();
    ASSERT_EQ(view().Zoom, 0.5);
    QWidget* target = m_map->mapWindow();
    control<QAction>("hmove")->trigger();
    ASSERT_TRUE(view().MoveMode);
    mouse(target, QEvent::MouseButtonPress, Qt::LeftButton, {100, 100});
    const int32_t paints = view().mapPaints();
    mouse(target, QEvent::MouseMove, Qt::LeftButton, {150, 120});
    EXPECT_EQ(view().ViewX, 0);
    EXPECT_EQ(view().ViewY, 0);
    EXPECT_EQ(view().mapPaints(), paints) << "a clamped move paints nothing";
    mouse(target, QEvent::MouseMove, Qt::LeftButton, {110, 115});
    EXPECT_EQ(view().ViewX, 40);
    EXPECT_EQ(view().ViewY, 5);
    EXPECT_EQ(view().mapPaints(), paints + 1);
    mouse(target, QEvent::MouseMove, Qt::LeftButton, {-5000, -5000});
    EXPECT_DOUBLE_EQ(view().ViewX, view().source().width() - window.width() * 0.5) << "held at the right edge";
    mouse(target, QEvent::MouseButtonRelease, Qt::LeftButton, {0, 0});
    EXPECT_FALSE(view().Dragging);
    mouse(target, QEvent::MouseButtonPress, Qt::LeftButton, {0, 0});
    mouse(target, QEvent::MouseMove, Qt::LeftButton, {5000, 5000});
    mouse(target, QEvent::MouseButtonRelease, Qt::LeftButton, {5000, 5000});
    ASSERT_EQ(view().ViewX, 0);
    ASSERT_EQ(view().ViewY, 0);
    control<QAction>("hmove")->trigger();
    ASSERT_FALSE(view().MoveMode);

    // A click on the line between two cells keeps the selection.
    clickCell(21);
    ASSERT_EQ(data().SelectedElement, 21);
    const QRectF cell = view().windowRect(data().Elements[22]);
    click(target, QPointF(cell.left(), cell.center().y()));
    EXPECT_EQ(data().SelectedElement, 21);
    EXPECT_EQ(control<QLineEdit>("txtRow")->text(), "2");
    EXPECT_EQ(control<QLineEdit>("txtCol")->text(), "2");
    clickCell(23, Qt::RightButton);
    EXPECT_EQ(data().SelectedElement, 23) << "the right button selects on a waffle pack";
    EXPECT_EQ(data().Elements[23].Code, BIN_CODE_GOOD_DIE);

    // The overview click: near its right edge the rectangle ends at the edge.
    const QSize overview = view().overviewSize();
    m_map->findChild<QWidget*>("picPreview")->setVisible(true);
    click(m_map->findChild<QWidget*>("picPreview"), QPointF(overview.width() - 1, 1));
    EXPECT_NEAR(view().overviewRect().right(), overview.width(), 1e-6);
    EXPECT_EQ(view().ViewY, 0);
}

// ---- Navigation

TEST_F(WaferMapAcceptanceControl, ArrowsAndGoToMoveTheSelectionWithinTheGrid)
{
    // Catches an arrow that wraps round a row or leaves the grid, "Go To" that moves on a row
    // outside the map, and a perimeter step of the rectangular table gone wrong.
    ComPtr<IDieCarrier> pack = waffle("WN", 3, 4);
    ASSERT_TRUE(bind(pack));
    const struct {
        const char* button;
        int32_t from, to;
    } moves[] = {
        {"cmdLeftUpper", 5, 0}, {"cmdRightDown", 5, 10}, {"cmdUp", 5, 1},       {"cmdDown", 5, 9},
        {"cmdUp", 0, 0},        {"cmdLeft", 0, 0},       {"cmdLeftUpper", 0, 0}, {"cmdLeftDown", 0, 0},
        {"cmdRightUpper", 0, 0}, {"cmdRight", 3, 3},     {"cmdDown", 9, 9},      {"cmdNext", 5, 0},
        {"cmdNext", 0, 4},      {"cmdPrev", 0, 1},       {"cmdPrev", 11, 10},
    };
    auto* row = control<QLineEdit>("txtRow");
    auto* col = control<QLineEdit>("txtCol");
    for (const auto& m : moves) {
        clickCell(m.from);
        ASSERT_EQ(data().SelectedElement, m.from);
        row->setText("x");
        control(m.button)->click();
        EXPECT_EQ(data().SelectedElement, m.to) << m.button << " from " << m.from;
        if (m.from == m.to && std::string(m.button).rfind("cmdN", 0) != 0)
            EXPECT_EQ(row->text(), "x") << m.button << ": a refused move leaves the boxes";
        else
            EXPECT_EQ(row->text(), QString::number(m.to / 4 + 1));
    }

    clickCell(5);
    for (const char* text : {"0", "", "4", "two"}) {
        row->setText(text);
        col->setText("1");
        control("cmdGoTo")->click();
        EXPECT_EQ(row->text(), "") << "row \"" << text << "\"";
        EXPECT_EQ(data().SelectedElement, 5);
    }
    row->setText("1");
    col->setText("5");
    control("cmdGoTo")->click();
    EXPECT_EQ(col->text(), "");
    EXPECT_EQ(data().SelectedElement, 5);

    // A single row: the step up from its first cell would leave the grid.
    ComPtr<IDieCarrier> strip = waffle("WR", 1, 3);
    ASSERT_TRUE(bind(strip));
    clickCell(0);
    script().expectMessage("in procedure MoveTo of User Control ctlWaferMap", MsgAnswer::Ok);
    control("cmdPrev")->click();
    EXPECT_EQ(data().SelectedElement, 0);

    // On a wafer an inside die steps to the ends of its row.
    ComPtr<IDieCarrier> wafer = makeWafer("WW", 3, 3, std::vector<int>(9, 2));
    ASSERT_TRUE(bind(wafer));
    for (const auto& [button, to] : {std::pair{"cmdNext", 5}, std::pair{"cmdPrev", 3}}) {
        clickCell(4);
        control(button)->click();
        EXPECT_EQ(data().SelectedElement, to) << button;
    }
}

TEST_F(WaferMapAcceptanceControl, GoToDrivesTheWaferTableToTheSelectedDie)
{
    // Catches "Go To" that selects without moving the machine, or moves it to another die.
    ComPtr<IDieCarrier> wafer = makeWafer("WM", 3, 4, std::vector<int>(12, 2));
    ASSERT_TRUE(wafer);
    ComPtr<IWaferDevice> table;
    ASSERT_EQ(g_Bonder->get_WaferDevice(table.put()), S_OK);
    ASSERT_TRUE(table);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(table->init(&ok), S_OK);
    ComPtr<IAppController> controller = appController();
    const auto idle = [&] {
        VARIANT_BOOL busy = VARIANT_TRUE, moving = VARIANT_TRUE;
        controller->get_isBusy(&busy);
        table->get_isMoving(&moving);
        return busy == VARIANT_FALSE && moving == VARIANT_FALSE;
    };
    ASSERT_TRUE(telvarotest::waitUntil(idle));
    ASSERT_TRUE(bind(wafer));
    clickCell(0);
    control("cmdSelected")->click();
    ASSERT_TRUE(telvarotest::waitUntil(idle));
    double x0 = 0, y0 = 0;
    table->get_curPosX(&x0);
    table->get_curPosY(&y0);

    control<QLineEdit>("txtRow")->setText("2");
    control<QLineEdit>("txtCol")->setText("3");
    control("cmdGoTo")->click();
    EXPECT_EQ(data().SelectedElement, data().Cols + 2);
    // Element 6 stands 2 mm right of element 0 and 1 mm further in Y.
    const auto there = [&] {
        double x = 0, y = 0;
        table->get_curPosX(&x);
        table->get_curPosY(&y);
        return idle() && std::abs(x - (x0 + 2)) < 1e-3 && std::abs(y - (y0 + 1)) < 1e-3;
    };
    EXPECT_TRUE(telvarotest::waitUntil(there, std::chrono::seconds(30)));
}

// ---- Manual changes and the start die

TEST_F(WaferMapAcceptanceControl, SpaceTogglesADieThroughTheFileOrOnlyTheViewOfTheCurrentMap)
{
    // Catches a toggle that leaves the file byte or the server code behind, a second toggle
    // that does not restore the file's own character, and a toggle on the current map that
    // reaches the server before "Save".
    ComPtr<IDieCarrier> wafer = makeWafer("WT", 2, 3, {2, 2, 1, 2, 2, 2});
    ASSERT_TRUE(wafer);
    ASSERT_TRUE(telvaro::CreateNewFile(wafer.get()));
    ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
    ASSERT_TRUE(bind(wafer));
    auto* save = control("cmdSave");
    EXPECT_FALSE(save->isEnabled());
    clickCell(1);
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    EXPECT_EQ(data().Elements[1].Code, BIN_CODE_DEFECTIVE_DIE);
    ASSERT_TRUE(data().MapBytesLoaded);
    EXPECT_EQ(data().MapBytes[1], 'X');
    EXPECT_EQ(serverCodes(wafer, 6)[1], BIN_CODE_DEFECTIVE_DIE);
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    EXPECT_EQ(data().Elements[1].Code, BIN_CODE_GOOD_DIE);
    EXPECT_EQ(data().MapBytes[1], '2');
    EXPECT_EQ(serverCodes(wafer, 6)[1], BIN_CODE_GOOD_DIE);
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    save->click();
    EXPECT_EQ(fileText(mapFile(wafer)), "2X1\r\n222\r\n");
    EXPECT_FALSE(save->isEnabled());

    // The current map is the wafer's second map.
    ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(waferOf(wafer)->AddWaferElement(i % 3, i / 3, 2), S_OK);
    ASSERT_TRUE(bind(wafer));
    clickCell(3);
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    EXPECT_EQ(data().Elements[3].Code, BIN_CODE_NO_DIE);
    EXPECT_EQ(serverCodes(wafer, 6)[3], BIN_CODE_GOOD_DIE) << "nothing reaches the server before Save";
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    EXPECT_EQ(data().Elements[3].Code, BIN_CODE_GOOD_DIE);
    QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
    control<QAction>("Save")->trigger();
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 2, 2, 0, 2, 2}));
    EXPECT_EQ(fileText(mapFile(wafer)), "2X1\r\n222\r\n") << "the file is not touched";
}

TEST_F(WaferMapAcceptanceControl, StartFromEmptiesEveryGoodDieBeforeTheChosenOne)
{
    // Catches dice before the start left in the server map, the file or the view, a
    // defective die signed as picked, a start taken on a cell that is no good die, and a
    // press without a selected cell that says nothing.
    ComPtr<IDieCarrier> wafer = makeWafer("WF", 2, 3, {2, 1, 2, 0, 2, 2});
    ASSERT_TRUE(wafer);
    ASSERT_TRUE(telvaro::CreateNewFile(wafer.get()));
    ASSERT_TRUE(bind(wafer, true));
    ASSERT_FALSE(data().SelectedElement) << "no application: no die preselected";
    script().expectMessage(QStringLiteral("in procedure cmdStartFrom_Click"), telvaro::MsgAnswer::Ok);
    QTest::mouseClick(control("cmdStartFrom"), Qt::LeftButton);
    EXPECT_TRUE(script().finished()) << "the missing selection said";
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 1, 2, 0, 2, 2}));
    for (int32_t cell : {1, 3}) {
        clickCell(cell);
        control("cmdStartFrom")->click();
        EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 1, 2, 0, 2, 2})) << "cell " << cell;
    }
    EXPECT_EQ(fileText(mapFile(wafer)), "212\r\n.22\r\n");
    clickCell(4);
    control("cmdStartFrom")->click();
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{0, 1, 0, 0, 2, 2}));
    EXPECT_EQ(elementCodes(data()), (std::vector<int>{0, 1, 0, 0, 2, 2}));
    EXPECT_EQ(fileText(mapFile(wafer)), ".1.\r\n.22\r\n");
    EXPECT_EQ(data().StartElement, 4);
    EXPECT_TRUE(filled(view().source(), data().Elements[0], kWhite));
    EXPECT_TRUE(filled(view().source(), data().Elements[4], kBlack));
}

using telvarotest::DatabasesHeld;

TEST_F(WaferMapAcceptanceControl, AStoreTheServerRefusesIsSaidAndChangesNothingItDidNotStore)
{
    // Catches a refused store that went unsaid: the view, the file or the start die moved
    // on as if the server held the change, and "Save Manual Changes" went grey.
    const struct {
        const char* name;
        bool current;  // the bound wafer is its current map
        std::function<void()> act;
        const char* said;
        std::function<void()> check;
    } rows[] = {
        {"Space on a die", false,
         [&] {
             clickCell(1);
             DatabasesHeld held(dataRoot());
             QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
         },
         "IWaferElement.Code",
         [&] {
             EXPECT_EQ(data().Elements[1].Code, BIN_CODE_GOOD_DIE) << "the view keeps the stored code";
             EXPECT_EQ(data().MapBytes[1], '2');
         }},
        {"Save Manual Changes", false,
         [&] {
             clickCell(1);
             QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
             ASSERT_TRUE(control("cmdSave")->isEnabled());
             DatabasesHeld held(dataRoot());
             QTest::mouseClick(control("cmdSave"), Qt::LeftButton);
         },
         "IWaferElement.Code", [&] { EXPECT_TRUE(control("cmdSave")->isEnabled()) << "Save still offered"; }},
        {"the tool bar's Save", true,
         [&] {
             clickCell(3);
             QTest::keyClick(m_map->mapWindow(), Qt::Key_Space);
             DatabasesHeld held(dataRoot());
             control<QAction>("Save")->trigger();
         },
         "SaveMap", [&] { EXPECT_EQ(data().Elements[3].Code, BIN_CODE_NO_DIE) << "the view keeps the edit"; }},
        {"Start From", false,
         [&] {
             clickCell(4);
             DatabasesHeld held(dataRoot());
             QTest::mouseClick(control("cmdStartFrom"), Qt::LeftButton);
         },
         "MarkDieAsPicked",
         [&] {
             EXPECT_NE(data().StartElement, std::optional<int32_t>(4)) << "the start die stays";
             EXPECT_TRUE(control("cmdSave")->isEnabled()) << "what was signed waits for Save";
         }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "WR" + std::to_string(n++);
        ComPtr<IDieCarrier> wafer = makeWafer(name.c_str(), 2, 3, {2, 2, 1, 2, 2, 2});
        ASSERT_TRUE(wafer);
        ASSERT_TRUE(telvaro::CreateNewFile(wafer.get()));
        if (row.current) {
            ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
            for (int i = 0; i < 6; ++i) ASSERT_EQ(waferOf(wafer)->AddWaferElement(i % 3, i / 3, 2), S_OK);
        } else {
            ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        }
        ASSERT_TRUE(bind(wafer, true));
        const std::string file = fileText(mapFile(wafer));
        script().expectMessage(QString::fromUtf8(row.said), telvaro::MsgAnswer::Ok);
        row.act();
        EXPECT_TRUE(script().finished()) << "the refusal was said";
        row.check();
        if (!row.current && std::string(row.name) != "Start From") {
            EXPECT_EQ(fileText(mapFile(wafer)), file) << "the file as it was";
        }
    }
}

// ---- Bin list

TEST_F(WaferMapAcceptanceControl, TickingABinMakesItsCellsGoodAndTheMapNotCurrent)
{
    // Catches bins counted wrong, a ticked bin that changes other cells or only the view, and
    // the wafer left as the current map after a bin changed.
    ComPtr<IDieCarrier> wafer;
    QTreeWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBinList("WL", wafer, list));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const struct {
        const char* code;
        const char* count;
    } rows[] = {{"A", "3"}, {"B", "1"}, {".", "2"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->topLevelItem(i)->text(0), rows[i].code);
        EXPECT_EQ(list->topLevelItem(i)->text(1), "Fail");
        EXPECT_EQ(list->topLevelItem(i)->text(3), rows[i].count);
    }
    EXPECT_EQ(m_map->BinListCol().size(), 3u);

    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Pass");
    EXPECT_TRUE(m_map->BinListCol()[0].IsPass);
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 1, 1, 2, 1, 2}));
    EXPECT_EQ(elementCodes(data()), (std::vector<int>{2, 1, 1, 2, 1, 2}));
    VARIANT_BOOL current = VARIANT_TRUE;
    ASSERT_EQ(waferOf(wafer)->get_CurrentWaferMap(&current), S_OK);
    EXPECT_EQ(current, VARIANT_FALSE);

    control("cmdBinList")->click();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(WaferMapAcceptanceControl, ARefusedBinTickIsSaidAndTheBinKeepsItsQuality)
{
    // Catches a tick the server refused that the list, the view or the server still takes
    // as made.
    ComPtr<IDieCarrier> wafer;
    QTreeWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openBinList("WK", wafer, list));
    QTreeWidgetItem* binA = list->topLevelItem(0);
    ASSERT_TRUE(binA && binA->text(0) == "A");
    script().expectMessage("lstBinList_ItemCheck", telvaro::MsgAnswer::Ok);
    {
        DatabasesHeld held(dataRoot());
        ASSERT_TRUE(held.any());
        ASSERT_NO_FATAL_FAILURE(clickCheckBox(*list, *binA));
    }
    EXPECT_TRUE(script().finished()) << "the refusal was said";
    EXPECT_EQ(binA->text(1), "Fail");
    EXPECT_EQ(binA->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(m_map->BinListCol()[0].IsPass);
    EXPECT_EQ(serverCodes(wafer, 6), std::vector<int>(6, 1));
    EXPECT_EQ(elementCodes(data()), std::vector<int>(6, 1));
}

// ---- Die advance and importers

TEST_F(WaferMapAcceptanceControl, AdvanceEmptiesTheTakenCellsAndTheSelectionFollows)
{
    // Catches a taken die left drawn as good, a selection that ignores the special pickup
    // order, and an index from the server outside the map used or half applied.
    ComPtr<IDieCarrier> wafer = makeWafer("WD", 3, 4, std::vector<int>(12, 2));
    ASSERT_TRUE(wafer);
    specialPickupOrder("Disable");
    ASSERT_TRUE(bind(wafer));
    ASSERT_TRUE(telvaro::ForwardAdvanceDieIdx(*m_map, "5,9"));
    EXPECT_EQ(data().SelectedElement, 5);
    specialPickupOrder("Enable");
    ASSERT_TRUE(m_map->AdvanceDieIdx(9, 10));
    EXPECT_EQ(data().SelectedElement, 10);
    for (int32_t i : {5, 9}) {
        EXPECT_EQ(data().Elements[size_t(i)].Code, BIN_CODE_NO_DIE);
        EXPECT_TRUE(filled(view().source(), data().Elements[size_t(i)], kWhite)) << "cell " << i;
    }
    EXPECT_EQ(serverCodes(wafer, 12), std::vector<int>(12, 2));

    ComPtr<IDieCarrier> small = makeWafer("WE", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(small);
    ASSERT_TRUE(bind(small));
    clickCell(2);
    const QImage before = view().source();
    script().expectMessage("in procedure AdvanceDieIdx of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(telvaro::ForwardAdvanceDieIdx(*m_map, "999,3"));
    for (const char* argument : {"", "5", "5;3", "x,3", "5,3,", "5,"}) {
        script().expectMessage("in procedure AdvanceDieIdx of User Control ctlWaferMap", MsgAnswer::Ok);
        EXPECT_FALSE(telvaro::ForwardAdvanceDieIdx(*m_map, argument)) << "\"" << argument << "\"";
    }
    EXPECT_EQ(elementCodes(data()), std::vector<int>(6, 2));
    EXPECT_EQ(data().SelectedElement, 2);
    EXPECT_EQ(view().source(), before);
}

TEST_F(WaferMapAcceptanceControl, ImportersRedrawTheMapFromTheFile)
{
    // Catches an import that reads an empty fifth line as data or is not drawn.
    ComPtr<IDieCarrier> wafer = makeWafer("WI", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    ASSERT_TRUE(bind(wafer));
    const fs::path file = dataRoot() / "import.txt";
    std::ofstream(file, std::ios::binary) << "h1\r\nh2\r\nh3\r\nh4\r\n\r\nXXX\r\n";
    int32_t paints = view().mapPaints();
    EXPECT_TRUE(m_map->ReadAsciiFile(file));
    EXPECT_EQ(elementCodes(data()), std::vector<int>(6, 2));
    EXPECT_GT(view().mapPaints(), paints);

    std::ofstream(file, std::ios::binary) << "head\r\n01 0#1\r\n02 X11";
    script().expectFile("Open", QString::fromStdString(file.string()));
    m_map->ImportMapFile();
    EXPECT_EQ(elementCodes(data()), (std::vector<int>{1, 0, 2, 0, 2, 2}));
    EXPECT_TRUE(filled(view().source(), data().Elements[0], kRed));
}

}  // namespace
