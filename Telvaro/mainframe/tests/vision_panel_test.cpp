// The die page's carrier tab, the wafer map read from a die-coordinate file and the vision
// panels with their eye-point grids, on the main window against the real server.

#include "main_window_fixture.h"

#include "comrt/variant.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "config/vision_fg_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "mainframe/teach_module.h"
#include "pages/fg_carrier.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "production/ctl_map.h"
#include "programming/align_panel_form.h"
#include "programming/die_coordinate_file.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/vision_panel.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "widgets/scroll_text_box.h"
#include "widgets/cw_button.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QPointF>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using telvarotest::Preset;
using telvarotest::axisPosition;
using telvarotest::machineAxis;
using telvarotest::overWorkHolder;

comrt::Bstr bstr(const std::string& text) { return comrt::Bstr(text); }

// Die "D1" and single cell "C1" with one site on it, aliased "S1", stored.
void cellWithOneSite()
{
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("C1").get()), S_OK);
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("C1").get(), cell.put()), S_OK);
    ASSERT_EQ(cell->addSite(bstr("D1").get()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(sites->Item(0, item.put()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    ASSERT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    ASSERT_EQ(site->put_alias(bstr("S1").get()), S_OK);
    ASSERT_EQ(cell->Save(), S_OK);
}

bool globalRectIntersects(QWidget* a, QWidget* b)
{
    return telvarotest::globalRect(a).intersects(telvarotest::globalRect(b));
}

// One element of a wafer map as the server holds it.
using Element = std::tuple<double, double, int32_t>;

class VisionPanelAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        start(Preset::Standard);
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuApp")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
    }

    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    telvaro::ctlProgramming& p() const { return *programming(); }
    QPushButton* button(const char* name) const { return p().findChild<QPushButton*>(name); }
    bool enabled(const char* name) const { return telvaro::controlEnabled(button(name)); }

    // A die with a carrier of the kind, selected on the die page.
    static void addDie(const char* name, const char* kind)
    {
        ASSERT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(bstr(name).get(), die.put()), S_OK);
        comrt::ComPtr<IParams> general;
        ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
        grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), kind);
        ASSERT_EQ(die->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr(name).get()), S_OK);
    }
    void selectDie(const char* name)
    {
        telvaro::mdlFGDie::LoadDie(QString::fromUtf8(name));
        p().SelCreateObj_ObjectSelected(0);
        QApplication::processEvents();
    }
    static comrt::ComPtr<IWafer> wafer()
    {
        comrt::ComPtr<IDieCarrier> carrier = telvaro::mdlFGCarrier::GetCurrentCarrier();
        comrt::ComPtr<IWafer> w;
        if (carrier) {
            EXPECT_EQ(carrier->QueryInterface(IWafer::iid, w.putVoid()), S_OK);
        }
        return w;
    }
    // The wafer "W" of die W with bind (10, 20) and indexes (2, 3), selected.
    void makeWafer()
    {
        addDie("W", "Wafer");
        ASSERT_FALSE(HasFatalFailure());
        selectDie("W");
        comrt::ComPtr<IWafer> w = wafer();
        ASSERT_TRUE(w);
        ASSERT_EQ(w->SetBindCoordinates(10, 20), S_OK);
        comrt::ComPtr<IDieCarrier> carrier = telvaro::mdlFGCarrier::GetCurrentCarrier();
        comrt::ComPtr<IParams> list;
        ASSERT_EQ(carrier->get_GeneralParList(list.put()), S_OK);
        grids::setParameterValue(grids::findParameter(list.get(), "X Index").get(), "2");
        grids::setParameterValue(grids::findParameter(list.get(), "Y Index").get(), "3");
        double x = 0, y = 0;
        ASSERT_EQ(w->get_XIndex(&x), S_OK);
        ASSERT_EQ(w->get_YIndex(&y), S_OK);
        ASSERT_EQ(x, 2.0);
        ASSERT_EQ(y, 3.0);
    }
    static std::vector<Element> mapOf(IWafer* w)
    {
        std::vector<Element> out;
        comrt::ComPtr<ISetEnumeration> map;
        EXPECT_EQ(w->get_map(map.put()), S_OK);
        int32_t n = 0;
        if (map) {
            EXPECT_EQ(map->get_Count(&n), S_OK);
        }
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<IWaferElement> e;
            EXPECT_EQ(w->GetElementByIndex(i, e.put()), S_OK);
            double x = 0, y = 0;
            WaferElementCode code = BIN_CODE_NO_DIE;
            EXPECT_EQ(e->get_X(&x), S_OK);
            EXPECT_EQ(e->get_Y(&y), S_OK);
            EXPECT_EQ(e->get_Code(&code), S_OK);
            out.emplace_back(x, y, int32_t(code));
        }
        return out;
    }
    static bool taughtByFile(IWafer* w)
    {
        comrt::ComPtr<IDieCarrier> c;
        EXPECT_EQ(w->QueryInterface(IDieCarrier::iid, c.putVoid()), S_OK);
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ(c->get_TaughtByFile(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    // A die-coordinate file (UTF-16 with its mark) of the total line and die lines.
    QString dieFile(const QString& total, const QStringList& dice, const char* name = "dice.txt")
    {
        QStringList lines = {"Wafer map", "Lot 1", "", "Header"};
        lines << total << "" << "" << "" << "Num Col Row Flag";
        lines << dice;
        const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        const QString path = QString::fromStdString((dataRoot() / name).string());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        f.write(bytes);
        return path;
    }
};

// --- die-coordinate file

// Catches a grid that follows the die count rather than the largest column and row, cells
// sent column-major, positions off by the first die's index, and the taught-by-file mark lost.
TEST_F(VisionPanelAcceptance, DieCoordinateFileBuildsTheWaferGrid)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<IWafer> w = wafer();
    p().ReadDieCoordinateFile(dieFile("Total no. of die: 3", {"1 0 0 1", "2 1 0 0", "3 1 1 1"}));
    const std::vector<Element> expected = {
        {12, 23, BIN_CODE_GOOD_DIE}, {14, 23, BIN_CODE_DEFECTIVE_DIE}, {12, 26, BIN_CODE_NO_DIE}, {14, 26, BIN_CODE_GOOD_DIE}};
    EXPECT_EQ(mapOf(w.get()), expected);
    int32_t cols = 0, rows = 0;
    ASSERT_EQ(w->get_cols(&cols), S_OK);
    ASSERT_EQ(w->get_rows(&rows), S_OK);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(taughtByFile(w.get()));

    // The same through "Teach Map" > "File": the file chosen, then "Teach Map" disabled.
    telvaro::setControlEnabled(button("cmdTeachMap"), true);
    script().expectFile(QStringLiteral("Open"),
                        dieFile("Total no. of die: 1", {"1 2 1 1"}, "menu.txt"));
    for (QAction* a : p().popupMenu("mnuTeachMap")->actions())
        if (a->objectName() == QLatin1String("mnuTeachMapFile")) a->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(mapOf(w.get()).size(), 6u);
    EXPECT_FALSE(enabled("cmdTeachMap"));
}

// Catches a total read with its quotes or blanks, and fields not shifted by a triple blank.
TEST_F(VisionPanelAcceptance, DieCoordinateFileTotalAndFieldSplitting)
{
    using telvaro::ValueAfterPrefix;
    const QString prefix = QString::fromUtf8(telvaro::kDieTotalPrefix);
    for (const char* line : {"Total no. of die: 3", "\"Total no. of die: 3\"", "   Total no. of die: 3  "})
        EXPECT_EQ(ValueAfterPrefix(QString::fromUtf8(line), prefix).trimmed(), "3") << line;
    struct Case {
        const char* dieLine;
        int32_t column, row, flag;
    };
    // "1  1  1  1": doubles become single blanks. "1   1 1 1": the triple blank leaves an
    // empty second field (column 0) and shifts row and flag onto the next fields.
    for (const Case& c : {Case{"1  1  1  1", 1, 1, 1}, Case{"1   1 1 0", 0, 1, 1}, Case{"1 2.5 3.5 2", 2, 4, 2}}) {
        SCOPED_TRACE(c.dieLine);
        const telvaro::DieCoordinates d = telvaro::parseDieCoordinates(
            QStringLiteral("a\nb\nc\nd\n\"Total no. of die: 1\"\nf\ng\nh\ni\n") + QString::fromUtf8(c.dieLine) +
            QStringLiteral("\n\n9 9 9 9\n"));
        ASSERT_EQ(d.dice.size(), 1u);
        EXPECT_EQ(d.dice[0].column, c.column);
        EXPECT_EQ(d.dice[0].row, c.row);
        EXPECT_EQ(d.dice[0].flag, c.flag);
    }
}

// Catches a bad file or carrier that clears or half-fills the server's map before failing.
TEST_F(VisionPanelAcceptance, DieCoordinateFileFailuresLeaveTheMap)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<IWafer> w = wafer();
    p().ReadDieCoordinateFile(dieFile("Total no. of die: 3", {"1 0 0 1", "2 1 0 0", "3 1 1 1"}));
    ASSERT_EQ(w->Save(), S_OK);
    const std::vector<Element> before = mapOf(w.get());
    ASSERT_EQ(before.size(), 4u);
    struct Case {
        const char* name;
        QString total;
        QStringList dice;
        const char* error;
    };
    const Case cases[] = {
        {"more lines than the total", "Total no. of die: 2", {"1 0 0 1", "2 1 0 0", "3 2 2 1"}, "more dice"},
        {"a field missing", "Total no. of die: 3", {"1 0 0 1", "2 1 0", "3 2 2 1"}, "fewer than four"},
        {"a total that is no number", "Total no. of die: x", {"1 0 0 1"}, "Type mismatch"},
        {"a negative column", "Total no. of die: 1", {"1 -1 0 1"}, "below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script().expectMessage(QString::fromUtf8(c.error), telvaro::MsgAnswer::Ok);
        p().ReadDieCoordinateFile(dieFile(c.total, c.dice, "bad.txt"));
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(mapOf(w.get()), before);
    }
    // A carrier that is no wafer: the file is sound, the wafer is not touched.
    addDie("F", "Waffle");
    ASSERT_FALSE(HasFatalFailure());
    selectDie("F");
    script().expectMessage(QStringLiteral("not a wafer"), telvaro::MsgAnswer::Ok);
    p().ReadDieCoordinateFile(dieFile("Total no. of die: 1", {"1 3 3 1"}, "sound.txt"));
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(mapOf(w.get()), before);
}

// Catches a refused element that leaves a half-rebuilt map behind.
TEST_F(VisionPanelAcceptance, DieCoordinateFileRefusalRereadsTheWafer)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<IWafer> w = wafer();
    p().ReadDieCoordinateFile(dieFile("Total no. of die: 3", {"1 0 0 1", "2 1 0 0", "3 1 1 1"}));
    ASSERT_EQ(w->Save(), S_OK);
    const std::vector<Element> before = mapOf(w.get());
    int added = 0;
    IWafer* raw = w.get();
    telvaro::WaferMapCalls calls;
    calls.addElement = [&added, raw](double x, double y, int32_t code) -> HRESULT {
        if (++added == 3) return E_FAIL;
        return raw->AddWaferElement(x, y, code);
    };
    p().setWaferMapCalls(calls);
    script().expectMessage(QStringLiteral("AddWaferElement"), telvaro::MsgAnswer::Ok);
    p().ReadDieCoordinateFile(dieFile("Total no. of die: 2", {"1 0 0 1", "2 3 2 1"}, "other.txt"));
    p().setWaferMapCalls({});
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(added, 3);
    EXPECT_EQ(mapOf(w.get()), before);
}

