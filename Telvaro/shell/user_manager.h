#pragma once
// The record of who is logged in and the program's one gateway to the server's users.
// Users, passwords and categories live in the server's bonder; every operation reads them
// anew through IBonder::getUsers. The password is checked by the server (IUser::
// VerifyPassword, exact); names compare without regard to case.
//
// Rights follow the categories' ranking, not their numbers: a permission holds for the
// categories ranked at or above the one required, and a user can neither add nor remove an
// account ranked above their own. Before the first login every permission fails.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace telvaro {

// The rank of a category: operator and the spare category 6 lowest, then operator plus,
// application, maintenance and service engineer, manufacture. -1 for anything else (nobody
// logged in, an unknown number).
int32_t categoryRank(int32_t category);
// The categories a permission for `required` admits, as bits 1 << category.
uint32_t allowedCategories(int32_t required);
// True when `current` is one of the categories allowed for `required`.
bool categoryAllowed(int32_t current, int32_t required);

// Case-insensitive text equality (Unicode case folding), as the program compares names.
bool sameText(const std::string& a, const std::string& b);

inline constexpr const char* kPermissionDeniedTitle = "Permission denied";
inline constexpr const char* kPermissionDeniedText = "You authorization level isn't \r\npermits to perform this action.";

class CUserManager {
public:
    // bonder answers the server's bonder (g_Bonder); it may answer null.
    explicit CUserManager(std::function<comrt::ComPtr<IBonder>()> bonder);

    // The login check: the first user whose name matches sName (any case) and whose
    // password the server accepts becomes the current user; the server's CurrentUserName
    // gets sName as typed. False leaves the earlier user current.
    bool VerifyUser(const std::string& sName, const std::string& sPass);
    // True when the current category is allowed where eUserCategory is required; otherwise,
    // with msg, the "Permission denied" box first.
    bool VerifyPermission(int32_t eUserCategory, bool msg);
    // The category of the user User finds, -1 without one.
    int32_t Name2Category(const std::string& str);
    // The first user (server's order) whose name equals str in any case; null without one.
    comrt::ComPtr<IUser> User(const std::string& str);
    // The names of the server's users in its order (empty when the bonder is missing).
    std::vector<std::string> LoadUsers();
    // The names of categories 0 to 6, list position = category number.
    std::vector<std::string> LoadCategories();

    const std::string& userName() const { return m_userName; }
    int32_t UserCategory() const { return m_userCategory; }
    // The server's name of the current category ("" before login). Throws RuntimeError.
    std::string UserCategoryName();

    // Adds a user of category eCat; false when eCat ranks above the current user's, when
    // nobody is logged in, or when the server refuses.
    bool addUser(const std::string& sName, const std::string& sPass, int32_t eCat);
    // Removes a user; false without asking the server for the logged-in name (any case) or
    // for a user ranked above the current one; otherwise the server's answer.
    bool removeUser(const std::string& sName);

private:
    comrt::ComPtr<IBonder> checkedBonder();

    std::function<comrt::ComPtr<IBonder>()> m_bonder;
    std::string m_userName;
    int32_t m_userCategory = -1;
};

}  // namespace telvaro

// The program's one user manager (GUI thread); it reaches the server through g_Bonder.
extern telvaro::CUserManager g_UserManager;
