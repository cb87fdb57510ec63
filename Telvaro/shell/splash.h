#pragma once
// The splash and login window's logic (frmFirmLogo): at its first load it has the main
// window start the server; it offers the server's users and the model of the machine; a
// login verified by the server loads the main window, names the model in its caption, runs
// the machine initialisation chosen at login and applies the user's rights.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace telvaro {

class CUserManager;

// What the login asks of the main window (frmMainFrame), in the order of use.
class MainFrameLink {
public:
    virtual ~MainFrameLink() = default;
    // Creates Equipment, starts the server and keeps the bonder and application controller.
    virtual void StartEquipment() = 0;
    // Loads the main window; its Form_Load runs at the first load only.
    virtual void Load() = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void initMachine(bool InitAxis, bool InitWafer) = 0;
    virtual void UpdateACMLevel(int32_t cat) = 0;
    virtual void Show() = 0;
    virtual void UpdateUIControlsStatusforCategories() = 0;
    // Drops every reference to the server the program holds (Cancel on the splash).
    virtual void ReleaseServer() = 0;
};

inline constexpr const char* kInvalidLoginText = "Invalid name or password";
inline constexpr const char* kLoginTitle = "Login";
inline constexpr const char* kSolenoidText =
    "It's impossibly to change Solenoids effector value then initialization of axes will not perform!";
inline constexpr const char* kSplashPicture = "C:\\Quivra\\QuivraProducts.bmp";

// The main window's model word for the server's options.
std::string machineModel(bool dispensingMachine, bool pelsiraMachine);

class FirmLogo {
public:
    struct Server {
        // g_Equipment (null before the server is started).
        std::function<comrt::ComPtr<IEquipment>()> equipment;
        // True once StartEquipment has set g_Bonder.
        std::function<bool()> started;
    };

    // The server as the program holds it: g_Equipment, and g_Bonder for "started".
    static Server processServer();

    FirmLogo(MainFrameLink& mainFrame, CUserManager& users, Server server);

    // What the window shows once loaded.
    struct Content {
        std::string version;          // lblMainVersion
        std::string modelWord;        // Label2
        bool waferVisible = true;     // chkWafer
        std::vector<std::string> users;
        std::string picture;          // local path of Image1's file ("" when missing)
    };
    // Form_Load: starts the server at the first load, reads users and the model area.
    // Throws RuntimeError when a server call fails.
    Content Form_Load();

    // Step 1 of OK: the server's verdict on name and password. False shows the "Invalid
    // name or password" box.
    bool verify(const std::string& name, const std::string& password);
    // Steps 5 to 11 of OK, after the form has disabled itself: model, main window, caption,
    // solenoid check, initMachine, rights. Throws RuntimeError.
    void login(bool initChecked, bool waferChecked);
    // Steps 14 and 15, after the splash is gone: shows the main window, then applies the
    // operator-plus restrictions.
    void showMainFrame();
    // Cancel: drops every server reference.
    void cancel();

    const std::string& machineModelWord() const { return m_machineModel; }

private:
    comrt::ComPtr<IEquipment> equipment() const;

    MainFrameLink& m_mainFrame;
    CUserManager& m_users;
    Server m_server;
    std::string m_machineModel;
};

// The main window as the login reaches it; the program installs it before Main runs.
void setMainFrameLink(MainFrameLink* link);
MainFrameLink* mainFrameLink();

// The process's login logic over the installed main window, g_UserManager and the
// globals; null before a main window link is installed.
FirmLogo* firmLogo();

}  // namespace telvaro
