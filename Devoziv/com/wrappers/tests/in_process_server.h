#pragma once
// The server's classes registered with this process for one test, so that the engine's
// getProxy creates its wrappers here, without the server library; revoked at the end.

#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace equipmenttest {

class InProcessClasses {
public:
    InProcessClasses() = default;
    ~InProcessClasses()
    {
        for (uint32_t cookie : m_cookies)
            CoRevokeClassObject(cookie);
    }
    InProcessClasses(const InProcessClasses&) = delete;
    InProcessClasses& operator=(const InProcessClasses&) = delete;

    void add(std::initializer_list<const CLSID*> classes)
    {
        for (const CLSID* clsid : classes) {
            comrt::ComPtr<IUnknown> factory;
            ASSERT_EQ(comrt::moduleGetClassObject(devoziv::classes::serverModule(), *clsid, IClassFactory::iid,
                                                  factory.putVoid()),
                      S_OK);
            uint32_t cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(*clsid, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
            m_cookies.push_back(cookie);
        }
    }

private:
    std::vector<uint32_t> m_cookies;
};

}  // namespace equipmenttest
