/*
 * Builds the user dialog by hand and turns its signals into calls on g_UserManager. A key in the
 * name box first passes the event filter, which notes whether it erases; the edit it causes then
 * queues one completion, and that fills in a matching name and shows its group. Add and Remove
 * check the fields, ask for confirmation, call the manager and reload the list from it.
 * ShowUserManager and CloseUserManager share two guarded pointers, the dialog and the window it
 * disabled, and work as a pair: the second enables what the first disabled.
 */
#include "user_manager_dialog.h"

#include "dialog_service.h"
#include "slot_guard.h"
#include "user_manager.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace telvaro {

namespace {

const QString kTitle = QStringLiteral("User Manager");

// QPointer turns null by itself when the widget is destroyed. The dialog deletes itself on close,
// so a plain pointer here could be left dangling.
QPointer<UserManagerDialog> g_dialog;
QPointer<QWidget> g_owner;

// A twips rectangle on a 96 dpi screen (15 twips a pixel).
QRect twips(int x, int y, int w, int h)
{
    // Integer division drops the remainder: x = 1400 gives 93 pixels, while a width of 2175 gives
    // exactly 145.
    return QRect(x / 15, y / 15, w / 15, h / 15);
}

// Keeps the order of the list, so a position in a combo box equals the position in the vector the
// manager returned. The group box depends on this.
QStringList names(const std::vector<std::string>& list)
{
    QStringList out;
    for (const std::string& name : list)
        out << QString::fromStdString(name);
    return out;
}

}  // namespace

// The modulo makes the search wrap: with three users the steps 1, 2, 3 visit the positions 1, 2,
// 0. For Admin, Anna, Bob and a typed "a" the result is therefore 1, Anna, not 0. An empty list
// skips the loop, so there is no division by zero, and an empty typed text matches the first entry
// visited.
int findUserByPrefix(const QStringList& users, const QString& typed)
{
    const int n = int(users.size());
    for (int step = 1; step <= n; ++step) {
        const int i = step % n;
        if (users[i].startsWith(typed, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

UserManagerDialog::UserManagerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUsers"));
    // CustomizeWindowHint drops the default title bar buttons, leaving a title without a close
    // button, so that leaving goes through Exit, which also enables the main window again.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(5310 / 15, 2910 / 15);
    QFont bold = font();
    bold.setFamily(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);

    auto label = [&](const char* name, const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(bold);
        l->adjustSize();
        l->move(x / 15, y / 15);
    };
    label("lblUserName", "User name:", 120, 300);
    label("lblUserGroup", "Group:", 120, 700);
    label("lblUserPassword", "Password:", 120, 1100);
    label("lblConfirmPassword", "Confirm password:", 120, 1500);

    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("cmbUserName"));
    m_name->setEditable(true);
    // Switches off Qt's built-in completer, which would otherwise compete with
    // AutoCompleteUserName for the same text.
    m_name->setCompleter(nullptr);
    // Return on an unknown name must not add it to the list: the entries stand for the users the
    // manager reported, and their count decides whether Remove is enabled.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    m_name->setGeometry(twips(3000, 240, 2175, 315));
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("cmbGroup"));
    m_group->setGeometry(twips(3000, 660, 2175, 315));
    m_pwd = new QLineEdit(this);
    m_pwd->setObjectName(QStringLiteral("txtPwd"));
    m_pwd->setEchoMode(QLineEdit::Password);
    m_pwd->setGeometry(twips(3000, 1080, 2175, 285));
    m_cnfPwd = new QLineEdit(this);
    m_cnfPwd->setObjectName(QStringLiteral("txtCnfPwd"));
    m_cnfPwd->setEchoMode(QLineEdit::Password);
    m_cnfPwd->setGeometry(twips(3000, 1440, 2175, 285));

    auto button = [&](const char* name, const char* text, int x) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(bold);
        b->setGeometry(twips(x, 2280, 1215, 375));
        return b;
    };
    m_add = button("cmdAdd", "Add", 120);
    m_remove = button("cmdRemove", "Remove", 1400);
    m_exit = button("cmdExit", "Exit", 3960);

    connect(m_add, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdAdd_Click", [this] { cmdAdd_Click(); }); });
    connect(m_remove, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdRemove_Click", [this] { cmdRemove_Click(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdExit_Click", [this] { cmdExit_Click(); }); });
    // activated comes from a choice by the user, not from setCurrentIndex in code, so the
    // completion does not trigger this slot.
    connect(m_name, &QComboBox::activated, this,
            [this] { guardSlot(this, "cmbUserName_Click", [this] { cmbUserName_Click(); }); });
    // The completion runs once the line edit has finished with the key that changed it.
    // Keys that arrive together are completed once, on the text they left.
    connect(m_name->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (m_completing) return;
        m_completing = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the completion runs, so that later edits can queue a new one
                // whatever happens in it. The completion's own setEditText does not emit
                // textEdited and so starts no further round.
                m_completing = false;
                guardSlot(this, "cmbUserName_Change", [this] { cmbUserName_Change(); });
            },
            Qt::QueuedConnection);
    });
    // The filter sees a key before the line edit handles it, so the erase flag is already up to
    // date when textEdited arrives.
    m_name->lineEdit()->installEventFilter(this);

    // Load.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    setWindowTitle(kTitle);
    guardSlot(this, "Form_Load", [this] {
        m_group->addItems(names(g_UserManager.LoadCategories()));
        // Qt selects the first entry when items go into an empty box. Clearing the choice makes
        // the user pick a group, since IsGroupEmpty then finds no text.
        m_group->setCurrentIndex(-1);
        reloadUsers();
    });
    m_name->setEditText(QString());
}

