// The matrix commands as the operator program meets them: a client on the Qt GUI thread
// starts them through IAppController and answers the matrix wizard's pages through
// IAssistant, while the test places the head over the work holder; and the multi cell's
// reference Z read through IMC.

#include "carrier_client.h"

#include "engine/db/cell.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/core/tests/log_capture.h"

#include <string>
#include <tuple>
#include <vector>

namespace carriertest {
namespace {

using engine::Held;
using Site = std::tuple<std::string, double, double, double>;  // alias, X, Y, Z

class StationTeachingAcceptanceMatrix : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_MC, &CLSID_SC});
        ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
        SC* sc = m_bonder->getSingleCellByName(PtString("SC1"));
        ASSERT_NE(sc, nullptr);
        sc->setWidth(2.0);
        sc->setHeight(1.5);
        ASSERT_EQ(sc->Store(3), 0);
        sc->Forget();
    }
    Held<MC> multiCell(const char* name)
    {
        if (!m_bonder->getMultiCellByName(PtString(name))) {
            EXPECT_EQ(m_bonder->addNewMultiCell(PtString(name)), 1);
        }
        return Held<MC>(m_bonder->getMultiCellByName(PtString(name)));
    }
    static std::vector<Site> sites(MC& mc)
    {
        std::vector<Site> out;
        SiteParams& list = mc.getSitesList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            Held<SiteParameter> s(list.Item(i));
            out.emplace_back(s->getAlias().str(), s->getX(), s->getY(), s->getZ());
        }
        return out;
    }
    HRESULT rectangle(int32_t type, const char* mc, int32_t rows, int32_t columns, const char* sc = "SC1")
    {
        return m_controller->addSCMatrixToMC(static_cast<MATRIX_TYPE>(type), bstr(mc).get(), bstr(sc).get(),
                                             bstr("A").get(), 0.5, rows, columns);
    }
    HRESULT manual(int32_t type, const char* mc, int32_t rows, int32_t columns, double xIndex, double yIndex,
                   const char* sc = "SC1")
    {
        return m_controller->addSCMatrixToMCManual(static_cast<MATRIX_TYPE>(type), bstr(mc).get(), bstr(sc).get(),
                                                   bstr("A").get(), 0.5, rows, columns, xIndex, yIndex);
    }
    HRESULT circle(const char* mc, double yIndex, double xIndex)
    {
        return m_controller->addSCCircleMatrixToMC(MATRIX_CIRCLE, bstr(mc).get(), bstr("SC1").get(),
                                                   bstr("A").get(), 0.5, yIndex, xIndex);
    }
    void at(MC::Point p) { placeHead(p.x, p.y, engine::LOCATION_WORK_HOLDER); }
    std::vector<std::string> controllerEvents()
    {
        EXPECT_TRUE(eventsDelivered());
        return m_sink->events;
    }
};

TEST_F(StationTeachingAcceptanceMatrix, MatrixTypesChooseTheirWizard)
{
    // Catches a matrix type other than 0 and 2 not taken as the manual matrix, and a
    // manual page that offers Next instead of one "OK".
    Held<MC> mc = multiCell("MC1");
    struct Row {
        int32_t type;
        const char* header;
        bool manualPage;
    };
    for (const Row& row : {Row{MATRIX_RECTANGLE_AUTO, "Teaching Matrix", false},
                           Row{MATRIX_RECTANGLE_MANUAL, "Manual Teach Matrix", true},
                           Row{7, "Manual Teach Matrix", true}, Row{MATRIX_CIRCLE, "Teaching Matrix", false}}) {
        SCOPED_TRACE(row.type);
        m_sink->events.clear();
        ASSERT_EQ(rectangle(row.type, "MC1", 2, 2), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.header);
        EXPECT_EQ(visible(AB_NEXT), !row.manualPage);
        EXPECT_EQ(visible(AB_FINISH), row.manualPage);
        EXPECT_FALSE(visible(AB_BACK));
        EXPECT_TRUE(visible(AB_CANCEL));
        if (row.manualPage) {
            EXPECT_EQ(caption(AB_FINISH), "OK");
        }
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
        EXPECT_EQ(controllerEvents(), std::vector<std::string>{"AddMatrixCancelled"});
        EXPECT_TRUE(sites(*mc).empty());
    }
}

TEST_F(StationTeachingAcceptanceMatrix, ManualAndCircleMatricesHandTheYIndexBeforeTheXIndex)
{
    // Catches the X and Y indices swapped on their way from either entry to the multi cell:
    // each command must add exactly what the multi cell adds for those pitches directly.
    const MC::Point p{20.0, 40.0};
    const MC::Point c1{10.0, 50.0}, c2{12.0, 48.0}, c3{30.0, 30.0};
    Held<MC> direct = multiCell("Direct");
    ASSERT_EQ(direct->addManualMatrix(PtString("SC1"), PtString("A"), 0.5, 2, 2, p, 5.0, 3.0), 1);
    const std::vector<Site> manualSites = sites(*direct);
    ASSERT_EQ(direct->addCircleMatrix(PtString("SC1"), PtString("B"), 0.5, 3.0, 5.0, c1, c2, c3), 1);
    std::vector<Site> circleSites = sites(*direct);
    circleSites.erase(circleSites.begin(), circleSites.begin() + manualSites.size());
    for (Site& s : circleSites) std::get<0>(s).replace(0, 1, "A");
    ASSERT_EQ(manualSites.size(), 4u);
    ASSERT_FALSE(circleSites.empty());
    ASSERT_NE(std::get<1>(manualSites[1]) - std::get<1>(manualSites[0]),
              std::abs(std::get<2>(manualSites[2]) - std::get<2>(manualSites[0])))
        << "the two pitches show apart";

    // The manual entry with X index 5 and Y index 3: OK adds at once.
    Held<MC> mc = multiCell("MC1");
    ASSERT_EQ(manual(MATRIX_RECTANGLE_MANUAL, "MC1", 2, 2, 5.0, 3.0), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().message,
              "Place the head above the upper left corner of the single cell in row 1, column 1 and press \"OK\".");
    at(p);
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Single cell matrix was succesfully added.");
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(controllerEvents(),
              (std::vector<std::string>{"HourglassCursorOn", "HourglassCursorOff", "AddMatrixFinished"}));
    EXPECT_EQ(sites(*mc), manualSites);

    // The circle entry with Y index 3 and X index 5.
    Held<MC> round = multiCell("MC2");
    ASSERT_EQ(circle("MC2", 3.0, 5.0), S_OK);
    ASSERT_TRUE(firstPage());
    for (MC::Point q : {c1, c2, c3}) {
        at(q);
        ASSERT_TRUE(press(AB_NEXT));
    }
    EXPECT_EQ(caption(AB_NEXT), "Verify");
    EXPECT_TRUE(press(AB_FINISH));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(sites(*round), circleSites);
}

