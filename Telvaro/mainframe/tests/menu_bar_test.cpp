// The main window's menu bar and the handlers of its effectors and pickup-system sensor, on
// the real main window against the real server on the simulated machine: the menu tree, the
// log pane's pop-up commands, the file utilities, logout and shut down, "System init", the
// pickup tool menu and the cover-protection override.

#include "jog_fixture.h"

#include "comrt/variant.h"
#include "mainframe/menu_bar.h"
#include "mainframe/wizard_panel.h"
#include "shell/forms.h"
#include "mainframe/menu_commands.h"
#include "mainframe/toolbars.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/log_pane_form.h"
#include "shell/process_launcher.h"
#include "shell/splash_form.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"

#include "widgets/ctl_axis.h"
#include "win/paths.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using telvaro::MsgAnswer;
using telvaro::kToolbar2;
using telvarotest::Preset;
using telvarotest::waitUntil;

// Drives the menu bar of a real main window: a test logs in through a fixture call, triggers an
// action found by its object name, and reads the outcome from the widgets, from the server's
// objects or from the places recorded in m_calls. Answers to dialogs are queued on script() before
// the trigger, because the box opens while the command runs. Events from the server reach the
// window through its event loop, so a test waits with waitUntil before it judges them. Clearing
// m_calls before a step keeps what the login or an earlier step recorded out of the count.
class MenuBarAcceptance : public telvarotest::JogAndInitAcceptance {
protected:
    QAction* button(std::string_view toolbar, std::string_view key) { return m_form->button(toolbar, key); }
    bool enabled(const char* name) { return telvaro::controlEnabled(menuItem(name)); }
    QTreeView* logList() { return m_form->logPage()->list(); }
    void addLines(int n)
    {
        logPaneClear();
        for (int i = 1; i <= n; ++i)
            telvaro::AddLogMessage("line " + std::to_string(i), 0);
    }
    void logPaneClear() { menuItem("mnuPUClear")->trigger(); }
    // Asks the equipment for its log object, so a test can compare what the server has stored with
    // what the window shows or remembers.
    static comrt::ComPtr<ILog> logger()
    {
        comrt::ComPtr<ILog> log;
        EXPECT_EQ(g_Equipment->get_Logger(log.put()), S_OK);
        return log;
    }
    // Fetches the tool from the head again on each call instead of keeping it, which lets a
    // waitUntil condition poll the name while an exchange is still going on.
    static std::string toolName()
    {
        comrt::ComPtr<IPUpTool> tool;
        EXPECT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
        comrt::Bstr name;
        EXPECT_EQ(tool->get_ToolName(name.put()), S_OK);
        return name.utf8();
    }
    // Switches an effector and waits until it has settled (a write while it settles is
    // refused).
    static void set(const comrt::ComPtr<IEff>& eff, double value)
    {
        // ASSERT returns from this helper alone, so after a failed write the calling test carries
        // on and fails at its own next check.
        ASSERT_EQ(eff->put_Val(value), S_OK);
        ASSERT_EQ(eff->Wt(20000), S_OK);
    }
    // Adds a user with the password "pw" directly on the server; a test that logs this user in
    // must give the same password. The category is passed as text, such as "Operator".
    static void serverAdd(const char* name, const char* category)
    {
        // Preset to false, so a call that succeeds without setting the flag still counts as a user
        // not added.
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(g_Bonder->addUser(comrt::Bstr(name).get(), comrt::Bstr("pw").get(), comrt::Bstr(category).get(), &ok),
                  S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE) << name;
    }
};

