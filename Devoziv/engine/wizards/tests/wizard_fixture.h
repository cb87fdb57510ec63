#pragma once
// The wizards on the simulated machine: a session on a temporary data root (the client
// fixture's, with the Qt GUI thread as the client's apartment), the root's controller
// with a bonder and its head, and a small teaching wizard of three pages.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/teach_machine.h"
#include "in_process_server.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wizardtest {

// Page 1 is shown after construction; Next goes to page 2 (which takes the typed text
// twice), Next there finishes (TeachingFinished), Finish there stops, Cancel on either
// page cancels (TeachingCancelled). No Back cell anywhere.
class TestWizard : public ITeachMachine {
public:
    // beforeFirstPage runs inside the constructor, once the dialogue has started and
    // before the first page's message is set.
    explicit TestWizard(AppController* controller, int32_t locationMode = 0,
                        std::function<void()> beforeFirstPage = {})
        : ITeachMachine(engine::assistant(), controller, 3, kTeachEvents, locationMode),
          m_beforeFirstPage(std::move(beforeFirstPage))
    {
        assistant()->setHeader("Test wizard");
        setCell(0, EV_NEXT, this, 1, &TestWizard::first, nullptr);
        setCell(1, EV_NEXT, this, 2, &TestWizard::second, nullptr);
        setCell(1, EV_CANCEL, this, 0, &TestWizard::cancel, nullptr);
        setCell(2, EV_NEXT, this, 2, &TestWizard::finish, nullptr);
        setCell(2, EV_CANCEL, this, 0, &TestWizard::cancel, nullptr);
        setCell(2, EV_FINISH, this, 0, &TestWizard::failed, nullptr);
        fire(EV_NEXT);
    }

    // Run inside the step to page 2, before and after it prepares the page.
    std::function<void()> duringSecond;
    std::function<void()> afterSecond;

    std::vector<std::string> steps() const
    {
        std::lock_guard guard(m_lock);
        return m_steps;
    }

private:
    void step(std::string name)
    {
        std::lock_guard guard(m_lock);
        m_steps.push_back(std::move(name));
    }
    int first()
    {
        step("first");
        if (m_beforeFirstPage) std::exchange(m_beforeFirstPage, {})();
        assistant()->setMessage("Step 1");
        return 1;
    }
    int second()
    {
        const std::string typed = assistant()->takeInput();
        const std::string again = assistant()->takeInput();
        step("second(" + typed + "|" + again + ")");
        if (duringSecond) duringSecond();
        assistant()->setMessage("Step 2");
        if (afterSecond) afterSecond();
        return 1;
    }
    int finish()
    {
        step("finish");
        notifyController(3);
        return 0;
    }
    int cancel()
    {
        step("cancel");
        markCancelled();
        notifyController(4);
        return 0;
    }
    int failed()
    {
        step("failed");
        markStopped();
        return 0;
    }

    std::function<void()> m_beforeFirstPage;
    mutable std::mutex m_lock;
    std::vector<std::string> m_steps;
};

class WizardTest : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_Equipment, &CLSID_AppController, &CLSID_Assistant, &CLSID_CheckList,
                       &CLSID_WizardState, &CLSID_BHead, &CLSID_force, &CLSID_axis, &CLSID_Sen, &CLSID_Eff,
                       &CLSID_Params, &CLSID_Parameter, &CLSID_LLDConfigurator, &CLSID_Cycle});
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        closeSession();
    }

    void startSession() { m_session = std::make_unique<EquipmentSession>(); }
    void closeSession()
    {
        if (m_head) std::exchange(m_head, nullptr)->Forget();
        if (m_session) {
            if (AppController* c = controllerOrNull()) c->setBonder(nullptr);
            m_session->destroy();  // the bonder made here goes with the root's members
        }
        m_session.reset();
    }
    Equipment& root() { return *m_session->root(); }
    LLDObjFactory& factory() { return *dynamic_cast<LLDObjFactory*>(root().getLLDObjFactory()); }
    AppController* controllerOrNull() { return dynamic_cast<AppController*>(root().m_appController); }
    AppController& controller()
    {
        if (!m_session) startSession();
        return *controllerOrNull();
    }
    Bonder& bonder()
    {
        auto* b = dynamic_cast<Bonder*>(root().m_bonder);
        if (!b) {
            b = new Bonder;
            b->Remember();  // the root's hold
            b->Assign(engine::mainDatabase());
            root().m_bonder = b;
        }
        return *b;
    }
    // The bonder's head with every axis initialised; the controller works with the bonder.
    BHead& readyHead()
    {
        if (!m_head) {
            controller().setBonder(&bonder());
            m_head = bonder().getHead();
            EXPECT_NE(m_head, nullptr);
            m_head->Remember();
            EXPECT_EQ(m_head->initAxes(), 1);
            EXPECT_EQ(m_head->wt(-1), 1);
        }
        return *m_head;
    }

    // Identifiers the assistant queued so far (no wrapper takes them in these tests).
    static std::vector<int32_t> drain(engine::ControllerQueue& queue)
    {
        std::vector<int32_t> out;
        int32_t id = 0;
        while (queue.tryTake(id)) out.push_back(id);
        return out;
    }
    // Waits (bounded) until the assistant publishes a page, then presses the button.
    static bool pressOnNextPage(int32_t button)
    {
        Assistant* a = engine::assistant();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int32_t id = 0;
        while (std::chrono::steady_clock::now() < end) {
            while (a->events().tryTake(id))
                if (id == engine::AE_SHOW_GUI) {
                    a->pressButton(button);
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    win::ScopedTimeScale m_scale{0.2};
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    BHead* m_head = nullptr;
};

}  // namespace wizardtest