// --- carrier tab

// Catches reel-feeder captions or buttons of a wafer, and a reel feeder's teach opening the menu.
TEST_F(VisionPanelAcceptance, ReelFeederCarrierTab)
{
    addDie("R", "Reel Feeder");
    ASSERT_FALSE(HasFatalFailure());
    selectDie("R");
    EXPECT_EQ(p().innerTabs(0)->tabText(1), "Reel Feeder");
    EXPECT_EQ(button("cmdTeachMap")->text(), "Teach RF");
    EXPECT_EQ(button("cmdCopyFrom")->text(), "Copy RF");
    EXPECT_EQ(button("cmdAlignWaffle")->text(), "Align RF");
    EXPECT_TRUE(button("cmdTeachXY")->isHidden());
    EXPECT_TRUE(button("cmdAlignWaffle")->isHidden());
    EXPECT_TRUE(enabled("cmdTeachMap"));
    m_calls.clear();
    button("cmdTeachMap")->click();
    EXPECT_FALSE(p().popupMenu("mnuTeachMap")->isVisible());
    EXPECT_FALSE(enabled("cmdTeachMap"));
    // Copying the carrier over itself is refused before anything is removed.
    auto* combo = p().findChild<QComboBox*>("cmbWafles");
    combo->setEditText("R");
    script().expectMessage(QStringLiteral("Can't copy the waffle from itself."), telvaro::MsgAnswer::Ok);
    p().cmdCopyWaffle_Click();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(telvaro::mdlFGCarrier::GetCurrentCarrier());
}

