#pragma once
// A client of the carrier teaching commands: the alignment client (Equipment started, its
// IAssistant and IAppController advised) with a sink for the further controller events
// these commands raise, and the operator's side: the head and the stations placed, a
// button pressed through IAssistant and the next page awaited.

#include "alignment_client.h"

#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/testing/child_process.h"
#include "motion/test_hooks.h"
#include "win/test_hooks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace carriertest {

// Runs this test program again as a second process with only the tests of the filter and
// one more environment variable (a restart: the child opens the closed database); true
// when it exited with 0.
inline bool runChild(const std::string& filter, const std::string& variable)
{
    return engine::test::runThisProgram(filter, {variable}).succeeded();
}

// The reading half of a restart test, run in the child: the closed database opened again,
// the object whose identity the parent wrote into idFile loaded, and what read makes of
// it written to idFile + ".read" for the parent (ASSERTs inside).
template <class T>
void readBack(const char* idFile, const std::function<std::string(T&)>& read)
{
    int64_t id = 0;
    std::ifstream(idFile) >> id;
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    PtObject* object = nullptr;
    ASSERT_EQ(base->Load(id, object), 0);
    auto* loaded = dynamic_cast<T*>(object);
    ASSERT_NE(loaded, nullptr);
    std::ofstream(std::string(idFile) + ".read") << read(*loaded);
    object->Forget();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

// readBack for the child test named by variable; skips unless run as that child.
template <class T>
void readBackInChild(const char* variable, const char* parentTest, const std::function<std::string(T&)>& describe)
{
    const char* idFile = std::getenv(variable);
    if (!idFile) GTEST_SKIP() << "runs only as the child of " << parentTest;
    readBack<T>(idFile, describe);
}

struct AxisRelease {
    void operator()(hwAx* a) const { a->Forget(); }
};
using HeldAxis = std::unique_ptr<hwAx, AxisRelease>;

// An axis of the simulated motion controller beside the machine's own: that controller
// axis number, a scale of 1 and the travel given, stored and homed.
inline void addControllerAxis(HeldAxis& held, int32_t number, double travel)
{
    motion::hooks::controller(0).setLimits(number, -20.0, 600.0);
    auto* a = new hwAx;
    a->Remember();
    held.reset(a);
    a->setName(PtString("Calibrated Axis"));
    ASSERT_EQ(a->SFSet(1.0), 1);
    a->m_travel = travel;
    Parameter* axisNumber = a->generalParList().getPar(PtString("Axis Number"));
    ASSERT_NE(axisNumber, nullptr);
    ASSERT_EQ(axisNumber->setIntVal(number), 1);
    axisNumber->Forget();
    ASSERT_EQ(a->Assign(engine::mainDatabase()), 0);
    ASSERT_EQ(a->Store(3), 0);
    ASSERT_EQ(a->axisNumberGet(), number);
    ASSERT_EQ(a->init(nullptr), 1);
    ASSERT_EQ(a->wt(-1), 1);
}

// Every controller event of these commands by name, in order.
class EventSink final : public alignmenttest::CommandEventSink {
public:
    HRESULT ManualSubstrateAlignmentStarted(VARIANT_BOOL flag) override
    {
        flags.push_back("ManualSubstrateAlignmentStarted(" + std::to_string(flag) + ")");
        return seen("ManualSubstrateAlignmentStarted");
    }
    HRESULT ManualSubstrateAlignmentFinished(VARIANT_BOOL flag) override
    {
        flags.push_back("ManualSubstrateAlignmentFinished(" + std::to_string(flag) + ")");
        return seen("ManualSubstrateAlignmentFinished");
    }
    HRESULT InterfaceUpdatingOff() override { return seen("InterfaceUpdatingOff"); }
    HRESULT HourglassCursorOn() override { return seen("HourglassCursorOn"); }
    HRESULT HourglassCursorOff() override { return seen("HourglassCursorOff"); }
    HRESULT PUPointOffsetTeachingFinished() override { return seen("PUPointOffsetTeachingFinished"); }
    HRESULT AddMatrixFinished() override { return seen("AddMatrixFinished"); }
    HRESULT AddMatrixCancelled() override { return seen("AddMatrixCancelled"); }
    HRESULT BonderStationTeachingFinished() override { return seen("BonderStationTeachingFinished"); }
    HRESULT BonderStationTeachingCancelled() override { return seen("BonderStationTeachingCancelled"); }
    HRESULT CalibrationErrMapCompleted() override { return seen("CalibrationErrMapCompleted"); }
    HRESULT CalibrationErrMapCancelled() override { return seen("CalibrationErrMapCancelled"); }
    HRESULT InterfaceUpdatingOn() override { return seen("InterfaceUpdatingOn"); }
    HRESULT CalibrationCancelled() override { return seen("CalibrationCancelled"); }
    HRESULT ResetHeightTeachingFinished() override { return seen("ResetHeightTeachingFinished"); }
    HRESULT ResetHeightTeachingCancelled() override { return seen("ResetHeightTeachingCancelled"); }
    HRESULT ZHeightTeachingFinished() override { return seen("ZHeightTeachingFinished"); }
    HRESULT ZHeightTeachingCancelled() override { return seen("ZHeightTeachingCancelled"); }
    HRESULT InspectionCompleted() override { return seen("InspectionCompleted"); }
    HRESULT InspectionCancelled() override { return seen("InspectionCancelled"); }
    HRESULT CalibrationCompleted() override { return seen("CalibrationCompleted"); }
    HRESULT DiePickupReturnFinished() override { return seen("DiePickupReturnFinished"); }
    HRESULT moveWithHead() override { return seen("moveWithHead"); }

    std::vector<std::string> flags;  // the manual alignment events with the flag they carried
};

class CarrierClientTest : public alignmenttest::MachineClientTest {
protected:
    static constexpr double kStationY = 60.0;  // the camera's Y when the head sits over a station point

    void SetUp() override
    {
        MachineClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(comrt::advise(m_controller.get(), _IAppControllerEvents::iid, m_sink->identity(), &m_sinkCookie),
                  S_OK);
        ASSERT_NO_FATAL_FAILURE(readyMachine());
        ASSERT_EQ(m_head->getYAxis()->travelSet(200.0), 1);
        ASSERT_EQ(m_head->getWHYAxis()->travelSet(300.0), 1);
        ASSERT_EQ(m_head->getPUYAxis()->travelSet(300.0), 1);
    }
    void TearDown() override
    {
        if (m_engine) {
            // A test that failed half-way leaves a wizard waiting: cancel it (a failure
            // page that offers only its Finish ends by that).
            Assistant* a = engine::assistant();
            while (m_engine->isBusy() && a) {
                if (a->isBusy()) {
                    const engine::AssistantPage p = a->page();
                    a->pressButton(p.visible[AB_FINISH] && !p.visible[AB_CANCEL] ? AB_FINISH : AB_CANCEL);
                }
                runFor(std::chrono::milliseconds(2));
            }
            m_engine->wt(-1);
        }
        if (m_sinkCookie)
            comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_sinkCookie, 0));
        MachineClientTest::TearDown();
    }

    // Lets the whole client go, so that the session ends and its database is closed (a
    // restart); nothing of the engine may be used afterwards.
    void releaseClient()
    {
        if (m_sinkCookie)
            comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_sinkCookie, 0));
        releaseInterfaces();
        m_engine = nullptr;
        m_bonder = nullptr;
        m_head = nullptr;
        m_factory = nullptr;
    }

    // The head over the point (x, y) as a wizard of that location mode reads it: the
    // station axis at y plus the camera's share, the camera at kStationY; without a
    // station the head's own Y at y.
    void placeHead(double x, double y, int32_t mode)
    {
        moveAxis(LLD_O_AXIS_HEAD_X, x);
        if (mode == engine::LOCATION_NONE) {
            moveAxis(LLD_O_AXIS_HEAD_Y, y);
            return;
        }
        moveAxis(mode == engine::LOCATION_PICK_UP ? LLD_O_AXIS_PU_Y : LLD_O_AXIS_WH_Y, y + kStationY);
        moveAxis(LLD_O_AXIS_HEAD_Y, kStationY);
    }
    // The point under the head as a wizard of that location mode reads it.
    std::pair<double, double> underHead(int32_t mode)
    {
        const double x = position(LLD_O_AXIS_HEAD_X), y = position(LLD_O_AXIS_HEAD_Y);
        if (mode == engine::LOCATION_PICK_UP) return {x, position(LLD_O_AXIS_PU_Y) - y};
        if (mode == engine::LOCATION_WORK_HOLDER) return {x, position(LLD_O_AXIS_WH_Y) - y};
        return {x, y};
    }

    template <class T = DieCarrier>
    T* carrierOf(const std::string& name)
    {
        return dynamic_cast<T*>(m_bonder->getDieCarrierByName(PtString(name)));
    }

    // A matrix carrier of that kind (with the die of its name), rows by columns, turned by
    // theta, stored.
    MatrixCarrier* matrixCarrier(const std::string& name, const char* from, int32_t rows, int32_t columns,
                                 double theta = 0)
    {
        if (!addDie(name, from)) return nullptr;
        auto* c = carrierOf<MatrixCarrier>(name);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        EXPECT_EQ(c->setRows(rows), 1);
        EXPECT_EQ(c->setColumns(columns), 1);
        c->putTheta(theta);
        EXPECT_EQ(c->Store(3), 0);
        return c;
    }

    // Jogs the wafer table until the wafer point (x, y) is under the camera.
    void centreWaferOn(WaferDevice& table, double x, double y)
    {
        ASSERT_EQ(table.wt(-1), 1);  // after any move of the wizard's
        ASSERT_EQ(table.absMoveXY(m_bonder->toWaferTableX(x), m_bonder->toWaferTableY(y)), 1);
        ASSERT_EQ(table.wt(-1), 1);
        ASSERT_NEAR(m_bonder->getWaferX(), x, 1e-6);
        ASSERT_NEAR(m_bonder->getWaferY(), y, 1e-6);
    }

    // Application "APV", made current, whose pick-up site PU1 at (100, 50) is tray PU1; the
    // tray's site T1 at (10, 5) carries waffle "WPV" of 3 rows and 4 columns at the pitch.
    // The pick-up site's carrier state of T1, at die 5, is handed out remembered.
    void waffleOnCurrentApplication(double pitch, CarrierState*& state)
    {
        ASSERT_NE(addDie("WPV", "Waffle"), nullptr);
        auto* waffle = carrierOf<MatrixCarrier>("WPV");
        ASSERT_NE(waffle, nullptr);
        ASSERT_EQ(waffle->setRows(3), 1);
        ASSERT_EQ(waffle->setColumns(4), 1);
        waffle->setXPitch(pitch);
        waffle->setYPitch(pitch);

        ASSERT_EQ(m_bonder->addNewTray(PtString("PU1")), 1);
        Tray* tray = m_bonder->getTrayByName(PtString("PU1"));
        ASSERT_NE(tray, nullptr);
        ASSERT_EQ(tray->addSite(PtString("WPV"), waffle), 1);  // the waffle stands on tray site T1
        engine::Held<SiteParameter> traySite(tray->getSitesList().Item(0));
        ASSERT_TRUE(traySite);
        traySite->putAlias(PtString("T1"));
        traySite->putX(10.0);
        traySite->putY(5.0);

        ASSERT_EQ(m_bonder->addNewApplication(PtString("APV")), 1);
        engine::Held<Application> app(m_bonder->getApplicationByName(PtString("APV")));
        ASSERT_TRUE(app);
        auto* site = new AppPUSitePar(PtString("PU1"));
        site->putAlias(PtString("PU1"));
        site->putX(100.0);
        site->putY(50.0);
        ASSERT_EQ(app->getPUSites().append(site), 1);
        state = new CarrierState(PtString("T1"));
        state->Remember();
        if (site->GetBase()) state->Assign(site->GetBase());
        site->getCarrierStates().Append(state);
        state->setDieCarrier(waffle);
        state->m_dieIdx = 5;
        ASSERT_EQ(app->Store(3), 0);
        ASSERT_EQ(m_engine->setCurrentApplication(PtString("APV")), 1);
    }

    // Waits (bounded) until a page is up (shown since the last press: the button event
    // reset) and the controller's thread waits for the operator on it.
    bool pageUp()
    {
        Assistant* a = engine::assistant();
        return a && runUntil([&] {
                   return a->isBusy() != 0 && win::testing::waiterCount(a->readyEvent()->handle()) > 0;
               });
    }
    bool firstPage() { return pageUp(); }
    // The operator presses the button through IAssistant and the next page comes up.
    bool press(int32_t button)
    {
        if (m_assistant->buttonPressed(button) != S_OK) return false;
        return pageUp();
    }
    std::string caption(int32_t button) { return page().captions[button]; }
    // The last button: the command ends. 1 without a failure record, 0 with one.
    int pressLast(int32_t button)
    {
        EXPECT_EQ(m_assistant->buttonPressed(button), S_OK);
        return commandEnd();
    }
    int commandEnd()
    {
        EXPECT_TRUE(runUntil([&] { return m_engine->isBusy() == 0; }));
        return m_engine->wt(-1);
    }
    bool heard(const std::string& name)
    {
        return runUntil([&] { return m_sink->count(name) > 0; });
    }
    engine::AssistantPage page() { return engine::assistant()->page(); }
    bool visible(int32_t button) { return page().visible[button] != 0; }

    comrt::ComPtr<EventSink> m_sink = comrt::make<EventSink>();
    uint32_t m_sinkCookie = 0;
};

inline comrt::Bstr bstr(const std::string& s) { return comrt::Bstr(std::string_view(s)); }


}  // namespace carriertest
