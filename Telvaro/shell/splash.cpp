/*
 * Holds the login steps between starting the server and showing the main window, and leaves the
 * form's widgets to the caller. Form_Load gathers what the splash displays, verify checks the name
 * and password, login prepares the main window and the machine, and showMainFrame comes last. The
 * server is reached through two functions, by default reading the program's globals, and the main
 * window through a link that must be installed before firmLogo returns anything.
 */
#include "splash.h"

#include "error_box.h"
#include "globals.h"
#include "about_box.h"
#include "log_pane.h"
#include "user_manager.h"

#include "win/notify.h"
#include "win/paths.h"

#include <filesystem>
#include <memory>

namespace telvaro {

namespace {

// Reads one boolean option through the getter passed as a member pointer; call is the name an
// error carries.
bool flag(IEquipment* equipment, HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check((equipment->*get)(&value), call);
    return value == VARIANT_TRUE;
}

}  // namespace

std::string machineModel(bool dispensingMachine, bool pelsiraMachine)
{
    if (dispensingMachine) return "Orvanto";
    if (pelsiraMachine) return "Pelsira";
    return "Telvaro";
}

FirmLogo::Server FirmLogo::processServer()
{
    // The lambdas read the globals at call time, so a FirmLogo built before the server starts
    // still finds it afterwards.
    return {[] { return g_Equipment; }, [] { return static_cast<bool>(g_Bonder); }};
}

FirmLogo::FirmLogo(MainFrameLink& mainFrame, CUserManager& users, Server server)
    : m_mainFrame(mainFrame), m_users(users), m_server(std::move(server))
{
}

comrt::ComPtr<IEquipment> FirmLogo::equipment() const
{
    return m_server.equipment ? m_server.equipment() : comrt::ComPtr<IEquipment>();
}

FirmLogo::Content FirmLogo::Form_Load()
{
    Content content;
    content.version = versionString(programVersion());
    // A later load, as after a logout, keeps the running server. This precedes the user list and
    // the options, which both come from the server.
    if (!m_server.started || !m_server.started()) m_mainFrame.StartEquipment();

    const std::filesystem::path picture = win::mapPath(kSplashPicture);
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as a missing picture
    // instead of throwing.
    if (!picture.empty() && std::filesystem::is_regular_file(picture, ec)) content.picture = picture.string();

    content.users = m_users.LoadUsers();

    comrt::ComPtr<IEquipment> server = equipment();
    // Without a server the version, picture and users are still returned, with an empty model
    // word.
    if (!CheckObject(server.get(), "Equipment")) return content;
    // A dispensing machine's splash names the model its main window will carry.
    if (flag(server.get(), &IEquipment::get_TPelsiraMachine, "IEquipment.TPelsiraMachine")) {
        content.modelWord = "Pelsira";
        content.waferVisible = false;
    } else if (flag(server.get(), &IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine")) {
        content.modelWord = "Orvanto";
        content.waferVisible = false;
    } else {
        content.modelWord = "Dravemo";
    }
    return content;
}

bool FirmLogo::verify(const std::string& name, const std::string& password)
{
    if (m_users.VerifyUser(name, password)) return true;
    MsgBox(kInvalidLoginText, MB_ICONSTOP | MB_OK, kLoginTitle);
    return false;
}

void FirmLogo::login(bool initChecked, bool waferChecked)
{
    // A copy, because the solenoid check below can withdraw the axis initialisation.
    bool InitAxis = initChecked;
    const bool InitWafer = waferChecked;

    comrt::ComPtr<IEquipment> server = equipment();
    if (!server) check(E_POINTER, "g_Equipment");
    m_machineModel = machineModel(flag(server.get(), &IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine"),
                                  flag(server.get(), &IEquipment::get_TPelsiraMachine, "IEquipment.TPelsiraMachine"));

    g_MachineModel = QString::fromStdString(m_machineModel);

    m_mainFrame.Load();
    m_mainFrame.setCaption("Quivra model " + m_machineModel);

    comrt::ComPtr<ILLDConfigurator> devices;
    check(server->get_LLDConfig(devices.put()), "IEquipment.LLDConfig");
    if (!devices) check(E_POINTER, "IEquipment.LLDConfig");
    comrt::ComPtr<IEff> solenoids;
    check(devices->getEffector(LLD_O_EFF_DISABLE_SOLENOIDS, solenoids.put()), "ILLDConfigurator.getEffector");
    if (!solenoids) check(E_POINTER, "ILLDConfigurator.getEffector");
    double value = 0.0;
    check(solenoids->get_Val(&value), "IEff.Val");
    // A zero value cancels the axes but not the wafer: with both options ticked, initMachine
    // receives false and true.
    if (value == 0.0) {
        AddLogMessage(kSolenoidText, 1);
        InitAxis = false;
    }

    m_mainFrame.initMachine(InitAxis, InitWafer);
    m_mainFrame.UpdateACMLevel(m_users.UserCategory());
}

void FirmLogo::showMainFrame()
{
    m_mainFrame.Show();
    m_mainFrame.UpdateUIControlsStatusforCategories();
}

void FirmLogo::cancel()
{
    m_mainFrame.ReleaseServer();
}

namespace {

MainFrameLink* g_mainFrameLink = nullptr;

}  // namespace

void setMainFrameLink(MainFrameLink* link)
{
    g_mainFrameLink = link;
}

MainFrameLink* mainFrameLink()
{
    return g_mainFrameLink;
}

FirmLogo* firmLogo()
{
    static std::unique_ptr<FirmLogo> logo;
    static MainFrameLink* linked = nullptr;
    if (!g_mainFrameLink) return nullptr;
    if (!logo || linked != g_mainFrameLink) {
        // Built again when another link is installed, because FirmLogo keeps a reference to its
        // link; pointers returned earlier are then no longer valid.
        logo = std::make_unique<FirmLogo>(*g_mainFrameLink, g_UserManager, FirmLogo::processServer());
        linked = g_mainFrameLink;
    }
    return logo.get();
}

}  // namespace telvaro