// Catches wafer buttons usable with the jog panel on the head, and the map and index teaching
// usable on a wafer that was never aligned.
TEST_F(VisionPanelAcceptance, WaferButtonsFollowAxesAndAlignment)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    const char* waferButtons[] = {"cmdAlignWaffle", "cmdTeachCenter", "cmdCarrierVision", "cmdEditWaferLayout"};
    m_form->frame().AxesMode = 0;
    p().CheckAxesMode();
    for (const char* name : waferButtons)
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
        EXPECT_FALSE(enabled(name)) << name;
    m_form->frame().AxesMode = 1;
    p().CheckAxesMode();
    for (const char* name : waferButtons)
        EXPECT_TRUE(enabled(name)) << name;
    // The slot buttons need the wafer's and the handler's consent.
    bool handler = false;
    if (g_WCH) {
        VARIANT_BOOL a = VARIANT_FALSE, b = VARIANT_FALSE;
        ASSERT_EQ(g_WCH->get_WCHEnabled(&a), S_OK);
        ASSERT_EQ(wafer()->get_WCHEnabled(&b), S_OK);
        handler = a != VARIANT_FALSE && b != VARIANT_FALSE;
    }
    for (const char* name : {"cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
        EXPECT_EQ(enabled(name), handler) << name;

    // Not aligned: no map or index teaching until an alignment completes.
    p().SetAlignTaught(false);
    EXPECT_FALSE(enabled("cmdTeachMap"));
    EXPECT_FALSE(enabled("cmdTeachXY"));
    m_form->frame().teach().OnAlignCompleted();
    EXPECT_TRUE(enabled("cmdTeachMap"));
    EXPECT_TRUE(enabled("cmdTeachXY"));
}

// Catches the wafer's vision panel bound to another object, showing the die buttons, or
// left unaligned after the wafer's alignment; the overlay not opened and closed by its buttons.
TEST_F(VisionPanelAcceptance, WaferVisionOverlay)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    telvaro::ctlVision* panel = p().visionPanel(3);
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->functionList()->count(), 0);
    EXPECT_TRUE(panel->button("cmdPickup")->isHidden());
    EXPECT_TRUE(panel->button("cmdReturn")->isHidden());
    comrt::ComPtr<IVision> own;
    ASSERT_EQ(wafer()->get_Vision(own.put()), S_OK);
    EXPECT_EQ(panel->VisionObj().get(), own.get());
    p().pageTabs()->setCurrentIndex(0);
    p().innerTabs(0)->setCurrentIndex(1);
    m_form->frame().AxesMode = 1;
    p().CheckAxesMode();
    QWidget* overlay = p().findChild<QWidget*>("frameDiePar10");
    ASSERT_TRUE(overlay);
    button("cmdCarrierVision")->click();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(panel->ObjectAligned());
    m_form->frame().teach().SetAlignType(6);
    m_form->frame().teach().OnAlignCompleted();
    EXPECT_TRUE(panel->ObjectAligned());
    button("cmdCarrierParameters")->click();
    EXPECT_FALSE(overlay->isVisible());
}

// Catches the layout editor opened on a map whose element count does not fit its grid.
TEST_F(VisionPanelAcceptance, EditLayoutRefusesAMisfitMap)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<IWafer> w = wafer();
    ASSERT_EQ(w->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    ASSERT_EQ(w->clearMap(), S_OK);
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(w->AddWaferElement(i, 0, BIN_CODE_GOOD_DIE), S_OK);
    ASSERT_EQ(w->put_rows(3), S_OK);
    ASSERT_EQ(w->put_cols(4), S_OK);
    telvaro::LogPane& log = m_form->logPane();
    const int before = log.rowCount();
    p().cmdEditLayout_Click();
    bool logged = false;
    for (int i = before; i < log.rowCount(); ++i)
        logged |= log.text(i).find("Wrong number of elements in wafer map") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(p().findChild<telvaro::ctlMap*>("Map")->isHidden());
    EXPECT_TRUE(p().inWaferMap());
    for (const char* name : {"cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
        EXPECT_TRUE(button(name)->isHidden()) << name;
}

// Catches slot buttons that do not reach the wafer's cassette moves, and an end slot's
// refusal that moves the elevator anyway.
TEST_F(VisionPanelAcceptance, SlotButtonsMoveTheElevator)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IAxis> elevator;
    if (FAILED(config->getAxis(LLD_O_AXIS_ELEVATOR, elevator.put())) || !elevator)
        GTEST_SKIP() << "the machine has no elevator axis";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(elevator->init(&ok), S_OK);
    ASSERT_TRUE(telvarotest::waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE;
        return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE;
    }));
    comrt::ComPtr<IWafer> w = wafer();
    {
        comrt::ComPtr<IParams> list;
        ASSERT_EQ(telvaro::mdlFGCarrier::GetCurrentCarrier()->get_GeneralParList(list.put()), S_OK);
        grids::setParameterValue(grids::findParameter(list.get(), "Number of Wafers per Cassete").get(), "3");
    }
    int32_t first = 0;
    double index = 0;
    ASSERT_EQ(w->get_firstSlotLocation(&first), S_OK);
    ASSERT_EQ(w->getIndex(&index), S_OK);
    const auto position = [&] {
        double at = 0;
        EXPECT_EQ(elevator->get_curPos(&at), S_OK);
        return at;
    };
    const auto press = [&](const char* name) {
        telvaro::setControlEnabled(button(name), true);
        button(name)->click();
    };
    press("cmdFirstSlot");
    ASSERT_TRUE(telvarotest::waitUntil([&] { return std::abs(position() - first) < 1e-6; })) << position();
    press("cmdNextSlot");
    ASSERT_TRUE(telvarotest::waitUntil([&] { return std::abs(position() - (first + index)) < 1e-6; })) << position();
    press("cmdPrevSlot");
    ASSERT_TRUE(telvarotest::waitUntil([&] { return std::abs(position() - first) < 1e-6; })) << position();
    // Before the first slot the server refuses: the elevator stays.
    press("cmdPrevSlot");
    telvarotest::runFor(std::chrono::milliseconds(200));
    EXPECT_NEAR(position(), first, 1e-6);
}

