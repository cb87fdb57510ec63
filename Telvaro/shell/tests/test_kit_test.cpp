// The test kit: presets reach the real server library through the registry file of the
// test, and each test's data root is its own.

#include "shell/globals.h"
#include "test_kit.h"

#include "comrt/types.h"

#include <QImage>
#include <QLabel>
#include <QWindow>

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

namespace {

class TestKitScreen : public telvarotest::TelvaroScreenTest {};

TEST_F(TestKitScreen, ScreenshotOfAShownWindowIsKeptAsPng)
{
    // Catches a screenshot taken of an empty screen (window not yet drawn) or not kept.
    QLabel label("Quivra");
    label.setObjectName("lblKit");
    label.setStyleSheet("background: white; color: black; font-size: 40px");
    label.setGeometry(100, 100, 300, 120);
    label.show();
    ASSERT_TRUE(telvarotest::waitUntil(
        [&] { return label.isVisible() && label.windowHandle() && label.windowHandle()->isExposed(); }));
    telvarotest::runFor(std::chrono::milliseconds(200));
    const QString path = telvarotest::saveScreenshot("test-kit");
    ASSERT_FALSE(path.isEmpty());
    const QImage shot(path);
    ASSERT_EQ(shot.size(), QSize(1280, 1024));
    const QPoint inside = label.mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(shot.pixelColor(inside), QColor(Qt::white)) << "the window was drawn";
    EXPECT_NE(shot.pixelColor(1200, 1000), QColor(Qt::white)) << "the screen around it was not";
}

}  // namespace
