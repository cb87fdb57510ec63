// The wizard page and the check list as the operator program meets them: a client on the
// Qt GUI thread with the server's classes in this process, a test wizard run by the
// controller's thread, and the release of the equipment while that wizard waits.

#include "wizard_fixture.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/devices/operator/check_list.h"
#include "win/sync.h"

#include <atomic>

using comrt::ComPtr;

namespace wizardtest {
namespace {

std::string text(BSTR s) { return comrt::utf8FromBstr(s); }

class AssistantSink final : public _IAssistantEventsSink {
public:
    HRESULT resetGUI(int32_t category) override { return seen("resetGUI(" + std::to_string(category) + ")"); }
    HRESULT showGUI(IWizardState** state) override
    {
        if (!state || !*state) return seen("showGUI(null)");
        states.push_back(ComPtr<IWizardState>(*state));  // keeps it: an added reference
        return seen("showGUI");
    }
    HRESULT Start() override { return seen("Start"); }
    HRESULT stop() override { return seen("stop"); }
    HRESULT buttonCaption(enAssistButtons btn, BSTR caption) override
    {
        return seen("caption(" + std::to_string(btn) + "," + text(caption) + ")");
    }
    HRESULT message(BSTR msg) override { return seen("message(" + text(msg) + ")"); }
    HRESULT showUserInput(ParameterType type, BSTR msg, BSTR def) override
    {
        return seen("input(" + std::to_string(type) + "," + text(msg) + "," + text(def) + ")");
    }
    HRESULT error() override { return seen("error"); }

    // The events since the last take.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    bool has(const std::string& name) const { return std::find(events.begin(), events.end(), name) != events.end(); }

    std::vector<std::string> events;
    std::vector<ComPtr<IWizardState>> states;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;

private:
    HRESULT seen(const std::string& name)
    {
        events.push_back(name);
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

class CheckListSink final : public _ICheckListEventsSink {
public:
    HRESULT resetCheckList() override
    {
        events.push_back("reset");
        return S_OK;
    }
    HRESULT showCheckListItem(BSTR caption, VARIANT_BOOL visible, VARIANT_BOOL checked, int32_t index) override
    {
        events.push_back("item(" + std::to_string(index) + "," + text(caption) + "," + std::to_string(visible) + "," +
                         std::to_string(checked) + ")");
        return S_OK;
    }
    std::vector<std::string> events;
};

class ControllerSink final : public _IAppControllerEventsSink {
public:
    HRESULT TeachingFinished() override { return seen("TeachingFinished"); }
    HRESULT TeachingCancelled() override { return seen("TeachingCancelled"); }
    HRESULT AlignCompleted() override { return seen("AlignCompleted"); }
    std::vector<std::string> events;

private:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        return S_OK;
    }
};

// What a wizard run on the controller's thread left behind.
struct WizardRun {
    std::atomic<int> result{-1};
    std::mutex lock;
    std::vector<std::string> steps;
};

class CommandAndWizardAcceptanceAssistant : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
        ASSERT_EQ(m_equipment->get_Assistant(m_assistant.put()), S_OK);
        ASSERT_TRUE(m_assistant);
        ASSERT_EQ(comrt::advise(m_assistant.get(), _IAssistantEvents::iid, m_sink->identity(), &m_cookie), S_OK);
        ASSERT_EQ(m_equipment->get_AppController(m_controller.put()), S_OK);
        ASSERT_TRUE(m_controller);
        ASSERT_EQ(comrt::advise(m_controller.get(), _IAppControllerEvents::iid, m_controllerSink->identity(),
                                &m_controllerCookie),
                  S_OK);
        m_engine = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
        ASSERT_NE(m_engine, nullptr);
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        if (m_cookie && m_assistant) comrt::unadvise(m_assistant.get(), _IAssistantEvents::iid, m_cookie);
        if (m_controllerCookie && m_controller)
            comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, m_controllerCookie);
        m_assistant.reset();
        m_controller.reset();
        m_equipment.reset();
        WizardTest::TearDown();
    }

