// The wafer index and wafer centre teaching commands as the operator program meets them:
// a client starts them through IAppController and answers their pages through IAssistant
// while the test brings the wafer points under the camera with the simulated wafer table.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace carriertest {
namespace {

class WaferTeachingAcceptanceWafer : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_NE(addDie("W1", "Wafer"), nullptr);
        m_wafer = carrierOf<Wafer>("W1");
        ASSERT_NE(m_wafer, nullptr);
        m_wafer->putTheta(0.0);  // aligned
    }
    // The table brings the wafer point under the camera (after any move of the wizard's).
    void show(double x, double y)
    {
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_EQ(m_table->absMoveXY(m_bonder->toWaferTableX(x), m_bonder->toWaferTableY(y)), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_NEAR(m_bonder->getWaferX(), x, 1e-9);
        ASSERT_NEAR(m_bonder->getWaferY(), y, 1e-9);
    }
    bool pressAfterTable(int32_t button)
    {
        EXPECT_EQ(m_table->wt(-1), 1);
        return press(button);
    }
    // Up to the count page of the X pass, the count typed.
    void startIndexes(const std::string& count)
    {
        ASSERT_EQ(m_controller->teachWaferXYIndexes(bstr("W1").get()), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().prompt, "Number of dice");
        ASSERT_EQ(m_assistant->inputReceived(bstr(count).get()), S_OK);
    }
    // The X pass over two dice that far apart, accepted: the Y pass's first page is up.
    void xPassOverTwoDice(double pitch)
    {
        show(10.0, 20.0);
        startIndexes("1");
        ASSERT_TRUE(press(AB_NEXT));
        stepDice(1, 10.0, 20.0, pitch, 0.0);
        ASSERT_TRUE(pressAfterTable(AB_FINISH));
    }
    // The dice after the first, each shown and taken with Next.
    void stepDice(int count, double x0, double y0, double dx, double dy)
    {
        for (int i = 1; i <= count; ++i) {
            show(x0 + i * dx, y0 + i * dy);
            ASSERT_TRUE(press(AB_NEXT));
        }
    }

    WaferDevice* m_table = nullptr;
    Wafer* m_wafer = nullptr;
};

// ----- X and Y index

TEST_F(WaferTeachingAcceptanceWafer, CountedDiceGiveTheIndexesEachStoredWhenAccepted)
{
    // Catches the distance divided by the count instead of the steps, a pass that ends a
    // die early or late, an index not stored when accepted, and TeachingFinished missing
    // after either pass.
    m_wafer->setXIndex(1.9);
    m_wafer->setYIndex(2.9);
    ASSERT_EQ(m_wafer->Store(3), 0);
    const size_t savedPages = engine::assistant()->savedPages();
    show(10.0, 20.0);
    startIndexes("5");
    EXPECT_EQ(page().header, "Teaching Wafer X  and Y Indexes");
    ASSERT_TRUE(press(AB_NEXT));  // the first die taken
    stepDice(3, 10.0, 20.0, 2.0, 0.0);
    EXPECT_FALSE(visible(AB_FINISH)) << "four dice shown of five";
    stepDice(1, 16.0, 20.0, 2.0, 0.0);
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_EQ(caption(AB_FINISH), "Next ");
    EXPECT_EQ(page().message, " Calculated index X = 2.0000 \r\nClick \"Next\"to save index X");
    ASSERT_TRUE(pressAfterTable(AB_FINISH));
    EXPECT_TRUE(heard("TeachingFinished"));
    EXPECT_NEAR(m_wafer->getXIndex(), 2.0, 1e-9) << "taken before the Y pass";

    // The Y pass with a count of 1: the distance of adjacent dice.
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_EQ(m_assistant->inputReceived(bstr("1").get()), S_OK);
    show(10.0, 20.0);
    ASSERT_TRUE(press(AB_NEXT));
    stepDice(1, 10.0, 20.0, 0.0, 3.0);
    EXPECT_EQ(page().message, " Calculated index Y = 3.0000 \r\nClick \"Next\"to save index Y");
    ASSERT_TRUE(pressAfterTable(AB_FINISH));
    EXPECT_EQ(page().message, "Calculated Y Index: 3.0000");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(runUntil([&] { return m_sink->count("TeachingFinished") == 2; }));
    ASSERT_EQ(m_wafer->Refresh(), 0);
    EXPECT_NEAR(m_wafer->getXIndex(), 2.0, 1e-9);
    EXPECT_NEAR(m_wafer->getYIndex(), 3.0, 1e-9);
    EXPECT_EQ(engine::assistant()->savedPages(), savedPages) << "every page saved was restored";
}

