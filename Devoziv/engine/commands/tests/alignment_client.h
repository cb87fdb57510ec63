#pragma once
// A client of the alignment, reference-point and verification commands as the operator
// program is one: the Equipment made in this process and started, its IAssistant and
// IAppController, a sink on each that records what arrived (the wizard's pages, and the
// controller's events by name), all on the Qt GUI thread of the wizard fixture.

#include "wizard_fixture.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/devices/axes/axis.h"
#include "win/test_hooks.h"

#include <algorithm>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace alignmenttest {

// One page as the client received it with showGUI.
struct Page {
    std::string header;
    std::string message;
    bool finish = false;
    bool next = false;
    bool cancel = false;
    bool back = false;
};

// The assistant's events: every page with its state, the captions, the messages, and the
// order of showGUI and message.
class PageSink final : public _IAssistantEventsSink {
public:
    HRESULT showGUI(IWizardState** state) override
    {
        Page page;
        if (state && *state) {
            IWizardState* s = *state;
            comrt::Bstr header, message;
            s->get_Header(header.put());
            s->get_message(message.put());
            page.header = comrt::utf8FromBstr(header.get());
            page.message = comrt::utf8FromBstr(message.get());
            page.finish = flag(s, &IWizardState::get_OKVisible);
            page.next = flag(s, &IWizardState::get_NextVisible);
            page.cancel = flag(s, &IWizardState::get_CancelVisible);
            page.back = flag(s, &IWizardState::get_PrevVisible);
            states.push_back(comrt::ComPtr<IWizardState>(s));
        }
        pages.push_back(page);
        events.push_back("showGUI");
        return S_OK;
    }
    HRESULT buttonCaption(enAssistButtons button, BSTR caption) override
    {
        captions[button] = comrt::utf8FromBstr(caption);
        return S_OK;
    }
    HRESULT showUserInput(ParameterType, BSTR prompt, BSTR defaultVal) override
    {
        inputs.push_back({comrt::utf8FromBstr(prompt), comrt::utf8FromBstr(defaultVal)});
        return S_OK;
    }
    HRESULT message(BSTR msg) override
    {
        events.push_back("message");
        messages.push_back(comrt::utf8FromBstr(msg));
        return S_OK;
    }

    // A settled page arrived since the last take: a message, then its showGUI.
    bool settled() const
    {
        auto m = std::find(events.begin(), events.end(), "message");
        return m != events.end() && std::find(m, events.end(), "showGUI") != events.end();
    }
    void take() { events.clear(); }

    std::vector<Page> pages;
    std::map<int32_t, std::string> captions;
    std::vector<std::string> messages;
    std::vector<std::string> events;  // "showGUI" and "message" in order of arrival
    std::vector<std::pair<std::string, std::string>> inputs;  // prompt and default of each input request
    std::vector<comrt::ComPtr<IWizardState>> states;

private:
    static bool flag(IWizardState* s, HRESULT (IWizardState::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL v = VARIANT_FALSE;
        (s->*get)(&v);
        return v != VARIANT_FALSE;
    }
};

// The controller's events of the alignment, reference-point and teaching commands by name,
// in order; a sink for more events derives from it.
class CommandEventSink : public _IAppControllerEventsSink {
public:
    HRESULT AlignCompleted() override { return seen("AlignCompleted"); }
    HRESULT AlignCancelled() override { return seen("AlignCancelled"); }
    HRESULT RefPointCompleted() override { return seen("RefPointCompleted"); }
    HRESULT TeachingFinished() override { return seen("TeachingFinished"); }
    HRESULT TeachingCancelled() override { return seen("TeachingCancelled"); }

    bool heard(const std::string& name) const { return std::find(events.begin(), events.end(), name) != events.end(); }
    int count(const std::string& name) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }

    // A marker the test queues behind the events it waits for (an event no command raises),
    // counted here and kept out of the events.
    static constexpr int32_t kMarkerEvent = 39;  // OriginalZeroPositionFinished
    HRESULT OriginalZeroPositionFinished() override
    {
        ++markers;
        return S_OK;
    }

    std::vector<std::string> events;
    int markers = 0;

protected:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        return S_OK;
    }
};

// The controller's events of these commands by name, in order; the names verifiedSite
// carried, in order.
class ControllerSink final : public CommandEventSink {
public:
    HRESULT verifiedSite(BSTR siteName) override
    {
        sites.push_back(comrt::utf8FromBstr(siteName));
        return seen("verifiedSite");
    }

    std::vector<std::string> sites;
};

// The client started: the Equipment (with any further classes the test needs registered
// first), its assistant and controller, the two sinks advised; all let go in TearDown.
class AlignmentClientTest : public wizardtest::WizardTest {
protected:
    explicit AlignmentClientTest(std::vector<const CLSID*> moreClasses = {}) : m_moreClasses(std::move(moreClasses)) {}

