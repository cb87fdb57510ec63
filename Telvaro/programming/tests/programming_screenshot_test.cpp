// The programming screen on each of its pages as the operator sees it, under an X server
// of the test's own.

#include "main_window_fixture.h"

#include "programming/programming_form.h"

#include "grids/ctl_flex_grid.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>

#include <iostream>
#include <string>
#include <vector>

namespace {

using telvarotest::Preset;

class ProgrammingFrameAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a page drawn blank, tabs without captions or with captions cut, a panel missing
// from its tab, and controls on any tab lying over one another, outside their frame or with
// captions that do not fit.
TEST_F(ProgrammingFrameAcceptanceScreenshot, EveryPage)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    const char* menus[] = {"mnuDie", "mnuSC", "mnuMC", "mnuTray", "mnuApp"};
    const char* shots[] = {"programming-die", "programming-single-cell", "programming-multi-cell",
                           "programming-tray", "programming-application"};
    // The tab of each page with its site panel or its own controls.
    const int shownTab[] = {1, 1, 1, 1, 2};
    for (int page = 0; page < telvaro::kProgrammingPageCount; ++page) {
        SCOPED_TRACE(shots[page]);
        form.findChild<QAction*>(menus[page])->trigger();
        auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isVisible());
        QTabWidget* inner = screen->innerTabs(page);
        // Show a tab that a chosen object would enable, to see its controls.
        inner->setTabEnabled(shownTab[page], true);
        inner->setCurrentIndex(shownTab[page]);
        telvarotest::runFor(std::chrono::milliseconds(400));

        const QString png = telvarotest::saveScreenshot(shots[page]);
        ASSERT_FALSE(png.isEmpty());
        const QImage image = screen->grab().toImage();
        const QString grabbed = QFileInfo(png).dir().filePath(QString::fromUtf8(shots[page]) + "-grab.png");
        ASSERT_TRUE(image.save(grabbed));
        std::cout << "grab: " << grabbed.toStdString() << std::endl;

        const auto inScreen = [&](QWidget* w) { return QRect(w->mapTo(screen, QPoint(0, 0)), w->size()); };
        EXPECT_GT(telvarotest::regionColours(image, inScreen(screen->pageTabs()->tabBar())), 3) << "page tabs drawn";
        EXPECT_GT(telvarotest::regionColours(image, inScreen(inner->tabBar())), 3) << "inner tabs drawn";
        QWidget* frame = inner->currentWidget();
        ASSERT_TRUE(frame->isVisible());
        EXPECT_GT(telvarotest::regionColours(image, inScreen(frame)), 3) << "the frame is not blank";
        int shown = 0;
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child->objectName().isEmpty()) continue;
            // An empty grid may be one plain area; every other control shows its face.
            if (!qobject_cast<grids::ctlFlexGrid*>(child)) {
                EXPECT_GT(telvarotest::regionColours(image, inScreen(child)), 1) << child->objectName().toStdString()
                                                                                   << " drawn";
            }
            ++shown;
        }
        EXPECT_GE(shown, 2);
        EXPECT_EQ(telvarotest::layoutFaults(frame), std::vector<std::string>{});
        // Every tab of the page, each laid out on show: its frame tidy, the captions whole.
        for (int tab = 0; tab < inner->count(); ++tab) {
            if (!inner->isTabVisible(tab)) continue;
            SCOPED_TRACE(inner->tabText(tab).toStdString());
            inner->setTabEnabled(tab, true);
            inner->setCurrentIndex(tab);
            telvarotest::runFor(std::chrono::milliseconds(200));
            EXPECT_EQ(telvarotest::layoutFaults(inner->currentWidget()), std::vector<std::string>{});
            EXPECT_EQ(telvarotest::tabCaptionFaults(inner->tabBar()), std::vector<std::string>{});
        }
        EXPECT_EQ(telvarotest::tabCaptionFaults(screen->pageTabs()->tabBar()), std::vector<std::string>{});
    }
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
