// The partial-video teaching as the operator program meets it: a client starts it through
// IAppController::partialByVideo and answers its pages through IAssistant while the test
// places the camera over a pocket of a waffle on the current application's pick-up site.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/devices/core/tests/log_capture.h"

#include <string>

namespace carriertest {
namespace {

using engine::Held;

class WaferTeachingAcceptancePartialVideo : public CarrierClientTest {
protected:
    static constexpr double kPitch = 2.0;
    // The first pocket's corner: pick-up site (100, 50) plus tray site (10, 5).
    static constexpr double kX0 = 110.0, kY0 = 55.0;

    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(waffleOnCurrentApplication(kPitch, m_state));
    }
    void TearDown() override
    {
        if (m_state) m_state->Forget();
        m_state = nullptr;
        CarrierClientTest::TearDown();
    }

    CarrierState* m_state = nullptr;
};

TEST_F(WaferTeachingAcceptancePartialVideo, ThePocketUnderTheCameraBecomesTheNextDieOnlyOnOk)
{
    // Catches a border taken as a pocket, rows or columns counted from 0 on the page or
    // stored from 1, and a carrier state changed by Cancel.
    struct Row {
        const char* name;
        double x, y;
        int32_t button;
        const char* message;  // null: not located
        int32_t index;        // the state's index afterwards
    };
    const Row rows[] = {
        {"on the left border", kX0, kY0 - 1.0, AB_CANCEL, nullptr, 5},
        {"on the top border", kX0 + 1.0, kY0, AB_CANCEL, nullptr, 5},
        {"first pocket, cancelled", kX0 + 1.0, kY0 - 1.0, AB_CANCEL, "Row = 1\r\n Column = 1", 5},
        {"first pocket", kX0 + 1.0, kY0 - 1.0, AB_FINISH, "Row = 1\r\n Column = 1", 0},
        {"second row, third column", kX0 + 5.0, kY0 - 3.0, AB_FINISH, "Row = 2\r\n Column = 3", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        ASSERT_EQ(m_controller->partialByVideo(bstr("PU1").get(), bstr("T1").get()), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Teaching Partial Video");
        EXPECT_EQ(page().message, "Place the camera above the die and press \"Next\".");
        placeHead(row.x, row.y, engine::LOCATION_PICK_UP);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_FALSE(visible(AB_NEXT));
        if (row.message) {
            EXPECT_EQ(page().message, std::string("Teaching finished successfully,\r\n ") + row.message +
                                          "\r\nPress \"OK\" to quit wizard.");
            EXPECT_EQ(caption(AB_FINISH), "OK");
        } else {
            EXPECT_EQ(page().message, "Couldn't locate appropriate die, press \"Cancel\" to quit wizard.");
            EXPECT_FALSE(visible(AB_FINISH));
        }
        EXPECT_EQ(pressLast(row.button), row.button == AB_FINISH ? 1 : 0);
        EXPECT_TRUE(heard(row.button == AB_FINISH ? "TeachingFinished" : "TeachingCancelled"));
        EXPECT_EQ(m_state->getDieIdx(), row.index);
    }
}

TEST_F(WaferTeachingAcceptancePartialVideo, WithoutACurrentApplicationItIsRefusedBeforeAnyPage)
{
    // Catches the wizard built over an application that is not there.
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("no such application")), 0);
    ASSERT_EQ(m_engine->getCurrentApplication(), nullptr);
    m_pages->pages.clear();
    engine::test::LogCapture log;
    ASSERT_EQ(m_controller->partialByVideo(bstr("PU1").get(), bstr("T1").get()), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    int refusals = 0;
    for (const auto& line : log.lines())
        refusals += line.text.rfind("ERROR 1022 OBJECT: Application Controller OPERATION: "
                                    "AppController::privateTeachPartialVideo",
                                    0) == 0;
    EXPECT_EQ(refusals, 1);
    runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_pages->pages.empty());
}

}  // namespace
}  // namespace carriertest
