#include "engine/db/user.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

PT_REGISTER_CLASS(User, PtObject, 162, 0)
    .String(&User::m_name)
    .String(&User::m_passwordHash)
    .Int(&User::m_category);

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isHash(const std::string& stored)
{
    return stored.rfind(crypto_pwhash_STRPREFIX, 0) == 0;
}

// Hashes password; empty text for the empty password.
bool hashPassword(const PtString& password, std::string& out)
{
    if (password.empty()) {
        out.clear();
        return true;
    }
    if (!sodiumReady())
        return false;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.StrGet(), password.Len(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    out = hash;
    sodium_memzero(hash, sizeof hash);
    return true;
}

}  // namespace

User::User(const PtString& name, const PtString& password, int32_t category)
    : m_name(name), m_category(category)
{
    hashInto(password);
}

bool User::hashInto(const PtString& password)
{
    std::string hash;
    if (!hashPassword(password, hash))
        return false;
    m_passwordHash = hash;
    MarkModified();
    return true;
}

bool User::checkPassword(const PtString& password) const
{
    const std::string& stored = m_passwordHash.str();
    if (stored.empty())
        return password.empty();
    if (!isHash(stored) || !sodiumReady())
        return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.StrGet(), password.Len()) == 0;
}

void User::Activate()
{
    PtObject::Activate();
    if (!m_passwordHash.empty() && !isHash(m_passwordHash.str())) {
        std::string clear = m_passwordHash.str();
        if (!hashInto(clear))
            odb::logError("user " + m_name.str() + ": the stored password could not be hashed");
        sodium_memzero(clear.data(), clear.size());
    }
}

PtString builtInUserPassword()
{
    const char* setting = std::getenv("QUIVRA_BUILTIN_USER_PASSWORD");
    return PtString(setting && *setting ? setting : "WJK");
}
