// Faults found in the COM-like runtime: events that reached nobody or the wrong thread,
// wrappers that depended on the registry file, a registry file that its own writer could
// damage, and a text number with two signs.

#include "comrt/apartment.h"
#include "comrt/binding.h"
#include "comrt/connection_point.h"
#include "comrt/registry.h"
#include "comrt/variant.h"
#include "recording_sink.h"
#include "temp_registry.h"
#include "test_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using testsrv::_ITestEvents;
using testsrv::ITestSource;
using testsrv::RecordingSink;
using testsrv::SourceEngine;

void writeFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// The test thread as a client's apartment; no class is registered: the test server's
// objects make their wrappers from their own class table.
class FoundationRepairAcceptanceComrtEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        m_apartment = dynamic_cast<comrt::QueueApartment*>(comrt::currentApartment().get());
        ASSERT_NE(m_apartment, nullptr);
        ASSERT_EQ(comrt::guiApartment(), nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // Runs this thread's calls until done holds; done may depend on other threads.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (m_apartment->runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    static comrt::ComPtr<ITestSource> proxyMadeOnAThreadWithoutApartment(SourceEngine& engine)
    {
        comrt::ComPtr<ITestSource> source;
        std::thread([&] {
            EXPECT_EQ(comrt::currentApartment(), nullptr);
            source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
        }).join();
        return source;
    }

    TempRegistry m_registry;
    comrt::QueueApartment* m_apartment = nullptr;
};

TEST_F(FoundationRepairAcceptanceComrtEvents, WrapperFirstMadeWithoutApartmentDeliversToTheClientThatConnects)
{
    // Catches a pump bound for good to the apartment of the thread that first made the
    // wrapper: made on a thread without one, it delivered nothing, while Advise said S_OK.
    SourceEngine engine;
    for (int32_t i = 0; i < 5; ++i) engine.push(testsrv::kTickBase + i);  // queued before any client
    comrt::ComPtr<ITestSource> source = proxyMadeOnAThreadWithoutApartment(engine);
    ASSERT_TRUE(source);

    auto sink = testsrv::makeRecordingSink();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(source.get(), _ITestEvents::iid, sink->identity(), &cookie), S_OK);
    engine.push(testsrv::kPing);
    ASSERT_TRUE(pumpUntil([&] { return sink->count() == 6; })) << "delivered " << sink->count();
    const auto events = sink->events();
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(events[i].value, testsrv::kTickBase + i);
    EXPECT_EQ(events[5].name, "Ping");
    for (const auto& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

TEST_F(FoundationRepairAcceptanceComrtEvents, ClientWithoutApartmentIsRefusedUnlessTheProcessHasAGuiApartment)
{
    // Catches Advise answering S_OK for a sink that no thread will ever call; with a GUI
    // apartment in the process, such a client's sink is called there.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    ASSERT_TRUE(source);
    auto sink = testsrv::makeRecordingSink();
    HRESULT refused = S_OK;
    uint32_t cookie = 99;
    std::thread([&] { refused = comrt::advise(source.get(), _ITestEvents::iid, sink->identity(), &cookie); }).join();
    EXPECT_EQ(refused, CO_E_NOTINITIALIZED);
    EXPECT_EQ(cookie, 0u);

    comrt::setGuiApartment(comrt::currentApartment());  // this thread plays the GUI thread
    HRESULT accepted = E_FAIL;
    std::thread([&] { accepted = comrt::advise(source.get(), _ITestEvents::iid, sink->identity(), &cookie); }).join();
    EXPECT_EQ(accepted, S_OK);
    engine.push(testsrv::kPing);
    EXPECT_TRUE(pumpUntil([&] { return sink->count() == 1; }));
    comrt::clearGuiApartment(comrt::currentApartment().get());
    ASSERT_EQ(sink->count(), 1u);
    EXPECT_EQ(sink->events()[0].thread, std::this_thread::get_id());
}

TEST_F(FoundationRepairAcceptanceComrtEvents, FireEventCalledOnAnotherThreadRunsTheSinksOnTheirApartmentThread)
{
    // Catches _fireEvent running the client's sinks on whatever thread calls it.
    SourceEngine engine;
    auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
    ASSERT_TRUE(source);
    auto sink = testsrv::makeRecordingSink();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(source.get(), _ITestEvents::iid, sink->identity(), &cookie), S_OK);
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        EXPECT_EQ(source->_fireEvent(testsrv::kPing), S_OK);
        returned = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    caller.join();
    ASSERT_EQ(sink->count(), 1u) << "the call returned before its sink ran";
    EXPECT_EQ(sink->events()[0].thread, std::this_thread::get_id());
}

