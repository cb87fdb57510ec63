// A client that ends without letting go: it calls exit(0), or returns from main, while it
// holds the started equipment and the wrappers of its members and every output switches.
// The server's threads still run while the process ends; the process ends with status 0.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/testing/child_process.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using comrt::ComPtr;

constexpr const char* kChildEnv = "CLIENT_EXIT_CHILD";  // "exit" or "return"

class FirstHalfRepairAcceptanceClientExit : public equipmenttest::ServerLibraryTest {
protected:
    // Runs this program as the child with the mode; its exit status (-1 when it did not
    // exit, the signal's negative number when one ended it).
    static int runChild(const std::string& mode)
    {
        // The child ends holding everything on purpose: what it leaves is no leak to report
        // (the address-sanitizer build would otherwise end it with its leak status, the
        // thread-sanitizer build for the server's threads nobody joins before the end).
        // Races are still reported in the child.
        auto withOption = [](const char* name, const char* option) {
            const char* options = std::getenv(name);
            return std::string(name) + "=" + (options ? std::string(options) + ":" : std::string()) + option;
        };
        return engine::test::runThisProgram("FirstHalfRepairAcceptanceClientExitChild.*",
                                            {std::string(kChildEnv) + "=" + mode,
                                             withOption("ASAN_OPTIONS", "detect_leaks=0"),
                                             withOption("TSAN_OPTIONS", "report_thread_leaks=0")})
            .code();
    }
};

TEST_F(FirstHalfRepairAcceptanceClientExit, AClientThatEndsHoldingEverythingExitsWithItsStatus)
{
    // Catches process-wide tables (registries, factories, clocks, thread lists) destroyed at
    // exit under the server's running threads: a double free or an abort instead of 0.
    constexpr int kRounds = 15;  // per way of ending: the threads race the exit
    for (const char* mode : {"exit", "return"})
        for (int round = 0; round < kRounds; ++round)
            ASSERT_EQ(runChild(mode), 0) << mode << ", round " << round;
}

// The client, run only as the child of the test above: holds everything and ends.
TEST(FirstHalfRepairAcceptanceClientExitChild, HoldsTheEquipmentAndItsWrappersAndEnds)
{
    const char* mode = std::getenv(kChildEnv);
    if (!mode)
        GTEST_SKIP() << "runs only as the child of AClientThatEndsHoldingEverythingExitsWithItsStatus";
    // As the operator program's main has them: they end with the scope when it returns.
    equipmenttest::AppArguments args("exit-child");
    QCoreApplication app(args.argc, args.argv);
    comrtqt::GuiApartment apartment;

    // Every reference is left to the process's end: none is released here.
    auto* held = new std::vector<IUnknown*>;
    auto keep = [&](auto* p) {
        ASSERT_NE(p, nullptr);
        held->push_back(p);
    };
    IEquipment* equipment = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid,
                               reinterpret_cast<void**>(&equipment)),
              S_OK);
    keep(equipment);
    ASSERT_EQ(equipment->Start(), S_OK);
    // Takes a member of the equipment through its getter and keeps it (in out when asked).
    auto member = [&]<class T>(HRESULT (IEquipment::*get)(T**), T** out = nullptr) {
        T* p = nullptr;
        ASSERT_EQ((equipment->*get)(&p), S_OK);
        keep(p);
        if (out)
            *out = p;
    };
    ILLDConfigurator* config = nullptr;
    member(&IEquipment::get_Logger);
    member(&IEquipment::get_Bonder);
    member(&IEquipment::get_AppController);
    member(&IEquipment::get_Assistant);
    member(&IEquipment::get_CheckList);
    member(&IEquipment::get_LLDConfig, &config);
    member(&IEquipment::get_dlc);
    member(&IEquipment::get_ULC);
    ASSERT_FALSE(HasFatalFailure());

    // Every output switches every millisecond: its worker, its events and their pump run
    // while the process ends.
    comrt::Variant ids;
    ASSERT_EQ(config->GetAllEffectorsID(ids.put()), S_OK);
    int32_t hi = -1;
    ASSERT_EQ(SafeArrayGetUBound(ids.get()->parray, 1, &hi), S_OK);
    for (int32_t i = 0; i <= hi; ++i) {
        int32_t id = 0;
        ASSERT_EQ(SafeArrayGetElement(ids.get()->parray, &i, &id), S_OK);
        IEff* output = nullptr;
        ASSERT_EQ(config->getEffector(static_cast<enLLDObj>(id), &output), S_OK);
        keep(output);
        output->StartRepetitiveSwitch(1);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (std::string(mode) == "exit")
        std::exit(0);
    // "return": the test ends and main returns with everything still held.
}

}  // namespace