// Catches a cassette said to have a next slot at its top or a previous one at its first
// slot (where the elevator's own moves refuse), and answers kept from an earlier wafer.
TEST_F(VisionPanelAcceptance, CassetteEdgesFollowTheElevatorsPlaceInTheCassette)
{
    makeWafer();
    ASSERT_FALSE(HasFatalFailure());
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IAxis> elevator;
    ASSERT_EQ(config->getAxis(LLD_O_AXIS_ELEVATOR, elevator.put()), S_OK);
    ASSERT_TRUE(elevator);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(elevator->init(&ok), S_OK);
    ASSERT_TRUE(telvarotest::waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE;
        return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE;
    }));
    {
        comrt::ComPtr<IParams> list;
        ASSERT_EQ(telvaro::mdlFGCarrier::GetCurrentCarrier()->get_GeneralParList(list.put()), S_OK);
        grids::setParameterValue(grids::findParameter(list.get(), "Number of Wafers per Cassete").get(), "3");
    }
    comrt::ComPtr<IWafer> w = wafer();
    int32_t first = 0;
    double index = 0;
    ASSERT_EQ(w->get_firstSlotLocation(&first), S_OK);
    ASSERT_EQ(w->getIndex(&index), S_OK);
    ASSERT_GT(index, 0.0);
    struct Row {
        const char* name;
        double at;  // slots above the first
        bool next, prev;
    } rows[] = {{"FirstSlot", 0, true, false}, {"Middle", 1, true, true}, {"BelowTheTop", 2, true, true},
                {"Top", 3, false, true}};
    // The wafer's own slot moves take the elevator up the cassette, row by row.
    ASSERT_EQ(w->moveToFirstSlot(&ok), S_OK);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.at > 0) { ASSERT_EQ(w->moveToNextSlot(&ok), S_OK); }
        const double target = first + r.at * index;
        ASSERT_TRUE(telvarotest::waitUntil([&] {
            double at = 0;
            return elevator->get_curPos(&at) == S_OK && std::abs(at - target) < 1e-6;
        }));
        p().checkNextCassetteEdge();
        p().checkPrevCassetteEdge();
        EXPECT_EQ(p().nextSlotAvailable(), r.next);
        EXPECT_EQ(p().prevSlotAvailable(), r.prev);
    }
    // Another die's waffle pack: no cassette, both answers False.
    addDie("NotAWafer", "Waffle");
    ASSERT_FALSE(HasFatalFailure());
    selectDie("NotAWafer");
    p().checkNextCassetteEdge();
    p().checkPrevCassetteEdge();
    EXPECT_FALSE(p().nextSlotAvailable());
    EXPECT_FALSE(p().prevSlotAvailable());
}

