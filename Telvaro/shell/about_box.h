#pragma once
// The About box frmAbout: the program's title and version, and the system information
// tool, found through the registry file's keys. AboutBoxLogic holds what the box does;
// AboutBox is its form.
//
//   telvaro::AboutBox about(mainWindow);
//   telvaro::dialogs().execDialog(about);

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QPushButton;

namespace telvaro {

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};
// This program's version.
ProgramVersion programVersion();
// "1.0.5".
std::string versionString(const ProgramVersion& version);

// Roots of the registry file's keys; a key of a root is named under the root's name
// ("HKEY_LOCAL_MACHINE\SOFTWARE\...").
enum class KeyRoot { ClassesRoot, CurrentUser, LocalMachine };

class AboutBoxLogic {
public:
    // "Software Version 1.0.5".
    static QString versionText(const ProgramVersion& version);
    // One value of the registry file as text: a text value as it stands, a 32-bit number
    // (stored "dword:" and eight hexadecimal digits) in decimal digits; a value of another
    // kind leaves keyVal as it was. False (keyVal empty) when the key or the value is missing.
    static bool GetKeyValue(KeyRoot root, const std::string& keyName, const std::string& subKeyRef,
                            std::string& keyVal);
    // Starts the system information tool the registry names; otherwise says it is
    // unavailable.
    static void StartSysInfo();
};

inline constexpr const char* kSysInfoUnavailable = "System Information Is Unavailable At This Time";

class AboutBox final : public QDialog {
public:
    explicit AboutBox(QWidget* parent = nullptr, const ProgramVersion& version = programVersion());

private:
    QLabel* m_version;
    QPushButton* m_ok;
    QPushButton* m_sysInfo;
};

}  // namespace telvaro
