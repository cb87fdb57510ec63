// The main window's small dialogs on the real server: the user manager dialog's type-ahead,
// checks and server refusals, the About box's version and registry reads, the count-down.

#include "test_kit.h"

#include "shell/about_box.h"
#include "shell/count_down_dialog.h"
#include "shell/globals.h"
#include "shell/process_launcher.h"
#include "shell/user_manager.h"
#include "shell/user_manager_dialog.h"

#include "comrt/registry.h"
#include "comrt/variant.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

using telvaro::MsgAnswer;
using telvarotest::waitUntil;

namespace {

// Fixture for the user manager tests. A test first adds its users and logs in, then calls open(),
// which builds the dialog and looks up its controls by object name. From then on the test works
// the controls as an operator would, while the script answers the message boxes.
class MenuBarAcceptanceUserManager : public telvarotest::TelvaroServerTest {
protected:
    void open()
    {
        m_owner = std::make_unique<QWidget>();
        m_owner->show();
        m_dialog = telvaro::ShowUserManager(m_owner.get());
        ASSERT_NE(m_dialog, nullptr);
        name = m_dialog->findChild<QComboBox*>("cmbUserName");
        group = m_dialog->findChild<QComboBox*>("cmbGroup");
        pwd = m_dialog->findChild<QLineEdit*>("txtPwd");
        cnf = m_dialog->findChild<QLineEdit*>("txtCnfPwd");
        add = m_dialog->findChild<QPushButton*>("cmdAdd");
        remove = m_dialog->findChild<QPushButton*>("cmdRemove");
        // findChild gives null when the object name or the class does not match, so a renamed or
        // retyped control is reported here by the fixture.
        ASSERT_TRUE(name && group && pwd && cnf && add && remove);
    }
    void TearDown() override
    {
        // The dialog is closed while its owner widget still exists. The owner goes next, and the
        // base class cleans up last.
        telvaro::CloseUserManager();
        m_owner.reset();
        telvarotest::TelvaroTest::TearDown();
    }
    // The names in the order of the combo box, so comparing two results also compares their order.
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < name->count(); ++i)
            out << name->itemText(i);
        return out;
    }

    std::unique_ptr<QWidget> m_owner;
    // Borrowed pointers, null until open() has run. The controls belong to the dialog and must not
    // be used once it has closed.
    telvaro::UserManagerDialog* m_dialog = nullptr;
    QComboBox* name = nullptr;
    QComboBox* group = nullptr;
    QLineEdit* pwd = nullptr;
    QLineEdit* cnf = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
};

TEST(MenuBarAcceptanceTypeAhead, SearchStartsAtTheSecondEntryAndWraps)
{
    // Catches a search that starts at the first entry, misses the wrap or counts case.
    const QStringList users{"Quivra", "anna", "Bert", "Annette"};
    // "q" matches index 0 alone, so a search from index 1 passes 1, 2 and 3 and finds it after the
    // wrap. "annE" passes over "anna" and stops at 3, which shows that the whole prefix counts but
    // its case does not.
    const struct {
        const char* typed;
        int found;
    } rows[] = {{"An", 1}, {"ann", 1}, {"annE", 3}, {"q", 0}, {"b", 2}, {"z", -1}};
    for (const auto& row : rows)
        EXPECT_EQ(telvaro::findUserByPrefix(users, QString::fromLatin1(row.typed)), row.found) << row.typed;
    // An empty list has no second entry to start at and must still give -1.
    EXPECT_EQ(telvaro::findUserByPrefix({}, "a"), -1);
}

