#pragma once
// A user of the operator program: name, password and category. The password is kept as a
// salted slow hash; it is never handed back.

#include "engine/db/proxy_slot.h"
#include "odb/schema.h"

struct IUser;

class User : public PtObject {
    PT_CLASS(User, 162)
public:
    User() = default;
    // A new user; the password is hashed at once.
    User(const PtString& name, const PtString& password, int32_t category);
    explicit User(DbCtor t) : PtObject(t) {}
    // The built-in user a bonder adds to a database without users, with
    // builtInUserPassword(); null when its password cannot be hashed.
    static User* newBuiltIn(const PtString& name, int32_t category);

    // A record from an older database that holds the password in clear is hashed here; the
    // hash is written with the user's next store.
    void Activate() override;

    PtString getName() const { return m_name; }
    // Always the empty text: the password is not handed out.
    PtString getPassword() const { return PtString(); }
    // Replaces the password by a new salted hash and stores the user at once (when it is in
    // a database); false (nothing changed) when hashing fails.
    bool setPassword(const PtString& password);
    // Replace the member and store the user at once (depth 3, when it is in a database);
    // 0 when stored or not in a database.
    int setName(const PtString& name);
    int setCategory(int32_t category);
    // True when password is the user's password, compared exactly. An empty stored
    // password matches only the empty text.
    bool checkPassword(const PtString& password) const;
    int32_t getCategory() const { return m_category; }
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    IUser* getProxy();

    // Persistent members, in stored order.
    PtString m_name;
    PtString m_passwordHash;  // the stored "Password": a hash, or empty for no password
    int32_t m_category = 0;   // UserCategory

private:
    // The hash for a password; false when hashing fails.
    bool hashInto(const PtString& password);
    int storeNow();

    engine::ProxySlot m_proxy;  // transient: the COM wrapper
};

using UserSet = PtTypedSet<User, 172>;

// The password the built-in user gets when a bonder adds it: the environment setting
// QUIVRA_BUILTIN_USER_PASSWORD when it is set and not empty, else "WJK".
PtString builtInUserPassword();
using UserQuery = PtQueryOf<User>;
