// The user manager against the real server: rights by the categories' ranking, accounts
// added and removed only within the user's own rank, and the logged-in account kept.

#include "test_kit.h"

#include "shell/globals.h"
#include "shell/user_manager.h"

#include "comrt/variant.h"

#include <gtest/gtest.h>

using telvaro::CUserManager;
using telvaro::MsgAnswer;

namespace {

TEST(TelvaroShellAcceptanceUsersRanking, PermissionFollowsTheAllowedSetNotTheNumber)
{
    // Catches a numeric comparison that lets operator plus (5) and the spare category (6)
    // pass where an engineer is required.
    const struct {
        int32_t current, required;
        bool allowed;
    } rows[] = {
        {USER_OPERATOR_PLUS, USER_APPLICATION_ENGINEER, false},
        {USER_STUB6, USER_APPLICATION_ENGINEER, false},
        {USER_STUB6, USER_OPERATOR_PLUS, false},
        {USER_STUB6, USER_OPERATOR, true},
        {USER_OPERATOR_PLUS, USER_OPERATOR_PLUS, true},
        {USER_OPERATOR_PLUS, USER_OPERATOR, true},
        {USER_APPLICATION_ENGINEER, USER_OPERATOR_PLUS, true},
        {USER_MANUFACTURE, USER_SERVICE_ENGINEER, true},
        {USER_MAINTENANCE_ENGINEER, USER_SERVICE_ENGINEER, false},
        {-1, USER_OPERATOR, false},
        {7, USER_OPERATOR, false},
        {USER_MANUFACTURE, 7, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(telvaro::categoryAllowed(row.current, row.required), row.allowed)
            << row.current << " where " << row.required << " is required";
}

class TelvaroShellAcceptanceUsers : public telvarotest::TelvaroServerTest {
protected:

    CUserManager m_users{[] { return g_Bonder; }};
};

TEST_F(TelvaroShellAcceptanceUsers, BeforeLoginEveryPermissionFails)
{
    // Catches a manager that grants rights before anybody logged in.
    EXPECT_EQ(m_users.UserCategory(), -1);
    EXPECT_EQ(m_users.userName(), "");
    for (int32_t category = USER_MIN; category <= USER_MAX; ++category)
        EXPECT_FALSE(m_users.VerifyPermission(category, false)) << category;
    script().expectMessage("Permission denied", MsgAnswer::Ok);
    EXPECT_FALSE(m_users.VerifyPermission(USER_OPERATOR, true));
    ASSERT_EQ(script().asked().size(), 1u);
    EXPECT_EQ(script().asked()[0].text.toStdString(), telvaro::kPermissionDeniedText);
    EXPECT_FALSE(m_users.addUser("Eve", "pw", USER_OPERATOR)) << "nobody logged in adds nobody";
    EXPECT_EQ(m_users.Name2Category("Eve"), -1);
}

TEST_F(TelvaroShellAcceptanceUsers, CategorySixCreatesTheSpareCategory)
{
    // Catches a category turned into the wrong name on its way to the server.
    ASSERT_TRUE(m_users.VerifyUser("Quivra", "WJK"));
    EXPECT_EQ(m_users.LoadCategories(),
              (std::vector<std::string>{"Operator", "Application Engineer", "Maintenance Engineer", "Service engineer",
                                        "Manufacture", "Operator Plus", " "}));
    ASSERT_TRUE(m_users.addUser("Spare", "pw", USER_STUB6));
    EXPECT_EQ(m_users.Name2Category("spare"), USER_STUB6);
    EXPECT_EQ(m_users.LoadUsers(), (std::vector<std::string>{"Quivra", "Spare"}));
}

TEST_F(TelvaroShellAcceptanceUsers, NobodyAddsOrRemovesAnAccountRankedAboveTheirOwn)
{
    // Catches an operator plus (5, numerically above the engineers) who adds or removes a
    // maintenance engineer.
    serverAdd("Olga", "Operator Plus");
    serverAdd("Max", "Maintenance Engineer");
    ASSERT_TRUE(m_users.VerifyUser("olga", "pw"));
    ASSERT_EQ(m_users.UserCategory(), USER_OPERATOR_PLUS);

    EXPECT_FALSE(m_users.addUser("Mia", "pw", USER_MAINTENANCE_ENGINEER));
    EXPECT_EQ(m_users.Name2Category("Mia"), -1) << "the server was not asked";
    EXPECT_FALSE(m_users.removeUser("Max"));
    EXPECT_EQ(m_users.Name2Category("Max"), USER_MAINTENANCE_ENGINEER);

    EXPECT_TRUE(m_users.addUser("Otto", "pw", USER_OPERATOR)) << "a lower rank is fine";
    EXPECT_TRUE(m_users.removeUser("Otto"));
    EXPECT_EQ(m_users.Name2Category("Otto"), -1);
    EXPECT_TRUE(m_users.VerifyPermission(USER_OPERATOR_PLUS, false));
    EXPECT_FALSE(m_users.VerifyPermission(USER_APPLICATION_ENGINEER, false));
}

TEST_F(TelvaroShellAcceptanceUsers, TheLoggedInAccountIsNotRemovedInAnyCase)
{
    // Catches a removal of the logged-in account typed in another case.
    serverAdd("Bert", "Manufacture");
    ASSERT_TRUE(m_users.VerifyUser("Bert", "pw"));
    EXPECT_FALSE(m_users.removeUser("bERT"));
    EXPECT_EQ(m_users.Name2Category("Bert"), USER_MANUFACTURE) << "the account is still there";
    EXPECT_TRUE(m_users.removeUser("Nobody")) << "a name no user has: the server's answer";
}

TEST_F(TelvaroShellAcceptanceUsers, AFailedLoginKeepsTheEarlierUser)
{
    // Catches a failed login that replaces or clears the current user.
    serverAdd("Anna", "Operator");
    ASSERT_TRUE(m_users.VerifyUser("Quivra", "WJK"));
    EXPECT_FALSE(m_users.VerifyUser("Anna", "PW"));
    EXPECT_FALSE(m_users.VerifyUser("Nobody", "pw"));
    EXPECT_EQ(m_users.userName(), "Quivra");
    EXPECT_EQ(m_users.UserCategory(), USER_MANUFACTURE);
    EXPECT_EQ(m_users.UserCategoryName(), "Manufacture");
}

TEST(TelvaroShellAcceptanceUsersBonder, AMissingBonderShowsTheObjectBox)
{
    // Catches a manager that reaches through a server object it never obtained.
    telvarotest::OffscreenPlatform platform;
    telvarotest::ProgramArguments args;
    QApplication app(args.argc, args.argv);
    telvaro::DialogScript script([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    script.expectMessage("Object Bonder is not initialized", MsgAnswer::Ok);
    CUserManager users{[] { return comrt::ComPtr<IBonder>(); }};
    EXPECT_FALSE(users.VerifyUser("Quivra", "WJK"));
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].title.toStdString(), "Error");
    EXPECT_TRUE(script.finished());
}

}  // namespace
