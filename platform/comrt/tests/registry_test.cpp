// The registry file: format, key trees, atomic replacement.

#include "comrt/registry.h"
#include "temp_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(ComrtRegistry, ValuesSurviveWritingAndReadingBack)
{
    // Catches values mangled by the text format (quotes, backslashes, case of key names).
    TempRegistry temp;
    ASSERT_TRUE(comrt::updateRegistry([](comrt::Registry& r) {
        r.setValue("CLSID\\{A}\\InprocServer32", "", "/opt/x \"y\"\\lib.so");
        r.setValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Both");
        r.createKey("CLSID\\{A}\\Programmable");
    }));
    comrt::Registry back = comrt::readRegistry();
    EXPECT_EQ(back.value("clsid\\{a}\\inprocserver32"), "/opt/x \"y\"\\lib.so");
    EXPECT_EQ(back.value("CLSID\\{A}\\InprocServer32", "threadingmodel"), "Both");
    EXPECT_TRUE(back.hasKey("CLSID\\{A}\\Programmable"));
    EXPECT_FALSE(back.value("CLSID\\{A}\\Programmable").has_value()) << "a flag key has no value";
    EXPECT_TRUE(back.hasKey("CLSID")) << "parents are created";
    EXPECT_EQ(back.subkeys("CLSID\\{A}"), (std::vector<std::string>{"InprocServer32", "Programmable"}));
}

TEST(ComrtRegistry, RemovingATreeTakesItsSubkeysAndLeavesSiblingsAndParents)
{
    // Catches a removal that reaches a sibling with the same prefix ({A} and {AB}) or the root.
    comrt::Registry r;
    r.setValue("CLSID\\{A}\\ProgID", "", "X.A.1");
    r.setValue("CLSID\\{AB}\\ProgID", "", "X.AB.1");
    r.removeTree("CLSID\\{A}");
    EXPECT_FALSE(r.hasKey("CLSID\\{A}"));
    EXPECT_FALSE(r.hasKey("CLSID\\{A}\\ProgID"));
    EXPECT_EQ(r.value("CLSID\\{AB}\\ProgID"), "X.AB.1");
    EXPECT_TRUE(r.hasKey("CLSID"));
}

TEST(ComrtRegistry, ConcurrentUpdatesAreAllKept)
{
    // Catches lost updates when several registrations read and rewrite the file at once.
    TempRegistry temp;
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 15; ++i)
                EXPECT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
                    r.setValue("K\\" + std::to_string(t) + "\\" + std::to_string(i), "", "v");
                }));
        });
    for (auto& w : writers) w.join();
    comrt::Registry r = comrt::readRegistry();
    size_t n = 0;
    for (int t = 0; t < 6; ++t) n += r.subkeys("K\\" + std::to_string(t)).size();
    EXPECT_EQ(n, 90u);
}

TEST(ComrtRegistry, MalformedFileIsNeitherReadNorOverwritten)
{
    // Catches a damaged registry silently replaced by a partial one (registrations lost).
    TempRegistry temp;
    const std::string damaged = "[CLSID\\{A}]\n@=\"unterminated\n";
    {
        std::ofstream out(temp.file());
        out << damaged;
    }
    ASSERT_FALSE(comrt::Registry::parse(damaged).has_value());
    EXPECT_FALSE(comrt::updateRegistry([](comrt::Registry& r) { r.setValue("X", "", "y"); }));
    EXPECT_EQ(temp.text(), damaged);
}

TEST(ComrtRegistry, ParserRefusesEachKindOfBrokenLine)
{
    // Catches lines the parser half-understands.
    struct Row {
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {"value before any key", "@=\"x\"\n"},
        {"unclosed key", "[CLSID\n"},
        {"empty key", "[]\n"},
        {"no equals", "[K]\n\"name\" \"x\"\n"},
        {"garbage after value", "[K]\n@=\"x\" y\n"},
        {"unquoted value", "[K]\n@=x\n"},
    };
    for (const auto& r : rows) EXPECT_FALSE(comrt::Registry::parse(r.text).has_value()) << r.name;
    EXPECT_TRUE(comrt::Registry::parse("; comment\n\n[K]\r\n@=\"x\"\r\n").has_value());
}

TEST(ComrtRegistry, PathComesFromTheEnvironmentWithAConfigFolderDefault)
{
    // Catches tests or programs writing into the user's real registry file.
    TempRegistry temp;
    EXPECT_EQ(comrt::registryPath(), temp.file());
    ::unsetenv("COMRT_REGISTRY");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
    EXPECT_EQ(comrt::registryPath(), std::filesystem::path("/tmp/cfg-home/quivra/comrt-registry.txt"));
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
