// The scrolling text box of the wizard panel: a caption that fits shows no bar, a long one
// scrolls its label up to minus the range's end, and scrolling sends no key anywhere.

#include "test_kit.h"
#include "widgets/scroll_text_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class WizardPanelAcceptanceScrollTextBox : public telvarotest::TelvaroTest {};

QString longText()
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1 of a long wizard message that wraps in the box. ").arg(i);
    return text;
}

// Catches a bar shown for a text that fits, a label left narrowed or scrolled after a short
// caption follows a long one, and a range whose end leaves the label anywhere but at minus
// the maximum.
TEST_F(WizardPanelAcceptanceScrollTextBox, ShortCaptionHidesTheBarAndLongOneScrollsToTheEnd)
{
    QWidget window;
    auto* box = new telvaro::ScrollTextBox(QStringLiteral("WizardTxtBox"), &window);
    box->resize(370, 89);
    window.show();
    QScrollBar* bar = box->scrollBar();
    QLabel* label = box->label();

    const struct {
        const char* name;
        QString caption;
    } kFits[] = {{"empty", QString()}, {"one line", QStringLiteral("Press Next")}};
    for (const auto& row : kFits) {
        SCOPED_TRACE(row.name);
        box->setCaption(row.caption);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(label->width(), box->width());
        EXPECT_EQ(label->y(), 0);
        EXPECT_EQ(box->property("Caption").toString(), row.caption);
    }

    QLabel probe(longText());
    probe.setFont(label->font());
    probe.setWordWrap(true);
    const int fullWidthHeight = probe.heightForWidth(box->width());
    box->setCaption(longText());
    ASSERT_GT(label->height(), box->height()) << "the text really is taller than the box";
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_LT(label->width(), box->width()) << "the label leaves room for the bar";
    EXPECT_EQ(bar->x() + bar->width(), box->width());
    EXPECT_EQ(bar->height(), box->height());
    // The range comes from the label's height at the full width, before it was narrowed.
    EXPECT_GT(bar->maximum(), fullWidthHeight - box->height());
    EXPECT_LT(bar->maximum(), label->height());
    bar->setValue(bar->maximum());
    EXPECT_EQ(label->y(), -bar->maximum());
    bar->setValue(bar->maximum() / 2);
    EXPECT_EQ(label->y(), -(bar->maximum() / 2));

    box->setCaption(QStringLiteral("Done"));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(label->y(), 0);
    EXPECT_EQ(label->width(), box->width());
}

// Catches a scroll that types into whatever window has the keyboard focus.
TEST_F(WizardPanelAcceptanceScrollTextBox, ScrollingSendsNoKeyToTheFocusedEditor)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new telvaro::ScrollTextBox(QStringLiteral("WizardTxtBox"));
    box->setFixedSize(370, 89);
    auto* editor = new QLineEdit;
    layout->addWidget(box);
    layout->addWidget(editor);
    window.show();
    window.activateWindow();
    editor->setFocus();
    ASSERT_TRUE(telvarotest::waitUntil([&] { return editor->hasFocus(); })) << "the editor has the focus";
    box->setCaption(longText());
    ASSERT_FALSE(box->scrollBar()->isHidden());
    for (int value : {1, box->scrollBar()->maximum() / 2, box->scrollBar()->maximum()}) {
        box->scrollBar()->setValue(value);
        telvarotest::runFor(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(box->label()->y(), -box->scrollBar()->maximum());
    EXPECT_TRUE(editor->text().isEmpty()) << editor->text().toStdString();
}

}  // namespace