    void SetUp() override
    {
        WizardTest::SetUp();
        for (const CLSID* clsid : m_moreClasses) m_classes.add({clsid});
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
        ASSERT_EQ(m_equipment->get_Assistant(m_assistant.put()), S_OK);
        ASSERT_EQ(m_equipment->get_AppController(m_controller.put()), S_OK);
        ASSERT_TRUE(m_assistant && m_controller);
        ASSERT_EQ(comrt::advise(m_assistant.get(), _IAssistantEvents::iid, m_pages->identity(), &m_pageCookie), S_OK);
        ASSERT_EQ(comrt::advise(m_controller.get(), _IAppControllerEvents::iid, m_events->identity(), &m_eventCookie),
                  S_OK);
    }
    void TearDown() override
    {
        releaseInterfaces();
        WizardTest::TearDown();
    }

    // Unadvises the two sinks and lets the assistant, the controller and the Equipment go.
    void releaseInterfaces()
    {
        if (m_pageCookie) comrt::unadvise(m_assistant.get(), _IAssistantEvents::iid, std::exchange(m_pageCookie, 0));
        if (m_eventCookie)
            comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_eventCookie, 0));
        m_pages->states.clear();
        m_assistant.reset();
        m_controller.reset();
        m_equipment.reset();
    }

    // Runs the GUI thread until every controller event queued so far has reached the sinks:
    // a marker queued behind them has come (one source's events arrive in order). Before a
    // check of the events a command raised, once it has raised them.
    bool eventsDelivered()
    {
        auto* controller = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
        if (!controller) return false;
        const int before = m_events->markers;
        controller->queueEvent(CommandEventSink::kMarkerEvent);
        return runUntil([&] { return m_events->markers > before; });
    }

    // Runs the GUI thread until the controller's thread waits for the operator.
    bool waiting()
    {
        Assistant* a = engine::assistant();
        return a && runUntil([&] { return win::testing::waiterCount(a->readyEvent()->handle()) > 0; });
    }

    comrt::ComPtr<IEquipment> m_equipment;
    comrt::ComPtr<IAssistant> m_assistant;
    comrt::ComPtr<IAppController> m_controller;
    comrt::ComPtr<PageSink> m_pages = comrt::make<PageSink>();
    comrt::ComPtr<ControllerSink> m_events = comrt::make<ControllerSink>();
    uint32_t m_pageCookie = 0;
    uint32_t m_eventCookie = 0;

private:
    std::vector<const CLSID*> m_moreClasses;
};

// The client with the machine's side at hand, for tests that place the simulated axes where
// the operator would: the die, wafer, carrier and wafer table classes registered; the
// engine's controller, bonder, head and axis factory; the head's and the stations' axes
// ready; axes moved by identifier and dice added to the bonder.
class MachineClientTest : public AlignmentClientTest {
protected:
    MachineClientTest() : AlignmentClientTest({&CLSID_Die, &CLSID_Wafer, &CLSID_DieCarrier, &CLSID_WaferDevice}) {}

    // Finds the engine's objects and readies the axes; called by SetUp after the client's start.
    void readyMachine()
    {
        Equipment* root = engine::equipmentRoot();
        ASSERT_NE(root, nullptr);
        root->setPelsiraMachine(0);  // the station axes share the Y travel with the head
        m_engine = dynamic_cast<AppController*>(root->m_appController);
        ASSERT_NE(m_engine, nullptr);
        m_bonder = m_engine->getBonder();
        ASSERT_NE(m_bonder, nullptr);
        m_head = m_bonder->getHead();
        ASSERT_NE(m_head, nullptr);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
        m_factory = rootLLDObjFactory();
        ASSERT_NE(m_factory, nullptr);
        for (int32_t id : {LLD_O_AXIS_HEAD_FOCUS, LLD_O_AXIS_WH_Y, LLD_O_AXIS_PU_Y}) {
            linAx& a = axis(id);
            if (!a.isInit()) {
                ASSERT_EQ(a.init(nullptr), 1);
                ASSERT_EQ(a.wt(-1), 1);
            }
        }
    }

    linAx& axis(int32_t id)
    {
        linAx* a = m_factory->getAxis(id);
        EXPECT_NE(a, nullptr) << id;
        a->Forget();  // the factory keeps its devices resident
        return *a;
    }
    double position(int32_t id) { return axis(id).curPosGet(); }
    void moveAxis(int32_t id, double target)
    {
        linAx& a = axis(id);
        ASSERT_EQ(a.absMove(target), 1) << "axis " << id << " to " << target;
        ASSERT_EQ(a.wt(-1), 1);
    }

    // A die of the bonder taking its dice from the carrier kind named ("Waffle", "Wafer", ...),
    // saved; its carrier is the carrier of that name.
    Die* addDie(const std::string& name, const char* from)
    {
        EXPECT_EQ(m_bonder->addNewDie(PtString(name)), 1);
        Die* die = m_bonder->getDieByName(PtString(name));
        EXPECT_NE(die, nullptr);
        if (!die) return nullptr;
        Parameter* p = die->getGeneralParList().getPar(PtString("Get Die From"));
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(PtString(from)), 1);
            p->Forget();
        }
        EXPECT_EQ(die->Save(), 0);
        return die;
    }

    AppController* m_engine = nullptr;
    Bonder* m_bonder = nullptr;
    BHead* m_head = nullptr;
    LLDObjFactory* m_factory = nullptr;
};

}  // namespace alignmenttest
