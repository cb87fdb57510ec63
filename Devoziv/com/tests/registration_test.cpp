// The server module: registration into a temporary registry file, and class creation over
// the class table, for the real server and for a test server with one wrapper built.

#include "com/devoziv_lib.h"
#include "com/devoziv_lib_info.h"
#include "comrt/com_ptr.h"
#include "comrt/registry.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

using namespace typelibtest;
namespace fs = std::filesystem;

namespace {

// A server library loaded for the test, with its four exports.
class Server {
public:
    // Loaded as the runtime loads a server: never unmapped.
    explicit Server(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
    {
        EXPECT_NE(m_handle, nullptr) << dlerror();
        if (!m_handle) return;
        getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(m_handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(m_handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<DllRegisterServerFunction>(dlsym(m_handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<DllRegisterServerFunction>(dlsym(m_handle, "DllUnregisterServer"));
    }
    ~Server()
    {
        if (m_handle) dlclose(m_handle);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool loaded() const { return getClassObject && canUnloadNow && registerServer && unregisterServer; }

    DllGetClassObjectFunction getClassObject = nullptr;
    DllCanUnloadNowFunction canUnloadNow = nullptr;
    DllRegisterServerFunction registerServer = nullptr;
    DllRegisterServerFunction unregisterServer = nullptr;

private:
    void* m_handle;
};

// A registry file of its own for each test; kept when the test fails.
class TypeLibraryAcceptanceRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "typelib-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = m_dir / "registry.txt";
        m_previous = getenv("COMRT_REGISTRY") ? getenv("COMRT_REGISTRY") : "";
        setenv("COMRT_REGISTRY", m_file.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previous.empty())
            unsetenv("COMRT_REGISTRY");
        else
            setenv("COMRT_REGISTRY", m_previous.c_str(), 1);
        if (HasFailure())
            std::cerr << "registry file kept in " << m_dir << "\n";
        else
            fs::remove_all(m_dir);
    }

    comrt::Registry registry() const
    {
        auto r = comrt::Registry::load(m_file);
        EXPECT_TRUE(r.has_value()) << "unreadable registry file " << m_file;
        return r ? *r : comrt::Registry{};
    }

    fs::path m_dir;
    fs::path m_file;
    std::string m_previous;
};

std::vector<std::string> withoutServerPath(const std::string& text, const std::string& serverPath)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (size_t at; (at = line.find(serverPath)) != std::string::npos;)
            line.replace(at, serverPath.size(), "<server>");
        lines.push_back(line);
    }
    return lines;
}

std::string clsidText(const CLSID& c)
{
    return comrt::toString(c);
}


TEST_F(TypeLibraryAcceptanceRegistration, RegisteringWritesExactlyTheClassKeys)
{
    // Catches a missing or extra key, a wrong name, description or threading model, and the
    // cycle list registered although it is not in the class table.
    Server server(DEVOZIV_SERVER);
    ASSERT_TRUE(server.loaded());
    ASSERT_FALSE(fs::exists(m_file));
    ASSERT_EQ(server.registerServer(), S_OK);
    expectMatchesGolden(withoutServerPath(readText(m_file), fs::canonical(DEVOZIV_SERVER).string()),
                        "golden/registry.txt");

    // Rows named after what they guard, read back through the registry itself.
    auto reg = registry();
    struct Case {
        const char* name;
        const char* key;
        const char* value;  // default value of the key, or of ThreadingModel for InprocServer32
        bool threading;
    } cases[] = {
        {"axis registers as Axis", "Devoziv.Axis.1\\CLSID", "{69AD48BD-13A7-47B0-9E65-D2E0FE7403D2}", false},
        {"force registers as Force", "Devoziv.Force\\CurVer", "Devoziv.Force.1", false},
        {"dlc registers as DLC", "Devoziv.DLC.1", "DLC Class", false},
        {"ComCycleEnum registers as COMCycleEnum", "Devoziv.COMCycleEnum.1", "COMCycleEnum Class", false},
        {"COMToolEnum registers as ToolEnum", "Devoziv.ToolEnum.1", "ToolEnum Class", false},
        {"description is the name, whatever the help text", "Devoziv.COMDispenseElementEnum.1",
         "COMDispenseElementEnum Class", false},
        {"WaferDevice description", "CLSID\\{0F8501A6-79B9-4312-A9F8-7CFEDCA508FE}", "WaferDevice Class", false},
        {"EP is free threaded", "CLSID\\{7E870DC0-5099-47CB-9C44-630C9644134D}\\InprocServer32", "Both", true},
        {"VFuncConfig is free threaded", "CLSID\\{BF9C8A34-04B0-4D83-B5CA-8FABABBC5065}\\InprocServer32", "Both",
         true},
        {"others are apartment threaded", "CLSID\\{3A55197B-3A1C-4A6F-8726-9DED9E031AE7}\\InprocServer32",
         "Apartment", true},
        {"class keys name the library", "CLSID\\{D620D923-1AA4-45FF-909C-6422AD552207}\\TypeLib",
         "{FCFDDA40-F75A-4FBD-89C6-5B609055097F}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.value(c.key, c.threading ? "ThreadingModel" : ""), std::optional<std::string>(c.value));
    }
    EXPECT_FALSE(reg.hasKey("CLSID\\" + clsidText(CLSID_CCyclesList)));
    EXPECT_FALSE(reg.hasKey("ComCycle.CCyclesList.1"));
    EXPECT_FALSE(reg.hasKey("Devoziv.CCyclesList.1"));
    size_t registered = 0;
    for (const auto& c : devoziv::typelib::coclasses()) {
        SCOPED_TRACE(c.name);
        const std::string key = "CLSID\\" + clsidText(*c.clsid);
        EXPECT_EQ(reg.hasKey(key), c.inClassTable);
        if (!c.inClassTable) continue;
        ++registered;
        const std::string progId = std::string("Devoziv.") + c.registrationName + ".1";
        EXPECT_EQ(reg.value(key + "\\ProgID"), std::optional<std::string>(progId));
        EXPECT_EQ(reg.value(progId + "\\CLSID"), std::optional<std::string>(clsidText(*c.clsid)));
        EXPECT_TRUE(reg.hasKey(key + "\\Programmable"));
    }
    EXPECT_EQ(registered, 65u);
}

TEST_F(TypeLibraryAcceptanceRegistration, UnregisteringRemovesTheClassesAndKeepsTheRoot)
{
    // Catches keys left behind, or the shared CLSID root removed with them.
    Server server(DEVOZIV_SERVER);
    ASSERT_TRUE(server.loaded());
    ASSERT_EQ(server.registerServer(), S_OK);
    ASSERT_TRUE(registry().hasKey("Devoziv.Equipment.1"));
    ASSERT_EQ(server.unregisterServer(), S_OK);
    auto reg = registry();
    EXPECT_TRUE(reg.hasKey("CLSID"));
    EXPECT_TRUE(reg.subkeys("CLSID").empty());
    for (const auto& c : devoziv::typelib::coclasses()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(reg.hasKey(std::string("Devoziv.") + c.registrationName + ".1"));
        EXPECT_FALSE(reg.hasKey(std::string("Devoziv.") + c.registrationName));
    }
}

TEST(TypeLibraryAcceptance, ClassWithoutWrapperAndCycleListAreNotAvailable)
{
    // Catches a half object handed out for a coclass whose wrapper is not built, and the
    // cycle list created by class identifier.
    Server server(TYPELIB_TEST_SERVER);
    ASSERT_TRUE(server.loaded());
    struct Case {
        const char* name;
        const CLSID& clsid;
        HRESULT expected;
    } cases[] = {
        {"built wrapper", CLSID_UnitConverter, S_OK},
        {"wrapper not built", CLSID_Equipment, CLASS_E_CLASSNOTAVAILABLE},
        {"cycle list", CLSID_CCyclesList, CLASS_E_CLASSNOTAVAILABLE},
        {"unknown class", LIBID_DEVOZIVLib, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        comrt::ComPtr<IClassFactory> factory;
        EXPECT_EQ(server.getClassObject(c.clsid, IClassFactory::iid, factory.putVoid()), c.expected);
        EXPECT_EQ(factory.get() != nullptr, c.expected == S_OK);
    }
}

TEST(TypeLibraryAcceptance, FilledFactorySlotCreatesTheWrapperAndHoldsTheServer)
{
    // Catches a factory slot that a wrapper's own source cannot fill, or objects that do not
    // keep the server from unloading.
    Server server(TYPELIB_TEST_SERVER);
    ASSERT_TRUE(server.loaded());
    ASSERT_EQ(server.canUnloadNow(), S_OK);
    comrt::ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.getClassObject(CLSID_UnitConverter, IClassFactory::iid, factory.putVoid()), S_OK);
    comrt::ComPtr<IUnitConverter> converter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnitConverter::iid, converter.putVoid()), S_OK);
    factory.reset();
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    ASSERT_EQ(converter->setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    double shown = 0.0;
    ASSERT_EQ(converter->System2GUI(PAR_LEN_UNIT, 25.4, &shown), S_OK);
    EXPECT_EQ(shown, 1.0);
    converter.reset();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST(TypeLibraryAcceptance, RealServerRefusesTheCycleListAndUnknownClasses)
{
    // Catches the shipped server handing out an object for a class that is not in its table.
    Server server(DEVOZIV_SERVER);
    ASSERT_TRUE(server.loaded());
    for (const CLSID* c : {&CLSID_CCyclesList, &LIBID_DEVOZIVLib}) {
        void* object = nullptr;
        EXPECT_EQ(server.getClassObject(*c, IClassFactory::iid, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

}  // namespace
