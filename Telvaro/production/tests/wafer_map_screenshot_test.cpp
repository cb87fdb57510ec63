// The wafer map control as the operator sees it, under an X server of the test's own: a
// 20 x 20 wafer map zoomed 2:1 with its overview, cells and the window's rectangle.

#include "wafer_map_fixture.h"

#include "production/ctl_map.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include <cmath>

namespace {

using namespace wafermaptest;

// Fills g_Equipment and g_Bonder itself, since makeWafer and its helpers work through g_Bonder.
// The equipment is created and started before the bonder is taken from it.
class WaferMapAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {
protected:
    void SetUp() override
    {
        TelvaroScreenTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that call, so without this
        // check the equipment would be created all the same.
        if (IsSkipped() || HasFatalFailure()) return;
        usePreset(telvarotest::Preset::Standard);
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                  S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    }
};

// How many pixels of a region hold exactly this colour.
int pixelsOf(const QImage& image, const QRect& region, QRgb colour)
{
    int count = 0;
    // Clipping keeps image.pixel within range; a region wholly outside the image leaves an empty
    // rectangle and a count of 0.
    const QRect inside = region.intersected(image.rect());
    // The mask drops the alpha byte, so a pixel 0xFF0000FF matches the colour 0x0000FF. Blended
    // edge pixels do not match.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == colour) ++count;
    return count;
}

// Catches a map window that paints nothing, an overview without its outline or rectangle,
// captions cut off and navigation controls that overlap.
TEST_F(WaferMapAcceptanceScreenshot, ARoundMapZoomedOutWithItsOverview)
{
    std::vector<int> codes;
    // Cells farther than 10 from the centre at 9.5, 9.5 hold no die, which makes the map round.
    // Index 0 lies about 13.4 away and is empty; index 10 lies about 9.5 away and, as 10 % 7 is 3,
    // is defective; index 9 is good.
    for (int i = 0; i < 400; ++i) {
        const double dx = i % 20 - 9.5, dy = i / 20 - 9.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        codes.push_back(r > 10 ? BIN_CODE_NO_DIE : (i % 7 == 3 ? BIN_CODE_DEFECTIVE_DIE : BIN_CODE_GOOD_DIE));
    }
    ComPtr<IDieCarrier> wafer = makeWafer("Wafer 20", 20, 20, codes);
    ASSERT_TRUE(wafer);

    telvaro::ctlMap map;
    map.setWindowTitle("Wafer map");
    map.resize(620, 440);
    map.move(20, 20);
    map.show();
    ASSERT_TRUE(map.SetDieCarrier("", wafer.get(), 0, 0));
    map.SetStartFrom(true);
    map.EditLayout();
    map.SetMapVisible(true);
    map.BinListButtonEnable(true);
    map.findChild<QAction*>("zoomout")->trigger();
    ASSERT_EQ(map.Zoom2Text(), "2:1");
    map.findChild<QAction*>("Loc")->trigger();
    // Gives the event loop time to paint before the screen is captured.
    telvarotest::runFor(std::chrono::milliseconds(500));

    const QString png = telvarotest::saveScreenshot("wafer-map-2-1");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    // The screenshot is searched in screen coordinates, hence the global rectangles here and
    // below.
    const QRect window = telvarotest::globalRect(map.mapWindow());
    EXPECT_GE(telvarotest::regionColours(image, window), 4) << "the cells are drawn";
    EXPECT_GT(pixelsOf(image, window, 0x0000FF), 100) << "good dice";
    EXPECT_GT(pixelsOf(image, window, 0xFF0000), 20) << "defective dice";
    auto* overview = map.findChild<QWidget*>("picPreview");
    ASSERT_TRUE(overview->isVisible());
    const QRect preview = telvarotest::globalRect(overview);
    EXPECT_TRUE(window.contains(preview)) << "the overview sits in the map window's corner";
    EXPECT_GT(pixelsOf(image, preview, 0xFF0000), 40) << "the wafer's outline";
    EXPECT_GT(pixelsOf(image, preview, 0x00FF00), 40) << "the window's rectangle";

    auto* toolbar = map.findChild<QToolBar*>("tlbWafer");
    // A tool bar narrower than its size hint moves buttons into an extension menu.
    EXPECT_GE(toolbar->width(), toolbar->sizeHint().width()) << "every tool bar button shows";
    const QRect control = telvarotest::globalRect(&map);
    std::vector<QWidget*> shown;
    for (QWidget* child : map.findChild<QWidget*>("frControl")->findChildren<QWidget*>()) {
        // Hidden children take no room on the screen, and those without an object name could not
        // be told apart in a failure message.
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        shown.push_back(child);
        EXPECT_TRUE(control.contains(telvarotest::globalRect(child))) << child->objectName().toStdString();
        const auto* button = qobject_cast<QPushButton*>(child);
        // Only widgets that carry a caption must reach their size hint; buttons without text are
        // left out.
        if ((button && !button->text().isEmpty()) || qobject_cast<QLabel*>(child)) {
            EXPECT_GE(child->width(), child->sizeHint().width()) << child->objectName().toStdString() << " fits";
        }
    }
    // Compares each pair once. findChildren also goes into nested widgets, so a named, visible
    // container inside frControl would count as overlapping its own named children.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(telvarotest::globalRect(shown[i]).intersects(telvarotest::globalRect(shown[j])))
                << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();

    // The same map at its own size, scrolled by the overview to its lower right.
    map.findChild<QAction*>("zoomin")->trigger();
    // Only a release is sent, with no press before it, at the last pixel inside the overview's
    // lower right corner; width() itself would already lie outside.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(overview->width() - 1, overview->height() - 1),
                        overview->mapToGlobal(QPointF(overview->width() - 1, overview->height() - 1)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overview, &release);
    telvarotest::runFor(std::chrono::milliseconds(300));
    // Checks only that the picture was saved; the scrolled position is left to whoever looks at
    // it.
    EXPECT_FALSE(telvarotest::saveScreenshot("wafer-map-1-1").isEmpty());
}

}  // namespace
