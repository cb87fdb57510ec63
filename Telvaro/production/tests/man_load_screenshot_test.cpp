// The manual load tab as the operator sees it, under an X server of the test's own: the
// sections on their own, then a wafer's map laid over them.

#include "wafer_map_fixture.h"

#include "production/ctl_man_load.h"
#include "production/ctl_map.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <iostream>

namespace {

using namespace wafermaptest;

// Grabs the manual load tab twice in one test, first with its sections showing and then with a
// wafer map shown, and checks the saved pictures as well as the widgets' geometry. SetUp starts
// the server through the globals g_Equipment and g_Bonder, and the test body builds on both. An
// application with one wafer site must be current before the carrier list is filled, and the map
// goes up only after the sections were checked.
class ManualLoadAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {
protected:
    void SetUp() override
    {
        // The caption checks below compare font metrics with widget widths, so the font is fixed
        // before the screen is built.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        TelvaroScreenTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before the server is started.
        if (IsSkipped() || HasFatalFailure()) return;
        usePreset(telvarotest::Preset::Standard);
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                  S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    }
};

// Catches sections drawn over one another, captions cut off, and a map that leaves its
// region blank or does not cover the sections below it.
TEST_F(ManualLoadAcceptanceScreenshot, SectionsThenAWaferMapOverThem)
{
    telvaro::ctlManLoad screen(nullptr);
    // The size is given in twips, 1440 to the inch: at 96 dpi, 15 twips make a pixel and the
    // screen is 455 by 637.
    screen.resize(telvaro::twipsToPixelsX(6825), telvaro::twipsToPixelsY(9555));
    screen.move(20, 20);
    screen.show();
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    screen.Init(config.get());
    // The dice section lists the carriers of an application picking from a wafer.
    ASSERT_TRUE(makeWafer("Wafer 7", 2, 3, std::vector<int>(6, 2)));
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("Shown").get()), S_OK);
    {
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("Shown").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("Wafer 7").get()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        ASSERT_EQ(comrt::queryInterface<ISiteParameter>(item->pdispVal)->put_devType(Bstr("Wafer").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        ComPtr<IAppController> controller;
        ASSERT_EQ(g_Equipment->get_AppController(controller.put()), S_OK);
        ASSERT_EQ(controller->setCurrentApplication(Bstr("Shown").get()), S_OK);
        // The global is set only once "Shown" is the current application, so both are in place
        // when InitCarriers runs.
        g_AppController = controller;
    }
    screen.InitCarriers();
    screen.cmdSelectAll_Click();
    auto* list = screen.findChild<QTreeWidget*>("lvCarriers");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(screen.findChild<QLabel*>("lblStretcher")->isVisible());
    telvarotest::runFor(std::chrono::milliseconds(300));

    const QString sections = telvarotest::saveScreenshot("manual-load");
    ASSERT_FALSE(sections.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(sections));
    // Holds the sections already checked, so each new one is compared with those before it: four
    // sections give 1 + 2 + 3 = 6 comparisons.
    std::vector<QWidget*> frames;
    for (const char* name : {"frameSubstrate", "frameTray", "frmWafferCassette", "frmPaste"}) {
        auto* frame = screen.findChild<QGroupBox*>(name);
        ASSERT_TRUE(frame) << name;
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(frame)), 2) << name << " drawn";
        // mapTo turns the frame's origin into screen coordinates, since geometry() alone is
        // relative to the frame's parent.
        EXPECT_TRUE(screen.rect().contains(QRect(frame->mapTo(&screen, QPoint(0, 0)), frame->size()))) << name;
        for (QWidget* other : frames)
            EXPECT_FALSE(frame->geometry().intersects(other->geometry())) << name << " overlaps " << other->objectName().toStdString();
        frames.push_back(frame);
        // Six pixels are kept spare for the button's border: a caption 60 pixels wide needs a
        // button of at least 66.
        for (QPushButton* b : frame->findChildren<QPushButton*>())
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << b->objectName().toStdString();
        for (QLabel* l : frame->findChildren<QLabel*>()) {
            if (l->text().isEmpty()) continue;
            // Shown or still hidden (the red prompts), a label holds its whole text.
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->objectName().toStdString() << " whole";
            if (l->isVisible()) {
                EXPECT_TRUE(frame->rect().contains(l->geometry())) << l->objectName().toStdString() << " inside its frame";
            }
        }
        // The controls of a section lie side by side (labels, lamps, lists and buttons).
        std::vector<QWidget*> controls;
        // Direct children share the frame as parent, so their geometries are in the same
        // coordinates; a nested widget's would not be comparable.
        for (QWidget* w : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && (qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QTreeWidget*>(w)))
                controls.push_back(w);
        // Starting j after i takes each pair once and spares a control from being compared with
        // itself.
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " overlaps " << controls[j]->objectName().toStdString();
    }

    std::vector<int> codes;
    // Dice 3, 10, 17 and so on up to 94 are defective, 14 of the 100, so the map has both kinds to
    // draw.
    for (int i = 0; i < 100; ++i) codes.push_back(i % 7 == 3 ? BIN_CODE_DEFECTIVE_DIE : BIN_CODE_GOOD_DIE);
    ComPtr<IDieCarrier> wafer = makeWafer("Wafer 10", 10, 10, codes);
    ASSERT_TRUE(wafer);
    ASSERT_TRUE(screen.ShowWaferMap(QStringLiteral("Wafer 10"), {}, wafer.get(), 0, 0));
    EXPECT_TRUE(screen.MapIsVisible());
    telvarotest::runFor(std::chrono::milliseconds(500));
    const QString shown = telvarotest::saveScreenshot("manual-load-map");
    ASSERT_FALSE(shown.isEmpty());
    // Loading replaces the first picture, so the colour count below is taken from the grab with
    // the map.
    ASSERT_TRUE(image.load(shown));
    telvaro::ctlMap* map = screen.map();
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(map)), 3) << "the map region drawn";
    // The map's navigation buttons hold their captions at the width the screen gives the map.
    for (QPushButton* b : map->findChild<QWidget*>("frControl")->findChildren<QPushButton*>())
        if (b->isVisible() && !b->text().isEmpty()) {
            // The size hint includes the style's margins around the caption, not just the text's
            // width.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString() << " whole";
        }
    EXPECT_TRUE(map->geometry().contains(screen.findChild<QGroupBox*>("frameTray")->geometry()))
        << "the map covers the dice section";
    // In Qt a widget covered by a sibling still counts as visible, so this proves only that the
    // label was not hidden.
    EXPECT_TRUE(screen.findChild<QLabel*>("lblManLoad")->isVisible());

    screen.HideWaferMap();
    EXPECT_FALSE(screen.MapIsVisible());
    EXPECT_TRUE(screen.findChild<QGroupBox*>("frmPaste")->isVisible());
}

}  // namespace