TEST_F(MenuBarAcceptance, EveryItemHasItsNameCaptionOrderAndInitialState)
{
    // Catches a missing or misnamed item, a caption without its blanks, items out of order
    // and an item shown or usable that must not be.
    usePreset(Preset::Standard);
    // The form is built without a splash or a login, so the states compared below are those of
    // construction, before a user's rights change them.
    telvaro::MainFrameForm form;
    // One expected item. An empty parent means the menu bar itself, an empty caption means a
    // separator, and a null caption means a text that varies (the date) and must merely not be
    // empty.
    struct Row {
        const char* parent;
        const char* name;
        const char* caption;
        bool visible = true;
        bool enabled = true;
    };
    // The order of the rows is part of the expectation: rows with the same parent must stand in
    // the order in which the menu shows them, though rows of other parents may lie between them.
    const Row rows[] = {
        {"", "mnuUser", "User"}, {"mnuUser", "mnuUsrInit", "System init"},
        {"mnuUsrInit", "mnuAllAxes", "All Axes"}, {"mnuUsrInit", "mnuWHAxis", "WH Axis"},
        {"mnuUsrInit", "mnuPUTableAxis", "PU Table Axis"}, {"mnuUsrInit", "mnuHeadXAxis", "Head X Axis"},
        {"mnuUsrInit", "mnuHeadYAxis", "Head Y Axis"}, {"mnuUsrInit", "mnuHeadZAxis", "Head Z Axis"},
        {"mnuUsrInit", "mnuHeadTAxis", "Head T Axis"}, {"mnuUsrInit", "mnuHeadFocusAxis", "Head Focus Axis"},
        {"mnuUsrInit", "mnuWaferAxes", "Wafer"}, {"mnuUsrInit", "mnuWaferCassetteAxes", "Wafer Cassette"},
        {"mnuUser", "mnuUsrSep1", ""}, {"mnuUser", "mnuUsrLogout", "Logout"}, {"mnuUser", "mnuUsrSep2", ""},
        {"mnuUser", "mnuUsrReg", "Registration"}, {"mnuUser", "mnuUsrSep4", ""}, {"mnuUser", "mnuUsrExit", "Shut Down"},
        {"", "mnuProd", "Production"}, {"mnuProd", "mnuAuto", "Auto Run"},
        {"mnuProd", "mnuManLoad", "Manual Load/Unload"}, {"mnuProd", "mnuParams", "Run Parameters"},
        {"", "mnuWndProgr", "Programming"}, {"mnuWndProgr", "mnuDie", "Die"}, {"mnuWndProgr", "mnuSC", "SC"},
        {"mnuWndProgr", "mnuMC", "MC"}, {"mnuWndProgr", "mnuTray", "Tray"}, {"mnuWndProgr", "mnuApp", "App"},
        {"", "mnuWndMaint", "Utilities"}, {"mnuWndMaint", "mnuWndMntnDiag", "Diagnostics"},
        {"mnuWndMaint", "mnuWndTeachSetup", "Setup"}, {"mnuWndTeachSetup", "mnuMachine", "Machine"},
        {"mnuWndTeachSetup", "mnuConfigParams", "Device Parameters"}, {"mnuWndMaint", "mnuWndUtils", "File Utilities"},
        {"mnuWndUtils", "mnuTracePath", "Trace File Path "}, {"mnuWndUtils", "mnuPrintTrace", "Print Trace File"},
        {"mnuWndUtils", "mnuWndUtilsEdt", "Editor"}, {"mnuWndUtilsEdt", "mnuNotepad", "Notepad"},
        {"mnuWndUtilsEdt", "mnuXMLNotepad", "XML Notepad"},
        {"mnuWndUtils", "mnuExportXML", "Export Equipment to XML file"},
        {"mnuWndUtils", "mnuImportXML", "Import Equipment from XML file"},
        {"mnuWndUtils", "mnuReuildDB", "Rebuild DB"},
        {"mnuWndUtils", "mnuBackRest", "Backup / Restore..."},
        {"mnuWndMaint", "mnuWnd3Dview", "Three-Dimentional view", false}, {"mnuWndMaint", "mnuSeparator1000", ""},
        {"mnuWndMaint", "mnuLLDConfig", "Configuration"}, {"mnuLLDConfig", "mnuDevices", "HW/SW Devices"},
        {"mnuLLDConfig", "mnuLogger", "Logger"}, {"", "mnuOpt", "Options"},
        {"mnuOpt", "mnuSearchColor", "Search Window Color"}, {"mnuOpt", "mnuTeachColor", "Teach Window Color"},
        {"mnuOpt", "mnuLabelColor", "Label color"}, {"mnuOpt", "mnuLineColor", "Line Color"},
        {"", "mnuWnd", "Windows"}, {"mnuWnd", "mnuMinimize", "Minimize"}, {"mnuWnd", "mnuCloseMsg", "Release Red Light"},
        {"", "mnuHelp", "Help"}, {"mnuHelp", "mnuHlp", "Contents"},
        {"mnuHelp", "mnuVersion", "Version                            "},
        {"", "mnuSpace2", "                              ", true, false}, {"", "mnuDate", nullptr},
        {"", "mnuSpace5", "            ", true, false}, {"", "mnuPUMenu", "PopUpMenu", false},
        {"mnuPUMenu", "mnuPUCopy", "Copy"}, {"mnuPUMenu", "mnuPUSave", "Save As..."},
        {"mnuPUMenu", "mnuPUClear", "Clear Log"}, {"mnuPUMenu", "mnuSelectAll", "Select All"},
        {"mnuPUMenu", "mnuPUSeparatir", ""}, {"mnuPUMenu", "mnuPUCancel", "Cancel"},
        {"", "mnuToolMenu", "ToolMenu", false}, {"mnuToolMenu", "mnuUpdateOnly", "Update Only"},
        {"mnuToolMenu", "mnuUpdateExchange", "Update and Exchange"},
    };
    std::map<std::string, std::vector<std::string>> order;
    for (const Row& row : rows) {
        order[row.parent].push_back(row.name);
        // A submenu is known by one object name twice, as the action in its parent and as the
        // QMenu that holds its entries; the type given to findChild picks which of the two is
        // meant.
        QAction* item = form.findChild<QAction*>(row.name);
        ASSERT_NE(item, nullptr) << row.name;
        if (!row.caption)
            EXPECT_FALSE(item->text().isEmpty()) << row.name;
        else if (std::string_view(row.caption).empty())
            EXPECT_TRUE(item->isSeparator()) << row.name;
        else
            EXPECT_EQ(item->text().toStdString(), row.caption) << row.name;
        EXPECT_EQ(item->isVisible(), row.visible) << row.name;
        // The enabled state is compared for visible items alone; a hidden one is judged by its
        // visibility, caption, shortcut and check mark.
        if (row.visible) {
            EXPECT_EQ(item->isEnabled(), row.enabled) << row.name;
        }
        EXPECT_TRUE(item->shortcut().isEmpty()) << row.name;
        EXPECT_FALSE(item->isChecked()) << row.name;
    }
    // Compares whole lists of names per parent, so an item too many fails just as a missing or
    // misplaced one does. The findChild calls above would not notice an extra item.
    for (const auto& [parent, names] : order) {
        const QList<QAction*> actions =
            parent.empty() ? form.menuBar()->actions() : form.findChild<QMenu*>(QString::fromStdString(parent))->actions();
        std::vector<std::string> shown;
        for (QAction* a : actions)
            shown.push_back(a->objectName().toStdString());
        EXPECT_EQ(shown, names) << parent;
    }
    // Both tool lists are filled at run time; until then their first entry is the placeholder
    // "EmptyList".
    for (const char* list : {"mnuUpdateOnly", "mnuUpdateExchange"}) {
        const QList<QAction*> entries = form.findChild<QMenu*>(list)->actions();
        ASSERT_FALSE(entries.isEmpty()) << list;
        EXPECT_EQ(entries.front()->text(), "EmptyList") << list;
    }
}

