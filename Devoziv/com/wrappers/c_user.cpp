// User: the client's face of an operator account. The password is never handed out (it
// reads empty); a new one is hashed and stored at once, and VerifyPassword compares the
// given text exactly. Every change is stored at once.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/device_access.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/user.h"

namespace {

using devoziv::DeviceAccess;

class CUser final : public comrt::Object<comrt::DualImpl<IUser>, comrt::EngineBoundImpl<User>> {
public:
    HRESULT _setPointer(int32_t* pointer) override { return m_binding.bind(reinterpret_cast<User*>(pointer)); }
    HRESULT _getPointer(int32_t** pointer) override
    {
        if (!pointer) return E_POINTER;
        *pointer = reinterpret_cast<int32_t*>(m_binding.get());
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override
    {
        return at().readOrKeep(pVal, [](User& u) { return devoziv::strToBSTR(u.getName()); });
    }
    HRESULT put_Name(BSTR newVal) override
    {
        return at().run([&](User& u) { u.setName(devoziv::bstrToPtString(newVal)); });
    }
    HRESULT get_Password(BSTR* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = devoziv::strToBSTR(std::string());
        return S_OK;
    }
    HRESULT put_Password(BSTR newVal) override
    {
        User* u = m_binding.get();
        if (!u) return S_OK;
        return u->setPassword(devoziv::bstrToPtString(newVal)) ? S_OK : E_FAIL;
    }
    HRESULT get_UserCategory(UserCategory* pVal) override
    {
        return at().readOrKeep(pVal, [](User& u) { return static_cast<UserCategory>(u.getCategory()); });
    }
    // A category outside USER_MIN .. USER_MAX is refused and changes nothing.
    HRESULT put_UserCategory(UserCategory newVal) override
    {
        if (newVal < USER_MIN || newVal > USER_MAX) return E_INVALIDARG;
        return at().run([newVal](User& u) { u.setCategory(newVal); });
    }
    HRESULT VerifyPassword(BSTR password, VARIANT_BOOL* pVal) override
    {
        if (!pVal) return E_POINTER;
        User* u = m_binding.get();
        *pVal = devoziv::toVariantBool(u && u->checkPassword(devoziv::bstrToPtString(password)));
        return S_OK;
    }

private:
    DeviceAccess<User> at() const { return DeviceAccess<User>(m_binding); }
};

}  // namespace

DEVOZIV_COCLASS(User, CUser)