TEST_F(MenuBarAcceptanceUserManager, TypingCompletesTheNameAndBackspaceDoesNotCompleteAgain)
{
    serverAdd("Margaret", "Maintenance Engineer");
    ASSERT_TRUE(g_UserManager.VerifyUser("Quivra", "WJK"));
    open();
    EXPECT_FALSE(m_owner->isEnabled()) << "the main window waits while the dialog is open";
    name->lineEdit()->setFocus();
    // The keys are lower case, yet the completed text takes the user's own spelling: "ma" becomes
    // "Margaret".
    QTest::keyClicks(name->lineEdit(), "ma");
    EXPECT_TRUE(waitUntil([&] { return name->currentText() == "Margaret"; })) << name->currentText().toStdString();
    // The completed part stays selected, so the next key typed replaces it and the operator can go
    // on with another name.
    EXPECT_EQ(name->lineEdit()->selectedText(), "rgaret");
    // The group list is in the order of the user categories, so a category constant serves
    // directly as its index.
    EXPECT_EQ(group->currentIndex(), USER_MAINTENANCE_ENGINEER);
    // Backspace removes just the selected "rgaret". The "Ma" that is left is still a prefix of
    // Margaret, so a dialog that completed after every change would put the name straight back.
    QTest::keyClick(name->lineEdit(), Qt::Key_Backspace);
    // That something does not happen cannot be waited for, so a fixed time gives a late completion
    // the chance to show.
    telvarotest::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(name->currentText(), "Ma") << "erasing never completes";
    EXPECT_EQ(group->currentIndex(), -1);
    QTest::keyClicks(name->lineEdit(), "x");
    telvarotest::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(group->currentIndex(), -1) << "a name no user has selects no group";
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(MenuBarAcceptanceUserManager, ChecksAndRefusalsLeaveTheServerListAsItWas)
{
    // Catches a confirmation compared without case, a duplicate accepted, the logged-in
    // user removed in another case, and a maintenance engineer adding a higher rank.
    serverAdd("Mark", "Maintenance Engineer");
    // Mark serves three checks: his name is the duplicate, his rank limits the groups he may add,
    // and he is the logged-in user who cannot be removed.
    ASSERT_TRUE(g_UserManager.VerifyUser("Mark", "pw"));
    open();
    const QStringList before = listed();

    name->setEditText("Nina");
    group->setCurrentIndex(USER_OPERATOR);
    pwd->setText("Secret");
    cnf->setText("secret");
    // Answers are queued before the click, because the boxes are asked while click() runs. No "Are
    // you sure" is queued here, since the password check comes before that question.
    script().expectMessage("The password does not match", MsgAnswer::Ok);
    add->click();

    // The passwords now agree, so the add gets past the confirmation and fails on the name that
    // already exists.
    cnf->setText("Secret");
    name->setEditText("Mark");
    script().expectMessage("Are you sure to add user ?", MsgAnswer::Ok);
    script().expectMessage("Error adding user", MsgAnswer::Ok);
    add->click();

    name->setEditText("Mona");
    group->setCurrentIndex(USER_MANUFACTURE);
    script().expectMessage("Are you sure to add user ?", MsgAnswer::Ok);
    script().expectMessage("Error adding user", MsgAnswer::Ok);
    add->click();
    // Name2Category gives -1 for a name that is no user, so this also shows that Mona was not
    // added.
    EXPECT_EQ(g_UserManager.Name2Category("Mona"), -1) << "the server was not asked";

    // Differs from the logged-in "Mark" in case alone, so an exact comparison would miss that it
    // is the same user.
    name->setEditText("mARK");
    script().expectMessage("Are you sure to remove user ?", MsgAnswer::Ok);
    script().expectMessage("Error removing user", MsgAnswer::Ok);
    remove->click();

    EXPECT_TRUE(script().finished());
    EXPECT_EQ(listed(), before);
    for (const telvaro::Question& q : script().asked())
        EXPECT_EQ(q.title, "User Manager") << q.text.toStdString();
}

TEST_F(MenuBarAcceptanceUserManager, RemoveIsDisabledWhenOneUserIsLeft)
{
    ASSERT_TRUE(g_UserManager.VerifyUser("Quivra", "WJK"));
    open();
    name->setEditText("Tom");
    group->setCurrentIndex(USER_OPERATOR);
    pwd->setText("pw");
    cnf->setText("pw");
    script().expectMessage("Are you sure to add user ?", MsgAnswer::Ok);
    add->click();
    // The list held Quivra alone before, so this add takes it from one user to two and Remove
    // becomes available.
    EXPECT_EQ(listed(), (QStringList{"Quivra", "Tom"}));
    EXPECT_TRUE(remove->isEnabled());
    name->setEditText("Tom");
    script().expectMessage("Are you sure to remove user ?", MsgAnswer::Ok);
    remove->click();
    EXPECT_EQ(listed(), QStringList{"Quivra"});
    EXPECT_FALSE(remove->isEnabled());
    // Leaving through the button must clear the dialog pointer and enable the owner again.
    // TearDown calls CloseUserManager once more afterwards, so that call has to accept that no
    // dialog is open.
    m_dialog->findChild<QPushButton*>("cmdExit")->click();
    EXPECT_TRUE(waitUntil([&] { return telvaro::userManagerDialog() == nullptr && m_owner->isEnabled(); }));
    EXPECT_TRUE(script().finished());
}

class MenuBarAcceptanceAboutBox : public telvarotest::TelvaroTest {};

TEST_F(MenuBarAcceptanceAboutBox, VersionAndRegistryValues)
{
    telvaro::AboutBox about(nullptr, {1, 0, 5});
    EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Software Version 1.0.5");
    EXPECT_EQ(about.windowTitle(), "About Telvaro");

    ASSERT_TRUE(comrt::updateRegistry([](comrt::Registry& r) {
        // A dword is written as eight hex digits and read back as decimal text: 00000102 is 1 *
        // 256 + 2 = 258.
        r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Count", "dword:00000102");
        r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Name", "Text value");
        r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Blob", "hex:01,02");
    }));
    std::string value = "kept";
    using telvaro::AboutBoxLogic;
    using telvaro::KeyRoot;
    EXPECT_TRUE(AboutBoxLogic::GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Test", "Count", value));
    EXPECT_EQ(value, "258");
    EXPECT_TRUE(AboutBoxLogic::GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Test", "Name", value));
    EXPECT_EQ(value, "Text value");
    // The value still holds the text of the previous read. A kind that is neither text nor dword
    // counts as found but does not touch it, whereas a missing name below returns false and
    // empties it.
    EXPECT_TRUE(AboutBoxLogic::GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Test", "Blob", value));
    EXPECT_EQ(value, "Text value") << "another kind leaves the value as it was";
    EXPECT_FALSE(AboutBoxLogic::GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Test", "Missing", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(AboutBoxLogic::GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\None", "Name", value));
}

TEST_F(MenuBarAcceptanceAboutBox, SystemInformationWithoutItsKeysIsUnavailable)
{
    // Catches a launch of a tool the registry does not name, or of a folder without it.
    telvaro::clearLaunches();
    script().expectMessage(telvaro::kSysInfoUnavailable, MsgAnswer::Ok);
    telvaro::AboutBoxLogic::StartSysInfo();
    ASSERT_TRUE(comrt::updateRegistry([](comrt::Registry& r) {
        // Now the registry names a folder, but the tool is not in it, so the same message is due
        // as with no key at all.
        r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", "C:\\Tools");
    }));
    script().expectMessage(telvaro::kSysInfoUnavailable, MsgAnswer::Ok);
    telvaro::AboutBoxLogic::StartSysInfo();
    EXPECT_TRUE(script().finished());
    // The launch list also records starts that failed, so an empty list shows that no start was
    // even tried.
    EXPECT_TRUE(telvaro::launches().empty());
}

class MenuBarAcceptanceCountDown : public telvarotest::TelvaroTest {};

TEST_F(MenuBarAcceptanceCountDown, ClosesAtZeroAndAtOnceFromNothing)
{
    // Catches a start of 1 that waits a second tick, and a start of 0 or below that never
    // closes.
    for (int16_t start : {int16_t(0), int16_t(-3)}) {
        telvaro::CountDownDialog dialog;
        dialog.SetTimeOut(start);
        dialog.show();
        // The closing is waited for, as it need not have happened by the time show() returns.
        EXPECT_TRUE(waitUntil([&] { return !dialog.isVisible(); })) << start;
        EXPECT_FALSE(dialog.IDBTimer.enabled());
    }
    telvaro::CountDownDialog dialog;
    dialog.SetTimeOut(1);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLabel*>("lblTimeOutInit")->text(), telvaro::kCountDownText);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("OKButton")->isEnabled());
    EXPECT_TRUE(dialog.IDBTimer.enabled());
    EXPECT_EQ(dialog.IDBTimer.interval(), 1000);
    // close() is refused while the count runs, so the dialog can go away only through its own
    // tick.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible()) << "the operator cannot close it";
    // The tick is called by hand to save waiting the 1000 ms. It takes the count from 1 to 0, and
    // reaching 0 closes the dialog in the same call.
    dialog.IDBTimer_Timer();
    EXPECT_FALSE(dialog.isVisible()) << "the first tick closes it";
    EXPECT_EQ(dialog.findChild<QLabel*>("lblTimeRemaining")->text(), "0");
}

class MenuBarAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// The distinct colours inside a widget's place on the screen image.
int colours(const QImage& image, QWidget* widget)
{
    // Counts what is on the screen at that place, so the widget must be exposed and uncovered when
    // the picture is taken.
    return telvarotest::regionColours(image, telvarotest::globalRect(widget));
}

// Named controls whose text does not fit, that stand outside the window or over each other.
void expectLaidOut(QWidget* dialog)
{
    // The dialog must be shown first: children of a hidden window are not visible, and the list
    // would be empty with nothing checked. Direct children are taken because their geometry is in
    // the dialog's own coordinates, as rect() is.
    QList<QWidget*> named;
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->objectName().isEmpty()) named << child;
    for (QWidget* child : named) {
        const std::string what = child->objectName().toStdString();
        EXPECT_TRUE(dialog->rect().contains(child->geometry())) << what;
        QString text;
        // A label that wraps its words leaves the text empty, which skips the width and height
        // checks but not those for place and overlap.
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->wordWrap()) text = label->text();
        // The "&" marks the shortcut letter and is not drawn as a character, so it must not add to
        // the width.
        if (auto* button = qobject_cast<QPushButton*>(child)) text = button->text().remove('&');
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
            EXPECT_LE(child->fontMetrics().horizontalAdvance(line), child->width()) << what;
        // Blank lines are skipped for the width above but count for the height: "A\n\nB" has two
        // line ends and needs three lines. The height may fall short by 2 pixels.
        const int lines = int(text.count('\n')) + 1;
        if (!text.isEmpty()) {
            EXPECT_LE(lines * child->fontMetrics().height(), child->height() + 2) << what;
        }
        for (QWidget* other : named) {
            if (other != child) {
                // Controls that merely touch do not intersect, so neighbours may share an edge.
                EXPECT_FALSE(child->geometry().intersects(other->geometry()))
                    << what << " over " << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(MenuBarAcceptanceScreenshot, UserManagerAndAboutBoxAreDrawn)
{
    if (!telvarotest::xvfbRunning()) GTEST_SKIP() << "no Xvfb";
    usePreset(telvarotest::Preset::Standard);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    ASSERT_TRUE(g_UserManager.VerifyUser("Quivra", "WJK"));

    telvaro::UserManagerDialog* users = telvaro::ShowUserManager(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(users));
    // An exposed window may not be fully painted yet, so it gets time before the picture is taken.
    telvarotest::runFor(std::chrono::milliseconds(300));
    QImage shot(telvarotest::saveScreenshot("user-manager-dialog"));
    ASSERT_FALSE(shot.isNull());
    // A window left unpainted would show as one flat area, while text and frames bring more than
    // three colours.
    EXPECT_GT(colours(shot, users), 3);
    expectLaidOut(users);
    // Closed before the About box is shown, so that it cannot cover that box in the second
    // picture.
    telvaro::CloseUserManager();

    telvaro::AboutBox about(nullptr, {1, 0, 5});
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    telvarotest::runFor(std::chrono::milliseconds(300));
    shot = QImage(telvarotest::saveScreenshot("about-box"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(colours(shot, &about), 3);
    expectLaidOut(&about);
}

}  // namespace