TEST_F(MenuBarAcceptance, LogPanePopUpCommands)
{
    // Catches a copy of unselected lines or without CR LF, a save of the selection only or
    // one that appends, a clear that touches the log file and a select all that leaves
    // single selection.
    start(Preset::Standard);
    addLines(5);
    QTreeView* list = logList();
    ASSERT_EQ(list->model()->rowCount(), 5);
    list->clearSelection();
    auto* popup = m_form->findChild<QMenu*>("mnuPUMenu");
    // The second argument says whether lines are selected. Raising the request by hand sets the
    // state of the Copy item without a real mouse click, and the pop-up is hidden at once so that
    // it does not stay open over the following steps.
    m_form->logPage()->popupRequested(QPoint(), false);
    popup->hide();
    EXPECT_FALSE(menuItem("mnuPUCopy")->isEnabled()) << "nothing to copy";
    // A round trip with a known text finds out whether the platform has a working clipboard. It
    // also leaves "probe" there, so the empty copy below can be told from a copy that did nothing.
    QApplication::clipboard()->setText("probe");
    const bool clipboardWorks = QApplication::clipboard()->text() == "probe";
    // The command itself, as a pop-up opened with a selection offers it.
    const auto copy = [&] {
        // Claims a selection even for the first call, where no line is selected, so that the copy
        // command itself runs with nothing to copy.
        m_form->logPage()->popupRequested(QPoint(), true);
        popup->hide();
        menuItem("mnuPUCopy")->trigger();
    };
    copy();
    EXPECT_EQ(m_form->logPage()->selectedText(), "");
    if (clipboardWorks) {
        EXPECT_EQ(QApplication::clipboard()->text(), "");
    }

    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int row : {1, 3})
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    copy();
    EXPECT_EQ(m_form->logPage()->selectedText(), "line 2\r\nline 4\r\n");
    // The offscreen platform keeps no clipboard: there the copied text is checked alone.
    if (clipboardWorks) {
        EXPECT_EQ(QApplication::clipboard()->text(), "line 2\r\nline 4\r\n");
    }

    // The old content is 47 bytes and the five saved lines are 40 (six characters and CR LF each),
    // so a save that overwrites without truncating would leave a tail of 7 bytes. The block around
    // the stream closes the file before the command writes it.
    const std::filesystem::path saved = dataRoot() / "saved.log";
    { std::ofstream(saved) << "an older and much longer content that must go\r\n"; }
    script().expectFile("(*.log)", QString::fromStdString(saved.string()));
    menuItem("mnuPUSave")->trigger();
    QFile file(QString::fromStdString(saved.string()));
    // Opened without the text flag, as that would turn CR LF into LF on reading and hide a wrong
    // line end.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("line 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n"));

    // Single selection can hold one row at most, so the command has to change the mode before it
    // can select all five.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    menuItem("mnuSelectAll")->trigger();
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 5);

    comrt::Bstr logFile;
    ASSERT_EQ(logger()->get_LogFileName(logFile.put()), S_OK);
    // The server reports the name as a path of the machine; it has to be mapped to a local path
    // before the file system can be asked about it.
    const std::filesystem::path onDisk = win::localPath(logFile.utf8());
    std::error_code ec;
    // Measured directly before the clear, after the earlier commands, so that lines they may have
    // logged do not count as a change.
    const auto sizeBefore = std::filesystem::file_size(onDisk, ec);
    menuItem("mnuPUClear")->trigger();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(std::filesystem::file_size(onDisk, ec), sizeBefore) << "the log file stays";
    EXPECT_TRUE(script().finished());
}

// Exports three times to one path (new file, replacement declined, replacement accepted) and then
// imports from a path that does not exist. The file sizes tell which export wrote.
TEST_F(MenuBarAcceptance, EquipmentExportAsksBeforeReplacingAndImportNeedsAFile)
{
    start(Preset::Standard);
    const std::filesystem::path xml = dataRoot() / "setup.xml";
    const QString path = QString::fromStdString(xml.string());
    script().expectFile("XML Files (*.xml)", path);
    menuItem("mnuExportXML")->trigger();
    ASSERT_TRUE(std::filesystem::exists(xml));
    // Serves as the reference for the accepted replacement: the equipment is not changed in
    // between, so a repeated export must reach the same size.
    const auto written = std::filesystem::file_size(xml);
    EXPECT_GT(written, 100u);

    { std::ofstream(xml) << "kept"; }
    // The file dialog comes first and the question second, and the script expects them in that
    // order. With No the file must still have the 4 bytes of "kept"; with Yes, further down, it
    // grows back to the exported size.
    script().expectFile("XML Files (*.xml)", path).expectMessage("already exists", MsgAnswer::No);
    menuItem("mnuExportXML")->trigger();
    EXPECT_EQ(std::filesystem::file_size(xml), 4u) << "No keeps the file";
    script().expectFile("XML Files (*.xml)", path).expectMessage("already exists", MsgAnswer::Yes);
    menuItem("mnuExportXML")->trigger();
    EXPECT_EQ(std::filesystem::file_size(xml), written);

    // The dialog returns a path inside the data root with no file behind it, so the command itself
    // has to notice this and report it.
    script().expectFile("XML Files (*.xml)", QString::fromStdString((dataRoot() / "missing.xml").string()))
        .expectMessage("File not found", MsgAnswer::Ok);
    menuItem("mnuImportXML")->trigger();
    EXPECT_TRUE(script().finished());

    // Each backslash becomes two: the leading pair turns into four and the single one before "a"
    // into two. A path with forward slashes passes unchanged.
    EXPECT_EQ(telvaro::doubledBackslashes("\\\\srv\\a"), "\\\\\\\\srv\\\\a");
    EXPECT_EQ(telvaro::doubledBackslashes("/tmp/a.xml"), "/tmp/a.xml");
}

