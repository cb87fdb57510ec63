// The carrier alignment, pick-up point offset, zero position and stamper dipping height
// commands as the operator program meets them: a client on the Qt GUI thread starts them
// through IAppController and answers their pages through IAssistant, while the test places
// the simulated head and stations; and the refusals of names that name nothing.

#include "carrier_client.h"

#include "engine/db/cell.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/vision/sim_cameras.h"
#include "engine/wizards/align_wizard.h"
#include "imaging/sim_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace carriertest {
namespace {

using engine::Held;

class CarrierTeachingAcceptanceCommands : public CarrierClientTest {
protected:
    HRESULT teach(const std::string& name, ObjectType type)
    {
        return m_controller->teach(bstr(name).get(), type, 0, VARIANT_TRUE);
    }
    HRESULT alignCarrier(const std::string& name)
    {
        return m_controller->Align(bstr(name).get(), bstr("").get(), DIE_CARRIER_TYPE, AX_X);
    }
    // The two-point alignment answered: two points level with each other, Finish, OK.
    void alignLevel(double x, double y, int32_t mode)
    {
        ASSERT_TRUE(firstPage());
        placeHead(x, y, mode);
        ASSERT_TRUE(press(AB_NEXT));
        placeHead(x + 5, y, mode);
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_FINISH));
        ASSERT_TRUE(press(AB_FINISH));  // OK: the next page is the command's own
    }
    // The box page answered with the head at (x, y): Finish, then the confirmation.
    void box(double x, double y, int32_t mode)
    {
        EXPECT_EQ(page().message.rfind("Enclose in box the area", 0), 0u) << page().message;
        placeHead(x, y, mode);
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(page().message.rfind("The location of object center is: ", 0), 0u);
    }
};

// ----- carrier alignment

TEST_F(CarrierTeachingAcceptanceCommands, AWaferCarrierIsAlignedOnTheTableAndReadsAligned)
{
    // Catches code 25 without its operation, a wafer carrier not aligned in wafer mode
    // (its finish turns the table and teaches the die matrix), the manual alignment events
    // missing around the wizard, and the carrier's aligned flag left unset.
    WaferDevice* table = m_bonder->getWaferDevice();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->init(), 1);
    ASSERT_EQ(table->wt(-1), 1);
    ASSERT_NE(addDie("W1", "Wafer"), nullptr);
    Wafer* wafer = carrierOf<Wafer>("W1");
    ASSERT_NE(wafer, nullptr);
    wafer->setDiameter(100.0);
    ASSERT_EQ(wafer->getAlignTaught(), 0);

    ASSERT_EQ(alignCarrier("W1"), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Wafer Alignment");
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_EQ(table->absMoveY(table->getCurPosY() + 2.0), 1);
    ASSERT_EQ(table->wt(-1), 1);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Move Camera to the left upper corner of the First Die and Press Finish");
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message.rfind("The calculated object rotation is ", 0), 0u);
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("AlignCompleted"));
    EXPECT_TRUE(heard("ManualSubstrateAlignmentFinished"));
    EXPECT_EQ(m_sink->events.front(), "ManualSubstrateAlignmentStarted");
    EXPECT_EQ(wafer->getAlignTaught(), 1);
    EXPECT_EQ(wafer->getTheta(), 0.0) << "the table took the turn";

    // Cancelled: both events all the same, and the command fails.
    m_sink->events.clear();
    ASSERT_EQ(alignCarrier("W1"), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(heard("ManualSubstrateAlignmentFinished"));
    EXPECT_EQ(m_sink->count("ManualSubstrateAlignmentStarted"), 1);
    EXPECT_TRUE(heard("AlignCancelled"));
}