TEST_F(WaferTeachingAcceptanceWafer, ACancelInTheYPassKeepsTheNewXIndex)
{
    // Catches the X index taken back when the Y pass is cancelled.
    m_wafer->setXIndex(1.0);
    xPassOverTwoDice(2.5);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("TeachingCancelled"));
    EXPECT_NEAR(m_wafer->getXIndex(), 2.5, 1e-9);
}

TEST_F(WaferTeachingAcceptanceWafer, ABadCountOrAnUnalignedWaferEndsOnTheErrorPage)
{
    // Catches a count of 0, a negative one or text taken as a count, a step taken after
    // the error, and an unaligned wafer taught anyway; OK then cancels.
    struct Row {
        const char* name;
        std::function<void()> run;
        const char* text;
    };
    const double xIndex = m_wafer->getXIndex();
    auto badCount = [&](const char* count) {
        return [&, count] {
            show(10.0, 20.0);
            startIndexes(count);
            ASSERT_TRUE(press(AB_NEXT));
        };
    };
    const Row rows[] = {
        {"zero", badCount("0"), "Number of dice incorrect"},
        {"negative", badCount("-2"), "Number of dice incorrect"},
        {"text", badCount("abc"), "Number of dice incorrect"},
        {"unaligned",
         [&] {
             addDie("W2", "Wafer");
             ASSERT_EQ(carrierOf<Wafer>("W2")->getAlignTaught(), 0);
             ASSERT_EQ(m_controller->teachWaferXYIndexes(bstr("W2").get()), S_OK);
             ASSERT_TRUE(firstPage());
         },
         "Wafer must be aligned."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        row.run();
        EXPECT_EQ(page().message, row.text);
        EXPECT_EQ(caption(AB_FINISH), "OK");
        EXPECT_FALSE(visible(AB_NEXT));
        EXPECT_FALSE(visible(AB_CANCEL));
        EXPECT_EQ(pressLast(AB_FINISH), 0);
        EXPECT_TRUE(heard("TeachingCancelled"));
        EXPECT_EQ(m_wafer->getXIndex(), xIndex);
    }
}

// ----- centre and diameter

TEST_F(WaferTeachingAcceptanceWafer, EdgePointsGiveTheCentreAndDiameterStoredOnOk)
{
    // Catches the two- or three-point centre computed wrong, the result not stored, and
    // the table not brought to the centre.
    struct Row {
        const char* name;
        bool three;
        double p[3][2];
    };
    const Row rows[] = {
        {"two points", false, {{10.0, 0.0}, {-10.0, 0.0}, {}}},
        {"three points", true, {{0.0, 10.0}, {10.0, 0.0}, {0.0, -10.0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        m_wafer->setCenterX(1.0);
        m_wafer->setCenterY(1.0);
        m_wafer->setDiameter(30.0);
        ASSERT_EQ(m_controller->teachWaferCenter(bstr("W1").get()), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Teach Wafer Center and Diameter ");
        EXPECT_EQ(page().message, "Select 2 or 3 Points method");
        EXPECT_EQ(caption(AB_NEXT), "2Pt Method");
        EXPECT_EQ(caption(AB_FINISH), "3Pt Method");
        ASSERT_TRUE(press(row.three ? AB_FINISH : AB_NEXT));
        for (int i = 0; i < (row.three ? 3 : 2); ++i) {
            show(row.p[i][0], row.p[i][1]);
            ASSERT_TRUE(press(AB_NEXT));
        }
        if (row.three) {
            EXPECT_EQ(page().message, "Three points have been selected. You can finish or verify the teaching");
            ASSERT_TRUE(press(AB_FINISH));
        }
        EXPECT_EQ(page().message,
                  "Calibration is finished successfully\r\nX Wafer center =  0.0000\r\nY Wafer center = "
                  "0.0000\r\nWafer diameter  = 20.0000");
        EXPECT_NEAR(m_bonder->getWaferX(), 0.0, 1e-6) << "the centre under the camera";
        EXPECT_NEAR(m_bonder->getWaferY(), 0.0, 1e-6);
        EXPECT_EQ(caption(AB_NEXT), "Ok");
        EXPECT_EQ(pressLast(AB_NEXT), 1);
        EXPECT_TRUE(heard("TeachingFinished"));
        EXPECT_EQ(m_wafer->IsStored(), 1);
        ASSERT_EQ(m_wafer->Refresh(), 0);
        EXPECT_NEAR(m_wafer->getCenterX(), 0.0, 1e-9);
        EXPECT_NEAR(m_wafer->getCenterY(), 0.0, 1e-9);
        EXPECT_NEAR(m_wafer->getDiameter(), 20.0, 1e-9);
    }
}

TEST_F(WaferTeachingAcceptanceWafer, ThreePointsOnALineAreRefusedWithoutAMove)
{
    // Catches a division by a zero determinant, and the table sent to a centre that does
    // not exist.
    m_wafer->setDiameter(30.0);
    ASSERT_EQ(m_controller->teachWaferCenter(bstr("W1").get()), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_FINISH));
    const double line[3][2] = {{-5.0, 2.0}, {0.0, 2.0}, {5.0, 2.0}};
    for (const auto& p : line) {
        show(p[0], p[1]);
        ASSERT_TRUE(press(AB_NEXT));
    }
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Wafer center is wrong");
    EXPECT_EQ(caption(AB_FINISH), "OK");
    ASSERT_EQ(m_table->wt(-1), 1);
    EXPECT_NEAR(m_bonder->getWaferX(), 5.0, 1e-9) << "no move";
    EXPECT_NEAR(m_bonder->getWaferY(), 2.0, 1e-9);
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_TRUE(heard("TeachingCancelled"));
    EXPECT_EQ(m_wafer->getDiameter(), 30.0);
}

TEST_F(WaferTeachingAcceptanceWafer, AMissingWaferIsRefusedBeforeAnyPage)
{
    // Catches the wizards built over a wafer that is not there.
    struct Row {
        const char* name;
        std::function<HRESULT()> post;
        const char* operation;
    };
    const Row rows[] = {
        {"indexes", [&] { return m_controller->teachWaferXYIndexes(bstr("Nope").get()); },
         "privateTeachWaferXYIndexes"},
        {"centre", [&] { return m_controller->teachWaferCenter(bstr("Nope").get()); }, "privateTeachWaferCenter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::test::LogCapture log;
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(row.post(), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        const std::string refusal = std::string("ERROR 1022 OBJECT: Application Controller OPERATION: AppController::") +
                                    row.operation + " DESCRIPTION: The wafer not found";
        int refusals = 0;
        for (const auto& line : log.lines()) refusals += line.text.rfind(refusal, 0) == 0;
        EXPECT_EQ(refusals, 1) << refusal;
        EXPECT_TRUE(eventsDelivered());
        EXPECT_TRUE(m_pages->pages.empty());
        EXPECT_TRUE(m_sink->events.empty());
    }
}

// ----- street alignment

TEST_F(WaferTeachingAcceptanceWafer, AnswerOtherThanFinishAtTheCentralDieEndsTheStreetAlignmentForTheClient)
{
    // Catches the manual alignment events reaching the client with their flag false (the
    // operator program then takes them for a substrate's, not a die's), the interface left
    // frozen, and the command ending as a success.
    engine::equipmentRoot()->putVisionEnabled(1);
    comrt::ComPtr<IBonder> bonder;
    ASSERT_EQ(m_equipment->get_Bonder(bonder.put()), S_OK);
    comrt::ComPtr<IDie> die;
    ASSERT_EQ(bonder->getDieByName(bstr("W1").get(), die.put()), S_OK);
    ASSERT_TRUE(die);
    ASSERT_EQ(m_controller->WaferStreetAlign(die.get()), S_OK);
    ASSERT_TRUE(firstPage());  // nothing to find on the scene: the operator is asked
    EXPECT_EQ(page().header, "Street Align of the Wafer");
    EXPECT_EQ(page().message, "Move Head to the central Die and Press Finish");
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("InterfaceUpdatingOff"));
    EXPECT_EQ(m_sink->flags, (std::vector<std::string>{"ManualSubstrateAlignmentStarted(-1)",
                                                       "ManualSubstrateAlignmentFinished(-1)"}));
    const std::vector<std::string> last(m_sink->events.end() - 2, m_sink->events.end());
    EXPECT_EQ(last, (std::vector<std::string>{"ManualSubstrateAlignmentFinished", "InterfaceUpdatingOff"}));
    EXPECT_EQ(m_wafer->isStreetCenterSet(), 0);
}

// ----- partial video on a wafer

TEST_F(WaferTeachingAcceptanceWafer, PartialVideoOnAWaferStartsARowAtEachElementAtTheFirstOnesX)
{
    // Catches a row counted from anywhere but the first element's X, a first element at X 0
    // taken for none seen yet (its row then starts one element late), rows and columns of a
    // wafer counted from 1, and the carrier state changed by Cancel.
    m_wafer->setXIndex(2.0);
    m_wafer->setYIndex(2.0);
    ASSERT_EQ(m_wafer->setColumns(3), 1);
    ASSERT_EQ(m_bonder->addNewApplication(PtString("APW")), 1);
    engine::Held<Application> app(m_bonder->getApplicationByName(PtString("APW")));
    ASSERT_TRUE(app);
    auto* site = new AppPUSitePar(PtString("PW"));
    site->putAlias(PtString("PW"));
    ASSERT_EQ(app->getPUSites().append(site), 1);
    auto* state = new CarrierState(PtString("PW"));
    state->Remember();
    engine::Held<CarrierState> held(state);  // this test's hold, given back at its end
    if (site->GetBase()) state->Assign(site->GetBase());
    site->getCarrierStates().Append(state);
    state->setDieCarrier(m_wafer);
    ASSERT_EQ(app->Store(3), 0);
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("APW")), 1);

    struct Row {
        const char* name;
        double x0;  // X of the first element of each row
        int32_t button;
        int32_t index;  // the state's die index afterwards
    };
    const Row rows[] = {
        {"cancelled", 10.0, AB_CANCEL, 7},
        {"rows from X 10", 10.0, AB_FINISH, 4},
        {"rows from X 0", 0.0, AB_FINISH, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two rows of three dice in pick-up order, the camera over the second row's second.
        m_wafer->clearMap();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                auto* e = new WaferElement(row.x0 + 2.0 * c, 20.0 - 2.0 * r, BIN_CODE_GOOD_DIE);
                e->Remember();
                m_wafer->AddWaferElement(e);
                e->Forget();
            }
        ASSERT_EQ(m_wafer->getDieCount(), 6);
        state->m_dieIdx = 7;
        m_sink->events.clear();
        ASSERT_EQ(m_controller->partialByVideo(bstr("PW").get(), bstr("").get()), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Teaching Partial Video");
        show(row.x0 + 2.0, 18.0);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message,
                  "Teaching finished successfully,\r\n Row = 1\r\n Column = 1\r\nPress \"OK\" to quit wizard.");
        EXPECT_EQ(pressLast(row.button), row.button == AB_FINISH ? 1 : 0);
        EXPECT_TRUE(heard(row.button == AB_FINISH ? "TeachingFinished" : "TeachingCancelled"));
        EXPECT_EQ(state->getDieIdx(), row.index);
    }
}

// ----- an index taught on a wafer read again from the database

constexpr const char* kWaferChildEnv = "WAFER_INDEX_READBACK_ID";

TEST_F(WaferTeachingAcceptanceWafer, IndexesTaughtAfterTheClientRefreshedTheWaferSurviveARestart)
{
    // Catches an index set on a wafer read again from the database and lost with the last
    // hold of its parameter, so that the wafer's store wrote the old value.
    m_wafer->setXIndex(1.0);
    m_wafer->setYIndex(1.0);
    ASSERT_EQ(m_wafer->Store(3), 0);
    comrt::ComPtr<IBonder> bonder;
    ASSERT_EQ(m_equipment->get_Bonder(bonder.put()), S_OK);
    comrt::ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(bonder->getDieCarrierByName(bstr("W1").get(), carrier.put()), S_OK);
    ASSERT_TRUE(carrier);
    ASSERT_EQ(carrier->Refresh(), S_OK);
    carrier.reset();

    xPassOverTwoDice(2.5);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_EQ(m_assistant->inputReceived(bstr("1").get()), S_OK);
    show(10.0, 20.0);
    ASSERT_TRUE(press(AB_NEXT));
    stepDice(1, 10.0, 20.0, 0.0, 3.0);
    ASSERT_TRUE(pressAfterTable(AB_FINISH));
    EXPECT_EQ(pressLast(AB_FINISH), 1);

    // A second process reads the wafer from the closed database.
    const std::filesystem::path idFile = m_root.path() / "wafer.txt";
    std::ofstream(idFile) << m_wafer->GetID() << "\n";
    bonder.reset();
    releaseClient();
    ASSERT_TRUE(runChild("WaferTeachingAcceptanceWaferReadBack.*", std::string(kWaferChildEnv) + "=" + idFile.string()));
    EXPECT_EQ(equipmenttest::readFile(idFile.string() + ".read"), "2.5000 3.0000");
}

// The reading half, run only as the child of the test above.
TEST(WaferTeachingAcceptanceWaferReadBack, ReadsTheIndexesOfTheWaferNamedByTheParent)
{
    const char* idFile = std::getenv(kWaferChildEnv);
    if (!idFile) GTEST_SKIP() << "runs only as the child of IndexesTaughtAfterTheClientRefreshedTheWaferSurviveARestart";
    readBack<Wafer>(idFile, [](Wafer& wafer) {
        return engine::formatFixed(wafer.getXIndex(), 4) + " " + engine::formatFixed(wafer.getYIndex(), 4);
    });
}

}  // namespace
}  // namespace carriertest