TEST_F(MenuBarAcceptance, TraceFolderIsStoredAndCancelKeepsIt)
{
    // Catches a chosen folder that does not reach the log object or the run parameters page,
    // and a cancelled dialog that drops the running program's trace folder.
    start(Preset::Standard);
    const std::filesystem::path folder = dataRoot() / "traces";
    std::filesystem::create_directories(folder);
    script().expectFile("Select your Folder Location", QString::fromStdString(folder.string()));
    menuItem("mnuTracePath")->trigger();
    // The command appends a slash to the chosen folder, and this ended form is what the window,
    // the log object and the run parameters page must share.
    const std::string expected = folder.string() + "/";
    EXPECT_EQ(m_form->frame().m_sBackupFolderName, expected);
    comrt::Bstr stored;
    ASSERT_EQ(logger()->get_TracePath(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), expected);
    EXPECT_TRUE(reached("Production.path(" + expected + ")"));

    // The null string plays the cancelled dialog. The folder chosen before must survive in the
    // window and in the log object alike.
    script().expectFile("Select your Folder Location", QString());
    menuItem("mnuTracePath")->trigger();
    EXPECT_EQ(m_form->frame().m_sBackupFolderName, expected);
    ASSERT_EQ(logger()->get_TracePath(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), expected);
    EXPECT_TRUE(script().finished());
}

TEST_F(MenuBarAcceptance, ATraceFolderOutsideTheDataRootIsRefusedNamingTheFolderAndTheRoot)
{
    // Catches a trace folder taken outside the data root, or a refusal that does not say
    // which folder and which root.
    start(Preset::Standard);
    // A folder that is accepted comes first, so the refusal below has a known value to leave in
    // place.
    const std::filesystem::path inside = dataRoot() / "traces";
    std::filesystem::create_directories(inside);
    script().expectFile("Select your Folder Location", QString::fromStdString(inside.string()));
    menuItem("mnuTracePath")->trigger();
    const std::string kept = m_form->frame().m_sBackupFolderName;
    ASSERT_EQ(kept, inside.string() + "/");

    // A sibling of the data root: it shares the parent but does not lie below the root.
    const std::filesystem::path outside = dataRoot().parent_path() / "elsewhere";
    std::filesystem::create_directories(outside);
    // Checks the setup itself. rfind with position 0 matches only at the start, so the relative
    // path must begin with "..", as "../elsewhere" does; otherwise the folder would lie inside the
    // root and the refusal would not be tested.
    ASSERT_NE(outside.lexically_relative(dataRoot()).string().rfind("..", 0), std::string::npos);
    script().expectFile("Select your Folder Location", QString::fromStdString(outside.string()));
    script().expectMessage(QString::fromStdString(outside.string() + " (a trace folder must lie under the data root " +
                                                  dataRoot().string() + ")"),
                           MsgAnswer::Ok);
    menuItem("mnuTracePath")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(m_form->frame().m_sBackupFolderName, kept);
    comrt::Bstr stored;
    ASSERT_EQ(logger()->get_TracePath(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), kept);
}

// Looks at the recorded launches instead of running editors: a missing XML editor gives a message
// and no launch, an existing one is launched from its mapped path, and the text editor comes from
// an environment variable.
TEST_F(MenuBarAcceptance, EditorsGoThroughTheLauncher)
{
    start(Preset::Standard);
    telvaro::clearLaunches();
    script().expectMessage("The XML Notepad not found.", MsgAnswer::Ok);
    menuItem("mnuXMLNotepad")->trigger();
    EXPECT_TRUE(telvaro::launches().empty());
    // The editor's fixed path is mapped to a local one, and a small script is put there with the
    // execute bit set, so the second trigger finds a program where the first found none.
    const std::filesystem::path editor = win::mapPath(telvaro::kXmlEditor);
    std::filesystem::create_directories(editor.parent_path());
    { std::ofstream(editor) << "#!/bin/sh\n"; }
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    menuItem("mnuXMLNotepad")->trigger();
    ASSERT_EQ(telvaro::launches().size(), 1u);
    EXPECT_EQ(telvaro::launches().back().program.toStdString(), editor.string());

    // Set after the start, so it must be read when the command runs. It is unset right after the
    // trigger so that later tests in the process do not inherit it. The launch list is not cleared
    // in between, hence the size of 2.
    qputenv(telvaro::kTextEditorSetting, "/bin/true");
    menuItem("mnuNotepad")->trigger();
    qunsetenv(telvaro::kTextEditorSetting);
    ASSERT_EQ(telvaro::launches().size(), 2u);
    EXPECT_EQ(telvaro::launches().back().program, "/bin/true");
    EXPECT_TRUE(script().finished());
}

// Logs out through the menu and logs in as an operator on the splash that the logout opens, while
// the same form object lives on. The log lines must remain and the rights must become those of the
// new user.
TEST_F(MenuBarAcceptance, LogoutAndLoginAsAnotherCategoryKeepsTheWindow)
{
    start(Preset::Standard);
    // Added before the logout so that the user is known to the server by the time the splash lists
    // its users.
    serverAdd("Otto", "Operator");
    telvaro::AddLogMessage("before logout", 0);
    const int lines = m_form->logPane().rowCount();
    EXPECT_TRUE(enabled("mnuWndProgr"));
    menuItem("mnuUsrLogout")->trigger();
    EXPECT_FALSE(m_form->isVisible());
    QPointer<QWidget> splash;
    // The logout opens the splash by itself and hands out no pointer, so it is looked up among the
    // top level windows by its object name. The QPointer turns null if the window is destroyed.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmFirmLogo" && w->isVisible()) splash = w;
        return !splash.isNull();
    }));
    auto* users = splash->findChild<QComboBox*>("cmbUsers");
    const int otto = users->findText("Otto");
    ASSERT_GE(otto, 0);
    users->setCurrentIndex(otto);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is raised by hand.
    emit users->activated(otto);
    splash->findChild<QLineEdit*>("txtPwd")->setText("pw");
    splash->findChild<QCheckBox*>("chkInit")->setChecked(false);
    splash->findChild<QPushButton*>("cmdOk")->click();
    ASSERT_TRUE(waitUntil([&] { return m_form->isVisible(); }));
    // At least as many lines as before, not exactly as many, because the logout and login may add
    // their own.
    EXPECT_GE(m_form->logPane().rowCount(), lines) << "the log lines stay";
    EXPECT_EQ(g_UserManager.UserCategory(), USER_OPERATOR);
    EXPECT_FALSE(enabled("mnuWndProgr"));
    EXPECT_FALSE(enabled("mnuUsrReg"));
}

