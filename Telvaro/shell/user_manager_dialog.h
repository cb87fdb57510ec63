#pragma once
// The user manager dialog frmUsers ("User Manager"): lists the server's users, adds one with
// a group and a password, removes one. Everything goes through g_UserManager; the dialog
// keeps only whether the last key in the name box erased text. ShowUserManager opens it
// without blocking and disables the main window; its "Exit" closes it and enables the main
// window again.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace telvaro {

// The position of the first entry of users that begins with typed (any case), searched from
// the second entry to the end and then the first; -1 without one.
int findUserByPrefix(const QStringList& users, const QString& typed);

class UserManagerDialog final : public QDialog {
public:
    explicit UserManagerDialog(QWidget* parent = nullptr);

    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdExit_Click();
    // The name box's typing and choice.
    void cmbUserName_Change();
    void cmbUserName_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsUserNameEmpty();
    bool IsGroupEmpty();
    bool ValidatePassword();
    void AutoCompleteUserName();
    void showGroupOf(const QString& name);
    void reloadUsers();
    void say(const QString& text);
    bool ask(const QString& text);

    QComboBox* m_name;
    QComboBox* m_group;
    QLineEdit* m_pwd;
    QLineEdit* m_cnfPwd;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_exit;
    bool m_bSkipAutoComplete = false;
    bool m_completing = false;
};

// Opens the dialog over the main window (disabled while it is open); null owner: none.
UserManagerDialog* ShowUserManager(QWidget* mainWindow);
// Closes the open dialog and enables and shows the main window again.
void CloseUserManager();
// The open dialog, or null.
UserManagerDialog* userManagerDialog();

}  // namespace telvaro
