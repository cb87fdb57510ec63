// The "Dice" frame as the operator sees it, under an X server of the test's own: the carrier
// list of two trays and a wafer with its check marks, and the frame's buttons.

#include "wafer_map_fixture.h"

#include "production/ctl_map.h"
#include "production/dice_frame.h"
#include "shell/globals.h"

#include <QPushButton>
#include <QTreeWidget>

namespace {

using namespace wafermaptest;

// Brings up the equipment stack behind the frame and publishes it through the global pointers,
// which the test body then uses to build its trays, wafer and applications.
class CarrierLoadingAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {
protected:
    void SetUp() override
    {
        TelvaroScreenTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here or the equipment would be created without a usable screen.
        if (IsSkipped() || HasFatalFailure()) return;
        usePreset(telvarotest::Preset::Standard);
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                  S_OK);
        // The equipment is started before the bonder and application controller are fetched from
        // it. A failed step ends SetUp, and the test body does not run.
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
    }
};

// Catches entries not shown or checked as the logic holds them, captions cut off, buttons
// that overlap, and "Map" enabled on an empty list.
TEST_F(CarrierLoadingAcceptanceScreenshot, TwoTraysAndAWafer)
{
    ASSERT_EQ(g_Bonder->addNewTray(Bstr("Tray A").get()), S_OK);
    ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(Bstr("Tray A").get(), tray.put()), S_OK);
    for (const char* name : {"Waffle A1", "Waffle A2"}) {
        ComPtr<IDieCarrier> waffle = makeCarrier(name, "Waffle");
        ASSERT_TRUE(waffle);
        ASSERT_EQ(tray->addSite(Bstr(name).get(), waffle.get()), S_OK);
    }
    ASSERT_EQ(tray->Save(), S_OK);
    // The vector holds one entry per die position: 2 times 3 gives the 6 elements.
    ASSERT_TRUE(makeWafer("Wafer 1", 2, 3, std::vector<int>(6, 2)));
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("Shown").get()), S_OK);
    ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("Shown").get(), app.put()), S_OK);
    ASSERT_EQ(app->addPUSite(Bstr("Tray A").get()), S_OK);
    ASSERT_EQ(app->addPUSite(Bstr("Wafer 1").get()), S_OK);
    ComPtr<ISiteParams> sites;
    ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
    // Indexed by pick-up site, so the order must match the addPUSite calls above: 0 is the tray, 1
    // the wafer.
    const char* types[] = {"Manual Tray", "Wafer"};
    for (int32_t i = 0; i < 2; ++i) {
        comrt::Variant item;
        ASSERT_EQ(sites->Item(i, item.put()), S_OK);
        auto site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_devType(Bstr(types[i]).get()), S_OK);
    }
    ASSERT_EQ(app->Save(), S_OK);
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("Shown").get()), S_OK);

    telvaro::ctlMap map;
    telvaro::DiceFrame frame(&map, {});
    frame.setWindowTitle("Dice");
    frame.move(20, 20);
    frame.show();
    frame.InitCarriers();
    auto* list = frame.findChild<QTreeWidget*>("lvCarriers");
    ASSERT_TRUE(list);
    // The tray is listed by its carriers, not as one row: two waffles plus one wafer make 3. Rows
    // 0 and 1 are the waffles, row 2 the wafer.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Waffle A2");
    EXPECT_EQ(list->topLevelItem(2)->toolTip(1), "Wafer : 1 Wafer 1");
    frame.findChild<QPushButton*>("cmdSelectAll")->click();
    EXPECT_TRUE(frame.logic().IsCarrierChecked(1, 0));
    // Changing the item directly emits the tree's change signal, so this checks that an edit in
    // the list reaches the logic and not only the button's path.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(frame.logic().IsCarrierChecked(0, 0)) << "a check mark the operator changed";
    telvarotest::runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(telvarotest::saveScreenshot("dice-frame").isEmpty());

    const QList<QPushButton*> buttons = frame.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 6);
    const QRect whole = telvarotest::globalRect(&frame);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The caption needs 6 pixels to spare: a text 50 pixels wide passes only on a button of at
        // least 56.
        EXPECT_LE(buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text()) + 6, buttons[i]->width())
            << buttons[i]->text().toStdString() << " fits";
        EXPECT_TRUE(whole.contains(telvarotest::globalRect(buttons[i])));
        // Starting at i + 1 compares each pair once, 15 pairs for 6 buttons, and never a button
        // with itself.
        for (qsizetype j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE(telvarotest::globalRect(buttons[i]).intersects(telvarotest::globalRect(buttons[j])));
    }
    EXPECT_TRUE(frame.findChild<QPushButton*>("cmdMap")->isEnabled());
    EXPECT_TRUE(frame.findChild<QPushButton*>("cmdPartial")->isEnabled());

    // No pick-up sites: nothing listed and no "Map".
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("Bare").get()), S_OK);
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("Bare").get()), S_OK);
    // Refills the same frame, so rows left over from the previous application would show up in the
    // count.
    frame.InitCarriers();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(frame.findChild<QPushButton*>("cmdMap")->isEnabled());
}

}  // namespace