TEST_F(MenuBarAcceptance, ShutDownAsksOnlyForAPendingNewObject)
{
    start(Preset::Standard);
    // Sets the pending state directly instead of teaching an object. It is reset right after the
    // command, since it is global and would otherwise raise the question again in a later
    // shutdown.
    g_UnsavedNewObject = true;
    script().expectMessage("Quit without saving?", MsgAnswer::No);
    menuItem("mnuUsrExit")->trigger();
    g_UnsavedNewObject = false;
    EXPECT_TRUE(script().finished());
    // back() on an empty list is undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(script().asked().empty());
    EXPECT_EQ(script().asked().back().buttons, telvaro::MsgButtons::YesNo);
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Exclamation);
    EXPECT_TRUE(m_form->isVisible()) << "No keeps the program running";
    EXPECT_TRUE(m_form->frame().loaded());
}

TEST_F(MenuBarAcceptance, VacuumButtonFollowsTheDeviceItsCaptionNames)
{
    // Catches a stretcher event that moves the head's vacuum button, a vacuum event that
    // moves it while it stands for the stretcher, and the stretcher's button not pressed
    // while the stretcher is off.
    start(Preset::Standard);
    // The button is found by its key, which stays "PU Vac." when the caption is changed to
    // "Stretcher" below. The caption alone decides which device the button stands for.
    QAction* vac = button(kToolbar2, "PU Vac.");
    ASSERT_NE(vac, nullptr);
    ASSERT_EQ(vac->text(), "PU Vac.");
    telvaro::MainFrame& frame = m_form->frame();
    set(frame.m_effPUVac, 1.0);
    ASSERT_TRUE(waitUntil([&] { return vac->isChecked(); }));
    // Drops the vacuum's first on event, so that the wait for m_effPUVac.EffectorOn in the second
    // half can be met only by a new one.
    m_calls.clear();
    set(frame.m_Stretcher, 1.0);
    // To show that a button did not move, the test first waits until the handler is known to have
    // been reached; checking earlier would pass before the event arrived.
    ASSERT_TRUE(waitUntil([&] { return reached("m_Stretcher.EffectorOn"); }));
    set(frame.m_Stretcher, 0.0);
    ASSERT_TRUE(waitUntil([&] { return reached("m_Stretcher.EffectorOff"); }));
    EXPECT_TRUE(vac->isChecked()) << "the stretcher leaves the head's button alone";

    m_form->setButtonCaption(kToolbar2, "PU Vac.", "Stretcher");
    vac->setChecked(false);
    set(frame.m_effPUVac, 0.0);
    set(frame.m_effPUVac, 1.0);
    ASSERT_TRUE(waitUntil([&] { return count("m_effPUVac.EffectorOn") > 0; }));
    EXPECT_FALSE(vac->isChecked()) << "the vacuum leaves the stretcher's button alone";
    set(frame.m_Stretcher, 1.0);
    // The stretcher's first on event is still recorded from above, so a count above 1 is needed to
    // know that the second one has come.
    ASSERT_TRUE(waitUntil([&] { return count("m_Stretcher.EffectorOn") > 1; }));
    set(frame.m_Stretcher, 0.0);
    // The stretcher's button works the other way round: it is pressed while the device is off.
    ASSERT_TRUE(waitUntil([&] { return vac->isChecked(); })) << "a stretcher off presses it";

    set(frame.m_effPressureActivate, 1.0);
    ASSERT_TRUE(waitUntil([&] { return button(kToolbar2, "Purge")->text() == "Off"; }));
    EXPECT_EQ(button(kToolbar2, "Purge")->toolTip(), "Purge Off");
}