    // The test wizard runs as the controller's command; its result and steps go to run.
    void startWizard(WizardRun& run, std::function<void(TestWizard&)> prepare = {})
    {
        AppController::setProductionBody([&run, prepare](AppController& c, int32_t) {
            TestWizard wizard(&c);
            if (prepare) prepare(wizard);
            const int result = c.runWizard(wizard);
            {
                std::lock_guard guard(run.lock);
                run.steps = wizard.steps();
            }
            run.result = result;
            return result;
        });
        ASSERT_EQ(m_controller->run(), S_OK);
    }
    // Runs the GUI thread until the sink has received n pages.
    bool pages(size_t n) { return runUntil([&] { return m_sink->states.size() >= n; }); }

    ComPtr<IEquipment> m_equipment;
    ComPtr<IAssistant> m_assistant;
    ComPtr<IAppController> m_controller;
    AppController* m_engine = nullptr;
    ComPtr<AssistantSink> m_sink = comrt::make<AssistantSink>();
    ComPtr<ControllerSink> m_controllerSink = comrt::make<ControllerSink>();
    uint32_t m_cookie = 0;
    uint32_t m_controllerCookie = 0;
};

VARIANT_BOOL flagOf(IWizardState* s, HRESULT (IWizardState::*get)(VARIANT_BOOL*))
{
    VARIANT_BOOL v = 0x5a;
    EXPECT_EQ((s->*get)(&v), S_OK);
    return v;
}

std::string headerOf(IWizardState* s)
{
    comrt::Bstr b;
    EXPECT_EQ(s->get_Header(b.put()), S_OK);
    return text(b.get());
}

TEST_F(CommandAndWizardAcceptanceAssistant, ATestWizardPublishesItsPagesAndTakesTheOperatorsAnswers)
{
    // Catches pages published out of order or off the GUI thread, flags mapped to the wrong
    // state property, one WizardState shared by two pages, a press that does not wake the
    // wizard or the wrong button read, typed text not handed over once, and an unknown
    // button changing the wizard's state.
    WizardRun run;
    startWizard(run);
    ASSERT_TRUE(pages(1));
    EXPECT_EQ(m_sink->take(),
              (std::vector<std::string>{"Start", "resetGUI(0)", "caption(0,Cancel)", "caption(1,Back)", "caption(2,Next)",
                                        "caption(3,Finish)", "message(Step 1)", "showGUI"}));
    IWizardState* first = m_sink->states[0].get();
    EXPECT_EQ(headerOf(first), "Test wizard");
    comrt::Bstr message;
    ASSERT_EQ(first->get_message(message.put()), S_OK);
    EXPECT_EQ(text(message.get()), "Step 1");
    int32_t category = -1;
    ASSERT_EQ(first->get_Category(&category), S_OK);
    EXPECT_EQ(category, 0);
    using W = IWizardState;
    struct Flag {
        const char* name;
        HRESULT (W::*get)(VARIANT_BOOL*);
        VARIANT_BOOL value;
    };
    for (const Flag& f : {Flag{"OKVisible", &W::get_OKVisible, VARIANT_TRUE}, Flag{"OKEnabled", &W::get_OKEnabled, VARIANT_TRUE},
                          Flag{"CancelVisible", &W::get_CancelVisible, VARIANT_TRUE},
                          Flag{"PrevEnabled", &W::get_PrevEnabled, VARIANT_TRUE},
                          Flag{"NextVisible", &W::get_NextVisible, VARIANT_TRUE},
                          Flag{"ApplyVisible", &W::get_ApplyVisible, VARIANT_FALSE},
                          Flag{"ApplyEnabled", &W::get_ApplyEnabled, VARIANT_TRUE},
                          Flag{"SaveVisible", &W::get_SaveVisible, VARIANT_FALSE},
                          Flag{"RefreshVisible", &W::get_RefreshVisible, VARIANT_FALSE}}) {
        EXPECT_EQ(flagOf(first, f.get), f.value) << f.name;
    }

    // An unknown button: the same page again, the wizard where it was.
    ASSERT_EQ(m_assistant->buttonPressed(7), S_OK);
    ASSERT_TRUE(pages(2));
    EXPECT_EQ(m_sink->take(), std::vector<std::string>{"showGUI"});
    IWizardState* second = m_sink->states[1].get();
    EXPECT_NE(first, second);
    ASSERT_EQ(first->put_Header(comrt::Bstr(std::string_view("changed")).get()), S_OK);
    EXPECT_EQ(headerOf(second), "Test wizard") << "each page is a state of its own";

    // The typed value, then Next: the wizard takes the text once.
    ASSERT_EQ(m_assistant->inputReceived(comrt::Bstr(std::string_view("12.5")).get()), S_OK);
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);
    ASSERT_TRUE(pages(3));
    EXPECT_EQ(m_sink->take(), (std::vector<std::string>{"message(Step 2)", "showGUI"}));
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    EXPECT_EQ(run.result.load(), 1);
    {
        std::lock_guard guard(run.lock);
        EXPECT_EQ(run.steps, (std::vector<std::string>{"first", "second(12.5|)", "finish"}));
    }
    ASSERT_TRUE(runUntil([&] { return m_sink->has("stop") && !m_controllerSink->events.empty(); }));
    EXPECT_EQ(m_controllerSink->events, std::vector<std::string>{"TeachingFinished"});
    EXPECT_EQ(m_sink->offGui, 0);
}

