// The object selection dialog in its database and folder modes, and its OK rules.

#include "exchange/select_dir_form.h"

#include "programming_test_support.h"
#include "shell/forms.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

namespace {

using namespace programmingtest;

// Checks the list behind the object selection dialog and the form built over it. A bare SelectDir
// is initialised with a kind, a folder and an operation, and its label and entries are compared
// with the server's cells or with files written to disk. SelectDirForm is then driven through its
// buttons, and GetObjName gives the names chosen at OK. The single cells live in the g_Bonder
// server, so a test adds its own before Init reads the list.
class ProgrammingFrameAcceptanceSelectionDialog : public telvarotest::TelvaroServerTest {
protected:
    // Reads the names by index, from 0 to the count less one, and keeps the server's order, so a
    // caller that wants the dialog's order must sort them. A failed call is recorded but does not
    // stop the loop.
    QStringList serverSingleCells()
    {
        QStringList names;
        int32_t n = 0;
        EXPECT_EQ(g_Bonder->get_SCNumber(&n), S_OK);
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<ISC> sc;
            EXPECT_EQ(g_Bonder->getSingleCellByIndex(i, sc.put()), S_OK);
            comrt::Bstr name;
            EXPECT_EQ(sc->get_Name(name.put()), S_OK);
            names.append(QString::fromStdString(name.utf8()));
        }
        return names;
    }
};

// Catches database names unsorted, missing or of another kind, and set-ups listed from
// the database.
TEST_F(ProgrammingFrameAcceptanceSelectionDialog, DatabaseModeListsTheServersObjectsSorted)
{
    for (const char* name : {"zeta", "Alpha", "beta"}) addSingleCell(name);
    // Read after the three are added, so cells the server already holds are expected too; hence at
    // least three, not exactly three.
    QStringList expected = serverSingleCells();
    ASSERT_GE(expected.size(), 3);
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });

    telvaro::SelectDir list;
    int32_t kind = 2, operation = 0;
    QString folder;
    list.Init(kind, folder, operation);
    EXPECT_EQ(list.label(), "Select Single Cell");
    EXPECT_EQ(list.entries(), expected);
    const auto alpha = list.entries().indexOf("Alpha");
    const auto beta = list.entries().indexOf("beta");
    const auto zeta = list.entries().indexOf("zeta");
    EXPECT_TRUE(alpha < beta && beta < zeta) << "sorted ignoring case";

    kind = 6;
    list.Init(kind, folder, operation);
    EXPECT_EQ(list.label(), "Select Setup");
    EXPECT_TRUE(list.entries().isEmpty());
}

// Catches files of another extension listed (another case, a longer extension), names
// cut at the first dot, and a missing folder taken as an empty one.
TEST_F(ProgrammingFrameAcceptanceSelectionDialog, FolderModeListsTheKindsFilesWithoutTheirExtension)
{
    const auto folder = dataRoot() / "export";
    std::filesystem::create_directories(folder);
    // Only the last extension is cut and its case counts: Die.1.die is listed as Die.1, while
    // X.DIE, a.die.bak and the bare name die are left out.
    for (const char* file : {"Die.1.die", "X.DIE", "a.die.bak", "a.b.die", "c.d.die", "plain.die", "cell.sc", "die"})
        std::ofstream(folder / file) << "<x/>";

    telvaro::SelectDir list;
    int32_t kind = 0, operation = telvaro::kSelectDirFolderMode;
    QString path = QStringLiteral("C:\\export\\");
    list.Init(kind, path, operation);
    EXPECT_EQ(list.label(), "Select Die");
    EXPECT_EQ(list.entries(), (QStringList{"a.b", "c.d", "Die.1", "plain"}));

    QString missing = QStringLiteral("C:\\nowhere\\");
    EXPECT_THROW(list.Init(kind, missing, operation), telvaro::RuntimeError);
}

// Catches an OK that closes with nothing chosen, and Select All that loses entries or
// their order.
TEST_F(ProgrammingFrameAcceptanceSelectionDialog, OkNeedsAChoiceAndSelectAllReturnsEverythingSorted)
{
    for (const char* name : {"zeta", "Alpha", "beta"}) addSingleCell(name);
    telvaro::SelectDirForm form;
    int32_t kind = 2, operation = 0;
    QString folder;
    form.Init(kind, folder, operation);
    form.setWindowTitle("Export Single Cells");
    form.show();
    // Waits for the form to be up, as the later visibility checks tell a refused OK from an
    // accepted one.
    ASSERT_TRUE(telvarotest::waitUntil([&] { return form.isVisible(); }));

    form.okButton()->click();
    EXPECT_TRUE(form.isVisible()) << "nothing chosen: the dialog stays";
    EXPECT_TRUE(form.GetObjName().isEmpty());

    form.findChild<QPushButton*>("cmdSelectAll")->click();
    EXPECT_EQ(form.listWidget()->selectedItems().size(), form.listWidget()->count());
    form.okButton()->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.GetObjName(), form.list().entries());

    telvaro::SelectDirForm again;
    again.Init(kind, folder, operation);
    again.show();
    // Select All followed by Unselect All leaves no item selected, so OK must refuse just as on an
    // untouched list.
    again.findChild<QPushButton*>("cmdSelectAll")->click();
    again.findChild<QPushButton*>("cmdUnselectAll")->click();
    again.okButton()->click();
    EXPECT_TRUE(again.isVisible()) << "a cleared selection is no choice";
    again.findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(again.GetObjName().isEmpty());
}

}  // namespace
