// Tips, pastes and users (and the tools' wrapper): names kept unique among tips and among
// pastes, every user change stored at once.

#include "engine/db/dispense.h"
#include "engine/db/equipment_session.h"
#include "engine/db/tool.h"
#include "engine/db/user.h"
#include "engine/devices/core/engine_error.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

namespace {

constexpr int32_t kIllegalValue = 1001;

// True when another object of the extent than self has the name.
template <class T>
bool nameTaken(const T& self, const PtString& name)
{
    PtBase* base = self.GetBase() ? self.GetBase() : engine::mainDatabase();
    if (!base)
        return false;
    PtAllSetOf<T> extent(base);
    for (uint32_t i = 0;; ++i) {
        T* other = nullptr;
        if (extent.Get(other, i) != 0 || !other)
            return false;
        const bool taken = other != &self && other->m_name == name;
        extent.Unget(other);
        if (taken)
            return true;
    }
}

// Renames a tip or paste: refused with an error when the name is another's; stored at once.
template <class T>
int rename(T& self, const PtString& name, const char* kind, const char* operation)
{
    if (self.m_name == name)
        return 1;
    if (nameTaken(self, name)) {
        engine::EngineError error(engine::ErrorSource(self.m_name.str()), kIllegalValue, operation,
                                  "\"" + name.str() + "\"",
                                  std::string("another ").append(kind).append(" has this name"), 0);
        return 0;
    }
    self.m_name = name;
    if (self.GetBase())
        self.Store(0);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Tip and paste

void Tip::Activate() { PtObject::Activate(); }

int Tip::putName(const PtString& name) { return rename(*this, name, "tip", "Tip::putName"); }

ITip* Tip::getProxy() { return m_proxy.holder<comrt::WrapperHolder<ITip>>(CLSID_Tip).getProxy(this); }

void Paste::Activate() { PtObject::Activate(); }

int Paste::putName(const PtString& name) { return rename(*this, name, "paste", "Paste::putName"); }

IPaste* Paste::getProxy() { return m_proxy.holder<comrt::WrapperHolder<IPaste>>(CLSID_Paste).getProxy(this); }

// ---------------------------------------------------------------------------------------
// Tool

void Tool::Activate() { PtObject::Activate(); }

ITool* Tool::getProxy() { return m_proxy.holder<comrt::WrapperHolder<ITool>>(CLSID_Tool).getProxy(this); }

// ---------------------------------------------------------------------------------------
// User

int User::storeNow() { return GetBase() ? Store(3) : 0; }

bool User::setPassword(const PtString& password)
{
    if (!hashInto(password))
        return false;
    storeNow();
    return true;
}

int User::setName(const PtString& name)
{
    m_name = name;
    return storeNow();
}

int User::setCategory(int32_t category)
{
    m_category = category;
    return storeNow();
}

IUser* User::getProxy() { return m_proxy.holder<comrt::WrapperHolder<IUser>>(CLSID_User).getProxy(this); }

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(Tip, PtObject, 134, 0)
    .Extent()
    .String(&Tip::m_name);

PT_REGISTER_CLASS(Paste, PtObject, 135, 0)
    .Extent()
    .String(&Paste::m_name);

PT_REGISTER_CLASS(Tool, PtObject, 158, 0)
    .Extent()
    .String(&Tool::m_name)
    .Int(&Tool::m_type);