TEST_F(CommandAndWizardAcceptanceAssistant, APressWhileAStepWorksDoesNotAdvanceTheNextPage)
{
    // Catches a press made during a step that wakes the wait for the page the step shows.
    win::UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    win::UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    WizardRun run;
    startWizard(run, [&](TestWizard& w) {
        w.duringSecond = [&] {
            SetEvent(entered.get());
            WaitForSingleObject(release.get(), 20000);
        };
    });
    ASSERT_TRUE(pages(1));
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);
    ASSERT_EQ(WaitForSingleObject(entered.get(), 20000), WAIT_OBJECT_0);
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);  // would finish the wizard if it counted
    SetEvent(release.get());
    ASSERT_TRUE(pages(2));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(run.result.load(), -1) << "still waiting on page 2";
    VARIANT_BOOL busy = VARIANT_FALSE;
    ASSERT_EQ(m_controller->get_isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_TRUE);
    ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    EXPECT_EQ(run.result.load(), 0);
    std::lock_guard guard(run.lock);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"first", "second(|)", "cancel"}));
}

TEST_F(CommandAndWizardAcceptanceAssistant, PageCallsPublishTheirEventsAndTheBracketRestoresThePage)
{
    // Catches error after message, a default value published twice, and a bracket that
    // does not give back the page from before it (or gives back the message).
    Assistant* a = engine::assistant();
    ASSERT_NE(a, nullptr);
    a->showError("Bad");
    a->askInput("Width", PT_DOUBLE, "2.5");
    a->requestInput();
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 4; }));
    EXPECT_EQ(m_sink->take(),
              (std::vector<std::string>{"error", "message(Bad)", "input(2,Width,2.5)", "input(2,Width,)"}));

    // Requests asked faster than the pump raises them (a Back right after a Next) each keep
    // their own prompt, kind and default.
    a->askInput("Bond time (ms)", PT_LONG, "");
    a->askInput("Search velocity (mm/sec)", PT_DOUBLE, "");
    a->askInput("Bond time (ms)", PT_LONG, "275");
    a->requestInput();
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 4; }));
    EXPECT_EQ(m_sink->take(), (std::vector<std::string>{"input(1,Bond time (ms),)", "input(2,Search velocity (mm/sec),)",
                                                        "input(1,Bond time (ms),275)", "input(1,Bond time (ms),)"}));
    EXPECT_EQ(a->page().defaultValue, "");

    a->setHeader("Outer");
    a->setPrompt("Outer prompt");
    a->setInput("typed");
    a->showButton(AB_SAVE, 1);
    const engine::AssistantPage before = a->page();
    a->start();
    a->reset();
    a->setHeader("Inner");
    a->setPrompt("Inner prompt");
    a->askInput("Count", PT_INTEGER, "");
    a->showButton(AB_NEXT, 1);
    a->enableButtons(0);
    a->setMessage("Inner message");
    a->stop();
    const engine::AssistantPage after = a->page();
    EXPECT_EQ(after.header, before.header);
    EXPECT_EQ(after.input, before.input);
    EXPECT_EQ(after.prompt, before.prompt);
    EXPECT_EQ(after.inputType, before.inputType);
    EXPECT_EQ(after.category, before.category);
    EXPECT_EQ(after.visible, before.visible);
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.message, "Inner message");
    EXPECT_EQ(a->takeInput(), "typed");
    EXPECT_EQ(a->takeInput(), "");
}

