/*
 * Keeps the current user's name and category in the program and turns questions about users into
 * calls on the server's bonder. The free functions map a category to a rank and a required
 * category to the set it admits; the permission check and the limits on adding and removing
 * accounts rest on them. Server operations get the bonder through checkedBonder and give up with a
 * neutral result without one. A failed call surfaces as RuntimeError, mostly caught here and shown
 * in a box, so callers see false, -1, null or a shortened list; UserCategoryName lets it through.
 */
#include "user_manager.h"

#include "error_box.h"
#include "globals.h"

#include "comrt/variant.h"
#include "win/notify.h"

#include <QString>

namespace telvaro {

namespace {

// Categories by rank, lowest first; equal ranks share a row.
constexpr int32_t kRank[] = {
    0,  // USER_OPERATOR
    2,  // USER_APPLICATION_ENGINEER
    3,  // USER_MAINTENANCE_ENGINEER
    4,  // USER_SERVICE_ENGINEER
    5,  // USER_MANUFACTURE
    1,  // USER_OPERATOR_PLUS
    0,  // USER_STUB6
};

// Walks the server's users in order; visit answers true to stop.
void forEachUser(IBonder* bonder, const std::function<bool(IUser*)>& visit, bool* usersMissing = nullptr)
{
    comrt::ComPtr<ISetEnumeration> users;
    check(bonder->getUsers(users.put()), "IBonder.getUsers");
    if (!CheckObject(users.get(), "Users")) {
        if (usersMissing) *usersMissing = true;
        return;
    }
    int32_t count = 0;
    check(users->get_Count(&count), "ISetEnumeration.Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        check(users->Item(*comrt::Variant::i4(i), item.put()), "ISetEnumeration.Item");
        // The interface pointer is borrowed from item, which has to outlive its use here. An item
        // of any other variant type yields null.
        IUnknown* unknown = item.vt() == VT_DISPATCH ? static_cast<IUnknown*>(item->pdispVal)
                            : item.vt() == VT_UNKNOWN ? item->punkVal
                                                      : nullptr;
        comrt::ComPtr<IUser> user = comrt::queryInterface<IUser>(unknown);
        // The visitor gets a pointer that this loop's reference keeps alive only for the current
        // round, so a visitor that keeps the user must hold a ComPtr of its own. Items that are
        // not users are skipped.
        if (user && visit(user.get())) return;
    }
}

std::string nameOf(IUser* user)
{
    comrt::Bstr name;
    check(user->get_Name(name.put()), "IUser.Name");
    return name.utf8();
}

// The box of VerifyUser, LoadUsers and LoadCategories: source and description.
void showTrapped(const RuntimeError& e)
{
    MsgBox(e.source.toStdString() + " : " + e.description.toStdString(), MB_ICONSTOP | MB_OK);
}

}  // namespace

int32_t categoryRank(int32_t category)
{
    // Guards the array index: -1 is the regular value before login, not just bad input.
    if (category < USER_MIN || category > USER_MAX) return -1;
    return kRank[category];
}

// Example: USER_OPERATOR_PLUS (5) has rank 1, so categories 1 to 5 qualify and the set is 0x3E; 0
// and 6 have rank 0 and stay out. An unknown category gives an empty set, which admits nobody.
uint32_t allowedCategories(int32_t required)
{
    const int32_t need = categoryRank(required);
    uint32_t set = 0;
    if (need < 0) return set;
    for (int32_t c = USER_MIN; c <= USER_MAX; ++c)
        if (kRank[c] >= need) set |= 1u << c;
    return set;
}

bool categoryAllowed(int32_t current, int32_t required)
{
    // Must come before the shift, since shifting by -1 is undefined.
    if (current < USER_MIN || current > USER_MAX) return false;
    return (allowedCategories(required) & (1u << current)) != 0;
}

bool sameText(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

CUserManager::CUserManager(std::function<comrt::ComPtr<IBonder>()> bonder) : m_bonder(std::move(bonder)) {}

comrt::ComPtr<IBonder> CUserManager::checkedBonder()
{
    // An empty std::function would throw std::bad_function_call when called, so it is treated like
    // a missing bonder. The bonder is asked for anew on each call and not kept between operations.
    comrt::ComPtr<IBonder> bonder = m_bonder ? m_bonder() : comrt::ComPtr<IBonder>();
    if (!CheckObject(bonder.get(), "Bonder")) return {};
    return bonder;
}

bool CUserManager::VerifyUser(const std::string& sName, const std::string& sPass)
{
    // Tells the catch block whether the login had already taken effect when a call failed.
    bool matched = false;
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return false;
        comrt::ComPtr<IUser> found;
        forEachUser(bonder.get(), [&](IUser* user) {
            if (!sameText(nameOf(user), sName)) return false;
            VARIANT_BOOL ok = VARIANT_FALSE;
            check(user->VerifyPassword(comrt::Bstr(sPass).get(), &ok), "IUser.VerifyPassword");
            // A wrong password does not end the walk: a later user whose name also matches may
            // still accept it.
            if (ok != VARIANT_TRUE) return false;
            found = comrt::ComPtr<IUser>(user);
            return true;
        });
        if (!found) return false;
        // Read the user fully before it becomes current, so a failed read changes nothing.
        const std::string name = nameOf(found.get());
        ::UserCategory category = USER_MIN;
        check(found->get_UserCategory(&category), "IUser.UserCategory");
        m_userName = name;
        m_userCategory = category;
        matched = true;
        // This comes after the login is recorded. If it fails, the box appears but the result is
        // still true, because the user has already changed.
        check(bonder->put_CurrentUserName(comrt::Bstr(sName).get()), "IBonder.CurrentUserName");
        return true;
    } catch (const RuntimeError& e) {
        showTrapped(e);
        return matched;
    }
}

bool CUserManager::VerifyPermission(int32_t eUserCategory, bool msg)
{
    const bool allowed = categoryAllowed(m_userCategory, eUserCategory);
    if (!allowed && msg) MsgBox(kPermissionDeniedText, MB_ICONSTOP | MB_OK, kPermissionDeniedTitle);
    return allowed;
}

comrt::ComPtr<IUser> CUserManager::User(const std::string& str)
{
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return {};
        comrt::ComPtr<IUser> found;
        forEachUser(bonder.get(), [&](IUser* user) {
            if (!sameText(nameOf(user), str)) return false;
            found = comrt::ComPtr<IUser>(user);
            return true;
        });
        return found;
    } catch (const RuntimeError& e) {
        ShowError(e);
        return {};
    }
}