TEST_F(FoundationRepairAcceptanceComrtEvents, SinksInTwoApartmentsEachRunInTheirOwnAndStopNeverWaitsForThem)
{
    // Catches a sink of a second client thread called on the first client's thread, and a
    // stop that waits for a client thread that does not process its queue (deadlock).
    auto engine = std::make_unique<SourceEngine>();
    auto source = comrt::ComPtr<ITestSource>::adopt(engine->getProxy());
    ASSERT_TRUE(source);
    auto here = testsrv::makeRecordingSink();
    auto there = testsrv::makeRecordingSink();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(source.get(), _ITestEvents::iid, here->identity(), &cookie), S_OK);

    std::atomic<int> phase{0};  // 1: connected; 2: may pump one event; 3: pumped; 4: may end
    std::thread::id otherThread;
    std::thread other([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        otherThread = std::this_thread::get_id();
        uint32_t c = 0;
        EXPECT_EQ(comrt::advise(source.get(), _ITestEvents::iid, there->identity(), &c), S_OK);
        phase = 1;
        while (phase.load() < 2) std::this_thread::yield();
        auto* apt = dynamic_cast<comrt::QueueApartment*>(comrt::currentApartment().get());
        EXPECT_TRUE(apt->runUntil([&] { return there->count() == 1; }, 20000));
        phase = 3;
        while (phase.load() < 4) std::this_thread::yield();  // processes nothing from here on
        CoUninitialize();
    });
    while (phase.load() < 1) std::this_thread::yield();

    engine->push(testsrv::kPing);
    phase = 2;
    ASSERT_TRUE(pumpUntil([&] { return here->count() == 1 && phase.load() == 3; }));
    EXPECT_EQ(here->events()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(there->events()[0].thread, otherThread);

    // The next event reaches this thread's sink and then waits in the other thread's
    // queue, which it no longer processes, with this thread inside the firing; the engine
    // object goes meanwhile, from a third thread.
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        while (here->count() < 2) std::this_thread::yield();
        engine.reset();
        destroyed = true;
    });
    engine->push(testsrv::kPing);
    EXPECT_TRUE(pumpUntil([&] { return destroyed.load(); })) << "the stop waits for a thread that never comes";
    phase = 4;
    destroyer.join();
    other.join();
    EXPECT_EQ(there->count(), 1u);
}

TEST(FoundationRepairAcceptanceComrtOwnClasses, EngineMakesItsWrappersFromItsOwnClassTableWhateverTheRegistrySays)
{
    // Catches wrappers made through the registry file: once it is gone, changed or
    // damaged, every wrapper not made yet came back null.
    TempRegistry registry;
    struct Row {
        const char* name;
        const char* text;  // null: no file
    };
    const Row rows[] = {
        {"NoFile", nullptr},
        {"Empty", ""},
        {"Damaged", "[CLSID\n"},
        {"OtherServer", "[CLSID\\{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B02}\\InprocServer32]\n@=\"/nowhere/lib.so\"\n"},
    };
    for (const Row& r : rows) {
        std::filesystem::remove(registry.file());
        if (r.text) writeFile(registry.file(), r.text);
        SourceEngine engine;
        auto source = comrt::ComPtr<ITestSource>::adopt(engine.getProxy());
        ASSERT_TRUE(source) << r.name;
        SourceEngine* bound = nullptr;
        EXPECT_EQ(comrt::resolveEngineObject(source.get(), &bound), S_OK) << r.name;
        EXPECT_EQ(bound, &engine) << r.name;
    }
}

TEST(FoundationRepairAcceptanceComrtRegistry, ByteOrderMarkAndBlankLinesAreReadAndReRegistrationWorks)
{
    // Catches a file refused whole, silently, for a byte-order mark or a blank line with
    // spaces, after which no registration could be written either.
    TempRegistry temp;
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"ByteOrderMark", "\xEF\xBB\xBF; class registrations\n[K\\A]\n@=\"v\"\n"},
        {"ByteOrderMarkBeforeAKey", "\xEF\xBB\xBF[K\\A]\n@=\"v\"\n"},
        {"BlankLineWithSpaces", "[K\\A]\n   \n@=\"v\"\n"},
        {"BlankLineWithTabAndReturn", "\t\r\n[K\\A]\r\n\t\r\n@=\"v\"\r\n"},
        {"IndentedLines", "  [K\\A]  \n\t@=\"v\" \n"},
        {"NoLineEndAtTheEnd", "[K\\A]\n@=\"v\""},
    };
    for (const Row& r : rows) {
        std::string error;
        auto parsed = comrt::Registry::parse(r.text, &error);
        ASSERT_TRUE(parsed.has_value()) << r.name << ": " << error;
        EXPECT_EQ(parsed->value("K\\A"), "v") << r.name;

        writeFile(temp.file(), r.text);
        EXPECT_EQ(comrt::readRegistry().value("K\\A"), "v") << r.name;
        ASSERT_TRUE(comrt::updateRegistry([](comrt::Registry& reg) { reg.setValue("K\\B", "", "w"); })) << r.name;
        comrt::Registry back = comrt::readRegistry();
        EXPECT_EQ(back.value("K\\A"), "v") << r.name << ": the old registration is kept";
        EXPECT_EQ(back.value("K\\B"), "w") << r.name;
    }
}