// Catches the application page's carrier map left shown, or loaded, when its tab is left
// or its "Close" is pressed, and the page's name label left with the map's caption.
TEST_F(VisionPanelAcceptance, TheApplicationsCarrierMapClosesWithItsTabAndItsClose)
{
    auto* map = p().findChild<telvaro::ctlMap*>("CarrierMap");
    ASSERT_TRUE(map) << "the pick-up sites tab has its carrier map";
    auto* name = p().findChild<QLabel*>("CurrentObjName4");
    ASSERT_TRUE(name);
    QTabWidget* tabs = p().innerTabs(4);
    ASSERT_TRUE(tabs);
    p().pageTabs()->setCurrentIndex(4);
    struct Row {
        const char* name;
        std::function<void()> close;
    } rows[] = {
        {"LeavingThePickupSitesTab", [&] { tabs->setCurrentIndex(2); }},
        {"ItsClose", [&] { emit map->ShowParameters(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tabs->setCurrentIndex(1);
        map->show();
        name->setText("Wafer map of W");
        ASSERT_TRUE(map->isVisible());
        r.close();
        EXPECT_TRUE(map->isHidden());
        EXPECT_EQ(name->text(), "") << "the page's kept caption";
        EXPECT_FALSE(p().inWaferMap());
    }
    // Leaving the tab with the map hidden leaves the label alone.
    tabs->setCurrentIndex(1);
    name->setText("A1");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(name->text(), "A1");
}

// --- vision panel and its eye-point grid

class VisionPanelAcceptanceDie : public VisionPanelAcceptance {
protected:
    // Die D (a waffle die) selected, its vision tab shown.
    void openDie()
    {
        addDie("D", "Waffle");
        ASSERT_FALSE(HasFatalFailure());
        selectDie("D");
        p().pageTabs()->setCurrentIndex(0);
        p().innerTabs(0)->setTabEnabled(4, true);
        p().innerTabs(0)->setCurrentIndex(4);
        QApplication::processEvents();
        ASSERT_TRUE(panel());
        ASSERT_TRUE(gridControl()->isVisible());
    }
    telvaro::ctlVision* panel() const { return p().visionPanel(0); }
    grids::ctlFlexGrid* gridControl() const { return p().GetDieFlexGrid(4); }
    grids::FlexGridModel& grid() const { return gridControl()->FlexGrid(); }
    QStringList functions() const
    {
        QStringList out;
        for (int i = 0; i < panel()->functionList()->count(); ++i)
            out << panel()->functionList()->itemText(i);
        return out;
    }
    void chooseFunction(const char* text)
    {
        const int index = panel()->functionList()->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        panel()->chooseFunction(index);
    }
    static comrt::ComPtr<IDie> die()
    {
        comrt::ComPtr<IDie> d;
        EXPECT_EQ(g_Bonder->getDieByName(bstr("D").get(), d.put()), S_OK);
        return d;
    }
    static bool teachingUlc()
    {
        comrt::ComPtr<ISite> site;
        EXPECT_EQ(telvaro::mdlFGDie::GetEditedDie()->QueryInterface(ISite::iid, site.putVoid()), S_OK);
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ(site->get_TeachingULC(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    static void setUlc(bool present)
    {
        ASSERT_EQ(g_Equipment->put_ULCexists(present ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    bool panelEnabled(const char* name) const { return telvaro::controlEnabled(panel()->button(name)); }
    // The edited die's eye point k of its active function's entry, through the panel.
    comrt::ComPtr<IParams> epParams() const
    {
        comrt::ComPtr<IParams> list;
        if (auto ep = panel()->GetCurrentEP()) {
            EXPECT_EQ(ep->get_Params(list.put()), S_OK);
        }
        return list;
    }
    void click(int32_t row, int32_t col)
    {
        auto& view = gridControl()->view();
        const QRect cell = view.visualRect(view.itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << "cell " << row << "," << col << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    bool anyEditor() { return gridControl()->textEditor().isVisible() || gridControl()->listEditor().isVisible(); }
    void closeEditors()
    {
        gridControl()->textEditor().hide();
        gridControl()->listEditor().hide();
    }
    // Writes a value cell as a committed edit does.
    void edit(int32_t row, const char* value)
    {
        grid().setRowCol(row, 2);
        grid().setText(value);
        p().visionListener(0)->OnDataChanged(grid());
    }
};

// Catches a "3rd Cam Align" offered without the up-looking camera, pick-up and return that
// ignore the head's die, TeachingULC left set, and the loss question's No not restoring.
TEST_F(VisionPanelAcceptanceDie, FunctionAndEyepointLists)
{
    setUlc(false);
    openDie();
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& f : functions())
        EXPECT_FALSE(f.startsWith("3rd Cam Align")) << f.toStdString();
    EXPECT_EQ(panel()->functionList()->currentText(), "1st Cam Align 1p");
    EXPECT_EQ(panel()->eyepointList()->currentIndex(), -1);

    setUlc(true);
    selectDie("D");
    chooseFunction("3rd Cam Align 1p");
    VARIANT_BOOL held = VARIANT_FALSE;
    ASSERT_EQ(g_BHead->get_isDiePicked(&held), S_OK);
    EXPECT_EQ(panelEnabled("cmdPickup"), held == VARIANT_FALSE);
    EXPECT_EQ(panelEnabled("cmdReturn"), held != VARIANT_FALSE);
    EXPECT_TRUE(teachingUlc());
    // The wizard lock gives the buttons back as the pick-up state left them.
    panel()->SetWizardsButtonsEnabled(false);
    panel()->SetWizardsButtonsEnabled(false);
    EXPECT_FALSE(panelEnabled("cmdPickup"));
    panel()->SetWizardsButtonsEnabled(true);
    EXPECT_FALSE(panelEnabled("cmdPickup"));
    panel()->SetWizardsButtonsEnabled(true);
    EXPECT_EQ(panelEnabled("cmdPickup"), held == VARIANT_FALSE);
    EXPECT_EQ(panelEnabled("cmdReturn"), held != VARIANT_FALSE);

    chooseFunction("1st Cam Align 1p");
    EXPECT_FALSE(teachingUlc());
    EXPECT_FALSE(panelEnabled("cmdPickup"));
    EXPECT_FALSE(panelEnabled("cmdReturn"));

    // Two eye points more, one of them chosen; going back to one point asks, No restores.
    chooseFunction("1st Cam Align 2p");
    ASSERT_EQ(panel()->eyepointList()->count(), 4);
    panel()->chooseEyepoint(3);
    script().expectMessage(QStringLiteral("Attention!!! Data from 2 points will be lost!!!"), telvaro::MsgAnswer::No);
    chooseFunction("1st Cam Align 1p");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(panel()->functionList()->currentText(), "1st Cam Align 2p");
    EXPECT_EQ(panel()->eyepointList()->currentIndex(), 3);
    EXPECT_EQ(panel()->eyepointList()->count(), 4);
    setUlc(false);
}

// Catches the die's reference point kept across a switch to a bond-site function (or dropped
// between two of them), Find or Update usable on an untaught eye point, and teaching started
// without an algorithm.
TEST_F(VisionPanelAcceptanceDie, ReteachCenterUntaughtEyepointAndTeachRefusal)
{
    openDie();
    ASSERT_FALSE(HasFatalFailure());
    int reteach = 0;
    QObject::connect(panel(), &telvaro::ctlVision::MustReteachCenter, [&] { ++reteach; });
    chooseFunction("Post bond align 1p");
    EXPECT_EQ(reteach, 1);
    chooseFunction("Post bond align 2p");
    EXPECT_EQ(reteach, 1);
    chooseFunction("1st Cam Align 1p");
    EXPECT_EQ(reteach, 2);

    panel()->chooseEyepoint(0);
    ASSERT_EQ(grid().TextMatrix(5, 1), "Taught");
    EXPECT_EQ(grid().TextMatrix(5, 2), "No");
    EXPECT_FALSE(panelEnabled("cmdFind"));
    EXPECT_FALSE(panelEnabled("cmdUpdate"));
    auto* image = m_form->findChild<QLabel*>("imgMMO");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->pixmap().isNull());
    // Teach waits for the object's alignment.
    EXPECT_FALSE(panelEnabled("cmdTeachEyePoint"));
    panel()->setObjectAligned(true);
    EXPECT_TRUE(panelEnabled("cmdTeachEyePoint"));
    edit(1, "None");
    script().expectMessage(QStringLiteral("Please define algorithms and subalgorithms"), telvaro::MsgAnswer::Ok);
    panel()->button("cmdTeachEyePoint")->click();
    EXPECT_TRUE(script().finished());
    // An algorithm with sub-algorithms needs one of them.
    edit(1, "Bump Align");
    script().expectMessage(QStringLiteral("Please define algorithms and subalgorithms"), telvaro::MsgAnswer::Ok);
    panel()->button("cmdTeachEyePoint")->click();
    EXPECT_TRUE(script().finished());
}

// Catches a finished teaching that leaves the grid's taught row, Save and Undo as they were,
// and a taught eye point whose Find and Update stay disabled.
TEST_F(VisionPanelAcceptanceDie, TeachingFinishedShowsTheTaughtEyepoint)
{
    openDie();
    ASSERT_FALSE(HasFatalFailure());
    panel()->chooseEyepoint(0);
    bool selected = false;
    QObject::connect(panel(), &telvaro::ctlVision::EPSelected, [&](bool& s) { selected = s; });
    EXPECT_FALSE(panelEnabled("cmdOK"));
    comrt::ComPtr<IParams> params = epParams();
    ASSERT_TRUE(params);
    grids::setParameterValue(grids::findParameter(params.get(), "Taught").get(), "Yes");
    ASSERT_TRUE(panel()->VisionObj());
    ASSERT_EQ(panel()->VisionObj()->_fireEvent(0), S_OK);  // EPTeachingFinished
    ASSERT_TRUE(telvarotest::waitUntil([&] { return grid().TextMatrix(5, 2) == "Yes"; }));
    EXPECT_TRUE(selected);
    EXPECT_TRUE(panelEnabled("cmdOK"));
    EXPECT_TRUE(panelEnabled("cmdCancel"));
    EXPECT_TRUE(panelEnabled("cmdFind"));
    EXPECT_TRUE(panelEnabled("cmdUpdate"));
    EXPECT_TRUE(panelEnabled("cmdTest"));
    EXPECT_EQ(m_form->findChild<QTabWidget*>("ssTabLog")->currentIndex(), 2);
    // Undo reads the stored values back.
    panel()->button("cmdCancel")->click();
    EXPECT_EQ(grid().TextMatrix(5, 2), "No");
    EXPECT_FALSE(panelEnabled("cmdFind"));
    EXPECT_FALSE(panelEnabled("cmdOK"));
}

// Catches the listener's table: fiducial events and the sub-algorithm reset, the
// sub-algorithm choices, the taught flag never set by hand, AutoIllum locked, column 1 inert.
TEST_F(VisionPanelAcceptanceDie, ListenerTable)
{
    openDie();
    ASSERT_FALSE(HasFatalFailure());
    panel()->chooseEyepoint(0);
    ASSERT_EQ(grid().TextMatrix(1, 1), "PRS Algorithm");
    ASSERT_EQ(grid().TextMatrix(3, 1), "AutoIllum");

    edit(2, "Something");
    edit(1, "Fiducial Align");
    EXPECT_TRUE(panel()->Fiducial());
    EXPECT_EQ(grid().TextMatrix(2, 2), "None");
    edit(1, "Edge Align");
    EXPECT_FALSE(panel()->Fiducial());

    // The controller answers "None" for an edge alignment: the single choice "None".
    closeEditors();
    click(2, 2);
    auto& list = gridControl()->listEditor();
    ASSERT_TRUE(list.isVisible());
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.itemText(0), "None");
    closeEditors();

    // Row 5 reading "No" opens nothing.
    ASSERT_EQ(grid().TextMatrix(5, 2), "No");
    click(5, 2);
    EXPECT_FALSE(anyEditor());
    // Reading "Yes" it may be cleared: the flag's choices are offered.
    edit(5, "Yes");
    closeEditors();
    click(5, 2);
    EXPECT_TRUE(list.isVisible());
    EXPECT_GE(list.findText("No"), 0);
    closeEditors();

    // AutoIllum is locked after every binding.
    for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(grid().cellBackColor(3, 2), grids::buttonFaceColour());
        EXPECT_EQ(grid().cellForeColor(3, 2), grids::greyTextColour());
        EXPECT_TRUE(grids::parameterDisabled(grids::findParameter(epParams().get(), "AutoIllum").get()));
        panel()->RefreshParameters();
    }

    // A click in the name column changes nothing.
    std::vector<std::string> before;
    for (int32_t r = 0; r < grid().Rows(); ++r)
        for (int32_t c = 0; c < grid().Cols(); ++c)
            before.push_back(grid().TextMatrix(r, c));
    click(1, 1);
    EXPECT_FALSE(anyEditor());
    std::vector<std::string> after;
    for (int32_t r = 0; r < grid().Rows(); ++r)
        for (int32_t c = 0; c < grid().Cols(); ++c)
            after.push_back(grid().TextMatrix(r, c));
    EXPECT_EQ(after, before);
}

// --- eye points taught on the simulated machine's scene

// The machine with vision, its down-looking camera on the simulated digitizer, lit and in
// focus over the work holder; a single cell "C1" on the single cell page's vision tab.
class VisionPanelAcceptanceScene : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    static constexpr double kStationY = 40;  // the work holder stands here unless moved
    static constexpr QPointF kFiducial{225.0, 25.0};  // the substrate's first fiducial

    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        usePreset(Preset::Standard);
        {
            EquipmentSession session;
            session.root()->putVisionEnabled(1);
        }
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
        ASSERT_TRUE(g_VisionEnabled);
        // The camera grabs from the simulated digitizer, its vertical light on.
        m_form->frame().DisconnectCameras();
        comrt::ComPtr<IBasicCamera> dlc;
        ASSERT_EQ(m_form->frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
        ASSERT_EQ(dlc->stopContinuosGrab(), S_OK);
        ASSERT_EQ(dlc->put_deviceNo(0), S_OK);
        m_form->frame().InitCameras(false);
        comrt::ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> light;
        ASSERT_EQ(config->getEffector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, light.put()), S_OK);
        ASSERT_EQ(light->put_minVal(0.0), S_OK);
        ASSERT_EQ(light->put_maxVal(255.0), S_OK);
        ASSERT_EQ(light->put_Val(150.0), S_OK);
        ASSERT_EQ(g_AppController->put_LogLevel(SEG_CYCLE, DL_HIGHEST), S_OK);  // found places in the log
        ASSERT_TRUE(moveAxis(LLD_O_AXIS_HEAD_FOCUS, 101.0));  // sharp on the work holder

        menuItem("mnuSC")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
        // The cell's site S1 carries the bond-site functions.
        ASSERT_NO_FATAL_FAILURE(cellWithOneSite());
        p().GetSelCreateDialog(1)->AddSelectOption("C1");
        p().pageTabs()->setCurrentIndex(1);
        p().innerTabs(1)->setTabEnabled(2, true);
        p().innerTabs(1)->setCurrentIndex(2);
        QApplication::processEvents();
    }
    // The site chooser of the vision tab, as the operator picks an entry.
    void chooseSite(const char* text)
    {
        auto* sites = p().findChild<QComboBox*>("cmbSCSites");
        const int index = sites->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        sites->setCurrentIndex(index);
        emit sites->activated(index);
    }

    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    telvaro::ctlProgramming& p() const { return *programming(); }
    telvaro::ctlVision& panel() const { return *p().visionPanel(1); }
    grids::FlexGridModel& grid() const { return p().GetSCellFlexGrid(2)->FlexGrid(); }
    bool usable(const char* name) const { return telvaro::controlEnabled(panel().button(name)); }

    static bool moveAxis(enLLDObj id, double target)
    {
        const comrt::ComPtr<IAxis> a = machineAxis(id);
        // A command that has just ended may still hold the axis: a refused start is tried again.
        return telvarotest::waitUntil([&] {
                   VARIANT_BOOL started = VARIANT_FALSE;
                   return a->absMove(target, &started) == S_OK && started != VARIANT_FALSE;
               }) &&
               telvarotest::waitUntil([&] { return std::abs(axisPosition(id) - target) < 1e-9; });
    }
    // The server's command ended.
    static bool idle()
    {
        return telvarotest::waitUntil([] {
            VARIANT_BOOL busy = VARIANT_TRUE;
            return g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
        });
    }
    // The camera over (x, y) of the work holder, the work holder at station Y.
    static bool cameraTo(QPointF to, double station = kStationY)
    {
        return moveAxis(LLD_O_AXIS_WH_Y, station) && moveAxis(LLD_O_AXIS_HEAD_X, to.x()) &&
               moveAxis(LLD_O_AXIS_HEAD_Y, station - to.y());
    }
    // Writes a value cell of the eye point's grid as a committed edit does.
    void edit(int32_t row, const char* value, int vision = 1)
    {
        grids::FlexGridModel& g = vision == 1 ? grid() : p().GetDieFlexGrid(4)->FlexGrid();
        g.setRowCol(row, 2);
        g.setText(value);
        p().visionListener(vision)->OnDataChanged(g);
    }
    void chooseFunction(const char* text, int vision = 1)
    {
        telvaro::ctlVision& v = *p().visionPanel(vision);
        const int index = v.functionList()->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        v.chooseFunction(index);
    }
    // The wizard panel's button, pressed once it is offered on a page showing the text.
    ::testing::AssertionResult pressOnPage(const char* text, const char* name)
    {
        auto* frame = m_form->findChild<QWidget*>("frWizard");
        QPushButton* b = frame ? frame->findChild<QPushButton*>(name) : nullptr;
        auto* message = m_form->findChild<telvaro::ScrollTextBox*>("WizardTxtBox");
        const bool shown = b && message && telvarotest::waitUntil([&] {
            return message->Caption().contains(QString::fromUtf8(text)) && !b->isHidden() && b->isEnabled();
        }, std::chrono::seconds(60));
        if (!shown)
            return ::testing::AssertionFailure() << "no page \"" << text << "\" offering " << name << "; shown: \""
                                                 << (message ? message->Caption().toStdString() : "") << "\"";
        b->click();
        return ::testing::AssertionSuccess();
    }
    // The number after the label on the log pane's last line holding it from row "from" on.
    bool loggedValue(int from, const char* label, double& value)
    {
        telvaro::LogPane& log = m_form->logPane();
        bool found = false;
        for (int i = from; i < log.rowCount(); ++i) {
            const std::string line = log.text(i);
            const size_t at = line.find(label);
            if (at == std::string::npos) continue;
            value = QString::fromStdString(line.substr(at + std::strlen(label))).trimmed().toDouble(&found);
        }
        return found;
    }
    bool logged(int from, const char* text)
    {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = from; i < log.rowCount(); ++i)
            if (log.text(i).find(text) != std::string::npos) return true;
        return false;
    }
};

// Catches an eye point that cannot be taught through the panel on the machine (Teach usable
// before the cell is aligned, the wizard's end not shown in the grid, no Save and Undo, no
// model picture), a Find that does not report how far the fiducial moved, and a Test Align
// that does not bring the camera over the taught fiducial.
TEST_F(VisionPanelAcceptanceScene, AnEyePointTaughtOnTheSceneIsFoundAndAlignedWith)
{
    // The cell's own eye points, then its site's.
    EXPECT_EQ(panel().functionList()->findText("Pre bond align 1p"), -1);
    chooseSite("S1");
    comrt::ComPtr<IVision> siteVision;
    {
        comrt::ComPtr<ISiteParams> sites;
        comrt::ComPtr<ISiteParameter> site;
        ASSERT_EQ(telvaro::mdlFGCell::GetEditedSC()->get_SitesList(sites.put()), S_OK);
        ASSERT_EQ(sites->GetSiteParByAlias(bstr("S1").get(), site.put()), S_OK);
        ASSERT_EQ(site->get_Vision(siteVision.put()), S_OK);
    }
    EXPECT_EQ(panel().VisionObj().get(), siteVision.get()) << "the panel shows the site's eye points";
    chooseFunction("Pre bond align 1p");
    ASSERT_GT(panel().eyepointList()->count(), 0);
    panel().chooseEyepoint(0);
    ASSERT_EQ(grid().TextMatrix(5, 2), "No");
    EXPECT_FALSE(usable("cmdTeachEyePoint")) << "the cell is not aligned";
    p().alignPanel(4)->RefpointCompleted();  // as the reference point wizard's end does
    ASSERT_TRUE(usable("cmdTeachEyePoint"));
    edit(1, "Fiducial Align");
    ASSERT_EQ(grid().TextMatrix(2, 2), "None");

    // Teach over the substrate's fiducial, through the wizard panel.
    ASSERT_TRUE(cameraTo(kFiducial));
    panel().button("cmdTeachEyePoint")->click();
    ASSERT_TRUE(pressOnPage("Enclose the EyePoint with the Teach window", "cmdFinish"));
    ASSERT_TRUE(telvarotest::waitUntil([&] { return grid().TextMatrix(5, 2) == "Yes"; }, std::chrono::seconds(60)))
        << grid().TextMatrix(5, 2);
    // The buttons follow once the wizard panel lets go.
    EXPECT_TRUE(telvarotest::waitUntil([&] { return usable("cmdOK"); }));
    EXPECT_TRUE(usable("cmdCancel"));
    EXPECT_TRUE(usable("cmdFind"));
    EXPECT_TRUE(usable("cmdUpdate"));
    EXPECT_TRUE(usable("cmdTest"));
    auto* picture = m_form->findChild<QLabel*>("imgMMO");
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pixmap().isNull()) << "the model's picture in the Eyepoint tab";
    auto* tabs = m_form->findChild<QTabWidget*>("ssTabLog");
    EXPECT_TRUE(telvarotest::waitUntil([&] { return tabs->isTabEnabled(2); }))
        << "the Eyepoint tab opens after the wizard";
    EXPECT_TRUE(tabs->widget(2)->isAncestorOf(picture));
    panel().button("cmdOK")->click();
    EXPECT_FALSE(usable("cmdOK"));

    // The work holder carries the fiducial 0.25 mm on: Find reports the displacement.
    ASSERT_TRUE(moveAxis(LLD_O_AXIS_WH_Y, kStationY + 0.25));
    const int from = m_form->logPane().rowCount();
    double dx = 0, dy = 0;
    // The teaching command may still be ending: a refused find is tried again.
    ASSERT_TRUE(telvarotest::waitUntil([&] {
        panel().button("cmdFind")->click();
        return telvarotest::waitUntil([&] { return loggedValue(from, "dy = ", dy); }, std::chrono::seconds(5));
    }, std::chrono::seconds(60))) << "no displacement reported";
    ASSERT_TRUE(loggedValue(from, "dx = ", dx));
    EXPECT_NEAR(dx, 0.0, 0.03);
    EXPECT_NEAR(std::abs(dy), 0.25, 0.03);

    // Test Align started off the site's origin finds the fiducial through its eye point
    // and brings the camera over the origin the fiducial gives.
    ASSERT_TRUE(idle()) << "the find did not end";
    ASSERT_TRUE(cameraTo({0.2, -0.1}));
    const int before = m_form->logPane().rowCount();
    panel().button("cmdTest")->click();
    ASSERT_TRUE(telvarotest::waitUntil(
        [&] { return logged(before, "Alignment succeed") || logged(before, "Alignment failed"); },
        std::chrono::seconds(60)));
    ASSERT_TRUE(logged(before, "Alignment succeed"));
    ASSERT_TRUE(idle());
    const QPointF at = overWorkHolder();
    EXPECT_NEAR(at.x(), 0.0, 0.03);
    EXPECT_NEAR(at.y(), 0.0, 0.03) << "the camera over the site's origin";
}

// Catches a post-bond eye point taught as the object's own kind: a die's, whose carrier is a
// wafer, would be taken in wafer coordinates; as a tray's it is taken over the work holder,
// where the die is bonded (the taught place is logged as "yEP"). Its Test Align goes out as a
// tray's as well.
TEST_F(VisionPanelAcceptanceScene, APostBondEyePointIsTaughtOverTheWorkHolderAndTestedAsATrays)
{
    ASSERT_EQ(g_Bonder->addNewDie(bstr("W1").get()), S_OK);
    comrt::ComPtr<IDie> die;
    ASSERT_EQ(g_Bonder->getDieByName(bstr("W1").get(), die.put()), S_OK);
    comrt::ComPtr<IParams> general;
    ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
    grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Wafer");
    ASSERT_EQ(die->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("W1").get()), S_OK);
    p().GetSelCreateDialog(0)->AddSelectOption("W1");
    p().pageTabs()->setCurrentIndex(0);
    p().innerTabs(0)->setTabEnabled(4, true);
    p().innerTabs(0)->setCurrentIndex(4);
    QApplication::processEvents();

    telvaro::ctlVision& vision = *p().visionPanel(0);
    chooseFunction("Post bond align 1p", 0);
    vision.chooseEyepoint(0);
    p().alignPanel(0)->RefpointCompleted();
    ASSERT_TRUE(telvaro::controlEnabled(vision.button("cmdTeachEyePoint")));
    edit(1, "Fiducial Align", 0);
    ASSERT_TRUE(cameraTo(kFiducial));
    const int from = m_form->logPane().rowCount();
    vision.button("cmdTeachEyePoint")->click();
    ASSERT_TRUE(pressOnPage("Enclose the EyePoint with the Teach window", "cmdFinish"));
    grids::FlexGridModel& g = p().GetDieFlexGrid(4)->FlexGrid();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return g.TextMatrix(5, 2) == "Yes"; }, std::chrono::seconds(60)));
    double y = 0;
    ASSERT_TRUE(loggedValue(from, "yEP = ", y));
    EXPECT_NEAR(y, kFiducial.y(), 1e-3) << "taken over the work holder";
    int taken = 0;
    for (int i = from; i < m_form->logPane().rowCount(); ++i)
        taken += m_form->logPane().text(i).find("yEP = ") != std::string::npos;
    EXPECT_EQ(taken, 1) << "no wafer frame";

    // Test Align of a post-bond function goes out as a tray's test. The controller knows no
    // tray case: it aligns nothing, and no alignment outcome is logged (as a die's test of
    // the same function would be).
    ASSERT_TRUE(idle());
    // The buttons follow once the wizard panel lets go.
    ASSERT_TRUE(telvarotest::waitUntil([&] { return telvaro::controlEnabled(vision.button("cmdTest")); }));
    const int tested = m_form->logPane().rowCount();
    vision.button("cmdTest")->click();
    telvarotest::runFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(idle());
    telvarotest::runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(logged(tested, "Alignment succeed"));
    EXPECT_FALSE(logged(tested, "Alignment failed"));

    // The same function tested through the die's own kind does align (and says how it went).
    const int asDie = m_form->logPane().rowCount();
    ASSERT_EQ(g_AppController->TestAlign(bstr("W1").get(), DIE_TYPE, bstr("Post bond align").get()), S_OK);
    EXPECT_TRUE(telvarotest::waitUntil(
        [&] { return logged(asDie, "Alignment succeed") || logged(asDie, "Alignment failed"); },
        std::chrono::seconds(60)));
}

