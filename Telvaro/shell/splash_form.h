#pragma once
// The splash and login window frmFirmLogo: borderless, maximised, white, with the product
// picture, the user list, the password box, the two initialisation options and the model
// area. It forwards to FirmLogo (splash.h).

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvaro {

class FirmLogo;

class FirmLogoForm : public QWidget {
public:
    // logic must outlive the form.
    explicit FirmLogoForm(FirmLogo& logic, QWidget* parent = nullptr);

    // Form_Load: places the window over the screen and fills it. Errors reach the caller.
    void Form_Load();

    void cmbUsers_Click();
    void cmdOk_Click();
    void cmdCancel_Click();

private:
    void setControlsEnabled(bool enabled);

    FirmLogo& m_logic;
    QLabel* m_image;
    QComboBox* m_users;
    QLineEdit* m_password;
    QCheckBox* m_init;
    QCheckBox* m_wafer;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLabel* m_modelWord;
    QLabel* m_version;
    QLabel* m_labels[4];
};

// Shows a new splash window (Main, and the main window's Logout); it deletes itself when
// unloaded. A load that fails is reported and the window shows all the same.
FirmLogoForm* ShowFirmLogo(FirmLogo& logic);
// The same over the process's login logic (firmLogo()); null without a main window link.
FirmLogoForm* ShowFirmLogo();

}  // namespace telvaro