TEST(FoundationRepairAcceptanceComrtRegistry, DamagedLineIsReportedByNumberAndTheFileIsLeftWhole)
{
    // Catches a damaged file discarded without saying where, or overwritten by a partial one.
    TempRegistry temp;
    const std::string damaged = "; registrations\n[K\\A]\n@=\"v\"\n\"name\" \"x\"\n[K\\B]\n@=\"w\"\n";
    std::string error;
    EXPECT_FALSE(comrt::Registry::parse(damaged, &error).has_value());
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    writeFile(temp.file(), damaged);
    EXPECT_FALSE(comrt::Registry::load(temp.file(), &error).has_value());
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    EXPECT_NE(error.find(temp.file().string()), std::string::npos) << error;
    EXPECT_FALSE(comrt::updateRegistry([](comrt::Registry& r) { r.setValue("X", "", "y"); }));
    EXPECT_EQ(temp.text(), damaged);
}

TEST(FoundationRepairAcceptanceComrtRegistry, WhatTheWriterAcceptsReadsBackEqual)
{
    // Catches keys and values the writer writes but its reader refuses (a damaged file
    // that blocks every later registration) or reads back changed.
    struct Row {
        const char* name;
        std::string key, valueName, value;
        bool accepted;
    };
    const Row rows[] = {
        {"QuotesAndBackslashes", "K\\A", "n\"a\\me", "v\\\"al\"", true},
        {"NewlineAndReturnInAValue", "K\\A", "", "line1\nline2\r\nend\r", true},
        {"NulInAValue", "K\\A", "", std::string("a\0b", 3), true},
        {"EqualsAndBracketsInAName", "K\\A", "[x]=y", "z", true},
        {"BracketsInAKey", "K\\[A]]", "", "v", true},
        {"SpacesAroundAKeyName", " K \\ A ", "", "v", true},
        {"CommentSignInAKey", ";K", "", "v", true},
        {"EmptyKey", "", "", "v", false},
        {"OnlySeparators", "\\/\\", "", "v", false},
        {"NewlineInAKey", "K\nA", "", "v", false},
        {"ReturnInAKey", "K\rA", "", "v", false},
    };
    for (const Row& r : rows) {
        comrt::Registry reg;
        EXPECT_EQ(reg.setValue(r.key, r.valueName, r.value), r.accepted) << r.name;
        std::string error;
        auto back = comrt::Registry::parse(reg.text(), &error);
        ASSERT_TRUE(back.has_value()) << r.name << ": " << error;
        if (r.accepted) {
            EXPECT_EQ(back->value(r.key, r.valueName), r.value) << r.name;
        } else {
            EXPECT_EQ(back->text(), comrt::Registry().text()) << r.name << ": nothing written";
        }
    }

    // And any bytes at all: what is accepted comes back, what is refused changes nothing.
    std::mt19937 random(17);
    auto text = [&](size_t maxLength) {
        std::string s(random() % (maxLength + 1), '\0');
        for (char& c : s) c = static_cast<char>(random() % 256);
        return s;
    };
    comrt::Registry reg;
    std::vector<std::array<std::string, 3>> accepted;
    for (int i = 0; i < 3000; ++i) {
        std::string key = text(12), name = text(6), value = text(20);
        if (reg.setValue(key, name, value)) accepted.push_back({key, name, value});
    }
    ASSERT_GT(accepted.size(), 100u);
    std::string error;
    auto back = comrt::Registry::parse(reg.text(), &error);
    ASSERT_TRUE(back.has_value()) << error;
    for (const auto& [key, name, value] : accepted)
        EXPECT_EQ(back->value(key, name), reg.value(key, name));
    EXPECT_EQ(back->text(), reg.text());
}