TEST_F(CarrierTeachingAcceptanceCommands, AWorkholderTurnedOnTheSceneStoresItsOwnAngle)
{
    // Catches the angle of a carrier read on the head's own Y stored with the sign of the
    // head's frame: the work holder's site Y runs against the head's Y, so a workholder
    // turned +0.5 degree reads -0.5 there.
    ASSERT_NE(addDie("WH1", "Workholder"), nullptr);
    DieCarrier* carrier = carrierOf("WH1");
    ASSERT_NE(carrier, nullptr);
    auto scene = engine::vision::simulatedScene();
    ASSERT_TRUE(scene);
    const imaging::sim::CameraSettings camera = scene->camera(imaging::sim::CameraKind::DownLooking);

    // Two points 10 apart on a line of the workholder turned 0.5 degree in its own frame,
    // brought under the down-looking camera where the scene shows them.
    const double turn = 0.5, rad = turn * std::acos(-1.0) / 180.0;
    const cv::Point2d onCarrier[2] = {{250.0, 40.0}, {250.0 + 10.0 * std::cos(rad), 40.0 + 10.0 * std::sin(rad)}};
    moveAxis(LLD_O_AXIS_WH_Y, 150.0);
    imaging::sim::MachineState state;
    state.workHolderY = position(LLD_O_AXIS_WH_Y);
    auto headOver = [&](const cv::Point2d& p) {
        const cv::Point2d m = scene->toMachine(state, imaging::sim::FrameKind::WorkHolder, p);
        moveAxis(LLD_O_AXIS_HEAD_X, m.x - camera.mountX);
        moveAxis(LLD_O_AXIS_HEAD_Y, m.y - camera.mountY);
    };

    ASSERT_EQ(alignCarrier("WH1"), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Workholder Alignment");
    headOver(onCarrier[0]);
    ASSERT_TRUE(press(AB_NEXT));
    headOver(onCarrier[1]);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "The calculated object rotation is 0.500 deg.");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_NEAR(carrier->getTheta(), turn, 0.05);
    EXPECT_EQ(carrier->getAlignTaught(), 1);
}

// ----- pick-up point offset

