#pragma once
// The pickup segment's fixture on the simulated machine: a bonder session whose head is
// bound to the session's devices, the controller's segment traces kept, and the simulated
// scene with the default layout. carrierDie puts a die on a carrier for the controller's
// thread to pick, run* run a segment there.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/production/cycle_components.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "engine/wizards/manual_align_wizard.h"
#include "imaging/sim_scene.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace productiontest {

namespace sim = imaging::sim;

constexpr double kReset = 5.0;
constexpr double kSurface = 20.0;  // the pick-up site's height over the carrier's own site

// The operator at the manual alignment wizard, answering the engine's assistant from a
// thread of its own while it lives. Cancel presses Cancel on each alignment offered
// (CancelAny on any page a wizard shows);
// Confirm shows the first point (showFirst moves the machine onto the object's first
// corner, as the operator would; the wizard predicts the other points from it) and then
// confirms every page, up to kMostConfirmed alignments (then it cancels, so that a
// step asking again and again ends); verifyCentre has the wizard show the centre before
// Finish. answers counts the alignments answered.
class WizardOperator {
public:
    enum class Answer { Cancel, CancelAny, Confirm };
    explicit WizardOperator(Answer answer, std::function<void()> showFirst = {}, bool verifyCentre = false)
        : m_answer(answer),
          m_showFirst(std::move(showFirst)),
          m_verifyCentre(verifyCentre),
          m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    ~WizardOperator()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    WizardOperator(const WizardOperator&) = delete;
    WizardOperator& operator=(const WizardOperator&) = delete;
    std::atomic<int> answers{0};
    static constexpr int kMostConfirmed = 4;

private:
    void run(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            bool answered = false;
            {
                // The session is not stopped while its assistant is answered.
                std::shared_lock gate(modeltest::sessionGate());
                answered = answerOnce();
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Answers the assistant's page once; false when it shows none to answer.
    bool answerOnce()
    {
        Assistant* a = engine::assistant();
        if (!a || !a->isBusy()) return false;
        const engine::AssistantPage page = a->page();
        if (m_answer == Answer::CancelAny) {
            ++answers;
            a->pressButton(AB_CANCEL);
            return true;
        }
        if (page.header.rfind("Manual Alignment of ", 0) != 0) return false;
        const bool first = page.message == CManualAlign::kFirstPointText;
        if (m_answer == Answer::Cancel) {
            ++answers;
            a->pressButton(AB_CANCEL);
            return true;
        }
        if (first) {
            if (++answers > kMostConfirmed) {
                a->pressButton(AB_CANCEL);
                return true;
            }
            if (m_showFirst) m_showFirst();
        }
        if (m_verifyCentre && page.message == CManualAlign::kReteachSecondRefText) {
            a->pressButton(AB_NEXT);  // "Verify": the wizard brings the centre under the camera
            return true;
        }
        a->pressButton(page.visible[AB_FINISH] ? AB_FINISH : AB_NEXT);
        return true;
    }

    const Answer m_answer;
    const std::function<void()> m_showFirst;
    const bool m_verifyCentre;
    std::jthread m_thread;
};

class PickupTest : public modeltest::BonderSessionTest {
protected:
    void SetUp() override
    {
        BonderSessionTest::SetUp();
        if (HasFatalFailure()) return;
        m_bonder->prepare();  // its head, bound to the session's devices
        engine::equipmentRoot()->putVisionEnabled(0);
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        m_head = m_bonder->getHead();
        ASSERT_NE(m_head, nullptr);
        m_bonder->setResetHeight(kReset);
        for (int32_t s = 0; s < engine::kLogSegments; ++s) {
            m_traces[s] = std::make_unique<TraceLog>(s);
            m_traces[s]->m_level = 4;
            engine::setSegmentTrace(s, m_traces[s].get());
        }
        m_scene = engine::vision::simulatedScene();
        engine::vision::layout::buildDefaultLayout(*m_scene);
    }
    void TearDown() override
    {
        AppController::setProductionBody(nullptr);
        m_components.clear();
        for (int32_t s = 0; s < engine::kLogSegments; ++s) engine::setSegmentTrace(s, nullptr);
        m_state = nullptr;  // the components held it
        BonderSessionTest::TearDown();
    }

    void set(ParList& list, const char* name, const std::string& text)
    {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(text), 1) << name << " = " << text;
        p->Forget();
    }

    // A die (on a 2 x 2 waffle pack unless told) at (110, -30) of the pick-up table (site coordinates: the
    // camera Y reaches it with the table's Y at 0), the next die at index.
    Die& carrierDie(int32_t index, const char* from = "Waffle")
    {
        EXPECT_EQ(m_bonder->addNewDie("Waffle Die"), 1);
        Die* die = m_bonder->getDieByName("Waffle Die");
        EXPECT_NE(die, nullptr);
        set(die->getGeneralParList(), "Get Die From", from);
        EXPECT_TRUE(m_bonder->addNewDieCarrier("Waffle Die"));
        DieCarrier* carrier = m_bonder->getDieCarrierByName("Waffle Die");
        EXPECT_NE(carrier, nullptr);
        carrier->putDieName(PtString("Waffle Die"));
        die->putWidth(3.0);
        die->putHeight(3.0);
        if (auto* wafer = dynamic_cast<Wafer*>(carrier)) {
            EXPECT_EQ(wafer->setRows(2), 1);
            EXPECT_EQ(wafer->setColumns(2), 1);
            for (int32_t map : {1, 0}) {
                wafer->putCurrentWaferMap(map);
                for (int i = 0; i < 4; ++i) wafer->AddWaferElement(new WaferElement(6.0 * (i % 2), 6.0 * (i / 2), BIN_CODE_GOOD_DIE));
            }
            WaferDevice* table = m_bonder->getWaferDevice();
            EXPECT_NE(table, nullptr);
            EXPECT_EQ(table->init(nullptr), 1);
            EXPECT_EQ(table->wt(-1), 1);
        }
        if (auto* pack = dynamic_cast<WaffleCarrier*>(carrier)) {
            EXPECT_EQ(pack->setRows(2), 1);
            EXPECT_EQ(pack->setColumns(2), 1);
            pack->setXPitch(6.0);
            pack->setYPitch(6.0);
        }
        DieCarrier* pack = carrier;
        m_components.pDie.hold(die);
        m_components.pDieCarrier.hold(pack);
        auto* own = new SiteParameter;
        own->putX(110.0);
        own->putY(-30.0);
        m_components.pCarrierSite.hold(own);
        auto* site = new AppPUSitePar;
        site->putZ(kSurface);
        m_components.pPUSite.hold(site);
        m_state = new CarrierState(PtString("Waffle Die"));
        m_state->setDieCarrier(pack);
        m_state->m_dieIdx = index;
        m_components.pCarrierState.hold(m_state);
        mountTool(die->getPickupToolName());
        return *die;
    }
    // The tool of that name mounted in its holder (no exchange before the pick).
    void mountTool(const PtString& name)
    {
        PUpTool& tool = *m_head->getPUpTool();
        tool.putToolName(name);
        m_head->initialize();  // the simulated holder seats the mounted tool
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(tool.isToolHolderPresent(), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->getYAxis()->travelSet(100.0), 1);
        ASSERT_EQ(m_head->getPUYAxis()->travelSet(200.0), 1);
    }

    // Where the segment will pick the die at the state's index.
    cv::Point2d pickPosition()
    {
        double x = 0, y = 0, h = 0, t = 0;
        EXPECT_EQ(m_controller->computePickupCoordinates(m_components, x, y, h, t), 1);
        return {x, y};
    }
    // A die of the scene in its pocket at that pick position (site coordinates).
    uint32_t dieInPocket(cv::Point2d at)
    {
        return m_scene->add({{sim::FrameKind::PickUp, at.x, at.y, 0.0}, sim::DieRect{3.0, 3.0}});
    }
    sim::FrameKind frameOf(uint32_t id)
    {
        for (const auto& [fid, f] : m_scene->features())
            if (fid == id) return f.at.frame;
        ADD_FAILURE() << "feature " << id << " gone";
        return sim::FrameKind::Machine;
    }
    cv::Point2d placeOf(uint32_t id)
    {
        for (const auto& [fid, f] : m_scene->features())
            if (fid == id) return {f.at.x, f.at.y};
        return {NAN, NAN};
    }

    // Runs a segment on the controller's thread; its result.
    int runSegment(const std::function<int(AppController&)>& segment)
    {
        std::atomic<int> result{-1};
        AppController::setProductionBody([&](AppController& c, int32_t) {
            result = segment(c);
            return result.load();
        });
        EXPECT_EQ(m_controller->executeProd(), 1);
        (void)m_controller->wt(-1);
        AppController::setProductionBody(nullptr);
        return result;
    }
    // The bond site B, the multi-cell site and the single-cell site S of the components.
    void sites(double bx, double by, double bz, double mcZ)
    {
        auto* bond = new SiteParameter;
        bond->putX(bx);
        bond->putY(by);
        bond->putZ(bz);
        m_components.pBondSite.hold(bond);
        auto* mc = new SiteParameter;
        mc->putZ(mcZ);
        m_components.pMCSite.hold(mc);
        auto* sc = new SiteParameter;
        m_components.pSCSite.hold(sc);
    }
    int runPickup()
    {
        return runSegment([this](AppController& c) { return c.executePickup(m_components); });
    }
    std::vector<int32_t> takeEvents()
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (m_controller->events().tryTake(id)) ids.push_back(id);
        return ids;
    }
    bool logged(const std::string& part)
    {
        for (const auto& l : m_log.lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    win::ScopedTimeScale m_fast{0.2};
    AppController* m_controller = nullptr;
    BHead* m_head = nullptr;
    CarrierState* m_state = nullptr;  // held by m_components
    CycleComponents m_components;
    std::unique_ptr<TraceLog> m_traces[engine::kLogSegments];
    std::shared_ptr<sim::Scene> m_scene;
};

}  // namespace productiontest