TEST(FoundationRepairAcceptanceComrtRegistry, DeepKeysReadInLinearTimeAndOversizedFilesAreRefused)
{
    // Catches a reader quadratic in key depth (a 40 KB file took 21 s and 1.15 GB; this
    // one would take hours) and a file of any size read whole.
    TempRegistry temp;
    std::string deep = "K";
    while (deep.size() < 600000) deep += "\\k";
    const std::string text = "[" + deep + "]\n@=\"bottom\"\n[K\\other]\n@=\"x\"\n";
    std::string error;
    auto parsed = comrt::Registry::parse(text, &error);
    ASSERT_TRUE(parsed.has_value()) << error;
    EXPECT_EQ(parsed->value(deep), "bottom");
    EXPECT_TRUE(parsed->hasKey(deep.substr(0, 4001)));
    EXPECT_FALSE(parsed->hasKey(deep.substr(0, 4001) + "x"));
    EXPECT_EQ(parsed->subkeys("K"), (std::vector<std::string>{"k", "other"}));
    parsed->removeTree(deep.substr(0, 3));
    EXPECT_FALSE(parsed->hasKey(deep));
    EXPECT_TRUE(parsed->hasKey("K")) << "the parent stays";
    EXPECT_EQ(parsed->value("K\\other"), "x");

    std::string big = "[K]\n";
    while (big.size() <= comrt::kMaxRegistryFileSize) big += "\"name" + std::to_string(big.size()) + "\"=\"value\"\n";
    writeFile(temp.file(), big);
    EXPECT_FALSE(comrt::Registry::load(temp.file(), &error).has_value());
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    EXPECT_FALSE(comrt::updateRegistry([](comrt::Registry& r) { r.setValue("X", "", "y"); }));
    EXPECT_EQ(std::filesystem::file_size(temp.file()), big.size()) << "left as it was";
}

TEST(FoundationRepairAcceptanceComrtRegistry, ProgIdWithEitherSeparatorIsRefused)
{
    // Catches a programmatic identifier with "/" passing the check that refuses "\":
    // the registry takes both as key separators.
    TempRegistry temp;
    const std::string clsid = "{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B99}";
    ASSERT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
        r.setValue("Good.Name\\CLSID", "", clsid);
        r.setValue("Outer\\Inner\\CLSID", "", clsid);
    }));
    struct Row {
        const char* name;
        const char16_t* progId;
        HRESULT hr;
    };
    const Row rows[] = {
        {"Plain", u"Good.Name", S_OK},
        {"Backslash", u"Outer\\Inner", CO_E_CLASSSTRING},
        {"Slash", u"Outer/Inner", CO_E_CLASSSTRING},
        {"ControlCharacter", u"Good.Name\n", CO_E_CLASSSTRING},
    };
    for (const Row& r : rows) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(r.progId, &found), r.hr) << r.name;
        EXPECT_EQ(found == *comrt::parseGuid(clsid), SUCCEEDED(r.hr)) << r.name;
    }
}

TEST(FoundationRepairAcceptanceComrtVariant, TextNumberTakesOneSignAtMost)
{
    // Catches "+-5" read as -5.
    using V = comrt::Variant;
    struct Row {
        const char* name;
        const char* text;
        HRESULT hr;
        double value;
    };
    const Row rows[] = {
        {"PlusMinus", "+-5", DISP_E_TYPEMISMATCH, 0},
        {"PlusPlus", "++5", DISP_E_TYPEMISMATCH, 0},
        {"MinusPlus", "-+5", DISP_E_TYPEMISMATCH, 0},
        {"PlusAlone", "+", DISP_E_TYPEMISMATCH, 0},
        {"PlusSpace", "+ 5", DISP_E_TYPEMISMATCH, 0},
        {"Plus", " +5 ", S_OK, 5},
        {"Minus", "-5", S_OK, -5},
        {"PlusPoint", "+.5", S_OK, 0.5},
    };
    for (const Row& r : rows) {
        for (VARTYPE to : {VT_R8, VT_I4}) {
            V out;
            EXPECT_EQ(VariantChangeType(out.get(), V::text(r.text).get(), 0, to), r.hr) << r.name << " to " << to;
            if (SUCCEEDED(r.hr) && to == VT_R8) {
                EXPECT_EQ(out.get()->dblVal, r.value) << r.name;
            }
            if (FAILED(r.hr)) {
                EXPECT_EQ(out.vt(), VT_EMPTY) << r.name;
            }
        }
    }
}

}  // namespace
