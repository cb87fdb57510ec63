// The server library half of the client fixture: only the client programs, which are
// built with the library's path, compile it.

#include "client_fixture.h"

#include <dlfcn.h>

#include <filesystem>

namespace equipmenttest {

void ServerLibraryTest::SetUp()
{
    GuiClientTest::SetUp();
    if (HasFatalFailure()) return;
    // Loaded as the runtime loads it: never unmapped, so its tables stay reachable.
    m_server = dlopen(DEVOZIV_SERVER, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(m_server, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(m_server, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_TRUE(std::filesystem::exists(m_root.registryFile()));
}

void ServerLibraryTest::TearDown()
{
    if (m_server) dlclose(m_server);
}

comrt::ComPtr<IEquipment> ServerLibraryTest::createEquipment()
{
    comrt::ComPtr<IEquipment> equipment;
    EXPECT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, equipment.putVoid()), S_OK);
    return equipment;
}

comrt::ComPtr<IEquipment> ServerLibraryTest::startedEquipment()
{
    comrt::ComPtr<IEquipment> equipment = createEquipment();
    if (equipment) {
        EXPECT_EQ(equipment->Start(), S_OK);
    }
    return equipment;
}

}  // namespace equipmenttest