// --- screenshot

class VisionPanelAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the panel or its eye-point grid drawn blank, captions that do not fit, and the
// panel's controls overlapping one another.
TEST_F(VisionPanelAcceptanceScreenshot, DieVisionTabWithATaughtEyepoint)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuDie")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen);
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("D").get()), S_OK);
    telvaro::mdlFGDie::LoadDie("D");
    screen->SelCreateObj_ObjectSelected(0);
    screen->pageTabs()->setCurrentIndex(0);
    screen->innerTabs(0)->setTabEnabled(4, true);
    screen->innerTabs(0)->setCurrentIndex(4);
    telvaro::ctlVision* panel = screen->visionPanel(0);
    ASSERT_TRUE(panel);
    panel->chooseEyepoint(0);
    comrt::ComPtr<IParams> params;
    ASSERT_EQ(panel->GetCurrentEP()->get_Params(params.put()), S_OK);
    grids::setParameterValue(grids::findParameter(params.get(), "Taught").get(), "Yes");
    grids::setParameterValue(grids::findParameter(params.get(), "PRS Algorithm").get(), "Fiducial Align");
    ASSERT_EQ(params->Save(), S_OK);
    panel->chooseEyepoint(0);
    panel->setObjectAligned(true);
    telvarotest::runFor(std::chrono::milliseconds(400));

    const QString png = telvarotest::saveScreenshot("programming-die-vision-taught");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    grids::ctlFlexGrid* grid = screen->GetDieFlexGrid(4);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->FlexGrid().TextMatrix(5, 2), "Yes");
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(panel)), 3) << "panel drawn";
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(grid)), 3) << "grid drawn";
    EXPECT_FALSE(globalRectIntersects(panel, grid));
    std::vector<QWidget*> shown;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << w->objectName().toStdString();
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << w->objectName().toStdString();
        }
        if (w->parentWidget() == panel || w->parentWidget() == panel->findChild<QWidget*>("frmTeachEyepoints"))
            shown.push_back(w);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->parentWidget() == shown[j]->parentWidget()) {
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " / " << shown[j]->objectName().toStdString();
            }

    // The wafer's vision panel over the carrier tab.
    ASSERT_EQ(g_Bonder->addNewDie(bstr("W").get()), S_OK);
    comrt::ComPtr<IDie> w;
    ASSERT_EQ(g_Bonder->getDieByName(bstr("W").get(), w.put()), S_OK);
    comrt::ComPtr<IParams> general;
    ASSERT_EQ(w->get_GeneralParList(general.put()), S_OK);
    grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Wafer");
    ASSERT_EQ(w->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("W").get()), S_OK);
    telvaro::mdlFGDie::LoadDie("W");
    screen->SelCreateObj_ObjectSelected(0);
    screen->innerTabs(0)->setTabEnabled(1, true);
    screen->innerTabs(0)->setCurrentIndex(1);
    form.frame().AxesMode = 1;
    screen->CheckAxesMode();
    screen->findChild<QPushButton*>("cmdCarrierVision")->click();
    telvaro::ctlVision* carrierPanel = screen->visionPanel(3);
    carrierPanel->chooseEyepoint(0);
    telvarotest::runFor(std::chrono::milliseconds(400));
    const QString carrierPng = telvarotest::saveScreenshot("programming-carrier-vision");
    ASSERT_FALSE(carrierPng.isEmpty());
    QImage carrierImage;
    ASSERT_TRUE(carrierImage.load(carrierPng));
    ASSERT_TRUE(carrierPanel->isVisible());
    EXPECT_GT(telvarotest::regionColours(carrierImage, telvarotest::globalRect(carrierPanel)), 3) << "wafer panel drawn";
    EXPECT_FALSE(globalRectIntersects(carrierPanel, screen->GetDieFlexGrid(10)));
    telvaro::setMainFrameLink(nullptr);
}

