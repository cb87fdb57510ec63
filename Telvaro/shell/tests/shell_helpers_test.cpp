// The small helpers every screen shares: folder paths, MakeLong, enabling a screen's
// controls, toolbar layout and editors over grid cells.

#include "shell/dialog_service.h"
#include "shell/form_timer.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "test_kit.h"

#include "data_root.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so the data root and the platform are in place before
// the QApplication starts, and they outlive it because destruction runs in reverse.
class ShellHelpers : public ::testing::Test {
protected:
    equipmenttest::DataRoot m_root;
    telvarotest::OffscreenPlatform m_platform;
    // Must outlive m_app: QApplication keeps a reference to argc and the argv pointer for its
    // whole life.
    telvarotest::ProgramArguments m_args;
    QApplication m_app{m_args.argc, m_args.argv};
    // ADD_FAILURE does not stop the test, so a complaint from the script is recorded and the
    // remaining checks still run.
    telvaro::DialogScript m_script{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(ShellHelpers, CreateFolderPathMakesEveryFolderButNeverTheFileAndRefusesEscapes)
{
    // Catches a folder made for the file name, a drive made a folder, or a path that leaves
    // the data root.
    const fs::path quivra = m_root.path() / "Quivra";
    // Shows that the folders found below were made by the call and not by the fixture.
    ASSERT_FALSE(fs::exists(quivra));
    telvaro::CreateFolderPath("C:\\Quivra\\Logs\\log.txt");
    EXPECT_TRUE(fs::is_directory(quivra / "Logs"));
    EXPECT_FALSE(fs::exists(quivra / "Logs" / "log.txt"));
    EXPECT_FALSE(fs::exists(m_root.path() / "C:"));

    telvaro::CreateFolderPath("log.txt");  // no "\": nothing
    EXPECT_FALSE(fs::exists(m_root.path() / "log.txt"));
    // After C++ escaping the path holds doubled backslashes behind the drive and behind Quivra,
    // which gives the empty parts.
    telvaro::CreateFolderPath("C:\\\\Quivra\\\\Deep\\x.log");  // empty parts passed over
    EXPECT_TRUE(fs::is_directory(quivra / "Deep"));

    EXPECT_THROW(telvaro::CreateFolderPath("C:\\..\\..\\escape\\x.log"), telvaro::RuntimeError);
    EXPECT_FALSE(fs::exists(m_root.path().parent_path() / "escape"));
    // A file in the way of a folder raises to the caller.
    equipmenttest::writeFile(quivra / "Blocked", "x");
    // A try block instead of EXPECT_THROW, because the number and the description of the error are
    // checked as well.
    try {
        telvaro::CreateFolderPath("C:\\Quivra\\Blocked\\x.log");
        ADD_FAILURE() << "no error for a file in the way";
    } catch (const telvaro::RuntimeError& e) {
        EXPECT_EQ(e.number, 75);
        EXPECT_TRUE(e.description.contains("Blocked"));
    }
}

TEST_F(ShellHelpers, MakeLongCombinesInSigned32BitsAndOverflowShowsTheBox)
{
    // Catches high words that wrap silently into a wrong size.
    EXPECT_EQ(telvaro::MakeLong(0, 54), 54 * 65536);
    // The low word fills the lower 16 bits and the high word counts 65536s: 16 | 131072 = 131088.
    EXPECT_EQ(telvaro::MakeLong(16, 2), 16 | 2 * 65536);
    // The largest high word that fits: 32767 * 65536 = 2147418112, just below the signed limit of
    // 2147483647. One more gives 2147483648, which is over it.
    EXPECT_EQ(telvaro::MakeLong(0, 32767), 32767 * 65536);
    EXPECT_EQ(telvaro::MakeLong(0, 32768), 0) << "does not fit: 0 without a box";
    EXPECT_EQ(telvaro::MakeLong(0, 65536), 0);
    // The result is 0 here as for 32768 and 65536, so only the box tells the cases apart. The
    // expectation is added after those calls, and finished() then shows that the box was really
    // asked.
    m_script.expectMessage("Overflow", telvaro::MsgAnswer::Ok);
    EXPECT_EQ(telvaro::MakeLong(0, 70000), 0);
    EXPECT_TRUE(m_script.finished());
}

TEST_F(ShellHelpers, EnableAllControlsLeavesTabsUsableAndTimersRunning)
{
    // Catches a screen's tabs locked (pages can no longer be switched), a timer stopped, or
    // a nested user control's inner controls set over its head.
    QWidget screen;
    auto* layout = new QVBoxLayout(&screen);
    auto* cmdSave = new QPushButton("Save");
    cmdSave->setObjectName("cmdSave");
    auto* txtName = new QLineEdit;
    txtName->setObjectName("txtName");
    auto* tabs = new QTabWidget;
    tabs->setObjectName("SSTab1");
    auto* page = new QWidget;
    auto* cmdOnPage = new QPushButton("Apply", page);
    cmdOnPage->setObjectName("cmdApply");
    tabs->addTab(page, "General");
    auto* userControl = new QGroupBox;
    userControl->setObjectName("ctlSaveUndo1");
    // The mark makes EnableAllControls treat the group box as one control: it is switched itself,
    // while the button inside is left alone.
    telvaro::markUserControl(userControl);
    auto* inner = new QPushButton("Undo", userControl);
    inner->setObjectName("cmdUndo");
    auto* combo = new QComboBox;
    combo->setObjectName("cmbUsers");
    // An editable combo box owns a line edit as a child widget, which a plain walk over the
    // children would also find.
    combo->setEditable(true);
    // The casts give the braced list a single element type, which the loop needs. Adding to the
    // layout makes each widget a child of screen, where EnableAllControls can find it.
    for (QWidget* w : {static_cast<QWidget*>(cmdSave), static_cast<QWidget*>(txtName), static_cast<QWidget*>(tabs),
                       static_cast<QWidget*>(userControl), static_cast<QWidget*>(combo)})
        layout->addWidget(w);
    telvaro::FormTimer timer(&screen, "tmrRefresh");
    timer.setInterval(100);
    timer.setEnabled(true);

    telvaro::EnableAllControls(&screen, false);
    EXPECT_FALSE(telvaro::controlEnabled(cmdSave));
    EXPECT_FALSE(telvaro::controlEnabled(txtName));
    // The button on the page is switched off although the tab widget stays on. Disabling the tab
    // widget would be no substitute, since Qt then disables its tab bar and pages with it.
    EXPECT_FALSE(telvaro::controlEnabled(cmdOnPage));
    EXPECT_FALSE(telvaro::controlEnabled(combo));
    EXPECT_TRUE(telvaro::controlEnabled(combo->lineEdit())) << "the combo's inner editor is not a control";
    EXPECT_TRUE(tabs->isEnabled());
    EXPECT_TRUE(tabs->tabBar()->isEnabled());
    EXPECT_FALSE(telvaro::controlEnabled(userControl));
    // The inner button reads enabled inside a user control that reads disabled, so controlEnabled
    // reports a control's own setting and not one inherited from its parent.
    EXPECT_TRUE(telvaro::controlEnabled(inner)) << "the user control sets its own";
    EXPECT_TRUE(timer.running());

    telvaro::EnableAllControls(&screen, true);
    // isEnabled is the stricter check here: in Qt it is true only when the ancestors are enabled
    // too.
    EXPECT_TRUE(cmdSave->isEnabled());
    EXPECT_TRUE(cmdOnPage->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
    telvaro::EnableAllControls(nullptr, false);  // never raises
}

TEST_F(ShellHelpers, ToolbarLayoutAndEditorOverTheCurrentCell)
{
    // Catches buttons wider than asked and an editor placed off its cell.
    QToolBar toolbar;
    QAction* longAction = toolbar.addAction("A rather long caption for a button");
    telvaro::SetToolbarTextAlign(&toolbar, 0);
    EXPECT_EQ(toolbar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Mode 0 has already set the style, so the unchanged value shows that 7 was ignored.
    telvaro::SetToolbarTextAlign(&toolbar, 7);
    EXPECT_EQ(toolbar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << "other modes change nothing";
    telvaro::SetToolbarBitmapHeight(0, &toolbar);
    EXPECT_EQ(toolbar.iconSize().height(), 0);
    // A fractional width ends as whole pixels, 54.4 as 54, and a negative one as 0.
    telvaro::SetToolbarMaxButtonWidth(54.4, &toolbar);
    EXPECT_EQ(toolbar.widgetForAction(longAction)->maximumWidth(), 54);
    telvaro::SetToolbarMaxButtonWidth(-3, &toolbar);
    EXPECT_EQ(toolbar.widgetForAction(longAction)->maximumWidth(), 0);
    telvaro::SetToolbarTextAlign(nullptr, 0);

    QWidget screen;
    screen.resize(400, 300);
    auto* grid = new QTableView(&screen);
    grid->setGeometry(20, 30, 300, 200);
    QStandardItemModel model(4, 3);
    grid->setModel(&model);
    auto* editor = new QLineEdit(&screen);
    // The two sizes are told apart below: the width of 10 gives way to the cell's, the height of
    // 17 must survive.
    editor->resize(10, 17);
    screen.show();
    grid->setCurrentIndex(model.index(2, 1));
    telvaro::PlaceOverCell(grid, editor);
    const QRect cell = grid->visualRect(grid->currentIndex());
    // The editor is a child of screen, not of the grid, so the cell's corner has to be mapped from
    // the viewport to screen coordinates. The grid's offset of 20, 30 would expose a position left
    // unmapped.
    const QPoint expected = grid->viewport()->mapTo(&screen, cell.topLeft());
    EXPECT_EQ(editor->pos(), expected);
    // The editor is narrower than its cell by 8 twips, converted to pixels.
    EXPECT_EQ(editor->width(), cell.width() - telvaro::twipsToPixelsX(8));
    EXPECT_EQ(editor->height(), 17);
}

}  // namespace