TEST_F(MenuBarAcceptance, OverrideFreezesAndReleasesAsItFoundTheWindow)
{
    // Catches controls that come back enabled though they were disabled before, wizard
    // buttons that stay hidden, menus left disabled and an operator given every menu.
    start(Preset::Standard);
    serverAdd("Otto", "Operator");
    // Changes the current user without a logout, so the rights have to be applied by the two calls
    // that follow.
    ASSERT_TRUE(g_UserManager.VerifyUser("Otto", "pw"));
    m_form->frame().UpdateACMLevel(USER_OPERATOR);
    m_form->frame().UpdateUIControlsStatusforCategories();
    telvaro::ShowView(telvaro::kViewRunParams);
    m_form->setButtonCaption(telvaro::kCamToolbar, "Camera", "ULC");
    // One control is disabled and one wizard button shown beforehand, so the release has to
    // restore a mixed state and cannot pass by simply enabling everything.
    button(kToolbar2, "Purge")->setEnabled(false);
    m_form->frame().wizardPanel().controls()->setVisible("cmdNext", true);

    // The snapshot is taken after these preparations and before the override. It is keyed by
    // QObject because toolbar buttons are actions while the jog controls are widgets.
    std::map<QObject*, bool> before;
    for (const telvaro::ToolbarDef& bar : telvaro::mainToolbars())
        for (const telvaro::ToolButtonDef& b : bar.buttons)
            if (QAction* a = button(bar.name, b.key)) before[a] = a->isEnabled();
    for (const char* name : {"cmdToggleMoveAxes", "cmdMove0", "cmdMove1", "cmdMove2", "cmdMove3"})
        if (auto* w = m_form->findChild<QWidget*>(name)) before[w] = w->isEnabled();
    const auto enabledNow = [](QObject* o) {
        if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
        // The static cast holds because the map takes in nothing but actions and widgets, and the
        // actions have been handled on the line above.
        return static_cast<QWidget*>(o)->isEnabled();
    };

    comrt::ComPtr<IEff> override = m_form->frame().m_effCoverProtectionOverwrite;
    set(override, 1.0);
    ASSERT_TRUE(waitUntil([&] { return !enabled("mnuProd"); }));
    EXPECT_FALSE(enabled("mnuUser"));
    EXPECT_FALSE(m_form->frame().wizardPanel().controls()->visible("cmdNext"));
    EXPECT_FALSE(button(kToolbar2, "PU Vac.")->isEnabled());

    set(override, 0.0);
    ASSERT_TRUE(waitUntil([&] { return enabled("mnuProd"); }));
    EXPECT_EQ(g_CurrentView, telvaro::kViewRunParams);
    for (const auto& [object, was] : before) {
        // Left out of the comparison because the release sets this button by the camera in use,
        // not by its former state; it is checked by itself below.
        if (object == button(telvaro::kCamToolbar, "Mag")) continue;
        EXPECT_EQ(enabledNow(object), was) << object->objectName().toStdString();
    }
    EXPECT_FALSE(button(telvaro::kCamToolbar, "Mag")->isEnabled()) << "the up-looking camera has no magnification";
    EXPECT_TRUE(m_form->frame().wizardPanel().controls()->visible("cmdNext"));
    for (const char* menu : {"mnuUser", "mnuOpt", "mnuMachine", "mnuWndMntnDiag"})
        EXPECT_TRUE(enabled(menu)) << menu;
    for (const char* menu : {"mnuWndProgr", "mnuWndUtils", "mnuLLDConfig", "mnuConfigParams", "mnuDevices"})
        EXPECT_FALSE(enabled(menu)) << menu << ": the operator's rights apply again";
    // A row of zero or more means that the line was found in the log pane.
    EXPECT_GE(logRow("Work frame Freeze"), 0);
    EXPECT_GE(logRow("For Unfreeze - turn InterLock Override OFF"), 0);
}

TEST_F(MenuBarAcceptance, AllAxesChecksTheMountedToolAndStartsNoWaferInit)
{
    // Catches a box for an empty head, a missing box for a tool whose holder is not seated,
    // an initialisation that stops at the box, and a wafer initialisation that follows.
    loginInitialised(Preset::StandardNoULC);
    telvaro::MainFrame& f = frame();
    ASSERT_TRUE(f.m_PickUpTool);
    // Two spellings of an empty head; the second differs in case from the server's "Empty Tool",
    // so the comparison must ignore case.
    for (const char* empty : {"", "EMPTY tool"}) {
        ASSERT_EQ(f.m_PickUpTool->put_ToolName(comrt::Bstr(empty).get()), S_OK);
        m_calls.clear();
        // Set to true beforehand, so that finding it false shows that the command cleared it.
        f.m_WaferInitAfterAxes = true;
        menuItem("mnuAllAxes")->trigger();
        EXPECT_FALSE(f.m_WaferInitAfterAxes) << empty;
        // Waiting for the end also keeps the next round from starting an initialisation while this
        // one is running.
        ASSERT_TRUE(waitUntil([&] { return reached("m_pHead.AxisInitFinished"); }, std::chrono::seconds(60))) << empty;
    }
    EXPECT_TRUE(script().asked().empty()) << "no tool, no question";

    // A tool named on a head whose holder left it: the sensor reads on.
    ASSERT_EQ(f.m_PickUpTool->put_ToolName(comrt::Bstr("Tool 1").get()), S_OK);
    ASSERT_EQ(g_BHead->exchangeTool(comrt::Bstr("").get()), S_OK);
    // The exchange goes on after the name changed: until its end the head refuses the
    // initialisation as busy.
    ASSERT_EQ(g_BHead->Wt(60000), S_OK);
    ASSERT_TRUE(waitUntil([&] { return toolName() == "Empty Tool"; }, std::chrono::seconds(60))) << toolName();
    // Named again because the exchange has left the head as "Empty Tool", for which no box would
    // appear.
    ASSERT_EQ(f.m_PickUpTool->put_ToolName(comrt::Bstr("Tool 1").get()), S_OK);
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<ISen> holder;
    ASSERT_EQ(config->getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER, holder.put()), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(holder->isOn(&on), S_OK);
    // Mind the sense of this sensor: VARIANT_TRUE is the reading at which the box is expected,
    // although its text calls the sensor OFF.
    ASSERT_EQ(on, VARIANT_TRUE);
    m_calls.clear();
    script().expectMessage("Pickup tool holder sensor is OFF. Please insert PU tool before continue!", MsgAnswer::Ok);
    menuItem("mnuAllAxes")->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Information);
    EXPECT_TRUE(waitUntil([&] { return reached("m_pHead.AxisInitFinished"); }, std::chrono::seconds(60)))
        << "the initialisation goes on after the box";
}

