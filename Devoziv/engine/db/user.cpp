/*
 * Turns user passwords into salted hashes and checks entered passwords against them. hashPassword
 * does the hashing, and hashInto puts its result into the user for the constructor, newBuiltIn and
 * Activate. An empty stored text means no password and a text with the library's prefix is a hash.
 * Other text is taken as a clear password, which Activate hashes on load and checkPassword
 * refuses.
 */
#include "engine/db/user.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

PT_REGISTER_CLASS(User, PtObject, 162, 0)
    .String(&User::m_name)
    .String(&User::m_passwordHash)
    .Int(&User::m_category);

namespace {

constexpr const char* kDefaultBuiltInPassword = "WJK";

bool sodiumReady()
{
    // The static local runs sodium_init once, even with several threads; the call gives 1 when the
    // library was already initialised, so success is tested as not negative.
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
    // The resulting text carries the salt and the cost settings, so checkPassword needs nothing
    // else to verify it.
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

User* User::newBuiltIn(const PtString& name, int32_t category)
{
    // The default password is public (builtInUserPassword gives it), so its hash, made once
    // here, gives nothing away; hashing it on every new database would cost most of the
    // database's making. A password from the setting is hashed with a fresh salt.
    static constexpr const char* kDefaultHash =
        "$argon2id$v=19$m=65536,t=2,p=1$vRCTZRyCepoTXWs4j9Tyxg$AvRGw3x1KsZ6kN1Dw4QTEBuj0ZEhDt+jDwEeJhUCvbg";
    const PtString password = builtInUserPassword();
    // Built with the empty password so the constructor skips the slow hash; the real one is set
    // below.
    auto* user = new User(name, PtString(), category);
    if (password.str() == kDefaultBuiltInPassword)
        user->m_passwordHash = PtString(kDefaultHash);
    else if (!user->hashInto(password)) {
        delete user;
        return nullptr;
    }
    return user;
}

bool User::hashInto(const PtString& password)
{
    std::string hash;
    if (!hashPassword(password, hash))
        return false;
    // Reached only after hashing succeeded, so a failure keeps the previous value.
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
        // A copy is needed because hashInto overwrites the member on success.
        std::string clear = m_passwordHash.str();
        if (!hashInto(clear))
            odb::logError("user " + m_name.str() + ": the stored password could not be hashed");
        sodium_memzero(clear.data(), clear.size());
    }
}

PtString builtInUserPassword()
{
    const char* setting = std::getenv("QUIVRA_BUILTIN_USER_PASSWORD");
    return PtString(setting && *setting ? setting : kDefaultBuiltInPassword);
}
