// The programming screen's file commands on the main window: the File menu by page, export
// and import through the selection form and the folder browser, the site file of the
// single cell page and the post-bond inspection file of the die page.

#include "exchange_test_support.h"

#include "exchange/file_commands.h"
#include "exchange/select_dir_form.h"

#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "programming/page_hooks.h"
#include "shell/forms.h"
#include "programming/select_dlg_form.h"
#include "shell/save_undo.h"

#include <QDialog>
#include <QListWidget>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

class ExchangeExportAcceptanceMenu : public ExchangeFixture {
protected:
    QMenu* fileMenu() const { return screen()->popupMenu("mnuFile"); }
    QAction* item(const char* name) const { return fileMenu()->findChild<QAction*>(QString::fromUtf8(name)); }

    // The selection form's user: every entry chosen and OK, or Cancel.
    static telvaro::DialogScript::DialogAction chooseAll(bool ok = true)
    {
        return [ok](QDialog& dialog) {
            auto& form = static_cast<telvaro::SelectDirForm&>(dialog);
            if (!ok) return int(QDialog::Rejected);
            form.list().selectAll();
            return form.list().ok() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    void runMenu(int page, const char* action)
    {
        screen()->cmdFile_Click(page);
        QAction* a = item(action);
        ASSERT_TRUE(a);
        fileMenu()->hide();
        a->trigger();
    }
};

TEST_F(ExchangeExportAcceptanceMenu, FileMenuByPage)
{
    // Catches the site file command on the wrong page, or a page without its import.
    open(Preset::Standard);
    showProgramming();
    struct Row {
        int page;
        bool sites;
        bool import;
    };
    for (const Row& row : {Row{0, false, true}, Row{1, false, true}, Row{2, true, true}, Row{3, false, true},
                           Row{4, false, true}, Row{5, false, true}}) {
        SCOPED_TRACE(row.page);
        screen()->cmdFile_Click(row.page);
        EXPECT_EQ(screen()->filePage(), row.page);
        EXPECT_EQ(item("mnuFileCSsites")->isVisible(), row.sites);
        EXPECT_EQ(telvaro::controlEnabled(item("mnuImport")), row.import);
        EXPECT_FALSE(item("mnuPrint")->isVisible());
        fileMenu()->hide();
    }
    // The die page's File button opens the menu.
    auto* button = screen()->findChild<QPushButton*>("cmdFile1");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_TRUE(telvarotest::waitUntil([&] { return fileMenu()->isVisible(); }));
    fileMenu()->hide();
}

TEST_F(ExchangeExportAcceptanceMenu, ExportAndImportThroughTheMenu)
{
    // Catches a folder asked without a choice, files written after a cancelled folder, and
    // a rename not reported.
    open(Preset::Standard);
    showProgramming();
    newDie("D1");

    // No name chosen: no folder is asked.
    script().expectDialog("Export Dice", chooseAll(false));
    runMenu(1, "mnuExport");
    EXPECT_TRUE(script().finished());
    for (const auto& q : script().asked()) EXPECT_NE(int(q.kind), int(telvaro::QuestionKind::Folder));

    // A cancelled folder writes nothing and leaves no folder.
    script().expectDialog("Export Dice", chooseAll());
    script().expectFile(mdl::kBrowseTitle, "");
    runMenu(1, "mnuExport");
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(takeWritten().isEmpty());
    EXPECT_TRUE(mdl::state().g_sExportFolder.isEmpty());

    // A folder that names no place is refused.
    script().expectDialog("Export Dice", chooseAll());
    script().expectFile(mdl::kBrowseTitle, "/tmp/a\nb");
    script().expectMessage("cannot be used", MsgAnswer::Ok);
    runMenu(1, "mnuExport");
    EXPECT_TRUE(takeWritten().isEmpty());

    // Export into a folder of the root, then import it back under a new name.
    const fs::path folder = dataRoot() / "menu";
    fs::create_directories(folder);
    script().expectDialog("Export Dice", chooseAll());
    script().expectFile(mdl::kBrowseTitle, QString::fromStdString(folder.string()));
    runMenu(1, "mnuExport");
    EXPECT_EQ(takeWritten(), (QStringList{"D1.die", "D1.car"}));
    EXPECT_EQ(mdl::state().g_sExportFolder, "C:\\menu\\");

    script().expectFile(mdl::kBrowseTitle, QString::fromStdString(folder.string()));
    script().expectDialog("Import Dice", chooseAll());
    script().expectMessage("The die with name D1 already exist", MsgAnswer::No);
    script().expectMessage("The Die D1 saved as D11", MsgAnswer::Ok);
    runMenu(1, "mnuImport");
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(die("D11"));
    EXPECT_TRUE(carrier("D11"));

    // "For all objects" of an earlier import answers nothing for this one: it asks again.
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    script().expectFile(mdl::kBrowseTitle, QString::fromStdString(folder.string()));
    script().expectDialog("Import Dice", chooseAll());
    script().expectMessage("The die with name D1 already exist", MsgAnswer::No);
    script().expectMessage("The Die D1 saved as D12", MsgAnswer::Ok);
    runMenu(1, "mnuImport");
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(die("D12"));
}

TEST_F(ExchangeExportAcceptanceMenu, SiteFileIntoTheEditedSingleCell)
{
    // Catches a site file half read: lines taken or left wrongly, a die made twice, a
    // first line that is bad yet changes the cell.
    open(Preset::Standard);
    menuItem("mnuSC")->trigger();
    ASSERT_TRUE(screen()->Initialized());
    telvaro::mdlFGCell::CreateSC("SC1");
    ASSERT_TRUE(telvaro::editedSC());
    const fs::path file = dataRoot() / "sites.txt";

    // A bad field 8 on the first used line: the error box and no change.
    writeText(file, "COMP A1 DN1 a b 1.5 2.5 x 90\n");
    script().expectMessage("field 8", MsgAnswer::Ok);
    telvaro::fileCommands::ImportSitesFromFile(QString::fromStdString(file.string()));
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(die("DN1"));

    writeText(file,
              "header line\n"
              "COMP  A1   DN1 a b 1.5 2.5 0 90\n"    // used (blank runs collapse)
              "comp A9 DX a b 1 2 0 0\n"           // lower case: no site line
              "COMP A2 DN1 a b 3 4 0\n"            // 8 fields: skipped
              "COMP A3 DN1 a b 3 4 0 0 extra\n"    // 10 fields: skipped
              "COMP A4 DN1 a b x 4 0 0\n"          // X no number: skipped
              "COMP A5 DN1 a b 5 6 0 0\n"          // used
              "COMP A6 DN2 a b 7 8 1 0\n");        // used, field 8 differs
    screen()->cmdFile_Click(2);
    fileMenu()->hide();
    script().expectFile("Open", QString::fromStdString(file.string()));
    item("mnuFileCSsites")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(die("DN1"));
    EXPECT_TRUE(carrier("DN1"));
    EXPECT_TRUE(die("DN2"));
    EXPECT_FALSE(die("DX"));
    comrt::ComPtr<ISC> sc;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("SC1").get(), sc.put()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(sc->get_SitesList(sites.put()), S_OK);
    int32_t n = 0;
    ASSERT_EQ(sites->Refresh(), S_OK);
    ASSERT_EQ(sites->Count(&n), S_OK);
    EXPECT_EQ(n, 3);
    auto last = lastSite(sites.get());
    double x = 0;
    ASSERT_EQ(last->get_X(&x), S_OK);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(logged("site A6 not consistent."), 1);
    EXPECT_EQ(logged("site A5 not consistent."), 0);
    EXPECT_EQ(logged("Site file line 5"), 1);  // the 10-field line
    EXPECT_EQ(logged("Site file line 6"), 1);  // X no number
    EXPECT_EQ(logged("Site file line 3"), 0);  // "comp" is no site line

    // The file's single-byte code page, and die names that could never be exported.
    struct Row {
        const char* name;
        std::string line;
        const char* die;  // made, or null when the line is refused
    } rows[] = {
        {"a code page letter", "COMP A7 D\xC4 a b 1 2 0 0\n", "D\xC3\x84"},
        {"a climbing die name", "COMP A8 ../up a b 1 2 0 0\n", nullptr},
        {"a die name with a separator", "COMP A9 x/y a b 1 2 0 0\n", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeText(file, r.line);
        if (!r.die) script().expectMessage("is no plain file name", MsgAnswer::Ok);
        telvaro::fileCommands::ImportSitesFromFile(QString::fromStdString(file.string()));
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
        if (r.die) {
            EXPECT_TRUE(die(r.die));
        }
    }
    EXPECT_FALSE(die("../up"));
    EXPECT_FALSE(die("x/y"));
}

TEST_F(ExchangeExportAcceptanceMenu, PostBondInspectionFileStaysInTheDataRoot)
{
    // Catches a file outside the data root stored, or a stored form the server cannot map.
    open(Preset::Standard);
    showProgramming();
    telvaro::mdlFGDie::CreateDie("D1");
    auto d = telvaro::editedDie();
    ASSERT_TRUE(d);
    auto list = cycle(d.get());
    const std::string before = value(list.get(), "Post-Bond Inspection File Name");
    auto* pair = screen()->findChild<telvaro::SaveUndoControl*>("SaveUndo1");
    ASSERT_TRUE(pair);

    // Cancel and a file outside the root keep the value.
    script().expectFile("Save Post-Bond Inspection to ...", "");
    telvaro::fileCommands::cmdFileName_Click(screen());
    script().expectFile("Save Post-Bond Inspection to ...", "/etc/pb.txt");
    script().expectMessage("lies outside the data folder", MsgAnswer::Ok);
    telvaro::fileCommands::cmdFileName_Click(screen());
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(value(list.get(), "Post-Bond Inspection File Name"), before);

    fs::create_directories(dataRoot() / "Data");
    script().expectFile("Save Post-Bond Inspection to ...",
                        QString::fromStdString((dataRoot() / "Data" / "pb.txt").string()));
    telvaro::fileCommands::cmdFileName_Click(screen());
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(value(list.get(), "Post-Bond Inspection File Name"), "C:\\Data\\pb.txt");
    EXPECT_TRUE(pair->saveButton()->isEnabled());
    EXPECT_TRUE(pair->undoButton()->isEnabled());
}

}  // namespace

namespace {

class ExchangeExportAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the File menu or the export choice drawn cut or blank.
TEST_F(ExchangeExportAcceptanceScreenshot, FileMenuAndExportChoice)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D2").get()), S_OK);
    form.findChild<QAction*>("mnuSC")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen);
    screen->cmdFile_Click(2);
    QMenu* menu = screen->popupMenu("mnuFile");
    auto* button = screen->findChild<QPushButton*>("cmdFile2");
    ASSERT_TRUE(button);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    telvarotest::runFor(std::chrono::milliseconds(400));
    ASSERT_FALSE(telvarotest::saveScreenshot("exchange-file-menu").isEmpty());
    for (QAction* a : menu->actions()) {
        if (!a->isVisible()) continue;
        EXPECT_GE(menu->actionGeometry(a).width(), menu->fontMetrics().horizontalAdvance(a->text()));
    }
    menu->hide();

    telvaro::SelectDirForm choice(&form);
    int32_t kind = 0, operation = 0;
    QString folder;
    choice.Init(kind, folder, operation);
    choice.setWindowTitle("Export Dice");
    choice.show();
    telvarotest::runFor(std::chrono::milliseconds(400));
    ASSERT_FALSE(telvarotest::saveScreenshot("exchange-export-choice").isEmpty());
    const QImage image = choice.grab().toImage();
    EXPECT_GT(telvarotest::regionColours(image, choice.rect()), 3);
    EXPECT_EQ(choice.listWidget()->count(), 2);
}

}  // namespace
