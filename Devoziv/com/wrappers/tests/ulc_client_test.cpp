// The up-looking camera through the real server library: IEquipment::ULC, IULC, the
// camera face on it and its event map.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "device_sinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using equipmenttest::Connected;
using equipmenttest::EventLog;
using Names = std::vector<std::string>;

class UlcSink final : public _IULCEventsSink {
public:
    HRESULT Activated() override { return log.add("Activated"), S_OK; }
    EventLog log;
};

class VisionAcceptanceUlcClient : public equipmenttest::ServerLibraryTest {
protected:
    static ComPtr<IULC> ulcOf(IEquipment* equipment)
    {
        ComPtr<IULC> ulc;
        EXPECT_EQ(equipment->get_ULC(ulc.put()), S_OK);
        return ulc;
    }
    static ComPtr<IBasicCamera> dlcCameraOf(IEquipment* equipment)
    {
        ComPtr<IDLC> dlc;
        EXPECT_EQ(equipment->get_dlc(dlc.put()), S_OK);
        return dlc ? dlc.as<IBasicCamera>() : ComPtr<IBasicCamera>();
    }
    static std::vector<double> location(IBasicCamera* camera)
    {
        double x = 99, y = 99;
        EXPECT_EQ(camera->getLocation(&x, &y), S_OK);
        return {x, y};
    }
};

TEST_F(VisionAcceptanceUlcClient, TheEquipmentHandsOutOneWrapperWhetherOrNotTheOptionIsSet)
{
    // Catches a getter answering null (the camera screens would have nothing to work on),
    // a new wrapper per call, or one that depends on the "ULC Exists" option.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    for (VARIANT_BOOL exists : {VARIANT_TRUE, VARIANT_FALSE}) {
        SCOPED_TRACE(exists == VARIANT_TRUE ? "option set" : "option cleared");
        ASSERT_EQ(equipment->put_ULCexists(exists), S_OK);
        ComPtr<IULC> first = ulcOf(equipment.get());
        ComPtr<IULC> second = ulcOf(equipment.get());
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), second.get());
        ComPtr<IBasicCamera> camera = first.as<IBasicCamera>();
        ASSERT_TRUE(camera);
        EXPECT_NE(camera.get(), dlcCameraOf(equipment.get()).get());
    }
}

TEST_F(VisionAcceptanceUlcClient, LocationAndPixelSizeAreSetThroughTheFacesAndLastARestart)
{
    // Catches a location put that the up-looking camera does not store, a down-looking
    // camera that takes one, and a pixel size read from or written to the wrong parameters.
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IULC> ulc = ulcOf(equipment.get());
        ASSERT_TRUE(ulc);
        double x = 0, y = 0;
        ASSERT_EQ(ulc->getPixelSize(&x, &y), S_OK);
        EXPECT_EQ((std::vector<double>{x, y}), (std::vector<double>{0.004, 0.004}));
        ASSERT_EQ(ulc->setPixelSize(0.0041, 0.0039), S_OK);
        ComPtr<IBasicCamera> camera = ulc.as<IBasicCamera>();
        ASSERT_TRUE(camera);
        ASSERT_EQ(camera->setLocation(12.5, -3.0), S_OK);
        ComPtr<IBasicCamera> dlc = dlcCameraOf(equipment.get());
        ASSERT_TRUE(dlc);
        ASSERT_EQ(dlc->setLocation(12.5, -3.0), S_OK);
        EXPECT_EQ(location(dlc.get()), (std::vector<double>{0.0, 0.0}));
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IULC> ulc = ulcOf(equipment.get());
    ASSERT_TRUE(ulc);
    ComPtr<IBasicCamera> camera = ulc.as<IBasicCamera>();
    EXPECT_EQ(location(camera.get()), (std::vector<double>{12.5, -3.0}));
    double x = 0, y = 0;
    ASSERT_EQ(ulc->getPixelSize(&x, &y), S_OK);
    EXPECT_EQ((std::vector<double>{x, y}), (std::vector<double>{0.0041, 0.0039}));
    ComPtr<IParams> params;
    ASSERT_EQ(camera->get_GeneralParList(params.put()), S_OK);
    ASSERT_TRUE(params);
    ComPtr<IParameter> locationX;
    ASSERT_EQ(params->Find(Bstr("Camera Location X").get(), locationX.put()), S_OK);
    ASSERT_TRUE(locationX);
    EXPECT_EQ(location(dlcCameraOf(equipment.get()).get()), (std::vector<double>{0.0, 0.0}));
}

TEST_F(VisionAcceptanceUlcClient, OnlyEventZeroRaisesActivated)
{
    // Catches an event map that drops Activated, raises it for other identifiers, or calls
    // the sink off the client's thread.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IULC> ulc = ulcOf(equipment.get());
    ASSERT_TRUE(ulc);
    Connected<UlcSink, _IULCEvents> events(ulc.get());
    for (int32_t id : {1, 0, 2, -1})
        ASSERT_EQ(ulc->_fireEvent(id), S_OK);
    EXPECT_EQ(events.log().names, Names{"Activated"});
    EXPECT_EQ(events.log().offGui, 0);
}

}  // namespace
