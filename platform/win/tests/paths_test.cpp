#include "win/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
