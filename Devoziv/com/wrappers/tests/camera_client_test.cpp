// CameraAcceptance, client side: the down-looking camera and the live-video overlay through
// the real server library, their wrappers, a stored colour and the magnification event.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "device_sinks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using comrt::ComPtr;
using equipmenttest::Connected;
using equipmenttest::EffSink;
using equipmenttest::EventLog;
using Names = std::vector<std::string>;

constexpr int32_t kWindow = 4242;

class DlcSink final : public _IDLCEventsSink {
public:
    HRESULT MagnificationChanged(CameraMagnification mag) override
    {
        return log.add(mag == CMAG_HIGH ? "MagnificationChanged(high)" : "MagnificationChanged(low)"), S_OK;
    }
    HRESULT Activated() override { return log.add("Activated"), S_OK; }
    EventLog log;
};

class CameraAcceptance : public equipmenttest::ServerLibraryTest {};

TEST_F(CameraAcceptance, TheCameraAndTheOverlayHaveOneWrapperEachAndAColourLastsARestart)
{
    // Catches a new wrapper per call (events and bindings would split), an overlay per call,
    // and a colour put that is not stored.
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IDLC> first, second;
        ASSERT_EQ(equipment->get_dlc(first.put()), S_OK);
        ASSERT_EQ(equipment->get_dlc(second.put()), S_OK);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), second.get());
        ComPtr<IBasicCamera> camera = first.as<IBasicCamera>();
        ASSERT_TRUE(camera);
        int32_t low = -1, high = -1;
        ASSERT_EQ(camera->getContrast(&low, &high), S_OK);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);

        ComPtr<ILiveVideoWin> win, again;
        ASSERT_EQ(equipment->get_LiveVideoWin(kWindow, win.put()), S_OK);
        ASSERT_EQ(equipment->get_LiveVideoWin(kWindow, again.put()), S_OK);
        ASSERT_TRUE(win);
        EXPECT_EQ(win.get(), again.get());
        ASSERT_EQ(win->setComponentColor(LVWC_TEACH_WIN, 10, 20, 30), S_OK);
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILiveVideoWin> win;
    ASSERT_EQ(equipment->get_LiveVideoWin(kWindow, win.put()), S_OK);
    ASSERT_TRUE(win);
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(win->getComponentColor(LVWC_TEACH_WIN, &r, &g, &b), S_OK);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
    ASSERT_EQ(win->getComponentColor(LVWC_SEARCH_WIN, &r, &g, &b), S_OK);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 0}));
}

TEST_F(CameraAcceptance, AMagnificationPutPulsesTheSpeedOutputAndTheEventReachesTheGuiThread)
{
    // Catches a pulse train of the wrong length, the event fired off the GUI thread or with
    // the old magnification, and a refused value that still changes something.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ComPtr<IEff> speed;
    ASSERT_EQ(config->getEffector(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE_SPEED, speed.put()), S_OK);
    ASSERT_TRUE(speed);
    Connected<EffSink, _IEffEvents> pulses(speed.get());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(speed->on(&ok), S_OK);  // so that the first half-period is a change
    ASSERT_EQ(speed->Wt(5000), S_OK);
    ASSERT_TRUE(runUntil([&] { return pulses.log().names == Names{"EffectorOn"}; }));
    pulses.log().names.clear();
    ComPtr<IDLC> dlc;
    ASSERT_EQ(equipment->get_dlc(dlc.put()), S_OK);
    ASSERT_TRUE(dlc);
    Connected<DlcSink, _IDLCEvents> events(dlc.get());

    ASSERT_EQ(dlc->put_Magnification(CMAG_HIGH), S_OK);
    ASSERT_TRUE(runUntil([&] { return !events.log().names.empty(); }, std::chrono::seconds(60)));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(events.log().names, (Names{"MagnificationChanged(high)"}));
    EXPECT_EQ(events.log().offGui, 0);
    Names expected;
    for (int i = 0; i < 30; ++i) {
        expected.push_back("EffectorOff");
        expected.push_back("EffectorOn");
    }
    EXPECT_EQ(pulses.log().names, expected);
    CameraMagnification mag = CMAG_LOW;
    ASSERT_EQ(dlc->get_Magnification(&mag), S_OK);
    EXPECT_EQ(mag, CMAG_HIGH);

    pulses.log().names.clear();
    ASSERT_EQ(dlc->put_Magnification(static_cast<CameraMagnification>(2)), S_OK);
    runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(dlc->get_Magnification(&mag), S_OK);
    EXPECT_EQ(mag, CMAG_HIGH);
    EXPECT_TRUE(pulses.log().names.empty());
    EXPECT_EQ(events.log().names.size(), 1u);
}

class JogAndInitAcceptanceCameraDevice : public equipmenttest::ServerLibraryTest {};

TEST_F(JogAndInitAcceptanceCameraDevice, ADeviceNumberPutReadsBackAndLastsARestart)
{
    // Catches a put that answers S_OK but whose value is lost before it is read or stored:
    // the parameters of a camera read back from the database, not made in this run.
    startedEquipment();
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IDLC> dlc;
        ASSERT_EQ(equipment->get_dlc(dlc.put()), S_OK);
        ComPtr<IBasicCamera> camera = dlc.as<IBasicCamera>();
        ASSERT_TRUE(camera);
        for (int32_t device : {0, 3, -1, 1}) {
            ASSERT_EQ(camera->put_deviceNo(device), S_OK);
            int32_t back = -7;
            ASSERT_EQ(camera->get_deviceNo(&back), S_OK);
            EXPECT_EQ(back, device);
        }
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IDLC> dlc;
    ASSERT_EQ(equipment->get_dlc(dlc.put()), S_OK);
    ComPtr<IBasicCamera> camera = dlc.as<IBasicCamera>();
    ASSERT_TRUE(camera);
    int32_t back = -7;
    ASSERT_EQ(camera->get_deviceNo(&back), S_OK);
    EXPECT_EQ(back, 1);
    // The parameter list shows the same value.
    ComPtr<IParams> params;
    ASSERT_EQ(camera->get_GeneralParList(params.put()), S_OK);
    ComPtr<IParameter> device;
    const comrt::Bstr key("Device Number");
    ASSERT_EQ(params->Find(key.get(), device.put()), S_OK);
    ASSERT_TRUE(device);
    comrt::Bstr text;
    ASSERT_EQ(device->get_Val(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "1");
}

}  // namespace