// Calls the cassette command's handler directly and checks that it switches the axis set from 0 to
// 1 and refreshes the set-up screen without asking anything.
TEST_F(MenuBarAcceptance, SingleAxisAndCassetteCommands)
{
    loginInitialised(Preset::StandardNoULC);
    EXPECT_EQ(frame().AxesMode, 0);
    m_calls.clear();
    // The Standard machine has no cassette elevator: only the axis set and the set-up grid.
    frame().mnuWaferCassetteAxes_Click();
    EXPECT_EQ(frame().AxesMode, 1);
    EXPECT_TRUE(reached("ctlMachine.RefreshBonder"));
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(MenuBarAcceptance, ZAndFocusCommandsBindOnlyTheirOwnWidget)
{
    // Catches "Head Focus Axis" taking the Z widget off the cassette elevator it may stand
    // for, and "Head Z Axis" binding the focus widget again.
    login(Preset::StandardNoULC, false, false);
    // The X axis serves as a marker that belongs to neither widget. If it is still bound after a
    // command, that command left the widget alone. The axes are compared by pointer, that is by
    // identity.
    comrt::ComPtr<IAxis> other = slotAxis(AX_X);
    m_form->axisWidgetInit("ctlZ", other, "Z Elevator");
    menuItem("mnuHeadFocusAxis")->trigger();
    EXPECT_EQ(m_form->linearAxisWidget("ctlFocus")->axis().get(), slotAxis(AX_FOCUS).get());
    EXPECT_EQ(m_form->linearAxisWidget("ctlZ")->axis().get(), other.get());
    m_form->axisWidgetInit("ctlFocus", other, "Focus");
    menuItem("mnuHeadZAxis")->trigger();
    EXPECT_EQ(m_form->linearAxisWidget("ctlZ")->axis().get(), slotAxis(AX_Z).get());
    EXPECT_EQ(m_form->linearAxisWidget("ctlFocus")->axis().get(), other.get());
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(MenuBarAcceptance, ToolMenuUpdatesOrExchangesTheTool)
{
    // Catches "Empty Tool" passed as a name, an exchange that only renames, and a repeated
    // name event that reaches the set-up screen.
    loginInitialised(Preset::StandardNoULC);
    auto* only = m_form->findChild<QMenu*>("mnuUpdateOnly");
    auto* exchange = m_form->findChild<QMenu*>("mnuUpdateExchange");
    // The entry is added by the test and has no connection of its own, so the choice must be
    // handled through the menu that contains it, as it is for entries filled in at run time.
    QAction* empty = only->addAction("Empty Tool");
    empty->trigger();
    EXPECT_EQ(toolName(), "Empty Tool") << "the server's name of no tool";
    // The name on the server changes first and the button follows by an event, hence the wait here
    // and none for the name above.
    ASSERT_TRUE(waitUntil([&] { return button(kToolbar2, "PickupTool")->text() == "Empty Tool"; }));

    QAction* tool3 = exchange->addAction("Tool 3");
    tool3->trigger();
    // An exchange moves the machine, unlike an update, so the new name may take a while to appear.
    ASSERT_TRUE(waitUntil([&] { return toolName() == "Tool 3"; }, std::chrono::seconds(90)));
    ASSERT_TRUE(waitUntil([&] { return button(kToolbar2, "PickupTool")->text() == "Tool 3"; }));
    EXPECT_EQ(button(kToolbar2, "PickupTool")->toolTip(), "Tool 3");

    m_calls.clear();
    // Raises the name event by hand while the tool still has the name last shown; a repeat like
    // this must end before the set-up screen is told.
    frame().m_PickUpTool_ToolNameChanged();
    EXPECT_FALSE(reached("ctlMachine.ToolNameChanged"));
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(MenuBarAcceptance, ToolListFailuresAreReportedInTheErrorBox)
{
    // Catches a failing tool list entry whose error leaves the menu's slot (the program ends).
    start(Preset::Standard);
    comrt::ComPtr<IPUpTool> tool = frame().m_PickUpTool;
    // Taking the tool away makes the command fail. The pointer is kept and put back afterwards,
    // because the window still needs it for the rest of the test and the teardown.
    frame().m_PickUpTool = nullptr;
    QAction* entry = m_form->findChild<QMenu*>("mnuUpdateOnly")->addAction("Tool 2");
    script().expectMessage("Object variable not set", MsgAnswer::Ok);
    entry->trigger();
    frame().m_PickUpTool = tool;
    EXPECT_TRUE(script().finished());
}

TEST_F(MenuBarAcceptance, ToggleToHeadEndsOnADispensingMachine)
{
    login(Preset::Dispensing, false, false);
    auto* toggle = m_form->findChild<QPushButton*>("cmdToggleMoveAxes");
    ASSERT_NE(toggle, nullptr);
    // The call steps the toggle until it reads "Head", a caption that does not come up on this
    // preset. Its return is the main result: without a second end condition the test would hang
    // here instead of failing.
    frame().ToggleAxesToHead();
    EXPECT_NE(toggle->text(), "Head") << "the toggle never reads Head here, and the loop ended";
}

}  // namespace

namespace {

TEST_F(MenuBarAcceptance, ViewCommandsNarrowTheProgrammingScreenExceptItsOwnPages)
{
    // Catches a programming page that narrows the widened programming screen, another view
    // that leaves it widened, and a view command that shows the wrong view.
    start(Preset::Standard);
    // Drops what the login recorded, so that a MinimizeTab from then cannot spoil the check that
    // the programming page causes none.
    m_calls.clear();
    menuItem("mnuSC")->trigger();
    EXPECT_EQ(g_CurrentView, telvaro::kViewProgramming);
    EXPECT_TRUE(reached("Programming.SetActiveTab(1)"));
    EXPECT_FALSE(reached("Programming.MinimizeTab"));
    const struct {
        const char* menu;
        int32_t view;
    } rows[] = {{"mnuParams", telvaro::kViewRunParams},     {"mnuManLoad", telvaro::kViewLoadUnload},
                {"mnuAuto", telvaro::kViewRun},             {"mnuWndMntnDiag", telvaro::kViewDiagnostics},
                {"mnuMachine", telvaro::kViewMachine},      {"mnuConfigParams", telvaro::kViewDeviceParameters},
                {"mnuDevices", telvaro::kViewDevices},      {"mnuLogger", telvaro::kViewLogger}};
    for (const auto& row : rows) {
        // Cleared in every round; otherwise the first MinimizeTab would satisfy the check for the
        // remaining rows.
        m_calls.clear();
        menuItem(row.menu)->trigger();
        EXPECT_EQ(g_CurrentView, row.view) << row.menu;
        EXPECT_TRUE(reached("Programming.MinimizeTab")) << row.menu;
    }
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace

namespace {

TEST_F(MenuBarAcceptance, ViewCommandsPlaceTheirScreensOnFirstUse)
{
    // Catches a diagnostics, device parameter or configurator screen shown where it was
    // made instead of at the work area's place of its screens (the production screen's).
    start(Preset::Standard);
    const QRect place = m_form->workScreen(telvaro::kProduction)->geometry();
    // An empty rectangle could equal that of a screen that was never placed, so the reference has
    // to be a real area.
    ASSERT_FALSE(place.isEmpty());
    const struct {
        const char* menu;
        std::string_view screen;
    } rows[] = {{"mnuWndMntnDiag", telvaro::kDiagnostics},
                {"mnuConfigParams", telvaro::kConfigParams},
                {"mnuDevices", telvaro::kConfigurator}};
    for (const auto& row : rows) {
        menuItem(row.menu)->trigger();
        EXPECT_EQ(m_form->workScreen(row.screen)->geometry(), place) << row.menu;
    }
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(MenuBarAcceptance, OnlyAValueChangeOfTheLightRefreshesTheVisionControls)
{
    // Catches an illumination effector switched on or off that marks the vision controls
    // for a refresh: only a changed value does.
    start(Preset::Standard);
    telvaro::MainFrame& f = frame();
    // The live camera's switch binds its lights.
    f.m_RequestedCamera = CAMERA_DLC;
    // Forces the switch and calls the timer's handler by hand, so the lights are bound at once
    // instead of at some later tick.
    f.m_ForceCameraSwitch = true;
    f.timerCamera_Timer();
    comrt::ComPtr<IEff> light = f.m_effVertIllum;
    ASSERT_TRUE(light);
    // Fires an event from a second thread while this one runs the event loop that delivers it. The
    // numbers are the event ids: 1 on, 0 off, 2 value changed.
    const auto fire = [&](int32_t id, const char* place) {
        std::atomic<bool> fired{false};
        std::thread firing([light, id, &fired] {
            EXPECT_EQ(light->_fireEvent(id), S_OK);
            fired = true;
        });
        EXPECT_TRUE(waitUntil([&] { return fired.load() && reached(place); })) << place;
        while (!fired.load()) QCoreApplication::processEvents();
        // Joined only once the call has returned. Joining earlier would stop this thread's event
        // loop while the other thread may still be waiting for the delivery, and both would hang.
        firing.join();
    };
    // Lets events left over from the camera switch arrive before the flag is reset, as a late one
    // could mark the controls again.
    telvarotest::runFor(std::chrono::milliseconds(200));
    // With the timer off, nothing consumes the flag between the event and the check.
    f.TimerVisionControls.setEnabled(false);
    f.m_VisionControlsStale = false;
    m_calls.clear();
    fire(1, "m_effVertIllum.EffectorOn");
    fire(0, "m_effVertIllum.EffectorOff");
    EXPECT_FALSE(f.m_VisionControlsStale);
    fire(2, "m_effVertIllum.EffectorValueChanged");
    EXPECT_TRUE(f.m_VisionControlsStale);
}

TEST_F(MenuBarAcceptance, PickupSensorSwitchesOnlyFromTheSimulatedWaferSystem)
{
    // Catches a sensor on that switches the pickup system while the wafer X axis is
    // simulated, and a sensor off that does not select the waffle and gel-pack system.
    start(Preset::Standard);
    comrt::ComPtr<ISen> sensor = m_form->frame().m_pSenWPS;
    ASSERT_TRUE(sensor);
    const auto fire = [&](int32_t id, const char* place) {
        // The event is delivered on this thread while it runs its events.
        std::atomic<bool> fired{false};
        // The sensor pointer is captured by value, so the thread holds its own reference; the flag
        // is captured by reference and outlives the thread because of the join.
        std::thread firing([sensor, id, &fired] {
            EXPECT_EQ(sensor->_fireEvent(id), S_OK);
            fired = true;
        });
        EXPECT_TRUE(waitUntil([&] { return fired.load() && reached(place); })) << place;
        while (!fired.load()) QCoreApplication::processEvents();
        firing.join();
    };
    m_calls.clear();
    fire(1, "m_pSenWPS.SensorOn");
    // Counts the calls for systems 0, 1 and 2 together, so a switch to whichever of them fails the
    // test.
    EXPECT_EQ(count("SelectPickupSystem(0)") + count("SelectPickupSystem(1)") + count("SelectPickupSystem(2)"), 0);
    // Queued before the event is fired, since the box opens inside the handler.
    script().expectMessage("Waffle\\GelPack system becomes active.\nThe changes will be applied after Telvaro restart",
                           MsgAnswer::Ok);
    fire(0, "m_pSenWPS.SensorOff");
    EXPECT_EQ(count("SelectPickupSystem(1)"), 1);
    // The handler's place is recorded before its box is answered, so the end of the script may
    // come a little later than the event and is waited for.
    EXPECT_TRUE(waitUntil([&] { return script().finished(); }));
}

}  // namespace
