// The vision controller as the operator program meets it: a client on the Qt GUI thread
// teaches a single cell's "Pre bond align" eye point through IVision, answers the
// assistant's pages through IAssistant and hears EPTeachingFinished through its dispatch
// sink; the site-like objects hand out their controllers' wrappers. The engine runs in this
// process on the simulated machine, with the down-looking camera grabbing a fiducial.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment_session.h"
#include "engine/db/vision.h"
#include "engine/devices/core/log_sink.h"
#include "engine/vision/tests/vision_scene.h"
#include "in_process_server.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;

namespace {

class VisionSink final : public _IVisionEventsSink {
public:
    HRESULT EPTeachingFinished() override { return seen("EPTeachingFinished"); }
    HRESULT EPTeachingCancelled() override { return seen("EPTeachingCancelled"); }

    std::vector<std::string> events;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;

private:
    HRESULT seen(const char* name)
    {
        events.emplace_back(name);
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

// Counts the pages the assistant shows.
class PageSink final : public _IAssistantEventsSink {
public:
    HRESULT resetGUI(int32_t) override { return S_OK; }
    HRESULT showGUI(IWizardState**) override { return ++pages, S_OK; }
    HRESULT Start() override { return S_OK; }
    HRESULT stop() override { return ++stops, S_OK; }
    HRESULT buttonCaption(enAssistButtons, BSTR) override { return S_OK; }
    HRESULT message(BSTR msg) override { return (lastMessage = comrt::utf8FromBstr(msg)), S_OK; }
    HRESULT showUserInput(ParameterType, BSTR, BSTR) override { return S_OK; }
    HRESULT error() override { return S_OK; }
    int pages = 0;
    int stops = 0;
    std::string lastMessage;
};

template <class Sink>
class Subscription {
public:
    Subscription(IUnknown* source, const IID& iid) : m_source(source), m_iid(iid), m_sink(comrt::make<Sink>())
    {
        EXPECT_EQ(comrt::advise(source, iid, m_sink->identity(), &m_cookie), S_OK);
    }
    ~Subscription()
    {
        if (m_cookie) comrt::unadvise(m_source, m_iid, m_cookie);
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Sink& operator*() { return *m_sink; }
    Sink* operator->() { return m_sink.get(); }

private:
    IUnknown* m_source;
    IID m_iid;
    ComPtr<Sink> m_sink;
    uint32_t m_cookie = 0;
};

class VisionAcceptanceClient : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_Equipment});
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
        engine::setLogSink([this](const std::string& text, int32_t) {
            std::lock_guard guard(m_logLock);
            m_log.push_back(text);
        });
        m_bench.start();
        ASSERT_EQ(m_equipment->get_Assistant(m_assistant.put()), S_OK);
        ASSERT_TRUE(m_assistant);

        // A single cell with a "Pre bond align" task; its first point is a fiducial.
        m_cell = new SC(PtString("Cell1"));
        m_cell->Remember();
        ASSERT_EQ(m_cell->Assign(engine::mainDatabase()), 0);
        auto* entry = new VisionDataEntry(PtString("Pre bond align"));
        entry->addConfiguration(2, PtString("1p"));
        m_cell->getVision()->addDataEntry(entry);
        ASSERT_EQ(m_cell->Store(3), 0);
        EP* point = entry->getEyePoint(0);
        ASSERT_NE(point, nullptr);
        point->setAlgorithm(1);
        m_point = point;  // the entry's hold is enough from here
        point->Forget();
        m_client = ComPtr<ISC>::adopt(m_cell->getProxy());
        ASSERT_TRUE(m_client);
    }
    void TearDown() override
    {
        if (Assistant* a = engine::assistant()) a->pressButton(AB_CANCEL);
        m_client.reset();
        m_assistant.reset();
        if (m_cell) m_cell->Forget();
        m_cell = nullptr;
        m_bench.stop();
        // The cameras go now, with their acquisition, before the session closes.
        if (EquipmentSession* session = engine::equipmentSession()) session->destroy();
        m_equipment.reset();
        engine::setLogSink({});
        m_bench.release();
    }

