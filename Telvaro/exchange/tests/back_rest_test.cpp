// The backup and restore dialog opened by its menu item on the simulated machine: a backup
// copy, a restore of chosen applications from it, and the pages' choices.

#include "exchange_test_support.h"

#include "exchange/back_rest_form.h"

#include "pages/fg_app.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QTreeView>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

class ExchangeImportAcceptanceBackRest : public ExchangeFixture {
protected:
    static telvaro::BackRestForm& formOf(QDialog& dialog) { return static_cast<telvaro::BackRestForm&>(dialog); }
    static void choose(telvaro::BackRestForm& form, int option)
    {
        form.option(option)->click();
        form.nextButton()->click();
    }
};

TEST_F(ExchangeImportAcceptanceBackRest, BackupThenRestoreSelectedApplications)
{
    // Catches a backup that restores, a restore reaching the list without a database, a
    // missing choice taken as a name, and a restore database left open by Cancel.
    open(Preset::Standard);
    newApp("A", {}, {});
    newApp("Ultrasonic", {}, {});
    VARIANT_BOOL ultrasonic = VARIANT_TRUE;
    ASSERT_EQ(g_Bonder->get_UltrasonicEnable(&ultrasonic), S_OK);
    QAction* item = menuItem("mnuBackRest");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Backup / Restore...");
    const fs::path copy = dataRoot() / "copy";
    fs::create_directories(copy);

    // Backup: only "All"; the copy is made silently.
    script().expectDialog("Backup and restore", [&](QDialog& dialog) {
        auto& form = formOf(dialog);
        EXPECT_EQ(form.option(0)->text(), "Backup");
        choose(form, 0);
        EXPECT_EQ(form.option(0)->text(), "All");
        EXPECT_TRUE(form.option(0)->isVisibleTo(&form));
        EXPECT_FALSE(form.option(1)->isVisibleTo(&form));
        EXPECT_FALSE(form.option(2)->isVisibleTo(&form));
        form.nextButton()->click();
        EXPECT_EQ(form.nextButton()->text(), "Finish");
        form.selectFolder(QString::fromStdString(copy.string()));
        EXPECT_EQ(form.pathLabel()->toolTip().toStdString(), "Backup Path: " + copy.string());
        form.nextButton()->click();
        return form.result();
    });
    item->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(fs::exists(copy / "objects.dat"));

    // Restore, Programming: a folder without a database stays on page 2; the copy reaches
    // page 3; the empty entry asks for a name; a name that exists comes back renamed.
    const fs::path empty = dataRoot() / "empty";
    fs::create_directories(empty);
    script().expectDialog("Backup and restore", [&](QDialog& dialog) {
        auto& form = formOf(dialog);
        choose(form, 1);
        EXPECT_TRUE(form.option(2)->isVisibleTo(&form));
        choose(form, 2);
        EXPECT_EQ(form.logic().page(), 2);
        form.selectFolder(QString::fromStdString(empty.string()));
        EXPECT_EQ(form.pathLabel()->toolTip().toStdString(), "Restore Path: " + empty.string());
        form.nextButton()->click();
        EXPECT_EQ(form.logic().page(), 2);
        form.selectFolder(QString::fromStdString(copy.string()));
        form.nextButton()->click();
        EXPECT_EQ(form.logic().page(), 3);
        EXPECT_TRUE(form.logic().restoreDBOpen());
        EXPECT_GE(form.appNames()->findText("A"), 0);
        // "Ultrasonic" is listed only with the ultrasonic option.
        EXPECT_EQ(form.appNames()->findText("Ultrasonic") >= 0, ultrasonic != VARIANT_FALSE);
        form.option(1)->click();
        form.appNames()->setCurrentIndex(form.appNames()->count() - 1);
        EXPECT_EQ(form.appNames()->currentText(), "");
        form.nextButton()->click();
        EXPECT_EQ(form.logic().page(), 3);
        form.appNames()->setCurrentIndex(form.appNames()->findText("A"));
        form.nextButton()->click();
        return form.result();
    });
    script().expectMessage("Operation faild! Try again!", MsgAnswer::Ok);
    script().expectMessage("Please select application to restore", MsgAnswer::Ok);
    script().expectMessage("The selected application was saved with name : A1", MsgAnswer::Ok);
    item->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(telvaro::mdlFGApp::GetAppNames().contains("A1"));

    // Cancel on page 3 closes the restore database: a second restore opens it again.
    for (int round = 0; round < 2; ++round) {
        script().expectDialog("Backup and restore", [&](QDialog& dialog) {
            auto& form = formOf(dialog);
            choose(form, 1);
            choose(form, 2);
            form.selectFolder(QString::fromStdString(copy.string()));
            form.nextButton()->click();
            EXPECT_EQ(form.logic().page(), 3);
            form.cancelButton()->click();
            EXPECT_FALSE(form.logic().restoreDBOpen());
            return form.result();
        });
        item->trigger();
        EXPECT_TRUE(script().finished());
    }
}

class ExchangeImportAcceptanceBackRestScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the dialog's pages drawn cut or overlapping.
TEST_F(ExchangeImportAcceptanceBackRestScreenshot, Pages)
{
    telvaro::BackRestForm form;
    form.show();
    telvarotest::runFor(std::chrono::milliseconds(300));
    ASSERT_FALSE(telvarotest::saveScreenshot("backrest-page0").isEmpty());
    for (int i = 0; i < 2; ++i)
        EXPECT_GE(form.option(i)->width(), form.option(i)->sizeHint().width()) << i;
    form.option(1)->click();
    form.nextButton()->click();
    telvarotest::runFor(std::chrono::milliseconds(300));
    ASSERT_FALSE(telvarotest::saveScreenshot("backrest-page1").isEmpty());
    form.option(2)->click();
    form.nextButton()->click();
    telvarotest::runFor(std::chrono::milliseconds(300));
    ASSERT_FALSE(telvarotest::saveScreenshot("backrest-page2").isEmpty());
    EXPECT_FALSE(form.nextButton()->geometry().intersects(form.pathLabel()->geometry()));
    // The path label: its caption, then the folder with the chosen folder's name whole.
    QLabel* path = form.pathLabel();
    const QString folder = path->toolTip().mid(QStringLiteral("Restore Path: ").size());
    ASSERT_TRUE(path->toolTip().startsWith("Restore Path: ")) << path->toolTip().toStdString();
    const QStringList lines = path->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << path->text().toStdString();
    EXPECT_EQ(lines[0], "Restore Path:");
    EXPECT_TRUE(lines[1].endsWith("/" + QFileInfo(folder).fileName())) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(path->fontMetrics().horizontalAdvance(line), path->width()) << line.toStdString();
    EXPECT_GE(path->height(), 2 * path->fontMetrics().height()) << "both lines show";
    const QWidget* placed[] = {form.nextButton(), form.cancelButton(), form.pathLabel(), form.folders()};
    for (const QWidget* w : placed)
        EXPECT_TRUE(form.rect().contains(w->geometry())) << w->objectName().toStdString();
}

}  // namespace
