// The splash and login window against the real server: the model per preset, the login
// through the server's password check, the solenoid check and Cancel.

#include "login_test_support.h"
#include "test_kit.h"

#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/splash.h"
#include "shell/splash_form.h"
#include "shell/user_manager.h"

#include "comrt/variant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using telvaro::MsgAnswer;
using telvaro::MsgIcon;

namespace {

class LoginFixture : public telvarotest::TelvaroTest {
protected:
    // Loads a splash window over a fresh user manager; the server starts here.
    void open(telvarotest::Preset preset)
    {
        usePreset(preset);
        m_logic = std::make_unique<telvaro::FirmLogo>(m_frame, m_users, telvaro::FirmLogo::processServer());
        m_form = std::make_unique<telvaro::FirmLogoForm>(*m_logic);
        m_form->Form_Load();
        m_form->show();
    }
    void TearDown() override
    {
        m_form.reset();
        telvarotest::TelvaroTest::TearDown();
    }

    template <class W>
    W* child(const char* name) const
    {
        W* w = m_form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Chooses a user as the operator does (a click in the list).
    void choose(const QString& name)
    {
        auto* users = child<QComboBox>("cmbUsers");
        const int index = users->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        users->setCurrentIndex(index);
        emit users->activated(index);
    }
    void login(const QString& name, const QString& password)
    {
        choose(name);
        child<QLineEdit>("txtPwd")->setText(password);
        child<QPushButton>("cmdOk")->click();
    }
    bool contains(const std::string& call) const
    {
        return std::find(m_frame.calls.begin(), m_frame.calls.end(), call) != m_frame.calls.end();
    }

    telvarotest::RecordingMainFrame m_frame;
    telvaro::CUserManager m_users{[] { return g_Bonder; }};
    std::unique_ptr<telvaro::FirmLogo> m_logic;
    std::unique_ptr<telvaro::FirmLogoForm> m_form;
};

using TelvaroShellAcceptanceLogin = LoginFixture;

struct ModelRow {
    const char* name;
    telvarotest::Preset preset;
    const char* splash;
    bool waferShown;
    const char* model;
};

// Test names show the row's name, not its bytes.
void PrintTo(const ModelRow& row, std::ostream* os)
{
    *os << row.name;
}

class LoginModelTest : public LoginFixture, public ::testing::WithParamInterface<ModelRow> {};

TEST_P(LoginModelTest, SplashAndCaptionNameTheMachine)
{
    // Catches a model word read from the wrong option, "Init Wafer" offered where the
    // machine has no wafer system, or a caption naming something else than the model.
    const ModelRow& row = GetParam();
    open(row.preset);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(child<QLabel>("Label2")->text().toStdString(), row.splash);
    auto* wafer = child<QCheckBox>("chkWafer");
    EXPECT_EQ(wafer->isVisibleTo(m_form.get()), row.waferShown);
    EXPECT_FALSE(wafer->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkInit")->isChecked());
    EXPECT_EQ(child<QComboBox>("cmbUsers")->findText("Quivra"), 0) << "the server's built-in user is offered";
    EXPECT_EQ(child<QComboBox>("cmbUsers")->currentIndex(), -1) << "no user chosen yet";

    login("Quivra", "WJK");
    EXPECT_EQ(m_frame.caption, std::string("Quivra model ") + row.model);
    EXPECT_EQ(g_MachineModel.toStdString(), row.model);
    // Init Wafer reads unchecked, so the wafer is never initialised where it is hidden.
    EXPECT_TRUE(contains("initMachine(1,0)"));
}

INSTANTIATE_TEST_SUITE_P(TelvaroShellAcceptanceModels, LoginModelTest,
                         ::testing::Values(ModelRow{"fresh", telvarotest::Preset::Fresh, "Pelsira", false, "Pelsira"},
                                           ModelRow{"standard", telvarotest::Preset::Standard, "Dravemo", true,
                                                    "Telvaro"},
                                           ModelRow{"dispensing", telvarotest::Preset::Dispensing, "Orvanto", false,
                                                    "Orvanto"}),
                         [](const ::testing::TestParamInfo<ModelRow>& info) { return std::string(info.param.name); });

TEST_F(TelvaroShellAcceptanceLogin, GoesThroughTheServersPasswordCheck)
{
    // Catches a password compared without regard to case, a failed login that drops the
    // earlier user or leaves the password unselected, and a name compared by case.
    open(telvarotest::Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_frame.calls, std::vector<std::string>{"StartEquipment"});

    login("Quivra", "WJK");
    EXPECT_EQ(m_users.userName(), "Quivra");
    EXPECT_EQ(m_users.UserCategory(), USER_MANUFACTURE);
    EXPECT_EQ(m_frame.calls, (std::vector<std::string>{"StartEquipment", "Load", "setCaption", "initMachine(1,0)",
                                                        "UpdateACMLevel(4)", "Show",
                                                        "UpdateUIControlsStatusforCategories"}));
    EXPECT_FALSE(m_form->isVisible()) << "the splash is unloaded after a login";

    // A second window (as after a logout) with the earlier user still current.
    m_form = std::make_unique<telvaro::FirmLogoForm>(*m_logic);
    m_form->Form_Load();
    m_form->show();
    EXPECT_EQ(std::count(m_frame.calls.begin(), m_frame.calls.end(), "StartEquipment"), 1)
        << "the server starts only once";
    for (const char* wrong : {"wrong", "wjk", ""}) {
        SCOPED_TRACE(wrong);
        script().expectMessage("Invalid name or password", MsgAnswer::Ok);
        const size_t asked = script().asked().size();
        login("Quivra", wrong);
        ASSERT_EQ(script().asked().size(), asked + 1);
        EXPECT_EQ(script().asked().back().title.toStdString(), "Login");
        EXPECT_EQ(script().asked().back().icon, MsgIcon::Critical);
        EXPECT_EQ(child<QLineEdit>("txtPwd")->selectedText().toStdString(), wrong);
        EXPECT_EQ(child<QLineEdit>("txtPwd")->text().toStdString(), wrong);
        EXPECT_EQ(m_users.userName(), "Quivra") << "the earlier user stays current";
        EXPECT_TRUE(m_form->isVisible());
    }

    // The name in any case; the server is told the name as typed.
    EXPECT_TRUE(m_logic->verify("QUIVRA", "WJK"));
    EXPECT_EQ(m_users.userName(), "Quivra") << "the name as the server stores it";
    comrt::Bstr current;
    ASSERT_EQ(g_Bonder->get_CurrentUserName(current.put()), S_OK);
    EXPECT_EQ(current.utf8(), "QUIVRA");
}

TEST_F(TelvaroShellAcceptanceLogin, AnotherUserEmptiesThePassword)
{
    // Catches a password left standing for the next user.
    open(telvarotest::Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->addUser(comrt::Bstr("Anna").get(), comrt::Bstr("pw").get(), comrt::Bstr("Operator").get(), &ok),
              S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    m_form = std::make_unique<telvaro::FirmLogoForm>(*m_logic);
    m_form->Form_Load();
    m_form->show();
    auto* users = child<QComboBox>("cmbUsers");
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->itemText(0).toStdString(), "Anna") << "the list is sorted";

    choose("Quivra");
    child<QLineEdit>("txtPwd")->setText("WJK");
    choose("Anna");
    EXPECT_TRUE(child<QLineEdit>("txtPwd")->text().isEmpty());
    choose("Anna");
    EXPECT_TRUE(child<QLineEdit>("txtPwd")->text().isEmpty()) << "choosing again empties it too";
}

TEST_F(TelvaroShellAcceptanceLogin, SolenoidsHeldOffSkipTheAxes)
{
    // Catches an axis initialisation started although the solenoids cannot be switched,
    // and a wafer choice dropped with it.
    open(telvarotest::Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    telvaro::LogPane pane([] {
        comrt::ComPtr<ILog> log;
        if (g_Equipment) (void)g_Equipment->get_Logger(log.put());
        return log;
    });
    telvaro::LogPane* previous = telvaro::setLogPane(&pane);
    m_frame.holdSolenoidsOff = true;
    child<QCheckBox>("chkWafer")->setChecked(true);
    login("Quivra", "WJK");
    telvaro::setLogPane(previous);

    EXPECT_TRUE(contains("initMachine(0,1)"));
    ASSERT_EQ(pane.rowCount(), 1);
    EXPECT_EQ(pane.text(0), telvaro::kSolenoidText);
    EXPECT_EQ(pane.level(0), 1);
}

TEST_F(TelvaroShellAcceptanceLogin, AnErrorDuringLoginLeavesTheSplashUsable)
{
    // Catches an error that leaves the splash disabled, the hourglass on, or the main
    // window shown.
    open(telvarotest::Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    m_frame.failInitMachine = true;
    script().expectMessage("5 : initMachine. the head did not answer", MsgAnswer::Ok);
    login("Quivra", "WJK");
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(contains("Show"));
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(telvaro::controlEnabled(child<QPushButton>("cmdOk")));
    EXPECT_TRUE(telvaro::controlEnabled(child<QComboBox>("cmbUsers")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TelvaroShellAcceptanceLogin, CancelReleasesTheServer)
{
    // Catches a Cancel that leaves the server held by the program.
    open(telvarotest::Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(g_Equipment);
    child<QPushButton>("cmdCancel")->click();
    EXPECT_EQ(m_frame.calls.back(), "ReleaseServer");
    EXPECT_FALSE(g_Equipment);
    EXPECT_FALSE(g_Bonder);
    EXPECT_FALSE(g_AppController);
}

}  // namespace