    // The client's way to the point: the cell's controller, its entries, the entry of that
    // name, its first eye point.
    ComPtr<IEP> clientPoint(IVision* vision, const std::string& entryName)
    {
        ComPtr<IVisDataEntries> entries;
        EXPECT_EQ(vision->get_DataEntries(entries.put()), S_OK);
        if (!entries) return {};
        int32_t count = 0;
        EXPECT_EQ(entries->Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(entries->Item(i, item.put()), S_OK);
            ComPtr<IVisionDataEntry> entry = item.vt() == VT_DISPATCH ? comrt::queryInterface<IVisionDataEntry>(item->pdispVal) : ComPtr<IVisionDataEntry>();
            if (!entry) continue;
            BSTR name = nullptr;
            EXPECT_EQ(entry->get_Name(&name), S_OK);
            const std::string text = comrt::utf8FromBstr(name);
            SysFreeString(name);
            if (text != entryName) continue;
            ComPtr<IEP> point;
            EXPECT_EQ(entry->get_EyePoint(0, point.put()), S_OK);
            return point;
        }
        return {};
    }
    ComPtr<IVision> clientVision()
    {
        ComPtr<IVision> vision;
        EXPECT_EQ(m_client->get_Vision(vision.put()), S_OK);
        return vision;
    }
    HRESULT teach(IVision* vision, IEP* point)
    {
        ComPtr<ISite> site = m_client.as<ISite>();
        EXPECT_TRUE(site);
        BSTR entry = comrt::bstrFromUtf8("Pre bond align");
        const HRESULT hr = vision->TeachEyepoint(point, site.get(), SCELL_TYPE, CAMERA_DLC, entry);
        SysFreeString(entry);
        return hr;
    }
    static HRESULT subAlgorithms(IVision* vision, const char* algorithm, BSTR* out)
    {
        BSTR name = comrt::bstrFromUtf8(algorithm);
        const HRESULT hr = vision->get_SubAlgorithms(name, out);
        SysFreeString(name);
        return hr;
    }
    int logged(const std::string& part)
    {
        std::lock_guard guard(m_logLock);
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    win::ScopedTimeScale m_fast{0.05};
    equipmenttest::InProcessClasses m_classes;
    ComPtr<IEquipment> m_equipment;
    ComPtr<IAssistant> m_assistant;
    engine::test::VisionBench m_bench;
    SC* m_cell = nullptr;
    EP* m_point = nullptr;
    ComPtr<ISC> m_client;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

TEST_F(VisionAcceptanceClient, TeachingThroughTheAssistantEndsWithFinishedOnTheGuiThreadAndAModelFile)
{
    // Catches an event raised off the client's thread or through the vtable instead of
    // Invoke, a teach that never reaches the controller's thread, and no model file.
    ComPtr<IVision> vision = clientVision();
    ASSERT_TRUE(vision);
    ComPtr<IEP> point = clientPoint(vision.get(), "Pre bond align");
    ASSERT_TRUE(point);
    Subscription<VisionSink> events(vision.get(), _IVisionEvents::iid);
    Subscription<PageSink> pages(m_assistant.get(), _IAssistantEvents::iid);
    BSTR file = nullptr;
    ASSERT_EQ(point->get_FileName(&file), S_OK);
    const std::string modelFile = comrt::utf8FromBstr(file);
    SysFreeString(file);
    ASSERT_FALSE(modelFile.empty());
    ASSERT_FALSE(std::filesystem::exists(modelFile));

    ASSERT_EQ(teach(vision.get(), point.get()), S_OK);
    ASSERT_TRUE(runUntil([&] { return pages->pages >= 1; }, std::chrono::seconds(60)));
    EXPECT_NE(pages->lastMessage.find("Enclose the EyePoint with the Teach window"), std::string::npos)
        << pages->lastMessage;
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    ASSERT_TRUE(runUntil([&] { return !events->events.empty(); }, std::chrono::seconds(60)));
    runFor(std::chrono::milliseconds(100));

    EXPECT_EQ(events->events, std::vector<std::string>{"EPTeachingFinished"});
    EXPECT_EQ(events->offGui, 0);
    EXPECT_TRUE(std::filesystem::exists(modelFile)) << modelFile;
    EXPECT_TRUE(m_point->isTaught());
}

TEST_F(VisionAcceptanceClient, ASecondTeachWhileTheFirstWaitsIsRefusedBusyAndTheFirstCompletes)
{
    // Catches a second teach that takes over the waiting one, and a refusal nobody hears of.
    ComPtr<IVision> vision = clientVision();
    ASSERT_TRUE(vision);
    ComPtr<IEP> point = clientPoint(vision.get(), "Pre bond align");
    ASSERT_TRUE(point);
    Subscription<VisionSink> events(vision.get(), _IVisionEvents::iid);
    Subscription<PageSink> pages(m_assistant.get(), _IAssistantEvents::iid);

    ASSERT_EQ(teach(vision.get(), point.get()), S_OK);
    ASSERT_TRUE(runUntil([&] { return pages->pages >= 1; }, std::chrono::seconds(60)));
    ASSERT_EQ(logged("Vision Controller is busy"), 0);
    EXPECT_EQ(teach(vision.get(), point.get()), S_OK) << "a refusal is the engine's record, not a result";
    EXPECT_EQ(logged("Vision Controller is busy"), 1);
    EXPECT_EQ(logged("Vision::TeachEyepoint"), 1);

    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    ASSERT_TRUE(runUntil([&] { return !events->events.empty(); }, std::chrono::seconds(60)));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(events->events, std::vector<std::string>{"EPTeachingFinished"});
    EXPECT_EQ(pages->pages, 1) << "the refused teach showed no page";
    EXPECT_TRUE(m_point->isTaught());
}

TEST_F(VisionAcceptanceClient, SiteLikeObjectsHandOutTheirOwnControllersWrapperAndItsTexts)
{
    // Catches a getter that answers null, a new wrapper per call, or another object's
    // controller.
    ComPtr<IVision> first = clientVision(), again = clientVision();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), again.get());
    ::Vision* bound = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject<::Vision>(first.get(), &bound), S_OK);
    EXPECT_EQ(bound, m_cell->getVision());

    auto* multi = new MC(PtString("Multi1"));
    multi->Remember();
    ASSERT_EQ(multi->Assign(engine::mainDatabase()), 0);
    auto* die = new Die(PtString("Die1"));
    die->Remember();
    ASSERT_EQ(die->Assign(engine::mainDatabase()), 0);
    {
        auto mc = ComPtr<IMC>::adopt(multi->getProxy());
        auto dc = ComPtr<IDie>::adopt(die->getProxy());
        ASSERT_TRUE(mc && dc);
        struct Row {
            const char* name;
            std::function<HRESULT(IVision**)> get;
            ::Vision* expected;
        } rows[] = {
            {"MultiCell", [&](IVision** v) { return mc->get_Vision(v); }, multi->getVision()},
            {"Die", [&](IVision** v) { return dc->get_Vision(v); }, die->getVision()},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            ASSERT_NE(r.expected, nullptr);
            ComPtr<IVision> v;
            ASSERT_EQ(r.get(v.put()), S_OK);
            ASSERT_TRUE(v);
            ::Vision* engineSide = nullptr;
            ASSERT_EQ(comrt::resolveEngineObject<::Vision>(v.get(), &engineSide), S_OK);
            EXPECT_EQ(engineSide, r.expected);
        }
    }

    // The constants and the sub-algorithm choices answer on any controller.
    struct TextRow {
        const char* name;
        std::function<HRESULT(BSTR*)> get;
        const char* expected;
    } texts[] = {
        {"UlcAlign", [&](BSTR* t) { return first->get_ULC_ALIGN_FUNCTION(t); }, "3rd Cam Align"},
        {"PreBondAlign", [&](BSTR* t) { return first->get_PRE_BOND_ALIGN_FUNCTION(t); }, "Pre bond align"},
        {"PostBondAlign", [&](BSTR* t) { return first->get_POST_BOND_ALIGN_FUNCTION(t); }, "Post bond align"},
        {"BumpSubAlgorithms", [&](BSTR* t) { return subAlgorithms(first.get(), "Bump Align", t); },
         "Dark on Bright|Bright on Dark"},
        {"FiducialHasNone", [&](BSTR* t) { return subAlgorithms(first.get(), "Fiducial Align", t); }, "None"},
    };
    for (const TextRow& r : texts) {
        SCOPED_TRACE(r.name);
        BSTR text = nullptr;
        ASSERT_EQ(r.get(&text), S_OK);
        EXPECT_EQ(comrt::utf8FromBstr(text), r.expected);
        SysFreeString(text);
    }
    multi->Forget();
    die->Forget();
}

}  // namespace
