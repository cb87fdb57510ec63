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

// The controller's events of these commands by name, in order; the names verifiedSite
// carried, in order.
class ControllerSink final : public _IAppControllerEventsSink {
public:
    HRESULT AlignCompleted() override { return seen("AlignCompleted"); }
    HRESULT AlignCancelled() override { return seen("AlignCancelled"); }
    HRESULT RefPointCompleted() override { return seen("RefPointCompleted"); }
    HRESULT TeachingFinished() override { return seen("TeachingFinished"); }
    HRESULT TeachingCancelled() override { return seen("TeachingCancelled"); }
    HRESULT verifiedSite(BSTR siteName) override
    {
        sites.push_back(comrt::utf8FromBstr(siteName));
        return seen("verifiedSite");
    }

    bool heard(const std::string& name) const { return std::find(events.begin(), events.end(), name) != events.end(); }

    std::vector<std::string> events;
    std::vector<std::string> sites;

private:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        return S_OK;
    }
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
        if (m_pageCookie) comrt::unadvise(m_assistant.get(), _IAssistantEvents::iid, std::exchange(m_pageCookie, 0));
        if (m_eventCookie)
            comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_eventCookie, 0));
        m_pages->states.clear();
        m_assistant.reset();
        m_controller.reset();
        m_equipment.reset();
        WizardTest::TearDown();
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

}  // namespace alignmenttest