TEST_F(CarrierTeachingAcceptanceCommands, APickUpPointBecomesAnOffsetFromTheReferencePoint)
{
    // Catches the offset not taken relative to the reference point, a reel feeder's Y
    // offset of the wrong sign (its Y runs the other way), the reference point not put
    // back, and the completion events.
    struct Row {
        const char* name;
        const char* from;
        int32_t mode;
        double yOffset;
    };
    const Row rows[] = {
        {"reel feeder", "Reel Feeder", engine::LOCATION_NONE, 2.0},
        {"waffle", "Waffle", engine::LOCATION_PICK_UP, -2.0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "PU" + std::to_string(++n);
        Die* die = addDie(name, row.from);
        ASSERT_NE(die, nullptr);
        m_sink->events.clear();
        ASSERT_EQ(teach(name, PU_OFFSET_POINT_TYPE), S_OK);
        alignLevel(30, 20, row.mode == engine::LOCATION_NONE ? engine::LOCATION_NONE : engine::LOCATION_PICK_UP);
        EXPECT_EQ(page().header, "Reference Point Position");
        EXPECT_EQ(page().message, "Please choose 2Pt or Box method for die location.");
        EXPECT_EQ(caption(AB_NEXT), "2Pt");
        EXPECT_EQ(caption(AB_BACK), "Box");
        ASSERT_TRUE(press(AB_BACK));
        box(10, 20, row.mode);
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(page().header, "Teaching Pick Up Point");
        ASSERT_TRUE(press(AB_BACK));
        box(11, 18, row.mode);
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_TRUE(heard("PUPointOffsetTeachingFinished"));
        EXPECT_EQ(m_sink->count("TeachingFinished"), 1);
        EXPECT_EQ(m_sink->count("InterfaceUpdatingOff"), 1);
        EXPECT_NEAR(die->getXPickupOffset(), 1.0, 1e-6);
        EXPECT_NEAR(die->getYPickupOffset(), row.yOffset, 1e-6);
        EXPECT_NEAR(die->getAlignOffsetX(), 10.0, 1e-6);
        EXPECT_NEAR(die->getAlignOffsetY(), 20.0, 1e-6);
        EXPECT_TRUE(die->isRefPointTaught());
    }
}

// The assistant's and the controller's events in the one order the client receives them
// (both arrive on its GUI thread).
class ArrivalOrder {
public:
    class Pages final : public _IAssistantEventsSink {
    public:
        explicit Pages(ArrivalOrder& order) : m_order(order) {}
        HRESULT Start() override { return m_order.add("Start"); }
        HRESULT stop() override { return m_order.add("stop"); }
        HRESULT showGUI(IWizardState** state) override
        {
            comrt::Bstr message;
            if (state && *state) (*state)->get_message(message.put());
            return m_order.add("page: " + comrt::utf8FromBstr(message.get()));
        }

    private:
        ArrivalOrder& m_order;
    };
    class Ends final : public alignmenttest::CommandEventSink {
    public:
        explicit Ends(ArrivalOrder& order) : m_order(order) {}
        HRESULT TeachingFinished() override { return m_order.add("TeachingFinished"); }
        HRESULT InterfaceUpdatingOff() override { return m_order.add("InterfaceUpdatingOff"); }
        HRESULT PUPointOffsetTeachingFinished() override { return m_order.add("PUPointOffsetTeachingFinished"); }

    private:
        ArrivalOrder& m_order;
    };

    HRESULT add(std::string item)
    {
        items.push_back(std::move(item));
        return S_OK;
    }
    size_t indexOf(const std::string& item) const
    {
        return static_cast<size_t>(std::find(items.begin(), items.end(), item) - items.begin());
    }

    std::vector<std::string> items;
};

TEST_F(CarrierTeachingAcceptanceCommands, ThePickUpPointTeachingShowsItsLastPageBeforeItsEndEvents)
{
    // Catches the end events of the pick-up point teaching sent ahead of the wizard's last
    // page and stop (TeachingFinished queued before the stop, the alignment wizard's own
    // stop left to the very end): the operator program took the teaching as over while
    // its panel still had a page to show.
    ArrivalOrder order;
    auto pages = comrt::make<ArrivalOrder::Pages>(order);
    auto ends = comrt::make<ArrivalOrder::Ends>(order);
    struct Advised {
        IUnknown* source;
        IID iid;
        uint32_t cookie = 0;
        ~Advised()
        {
            if (cookie) comrt::unadvise(source, iid, cookie);
        }
    } pageEvents{m_assistant.get(), _IAssistantEvents::iid}, endEvents{m_controller.get(), _IAppControllerEvents::iid};
    ASSERT_EQ(comrt::advise(pageEvents.source, pageEvents.iid, pages->identity(), &pageEvents.cookie), S_OK);
    ASSERT_EQ(comrt::advise(endEvents.source, endEvents.iid, ends->identity(), &endEvents.cookie), S_OK);

    struct Row {
        const char* name;
        int32_t method;  // of the pick-up point: AB_BACK box, AB_NEXT two points
    };
    int n = 0;
    for (const Row& row : {Row{"box", AB_BACK}, Row{"two points", AB_NEXT}}) {
        SCOPED_TRACE(row.name);
        const std::string name = "PO" + std::to_string(++n);
        ASSERT_NE(addDie(name, "Waffle"), nullptr);
        order.items.clear();
        ASSERT_EQ(teach(name, PU_OFFSET_POINT_TYPE), S_OK);
        alignLevel(30, 20, engine::LOCATION_PICK_UP);
        ASSERT_TRUE(press(AB_BACK));
        box(10, 20, engine::LOCATION_PICK_UP);
        ASSERT_TRUE(press(AB_FINISH));
        ASSERT_EQ(page().header, "Teaching Pick Up Point");
        ASSERT_TRUE(press(row.method));
        if (row.method == AB_BACK) {
            box(11, 18, engine::LOCATION_PICK_UP);
        } else {
            placeHead(11, 18, engine::LOCATION_PICK_UP);
            ASSERT_TRUE(press(AB_NEXT));
            placeHead(13, 18, engine::LOCATION_PICK_UP);
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_TRUE(press(AB_FINISH));
        }
        const std::string last = "page: " + page().message;
        ASSERT_EQ(last.rfind("page: The location of object center is: ", 0), 0u) << last;
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        ASSERT_TRUE(runUntil([&] { return order.indexOf("PUPointOffsetTeachingFinished") < order.items.size(); }));
        ASSERT_TRUE(eventsDelivered());  // anything that would still come

        std::string seen;
        for (const auto& i : order.items) seen += i.substr(0, 40) + " / ";
        SCOPED_TRACE(seen);
        // The wizard's brackets close: every Start has its stop, the last stop ends them all.
        int depth = 0;
        size_t closed = order.items.size();
        for (size_t i = 0; i < order.items.size(); ++i) {
            if (order.items[i] == "Start") ++depth;
            if (order.items[i] == "stop" && --depth == 0) closed = i;
        }
        EXPECT_EQ(depth, 0);
        ASSERT_LT(closed, order.items.size());
        // Last page, the wizard's end, then the end events, in that order.
        const size_t lastPage = order.items.rend() - std::find(order.items.rbegin(), order.items.rend(), last) - 1;
        EXPECT_LT(lastPage, closed);
        for (const char* end : {"TeachingFinished", "InterfaceUpdatingOff", "PUPointOffsetTeachingFinished"}) {
            EXPECT_GT(order.indexOf(end), closed) << end;
            EXPECT_LT(order.indexOf(end), order.items.size()) << end;
        }
        EXPECT_LT(order.indexOf("TeachingFinished"), order.indexOf("PUPointOffsetTeachingFinished"));
    }
}

TEST_F(CarrierTeachingAcceptanceCommands, CancellingTheMethodChoiceEndsQuietly)
{
    // Catches a cancelled choice that raises an event or fails the command.
    Die* die = addDie("PUC", "Waffle");
    ASSERT_NE(die, nullptr);
    die->setXPickupOffset(0.25);
    ASSERT_EQ(teach("PUC", PU_OFFSET_POINT_TYPE), S_OK);
    alignLevel(30, 20, engine::LOCATION_PICK_UP);
    m_sink->events.clear();
    ASSERT_EQ(page().header, "Reference Point Position");
    EXPECT_EQ(pressLast(AB_CANCEL), 1);
    EXPECT_EQ(m_engine->errCopy()->code(), 0) << "no failure record";
    EXPECT_TRUE(eventsDelivered());
    EXPECT_EQ(m_sink->count("TeachingFinished") + m_sink->count("TeachingCancelled") +
                  m_sink->count("PUPointOffsetTeachingFinished"),
              0);
    EXPECT_EQ(die->getXPickupOffset(), 0.25);
}

// ----- zero position

TEST_F(CarrierTeachingAcceptanceCommands, ANewReferencePointMovesTheSitesTheOtherWay)
{
    // Catches "No" moving the sites or raising no TeachingFinished, and "Yes" moving the
    // sites by the reference point's shift instead of against it.
    ASSERT_EQ(m_bonder->addNewSingleCell("SC1"), 1);
    Held<SC> cell(m_bonder->getSingleCellByName("SC1"));
    ASSERT_TRUE(cell);
    const double sites[2][2] = {{1.0, 1.0}, {3.0, 2.0}};
    for (auto& s : sites) {
        ASSERT_EQ(cell->addSite("D1"), 1);
        Held<SiteParameter> site(cell->getSitesList().Item(cell->getSitesList().Count() - 1));
        site->putX(s[0]);
        site->putY(s[1]);
    }
    ASSERT_EQ(cell->Store(3), 0);
    auto siteAt = [&](int i) {
        Held<SiteParameter> site(cell->getSitesList().Item(i));
        return std::pair{site->getX(), site->getY()};
    };

    struct Row {
        const char* name;
        int32_t answer;  // to "Teaching New Reference Point"
        double dx;
    };
    for (const Row& row : {Row{"no", AB_BACK, 0.0}, Row{"yes", AB_NEXT, -0.5}}) {
        SCOPED_TRACE(row.name);
        const auto before0 = siteAt(0), before1 = siteAt(1);
        m_sink->events.clear();
        ASSERT_EQ(teach("SC1", ORIGINAL_ZERO_POS_TYPE), S_OK);
        alignLevel(30, 20, engine::LOCATION_WORK_HOLDER);
        EXPECT_EQ(page().header, "Teaching Original Zero Position");
        EXPECT_EQ(caption(AB_NEXT), "2 point");
        ASSERT_TRUE(press(AB_BACK));
        box(20, 10, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_EQ(page().header, "Teaching New Reference Point");
        EXPECT_EQ(caption(AB_NEXT), "Yes");
        EXPECT_EQ(caption(AB_BACK), "No");
        if (row.answer == AB_BACK) {
            EXPECT_EQ(pressLast(AB_BACK), 1);
        } else {
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_TRUE(press(AB_BACK));
            box(20.5, 10, engine::LOCATION_WORK_HOLDER);  // 0.5 to the right
            EXPECT_EQ(pressLast(AB_FINISH), 1);
        }
        EXPECT_TRUE(heard("TeachingFinished"));
        EXPECT_NEAR(siteAt(0).first, before0.first + row.dx, 1e-6);
        EXPECT_NEAR(siteAt(0).second, before0.second, 1e-6);
        EXPECT_NEAR(siteAt(1).first, before1.first + row.dx, 1e-6);
        EXPECT_NEAR(siteAt(1).second, before1.second, 1e-6);
    }
}

// ----- stamper dipping height

TEST_F(CarrierTeachingAcceptanceCommands, FinishStoresTheZPositionAsTheSlotsDipHeight)
{
    // Catches the dipping height stored in no slot or another, and the page texts.
    ToolStation* station = m_head->getToolStation();
    ASSERT_NE(station, nullptr);
    auto* made = new ToolSlot(station->getSlotCount());
    ASSERT_EQ(station->addSlot(made), 1);
    made->setName("Stamper A");
    PUpTool* tool = m_head->getPUpTool();
    ASSERT_NE(tool, nullptr);
    tool->putToolName("Stamper A");
    ASSERT_EQ(tool->getToolName().str(), "Stamper A");

    ASSERT_EQ(teach("", STAMPER_DIP_HEIGHT_TYPE), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Teaching Stamper Dipping Height");
    EXPECT_EQ(page().message, "Move the Z axis to the stamper Stamper A dipping height and press \"Finish\".");
    moveAxis(LLD_O_AXIS_HEAD_Z, 1.25);
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "The Stamper Stamper A dipping height is: Z = 1.2500");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("TeachingFinished"));
    Held<ToolSlot> slot(station->getSlot("Stamper A"));
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->Refresh(), 0);
    EXPECT_NEAR(slot->getDipHeight(), 1.25, 1e-6);
}