TEST_F(StationTeachingAcceptanceMatrix, VerifyAndFinishRetakeThePointTheHeadStandsOver)
{
    // Catches the first Verify taking a point, a later Verify or Finish that keeps the
    // point taught before instead of the one the head stands over, and a rectangle that
    // does not add rows x columns sites.
    const MC::Point p1{10.0, 50.0}, p2{12.0, 48.0}, p3{20.0, 40.0};
    const MC::Point p2Moved{12.5, 47.5};
    Held<MC> direct = multiCell("Direct");
    ASSERT_EQ(direct->addAutoMatrix(PtString("SC1"), PtString("A"), 0.5, 2, 3, p1, p2Moved, p3), 1);
    const std::vector<Site> expected = sites(*direct);
    ASSERT_EQ(expected.size(), 6u);

    Held<MC> mc = multiCell("MC1");
    ASSERT_EQ(rectangle(MATRIX_RECTANGLE_AUTO, "MC1", 2, 3), S_OK);
    ASSERT_TRUE(firstPage());
    for (MC::Point q : {p1, p2, p3}) {
        at(q);
        ASSERT_TRUE(press(AB_NEXT));
    }
    at({0.0, 20.0});
    ASSERT_TRUE(press(AB_NEXT));  // Verify: only goes to the first point
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).first, p1.x, 1e-3);
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).second, p1.y, 1e-3);
    EXPECT_EQ(page().message.rfind("The head is above the upper left corner of the single cell in row 1, column 1."
                                   "\r\nAdjust the coordinates",
                                   0),
              0u)
        << page().message;
    ASSERT_TRUE(press(AB_NEXT));  // re-takes the first point, goes to the second
    EXPECT_NEAR(underHead(engine::LOCATION_WORK_HOLDER).first, p2.x, 1e-3);
    at(p2Moved);
    EXPECT_TRUE(press(AB_FINISH));  // re-takes the second point and adds
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(sites(*mc), expected);
}

TEST_F(StationTeachingAcceptanceMatrix, AFailedAddShowsItsErrorAndEndsCancelled)
{
    // Catches a failed add reported as added, the hourglass left on after a failure, and
    // a failure page that ends as finished.
    Held<MC> mc = multiCell("MC1");
    ASSERT_EQ(manual(MATRIX_RECTANGLE_MANUAL, "MC1", 2, 2, 5.0, 3.0, "NoSuchCell"), S_OK);
    ASSERT_TRUE(firstPage());
    at({20.0, 40.0});
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "An error occured during adding sigle cell matrix\n");
    EXPECT_EQ(caption(AB_FINISH), "Ok");
    EXPECT_FALSE(visible(AB_CANCEL));
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_EQ(controllerEvents(),
              (std::vector<std::string>{"HourglassCursorOn", "HourglassCursorOff", "AddMatrixCancelled"}));
    EXPECT_TRUE(sites(*mc).empty());
}

TEST_F(StationTeachingAcceptanceMatrix, AMissingMultiCellIsRefusedBeforeAnyPage)
{
    // Catches a wizard built over no multi cell, and a refusal without its record.
    engine::test::LogCapture log;
    m_pages->pages.clear();
    ASSERT_EQ(rectangle(MATRIX_RECTANGLE_AUTO, "Nope", 2, 2), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    const std::string refusal =
        "ERROR 1022 OBJECT: Application Controller OPERATION: AppController::privateAddSCMatrixToMC DESCRIPTION: "
        "The multi cell not found";
    int refusals = 0;
    for (const auto& line : log.lines()) refusals += line.text.rfind(refusal, 0) == 0;
    EXPECT_EQ(refusals, 1) << refusal;
    EXPECT_TRUE(eventsDelivered());
    EXPECT_TRUE(m_pages->pages.empty()) << "no page";
    EXPECT_TRUE(m_sink->events.empty());
}

TEST_F(StationTeachingAcceptanceMatrix, ReferenceZIsTheMultiCellsStoredHeight)
{
    // Catches referenceZ answering a constant instead of the multi cell's Z.
    Held<MC> mc = multiCell("MC1");
    Parameter* z = mc->getGeneralParList().getPar(PtString("Height (Z Dimension)"));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->setValString(PtString("4.25")), 1);
    z->Forget();
    ASSERT_EQ(mc->Store(3), 0);
    IMC* face = mc->getProxy();
    ASSERT_NE(face, nullptr);
    double value = 0.0;
    EXPECT_EQ(face->get_referenceZ(&value), S_OK);
    face->Release();
    EXPECT_EQ(value, 4.25);
}

}  // namespace
}  // namespace carriertest
