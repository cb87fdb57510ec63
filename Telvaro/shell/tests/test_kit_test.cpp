// The test kit: presets reach the real server library through the registry file of the
// test, and each test's data root is its own.

#include "shell/globals.h"
#include "test_kit.h"

#include "comrt/types.h"

#include <gtest/gtest.h>

namespace {

class TestKit : public telvarotest::TelvaroTest {};

TEST_F(TestKit, PresetsReachTheServerWithTheirMachineOptions)
{
    // Catches a preset written after the server started, or options that were not stored.
    struct Row {
        telvarotest::Preset preset;
        VARIANT_BOOL pelsira, dispensing, ulc, trs;
    };
    const Row rows[] = {
        {telvarotest::Preset::Fresh, VARIANT_TRUE, VARIANT_FALSE, -2, -2},
        {telvarotest::Preset::Standard, VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, -2},
        {telvarotest::Preset::Dispensing, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(telvarotest::presetName(row.preset));
        std::filesystem::remove_all(dataRoot() / "Quivra");
        usePreset(row.preset);
        ASSERT_TRUE(std::filesystem::exists(dataRoot() / "Quivra" / "QuivraDB" / "objects.dat"));
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        VARIANT_BOOL v = 0;
        ASSERT_EQ(g_Equipment->get_TPelsiraMachine(&v), S_OK);
        EXPECT_EQ(v, row.pelsira);
        ASSERT_EQ(g_Equipment->get_DispensingMachine(&v), S_OK);
        EXPECT_EQ(v, row.dispensing);
        if (row.ulc != -2) {
            ASSERT_EQ(g_Equipment->get_ULCexists(&v), S_OK);
            EXPECT_EQ(v, row.ulc);
        }
        if (row.trs != -2) {
            ASSERT_EQ(g_Equipment->get_TRSexists(&v), S_OK);
            EXPECT_EQ(v, row.trs);
        }
        telvaro::releaseServerObjects();
    }
}

}  // namespace
