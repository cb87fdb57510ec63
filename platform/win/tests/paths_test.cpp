#include "win/paths.h"
#include "win/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("QUIVRA_ROOT", "/tmp/qroot", 1); }
};

TEST_F(PathsTest, WindowsPathsMapUnderTheRootKeepingNames)
{
    // Catches a drive letter or backslash left in a mapped path.
    struct Row { const char* name; const char* in; const char* out; };
    const Row rows[] = {
        {"UpperDrive", "C:\\Quivra\\QuivraDB", "/tmp/qroot/Quivra/QuivraDB"},
        {"LowerDrive", "c:\\trace\\", "/tmp/qroot/trace"},
        {"ForwardSlashes", "C:/Quivra/logQuivra.log", "/tmp/qroot/Quivra/logQuivra.log"},
        {"NoDrive", "\\SC_Control_Quivra\\SC_Log.log", "/tmp/qroot/SC_Control_Quivra/SC_Log.log"},
        {"DoubledSeparator", "c:\\\\Quivra\\\\tracelog.csv", "/tmp/qroot/Quivra/tracelog.csv"},
        {"Relative", "OstrelLogFile.log", "/tmp/qroot/OstrelLogFile.log"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(win::mapPath(r.in).string(), r.out) << r.name;
}

TEST_F(PathsTest, AChosenFileIsUsedWhereItIs)
{
    // Catches a file the operator chose outside the data root (a stick, another drive)
    // taken as a path under the root, where it reads as missing.
    struct Row { const char* name; std::string in; const char* out; };
    const Row rows[] = {
        {"Stick", "/media/usb/w1.xml", "/media/usb/w1.xml"},
        {"InsideTheRoot", "/tmp/qroot/maps/w1.xml", "/tmp/qroot/maps/w1.xml"},
        {"Normalized", "/mnt/share//maps/./w1.txt", "/mnt/share/maps/w1.txt"},
        {"WindowsPathOfTheSystem", "C:\\Map Files\\order_1.txt", "/tmp/qroot/Map Files/order_1.txt"},
        {"ControlCharacter", std::string("/media/usb/a\nb.txt"), nullptr},
        {"WindowsPathLeavingTheRoot", "C:\\..\\etc\\passwd", nullptr},
    };
    for (const Row& r : rows) {
        const auto path = win::tryChosenPath(r.in);
        ASSERT_EQ(path.has_value(), r.out != nullptr) << r.name;
        if (path) {
            EXPECT_EQ(path->string(), r.out) << r.name;
        }
    }
}

TEST_F(PathsTest, SafeJoinRefusesNamesThatLeaveTheFolder)
{
    // Catches a name from outside input escaping its folder or hiding control characters.
    struct Row { const char* name; std::string in; bool ok; };
    const Row rows[] = {
        {"Plain", "model1.mmo", true},
        {"Spaces", "My Model.mmo", true},
        {"Empty", "", false},
        {"Dot", ".", false},
        {"DotDot", "..", false},
        {"Slash", "a/b", false},
        {"Backslash", "a\\b", false},
        {"Drive", "C:x", false},
        {"Newline", "a\nb", false},
        {"Nul", std::string("a\0b", 3), false},
    };
    for (const Row& r : rows) {
        auto joined = win::safeJoin("/tmp/qroot/Quivra", r.in);
        EXPECT_EQ(joined.has_value(), r.ok) << r.name;
        if (joined) {
            EXPECT_EQ(joined->parent_path(), "/tmp/qroot/Quivra") << r.name;
        }
    }
}

}  // namespace

namespace {

// Fault caught: a relative QUIVRA_ROOT taken as it stands, so that mapped paths are
// relative (the database refuses them as names) or move with the current folder. The root
// is made absolute against the current folder where it is first seen, stays there when the
// folder changes, and one debugger line names the setting.
TEST(FirstHalfRepairAcceptanceWin, ARelativeRootIsMadeAbsoluteOnceAndStays)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quivra-relative-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path base = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string relative = "data/" + base.filename().string() + "/./root/";
    auto lines = std::make_shared<win::testing::RecordingNotifier>();
    std::filesystem::path first, second, mapped;
    {
        win::ScopedNotifier notifier(lines);
        std::filesystem::current_path(base);
        setenv("QUIVRA_ROOT", relative.c_str(), 1);
        first = win::dataRoot();
        std::filesystem::current_path("/");
        second = win::dataRoot();
        mapped = win::mapPath("C:\\Quivra\\QuivraDB");
        std::filesystem::current_path(previous);
    }
    setenv("QUIVRA_ROOT", "/tmp/qroot", 1);
    const std::filesystem::path expected = base / "data" / base.filename() / "root";
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(mapped, expected / "Quivra" / "QuivraDB");
    bool named = false;
    for (const std::string& line : lines->debugLines())
        named |= line.find("QUIVRA_ROOT") != std::string::npos && line.find(expected.string()) != std::string::npos;
    EXPECT_TRUE(named);
    std::filesystem::remove_all(base);
}

}  // namespace
