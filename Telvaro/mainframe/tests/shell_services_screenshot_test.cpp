// The operator program's new screens as the operator sees them, under an X server of the
// test's own: the 3-D machine view in the work area, the trace printing dialog and the
// custom message box.

#include "main_window_fixture.h"

#include "mainframe/print_trace_form.h"
#include "mainframe/scene_viewer_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/work_area.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using telvarotest::Preset;


class ShellServicesAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a 3-D view that paints nothing, and dialogs whose controls overlap or leave
// the window.
TEST_F(ShellServicesAcceptanceScreenshot, TheThreeDimensionalViewAndTheNewDialogs)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ASSERT_TRUE(telvarotest::waitUntil([&] { return form.sceneViewer()->sceneLoaded(); }));
    telvaro::ShowView(telvaro::kView3D);
    telvarotest::runFor(std::chrono::milliseconds(1000));
    const QString png = telvarotest::saveScreenshot("three-d-view");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    const QRect view = telvarotest::globalRect(form.sceneViewer());
    const QRect workArea = telvarotest::globalRect(form.findChild<QWidget*>("frmWorkArea"));
    // The view stands 100 twips below the work area's top at its height less 20: the
    // work area clips its last few dots.
    const QRect shown = view.intersected(workArea);
    EXPECT_GT(shown.width(), workArea.width() * 9 / 10) << "the view fills the work area";
    EXPECT_GT(shown.height(), workArea.height() * 9 / 10) << "the view fills the work area";
    EXPECT_GT(telvarotest::regionColours(image, shown), 4) << "the view's region is not uniform";

    // The trace printing dialog over the window.
    telvaro::PrintTraceForm print(&form);
    print.show();
    telvarotest::runFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(telvarotest::saveScreenshot("print-trace-dialog").isEmpty());
    const QRect dialog = telvarotest::globalRect(&print);
    for (QWidget* child : print.findChildren<QWidget*>()) {
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        EXPECT_TRUE(dialog.contains(telvarotest::globalRect(child))) << child->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(child)) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString() << " fits";
        }
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << button->objectName().toStdString() << " fits";
        }
    }
    print.hide();

    // A question over the work area.
    telvaro::MessageForm box(&form);
    box.prepare("Remove the selected site and every die bonded on it from the application?", 36, "Sites",
                form.findChild<QWidget*>("frmWorkArea"), std::nullopt, std::nullopt);
    box.show();
    telvarotest::runFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(telvarotest::saveScreenshot("custom-message-box").isEmpty());
    const QRect label = telvarotest::globalRect(box.messageLabel());
    for (int i = 0; i < box.buttonCount(); ++i) {
        const QRect button = telvarotest::globalRect(box.button(i));
        EXPECT_FALSE(button.intersects(label)) << "button " << i;
        EXPECT_TRUE(telvarotest::globalRect(&box).contains(button)) << "button " << i;
        EXPECT_GE(button.width(), box.button(i)->sizeHint().width() * 3 / 4) << "button " << i;
    }
    EXPECT_GE(label.height(), box.messageLabel()->heightForWidth(label.width())) << "the prompt fits its label";
    box.hide();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