TEST_F(CommandAndWizardAcceptanceAssistant, ReleasingTheEquipmentWhileAWizardWaitsCancelsItAndJoinsEveryThread)
{
    // Catches an assistant freed under a wizard that still runs (or one that never wakes),
    // a controller thread left running after the release, and a wizard ended without its
    // cancel path.
    WizardRun run;
    startWizard(run);
    ASSERT_TRUE(pages(1));
    comrt::unadvise(m_assistant.get(), _IAssistantEvents::iid, std::exchange(m_cookie, 0));
    comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_controllerCookie, 0));
    m_assistant.reset();
    m_controller.reset();
    m_equipment.reset();  // the session closes here
    EXPECT_EQ(engine::assistant(), nullptr);
    EXPECT_EQ(engine::checkList(), nullptr);
    EXPECT_EQ(run.result.load(), 0);
    std::lock_guard guard(run.lock);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"first", "cancel"}));
}

using CommandAndWizardAcceptanceCheckList = CommandAndWizardAcceptanceAssistant;

TEST_F(CommandAndWizardAcceptanceCheckList, ShowPublishesTenItemsAndClearOnlyResets)
{
    // Catches items published from the wrong index or when queued, an index outside the
    // list written somewhere, and clear publishing items.
    ComPtr<ICheckList> client;
    ASSERT_EQ(m_equipment->get_CheckList(client.put()), S_OK);
    ASSERT_TRUE(client);
    ComPtr<CheckListSink> sink = comrt::make<CheckListSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(client.get(), _ICheckListEvents::iid, sink->identity(), &cookie), S_OK);
    CheckList* list = engine::checkList();
    ASSERT_NE(list, nullptr);

    list->setCaption("Last", 9);
    list->setVisible(1, 10);
    list->setVisible(1, -1);
    list->setChecked(1, 10);
    list->setCaption("Nowhere", -1);
    list->show();
    list->setChecked(1, 9);  // before the pump runs: the item is read when it fires
    ASSERT_TRUE(runUntil([&] { return sink->events.size() >= 10; }));
    ASSERT_EQ(sink->events.size(), 10u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sink->events[static_cast<size_t>(i)], "item(" + std::to_string(i) + ",,0,0)");
    EXPECT_EQ(sink->events[9], "item(9,Last,0,-1)");

    sink->events.clear();
    list->clear();
    list->show();
    ASSERT_TRUE(runUntil([&] { return sink->events.size() >= 11; }));
    EXPECT_EQ(sink->events[0], "reset");
    EXPECT_EQ(sink->events[10], "item(9,,0,0)");
    comrt::unadvise(client.get(), _ICheckListEvents::iid, cookie);
}

}  // namespace
}  // namespace wizardtest
