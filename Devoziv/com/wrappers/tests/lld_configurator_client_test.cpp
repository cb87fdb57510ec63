// The device configuration as the operator program meets it: through the real server
// library, from Equipment's LLDConfig.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

// Starts the equipment through the fixture, takes its configurator and checks in one pass the id
// lists, names, type switch and device lookup. The ids helper turns each returned VARIANT into a
// vector, so content and order are compared together. The steps share one session, so the type
// change to device 9 still holds at the axis lookup.
class DeviceFactoryAcceptance : public equipmenttest::ServerLibraryTest {
protected:
    static std::vector<int32_t> ids(const VARIANT& v)
    {
        // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that
        // returns a value; a wrong type is recorded and reading goes on.
        EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
        // Starting with hi below lo leaves the loop without a pass if both bound calls fail.
        int32_t lo = -1, hi = -2;
        EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &lo), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &hi), S_OK);
        EXPECT_EQ(lo, 0);
        std::vector<int32_t> out;
        // The upper bound is inclusive: bounds 0 and 12 give 13 ids.
        for (int32_t i = lo; i <= hi; ++i) {
            int32_t x = 0;
            EXPECT_EQ(SafeArrayGetElement(v.parray, &i, &x), S_OK);
            out.push_back(x);
        }
        return out;
    }
};

TEST_F(DeviceFactoryAcceptance, TheConfiguratorListsNamesAndSwitchesTheDevices)
{
    // Catches arrays in another form or order, wrong names, an out-of-range kind taken,
    // and a device of the wrong kind handed out.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ASSERT_TRUE(config);

    comrt::Variant axes, sensors, effectors;
    ASSERT_EQ(config->GetAllAxesID(axes.put()), S_OK);
    ASSERT_EQ(config->GetAllSensorsID(sensors.put()), S_OK);
    ASSERT_EQ(config->GetAllEffectorsID(effectors.put()), S_OK);
    EXPECT_EQ(ids(*axes.get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 75, 76, 77, 109, 130, 136}));
    EXPECT_EQ(ids(*sensors.get()).size(), 54u);
    EXPECT_EQ(ids(*effectors.get()).size(), 66u);
    EXPECT_EQ(ids(*effectors.get()).front(), 33);

    for (auto [id, name] : std::vector<std::pair<int32_t, std::string>>{
             {107, "Telvaro"}, {3, "Head Y Axis"}, {9, "Emergency Stop Sensor"}, {39, "None"}}) {
        // Each pass receives its own string, which the caller must free.
        BSTR text = nullptr;
        ASSERT_EQ(config->get_objectName(static_cast<enLLDObj>(id), &text), S_OK);
        EXPECT_EQ(comrt::utf8FromBstr(text), name);
        SysFreeString(text);
    }

    // Starts outside the values expected below, so a getter that writes nothing can't pass.
    enLLDObjType type = static_cast<enLLDObjType>(-1);
    ASSERT_EQ(config->get_ObjectType(static_cast<enLLDObj>(9), &type), S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(config->put_ObjectType(static_cast<enLLDObj>(9), static_cast<enLLDObjType>(2)), E_INVALIDARG);
    // Read again to show that the refused 2 left the stored 1 in place.
    ASSERT_EQ(config->get_ObjectType(static_cast<enLLDObj>(9), &type), S_OK);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(config->put_ObjectType(static_cast<enLLDObj>(9), static_cast<enLLDObjType>(0)), S_OK);
    ASSERT_EQ(config->get_ObjectType(static_cast<enLLDObj>(9), &type), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(config->Save(static_cast<enLLDObj>(9)), S_OK);

    ComPtr<IAxis> axis;
    // A device of another kind answers S_OK with a null pointer, so the result code alone doesn't
    // tell a caller that it has an axis.
    ASSERT_EQ(config->getAxis(static_cast<enLLDObj>(9), axis.put()), S_OK);
    EXPECT_FALSE(axis) << "9 is a sensor";
}

}  // namespace