// Records the kind of key and passes the event on, so the line edit still handles it. A later key
// press overwrites the flag: Backspace followed by a letter before the queued completion runs
// leaves it false, and the completion takes place.
bool UserManagerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        m_bSkipAutoComplete = key == Qt::Key_Delete || key == Qt::Key_Backspace;
    }
    return QDialog::eventFilter(watched, event);
}

// Refills the list without losing what stands in the name box. Both clear() and the first added
// item change the edit text, so it is saved first and put back last.
void UserManagerDialog::reloadUsers()
{
    const QString text = m_name->currentText();
    m_name->clear();
    m_name->addItems(names(g_UserManager.LoadUsers()));
    m_name->setEditText(text);
}

// The number from Name2Category is used directly as a position in the group box, so the box must
// keep the order of LoadCategories. The value -1 shows no group.
void UserManagerDialog::showGroupOf(const QString& name)
{
    m_group->setCurrentIndex(g_UserManager.Name2Category(name.toStdString()));
}

// Completes the typed text and selects the added part, so that the next key replaces it. With "an"
// typed and Anna found, the caret is at 2, the text becomes "Anna" and the two characters from
// position 2 are selected. Without a match the text stays as typed, which is how a new user's name
// is entered. After an erasing key nothing is completed, or the erased part would come straight
// back.
void UserManagerDialog::AutoCompleteUserName()
{
    if (m_bSkipAutoComplete) return;
    QLineEdit* edit = m_name->lineEdit();
    QStringList users;
    for (int i = 0; i < m_name->count(); ++i)
        users << m_name->itemText(i);
    const int found = findUserByPrefix(users, edit->text());
    // Read before setEditText, which moves the caret to the end of the new text.
    const int caret = edit->cursorPosition();
    if (found < 0) return;
    m_name->setCurrentIndex(found);
    m_name->setEditText(users[found]);
    edit->setSelection(caret, int(users[found].size()) - caret);
}

// Completion comes first so that the group is looked up for the completed name, not for its typed
// beginning.
void UserManagerDialog::cmbUserName_Change()
{
    AutoCompleteUserName();
    showGroupOf(m_name->currentText());
}

