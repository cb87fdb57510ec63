// The machine set-up screen's "Bonder" tab as the operator sees it, under an X server of
// the test's own.

#include "main_window_fixture.h"
#include "setup_grid_test_support.h"

#include "grids/ctl_flex_grid.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/work_area.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <iostream>

namespace {

using telvarotest::Preset;

// Opens the set-up screen from the main menu after login and checks it in two ways: by counting
// colours in a grabbed image and by comparing widget rectangles. The image is taken once, with the
// Bonder tab current, so the colour checks hold only for that tab's controls. The loop over the
// tabs comes later because it changes the current tab, and it reads live geometry instead of the
// image.
class MachineSetupAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a tab drawn blank, a grid without rows, and on any tab buttons whose captions do
// not fit and controls lying over one another or outside their tab.
TEST_F(MachineSetupAcceptanceScreenshot, TheBonderTab)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuMachine")->trigger();
    auto* machine = dynamic_cast<telvaro::ctlMachine*>(form.workScreen(telvaro::kMachine));
    ASSERT_NE(machine, nullptr);
    ASSERT_TRUE(machine->isVisible());
    machine->tabs()->setCurrentIndex(telvaro::kTabBonder);
    telvarotest::runFor(std::chrono::milliseconds(500));

    const QString png = telvarotest::saveScreenshot("machine-setup-bonder");
    ASSERT_FALSE(png.isEmpty());
    const QString grabbed = QFileInfo(png).dir().filePath("machine-setup-bonder-grab.png");
    const QImage image = machine->grab().toImage();
    ASSERT_TRUE(image.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;

    QWidget* frame = machine->findChild<QWidget*>("frTab0");
    ASSERT_TRUE(frame->isVisible());
    // The image covers the machine widget, so a control's place must be in that widget's
    // coordinates: a control at (10, 20) in a frame at (5, 30) maps to (15, 50).
    const auto inScreen = [&](QWidget* w) { return QRect(w->mapTo(machine, QPoint(0, 0)), w->size()); };
    grids::ctlFlexGrid* grid = machine->FlexGridControl(0);
    EXPECT_GT(grid->FlexGrid().Rows(), 5);
    EXPECT_GT(telvarotest::regionColours(image, inScreen(grid)), 3) << "the grid is drawn";
    QWidget* save = machine->saveButton(telvaro::kTabBonder);
    EXPECT_GT(telvarotest::regionColours(image, inScreen(save)), 2) << "the Save button is drawn";

    // Every tab: its shown controls inside its frame, captions fitting, none over another.
    for (int tab = 0; tab < telvaro::kSetupTabCount; ++tab) {
        // A hidden or disabled tab is passed over, since its frame need not show and the assertion
        // below would end the test.
        if (!machine->tabs()->isTabVisible(tab) || !machine->tabs()->isTabEnabled(tab)) continue;
        machine->tabs()->setCurrentIndex(tab);
        QWidget* page = machine->findChild<QWidget*>(QStringLiteral("frTab%1").arg(tab));
        ASSERT_TRUE(page->isVisible()) << tab;
        std::vector<QWidget*> shown;
        // geometry() is relative to the parent, so only direct children share the page's
        // coordinates and can be compared with its rect and each other.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child->objectName().isEmpty()) continue;
            const std::string name = child->objectName().toStdString();
            EXPECT_TRUE(page->rect().contains(child->geometry())) << name << " inside tab " << tab;
            if (auto* b = qobject_cast<QAbstractButton*>(child)) {
                // Only the text's own width is required; margins are not counted.
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name << " fits";
            }
            shown.push_back(child);
        }
        EXPECT_GE(shown.size(), 2u) << tab;
        // Starting j at i + 1 takes each pair once: three controls give 0-1, 0-2 and 1-2.
        // Rectangles that merely adjoin do not intersect.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    }
    // The loop leaves its last checked tab current, so this one is selected again before the grab.
    machine->tabs()->setCurrentIndex(telvaro::kTabStations);
    telvarotest::runFor(std::chrono::milliseconds(300));
    const QString stations = QFileInfo(png).dir().filePath("machine-setup-stations-grab.png");
    EXPECT_TRUE(machine->grab().toImage().save(stations));
    std::cout << "grab: " << stations.toStdString() << std::endl;
    // The link is a local object, so the shared pointer is cleared before it is destroyed.
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