// Catches the single cell's vision tab drawn without the site chooser's choice in the panel
// (the cell's own functions shown for a site), and its controls overlapping.
TEST_F(VisionPanelAcceptanceScreenshot, SingleCellVisionTabOnASite)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuSC")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(cellWithOneSite());
    screen->GetSelCreateDialog(1)->AddSelectOption("C1");
    screen->pageTabs()->setCurrentIndex(1);
    screen->innerTabs(1)->setTabEnabled(2, true);
    screen->innerTabs(1)->setCurrentIndex(2);
    auto* chooser = screen->findChild<QComboBox*>("cmbSCSites");
    ASSERT_EQ(chooser->findText("S1"), 1);
    chooser->setCurrentIndex(1);
    emit chooser->activated(1);
    telvaro::ctlVision* panel = screen->visionPanel(1);
    panel->chooseEyepoint(0);
    telvarotest::runFor(std::chrono::milliseconds(400));
    EXPECT_EQ(panel->functionList()->currentText(), "Pre bond align 1p");
    const QString png = telvarotest::saveScreenshot("programming-single-cell-site-vision");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(panel)), 3) << "panel drawn";
    QWidget* frame = screen->innerTabs(1)->currentWidget();
    std::vector<QWidget*> shown;
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->objectName().isEmpty()) shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(frame->rect().contains(shown[i]->geometry())) << shown[i]->objectName().toStdString();
        for (size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
        }
    }
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