void UserManagerDialog::cmbUserName_Click()
{
    showGroupOf(m_name->currentText());
}

void UserManagerDialog::say(const QString& text)
{
    dialogs().message(text, MsgButtons::OkOnly, kTitle, MsgIcon::None, this);
}

// An answer other than Ok counts as a refusal.
bool UserManagerDialog::ask(const QString& text)
{
    return dialogs().message(text, MsgButtons::OkCancel, kTitle, MsgIcon::None, this) == MsgAnswer::Ok;
}

// Like IsGroupEmpty, tells the user about the problem before returning true, so callers just stop
// without a message of their own.
bool UserManagerDialog::IsUserNameEmpty()
{
    if (!m_name->currentText().isEmpty()) return false;
    say(QStringLiteral("The user name is empty"));
    return true;
}

bool UserManagerDialog::IsGroupEmpty()
{
    if (!m_group->currentText().isEmpty()) return false;
    say(QStringLiteral("The user group is empty"));
    return true;
}

// Returns true when both entries are equal, case included. The empty password is tested first,
// since two empty boxes would otherwise count as a match.
bool UserManagerDialog::ValidatePassword()
{
    if (m_pwd->text().isEmpty()) {
        say(QStringLiteral("The password is empty"));
        return false;
    }
    if (m_cnfPwd->text() == m_pwd->text()) return true;
    say(QStringLiteral("The password does not match"));
    return false;
}

void UserManagerDialog::cmdAdd_Click()
{
    // The checks stop at the first failure, so the user gets one message at a time: name, group,
    // then password.
    if (IsUserNameEmpty() || IsGroupEmpty() || !ValidatePassword()) return;
    if (!ask(QStringLiteral("Are you sure to add user ?"))) return;
    // The position in the group box serves as the category number. If the manager refuses, the
    // list and the fields stay as they are for another try.
    if (!g_UserManager.addUser(m_name->currentText().toStdString(), m_pwd->text().toStdString(),
                               m_group->currentIndex())) {
        say(QStringLiteral("Error adding user"));
        return;
    }
    reloadUsers();
    m_remove->setEnabled(m_name->count() > 1);
}

// Needs just the name; the group and password boxes are not read.
void UserManagerDialog::cmdRemove_Click()
{
    if (IsUserNameEmpty()) return;
    if (!ask(QStringLiteral("Are you sure to remove user ?"))) return;
    if (!g_UserManager.removeUser(m_name->currentText().toStdString())) {
        say(QStringLiteral("Error removing user"));
        return;
    }
    reloadUsers();
    // Counts the reloaded list: with two names left Remove stays enabled, with one it is disabled,
    // so that the last user is kept.
    m_remove->setEnabled(m_name->count() > 1);
}

void UserManagerDialog::cmdExit_Click()
{
    CloseUserManager();
}

UserManagerDialog* ShowUserManager(QWidget* mainWindow)
{
    // A second call returns the dialog already open and leaves the recorded owner unchanged.
    if (g_dialog) return g_dialog;
    g_owner = mainWindow;
    if (mainWindow) mainWindow->setEnabled(false);
    // Its own window, not a child of the disabled main window, so it stays usable.
    g_dialog = new UserManagerDialog(nullptr);
    g_dialog->setAttribute(Qt::WA_DeleteOnClose);
    g_dialog->show();
    return g_dialog;
}

// Does nothing when neither a dialog nor an owner is recorded.
void CloseUserManager()
{
    if (g_dialog) g_dialog->close();
    // Deletion on close is deferred to the event loop, so the dialog still exists while its Exit
    // slot returns here. Clearing the pointer now lets ShowUserManager open a new dialog before
    // that deletion has happened.
    g_dialog = nullptr;
    if (g_owner) {
        g_owner->setEnabled(true);
        g_owner->show();
    }
    g_owner = nullptr;
}

UserManagerDialog* userManagerDialog()
{
    return g_dialog;
}

}  // namespace telvaro