// ----- refusals

TEST_F(CarrierTeachingAcceptanceCommands, NamesThatNameNothingAreRefusedBeforeAnyPage)
{
    // Catches a missing carrier, die, film, single cell or tool slot used unchecked (a
    // crash, or a wizard over nothing), a refusal without its record, and a page or an
    // event for a refused command.
    ASSERT_NE(addDie("NoFilm", "Gel Pack"), nullptr);  // a die and carrier without a film
    ASSERT_EQ(m_bonder->getDieByName("NoFilm")->getSinterCarrier(), nullptr);
    ASSERT_EQ(m_head->getPUpTool()->getToolName().str(), "Empty Tool");
    struct Row {
        const char* name;
        std::function<HRESULT()> post;
        int32_t code;
        const char* operation;
        const char* description;
    };
    const Row rows[] = {
        {"carrier to teach", [&] { return teach("Nope", DIE_CARRIER_TYPE); }, 1022, "privateTeachDieCarrierParams",
         "The carrier not found"},
        {"carrier to align", [&] { return alignCarrier("Nope"); }, 2, "privateAlignDieCarrier",
         "The carrier not found"},
        {"sinter carrier", [&] { return teach("Nope", SINTER_SITE_TYPE); }, 1022, "privateTeachSinter",
         "The carrier not found"},
        {"film of the die", [&] { return teach("NoFilm", SINTER_SITE_TYPE); }, 1022, "privateTeachSinter",
         "The sintering film not found"},
        {"die of the pick-up point", [&] { return teach("Nope", PU_OFFSET_POINT_TYPE); }, 2,
         "privateTeachPUPointOffset", "The Object not found"},
        {"single cell", [&] { return teach("Nope", ORIGINAL_ZERO_POS_TYPE); }, 2,
         "privateTeachOriginalZeroPosition", "The Object not found"},
        {"tool slot", [&] { return teach("", STAMPER_DIP_HEIGHT_TYPE); }, 2, "privateTeachStamperDipHeight",
         "The Object not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::test::LogCapture log;
        m_pages->pages.clear();
        m_sink->events.clear();
        ASSERT_EQ(row.post(), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        EXPECT_EQ(m_engine->isBusy(), 0);
        EXPECT_EQ(m_engine->errCopy()->code(), 2) << "the command's failure";
        const std::string refusal = "ERROR " + std::to_string(row.code) +
                                    " OBJECT: Application Controller OPERATION: AppController::" + row.operation +
                                    " DESCRIPTION: " + row.description;
        int refusals = 0;
        for (const auto& line : log.lines()) refusals += line.text.rfind(refusal, 0) == 0;
        EXPECT_EQ(refusals, 1) << refusal;
        EXPECT_TRUE(eventsDelivered());
        EXPECT_TRUE(m_pages->pages.empty()) << "no page";
        EXPECT_TRUE(m_sink->events.empty());
    }
}

}  // namespace
}  // namespace carriertest