int32_t CUserManager::Name2Category(const std::string& str)
{
    comrt::ComPtr<IUser> user = User(str);
    if (!user) return -1;
    ::UserCategory category = USER_MIN;
    // User shows its own errors, but this call happens outside its try block, so a failure is
    // turned into a RuntimeError here just to reach the same box.
    const HRESULT hr = user->get_UserCategory(&category);
    if (FAILED(hr)) {
        try {
            check(hr, "IUser.UserCategory");
        } catch (const RuntimeError& e) {
            ShowError(e);
        }
        return -1;
    }
    return category;
}

std::vector<std::string> CUserManager::LoadUsers()
{
    std::vector<std::string> names;
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return names;
        forEachUser(bonder.get(), [&](IUser* user) {
            // Names gathered before a failing call stay in the returned list.
            names.push_back(nameOf(user));
            return false;
        });
    } catch (const RuntimeError& e) {
        showTrapped(e);
    }
    return names;
}

std::vector<std::string> CUserManager::LoadCategories()
{
    std::vector<std::string> names;
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return names;
        // Ascending order from USER_MIN keeps list position equal to category number, also when a
        // failure cuts the list short.
        for (int32_t id = USER_MIN; id <= USER_MAX; ++id) {
            comrt::Bstr name;
            check(bonder->get_UserCategory(static_cast<::UserCategory>(id), name.put()), "IBonder.UserCategory");
            names.push_back(name.utf8());
        }
    } catch (const RuntimeError& e) {
        showTrapped(e);
    }
    return names;
}

std::string CUserManager::UserCategoryName()
{
    if (m_userCategory < 0) return {};
    comrt::ComPtr<IBonder> bonder = checkedBonder();
    if (!bonder) return {};
    comrt::Bstr name;
    check(bonder->get_UserCategory(static_cast<::UserCategory>(m_userCategory), name.put()), "IBonder.UserCategory");
    return name.utf8();
}

bool CUserManager::addUser(const std::string& sName, const std::string& sPass, int32_t eCat)
{
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return false;
        // Both tests are needed. Before login the current rank is -1, so a valid category is
        // refused by the second; an unknown category also ranks -1, which is not above -1, and
        // only the first catches it. Operator plus (rank 1) adding a maintenance engineer (rank 3)
        // is refused, while an equal rank passes.
        if (categoryRank(eCat) < 0 || categoryRank(eCat) > categoryRank(m_userCategory)) return false;
        comrt::Bstr category;
        // The server's addUser takes the category by name, so the number is translated first.
        check(bonder->get_UserCategory(static_cast<::UserCategory>(eCat), category.put()), "IBonder.UserCategory");
        VARIANT_BOOL ok = VARIANT_FALSE;
        check(bonder->addUser(comrt::Bstr(sName).get(), comrt::Bstr(sPass).get(), category.get(), &ok),
              "IBonder.addUser");
        return ok == VARIANT_TRUE;
    } catch (const RuntimeError& e) {
        ShowError(e);
        return false;
    }
}

bool CUserManager::removeUser(const std::string& sName)
{
    try {
        comrt::ComPtr<IBonder> bonder = checkedBonder();
        if (!bonder) return false;
        // Compared without regard to case, so "bERT" cannot remove the logged-in "Bert".
        if (sameText(sName, m_userName)) return false;
        comrt::ComPtr<IUser> user = User(sName);
        if (user) {
            ::UserCategory category = USER_MIN;
            check(user->get_UserCategory(&category), "IUser.UserCategory");
            // Strictly above: an account of the same rank may be removed.
            if (categoryRank(category) > categoryRank(m_userCategory)) return false;
        }
        VARIANT_BOOL ok = VARIANT_FALSE;
        check(bonder->removeUser(comrt::Bstr(sName).get(), &ok), "IBonder.removeUser");
        return ok == VARIANT_TRUE;
    } catch (const RuntimeError& e) {
        ShowError(e);
        return false;
    }
}

}  // namespace telvaro

// The lambda reads g_Bonder at each call, so the manager can be constructed before the server is
// started and follows later changes of that global.
telvaro::CUserManager g_UserManager([] { return g_Bonder; });
