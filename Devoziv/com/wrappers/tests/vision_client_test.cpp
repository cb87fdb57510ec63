// The vision controller as the operator program meets it: a client on the Qt GUI thread
// teaches a single cell's "Pre bond align" eye point through IVision, answers the
// assistant's pages through IAssistant and hears EPTeachingFinished through its dispatch
// sink; the site-like objects hand out their controllers' wrappers. The engine runs in this
// process on the simulated machine, with the down-looking camera grabbing a fiducial.

#include "client_fixture.h"
#include "subscription.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/trace.h"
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

using equipmenttest::Subscription;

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

// ----- the test alignment and the client's find agree

// The client teaches a die's eye point on the fiducial through IVision, finds it displaced
// through IVision, and aligns the die through IAppController's test alignment.
class WaferTeachingAcceptanceVisionClient : public VisionAcceptanceClient {
protected:
    void SetUp() override
    {
        VisionAcceptanceClient::SetUp();
        if (HasFatalFailure()) return;
        m_trace.m_level = 4;
        engine::setSegmentTrace(0, &m_trace);  // SEG_CYCLE, into the log
    }
    // The value of the last traced line that starts with the label; false without one.
    bool lastValue(const std::string& label, double& value)
    {
        std::lock_guard guard(m_logLock);
        for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
            const size_t at = it->find(label);
            if (at == std::string::npos) continue;
            value = std::stod(it->substr(at + label.size()));
            return true;
        }
        return false;
    }
    double head(int32_t axis) { return m_bench.axis(axis).curPosGet(); }

    TraceLog m_trace{0};
};

TEST_F(WaferTeachingAcceptanceVisionClient, AFiducialFoundThroughIVisionLiesWhereTheTestAlignmentBringsTheCamera)
{
    // Catches the client's find and the test alignment disagreeing on where a displaced
    // fiducial lies: a sign or a pixel size that one of them takes the other way.
    auto* controller = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
    ASSERT_NE(controller, nullptr);
    Bonder* bonder = controller->getBonder();
    ASSERT_NE(bonder, nullptr);
    ASSERT_EQ(bonder->addNewDie(PtString("TD")), 1);
    Die* die = bonder->getDieByName(PtString("TD"));  // kept by the bonder
    ASSERT_NE(die, nullptr);
    {
        Parameter* from = die->getGeneralParList().getPar(PtString("Get Die From"));
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(from->setValString(PtString("Reel Feeder")), 1);  // aligned under the head alone
        from->Forget();
        EXPECT_EQ(die->Save(), 0);
        VisionDataEntry* entry = die->getVision()->getDataEntry(PtString("1st Cam Align"));
        ASSERT_NE(entry, nullptr);
        EP* first = entry->getEyePoint(0);
        ASSERT_NE(first, nullptr);
        first->setAlgorithm(1);
        first->Forget();
        entry->Forget();
    }

    // The camera over the die's own place, the fiducial under it: the eye point lies at the
    // die's place, where the test alignment starts from the head's position.
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, die->placementX());
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, die->placementY());
    m_bench.placeFiducial(0.0, 0.0);

    ComPtr<IBonder> clientBonder;
    ASSERT_EQ(m_equipment->get_Bonder(clientBonder.put()), S_OK);
    ComPtr<IDie> clientDie;
    BSTR name = comrt::bstrFromUtf8("TD");
    ASSERT_EQ(clientBonder->getDieByName(name, clientDie.put()), S_OK);
    ASSERT_TRUE(clientDie);
    ComPtr<IVision> vision;
    ASSERT_EQ(clientDie->get_Vision(vision.put()), S_OK);
    ComPtr<IEP> point = clientPoint(vision.get(), "1st Cam Align");
    ASSERT_TRUE(point);
    Subscription<VisionSink> events(vision.get(), _IVisionEvents::iid);
    ComPtr<ISite> site = clientDie.as<ISite>();
    ASSERT_TRUE(site);
    BSTR function = comrt::bstrFromUtf8("1st Cam Align");
    ASSERT_EQ(vision->TeachEyepoint(point.get(), site.get(), DIE_TYPE, CAMERA_DLC, function), S_OK);
    ASSERT_TRUE(engine::test::VisionBench::answer(AB_FINISH));
    ASSERT_TRUE(runUntil([&] { return !events->events.empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(events->events, std::vector<std::string>{"EPTeachingFinished"});
    // The event is raised inside the teach command, whose end may come later on a loaded
    // machine: until then the controller refuses the find as busy.
    ::Vision* controllerOfDie = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject<::Vision>(vision.get(), &controllerOfDie), S_OK);
    const auto idle = [&] { return controllerOfDie->isBusy() == 0; };
    ASSERT_TRUE(runUntil(idle, std::chrono::seconds(60)));

    // The fiducial moves by about half a millimetre in X and a third in Y.
    m_bench.placeFiducial(25.0, 0.0, 15.0);
    const double x0 = head(LLD_O_AXIS_HEAD_X), y0 = head(LLD_O_AXIS_HEAD_Y);
    // The place found is traced after "Eyepoint was found:", dy last of the two. The test
    // alignment starts once the find has ended, so the two never share the camera.
    const int dyBefore = logged("dy = ");
    ASSERT_EQ(vision->FindEyepoint(point.get(), 15.0), S_OK);
    ASSERT_EQ(logged("Vision Controller is busy"), 0) << "the find was refused";
    ASSERT_TRUE(runUntil(idle, std::chrono::seconds(60)));
    ASSERT_GT(logged("dy = "), dyBefore) << "the fiducial was not found";
    double dx = 0.0, dy = 0.0;
    ASSERT_TRUE(lastValue("dx = ", dx) && lastValue("dy = ", dy)) << "the fiducial was not found";

    ComPtr<IAppController> client;
    ASSERT_EQ(m_equipment->get_AppController(client.put()), S_OK);
    ASSERT_EQ(client->TestAlign(name, DIE_TYPE, function), S_OK);
    ASSERT_TRUE(runUntil([&] { return logged("Alignment succeed") + logged("Alignment failed") > 0; },
                         std::chrono::seconds(60)));
    ASSERT_TRUE(runUntil([&] { return controller->isBusy() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(controller->wt(-1), 1);
    ASSERT_EQ(logged("Alignment succeed"), 1);
    SysFreeString(name);
    SysFreeString(function);

    const double moved[2] = {head(LLD_O_AXIS_HEAD_X) - x0, head(LLD_O_AXIS_HEAD_Y) - y0};
    EXPECT_NEAR(moved[0], 25.0 * engine::vision::layout::kDlcLowPixelX, 0.005) << "the camera over the fiducial";
    EXPECT_NEAR(moved[1], 15.0 * engine::vision::layout::kDlcLowPixelY, 0.005);
    EXPECT_NEAR(dx, moved[0], 0.005) << "the find reports the same place";
    EXPECT_NEAR(dy, moved[1], 0.005);
}

}  // namespace
