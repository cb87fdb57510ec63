// Marking picked dice in the wafer map file: the byte written, and the files and names that
// are refused with a trace and no byte changed.

#include "engine/db/wafer.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace modeltest {
namespace {

namespace fs = std::filesystem;

class WaferAndApplicationAcceptanceWaferMapFile : public RecipeTest {
protected:
    void SetUp() override
    {
        RecipeTest::SetUp();
        m_wafer = make(new Wafer(PtString("W1")));
        ASSERT_EQ(m_wafer->setRows(2), 1);
        ASSERT_EQ(m_wafer->setColumns(3), 1);
        fs::create_directories(folderOfMaps());
    }
    void TearDown() override
    {
        if (m_wafer)
            m_wafer->Forget();
        RecipeTest::TearDown();
    }

    fs::path folderOfMaps() const { return fs::path(m_root) / "Maps"; }
    void write(const fs::path& file, const std::string& content)
    {
        std::ofstream(file, std::ios::binary) << content;
        ASSERT_EQ(readFile(file), content);
    }
    bool tracedRefusal()
    {
        for (const std::string& line : takeLog())
            if (line.rfind("Wafer writeToFile: ", 0) == 0 && line.size() > 2 && line.substr(line.size() - 2) == "|4")
                return true;
        return false;
    }

    Wafer* m_wafer = nullptr;
};

// Catches a mark at the wrong byte, a write that touches other bytes, and a name that is
// not taken through the path mapping (doubled separators folded).
TEST_F(WaferAndApplicationAcceptanceWaferMapFile, APickedDieBecomesADotAtItsByte)
{
    struct Row {
        const char* name;
        std::string before;
        int32_t position;
        std::string after;
    } const table[] = {
        {"C:\\Maps\\w.txt", "ABC\r\nDEF\r\n", 4, "ABC\r\nD.F\r\n"},
        {"C:\\Maps\\w.txt", "ABC\r\nDEF\r\n", 0, ".BC\r\nDEF\r\n"},
        {"C:\\Maps\\w.txt", "ABC\r\nDEF", 5, "ABC\r\nDE."},  // the last line without its end
        {"C:\\\\Maps\\\\w.txt", "ABC\r\nDEF\r\n", 2, "AB.\r\nDEF\r\n"},
        {"Maps/w.txt", "ABC\r\nDEF\r\n", 3, "ABC\r\n.EF\r\n"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::string(r.name) + " position " + std::to_string(r.position));
        const fs::path file = folderOfMaps() / "w.txt";
        write(file, r.before);
        m_wafer->putMapFileName(r.name);
        takeLog();
        EXPECT_EQ(m_wafer->writeToFile(r.position), 1);
        EXPECT_EQ(readFile(file), r.after);
        const auto lines = takeLog();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Wafer writeToFile|1");
    }
}

// Catches a write past the layout (line ends not CR LF, a short file, a negative
// position), a name that leaves the data root, and a file made where there was none.
TEST_F(WaferAndApplicationAcceptanceWaferMapFile, AnUnsoundFileOrNameChangesNoByteAndLeavesATrace)
{
    const fs::path outside = fs::path(m_root).parent_path() / (fs::path(m_root).filename().string() + "-outside.txt");
    struct Row {
        const char* what;
        std::string name;
        std::string before;
        int32_t position;
    } const table[] = {
        {"LF-only lines", "C:\\Maps\\w.txt", "ABC\nDEF\n", 4},
        {"a short file", "C:\\Maps\\w.txt", "ABC\r\nD", 4},
        {"a line too long", "C:\\Maps\\w.txt", "ABCD\r\nEFG\r\n", 4},
        {"a position past the file", "C:\\Maps\\w.txt", "ABC\r\nDEF\r\n", 6},
        {"position -1", "C:\\Maps\\w.txt", "ABC\r\nDEF\r\n", -1},
        {"a name with ..", "C:\\Maps\\..\\Maps\\w.txt", "ABC\r\nDEF\r\n", 4},
        {"a control character", "C:\\Maps\\w.txt\n", "ABC\r\nDEF\r\n", 4},
        {"an empty name", "", "ABC\r\nDEF\r\n", 4},
        {"a file outside the data root", outside.string(), "ABC\r\nDEF\r\n", 4},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        const fs::path file = r.what == std::string("a file outside the data root") ? outside : folderOfMaps() / "w.txt";
        write(file, r.before);
        m_wafer->putMapFileName(PtString(r.name));
        takeLog();
        EXPECT_EQ(m_wafer->writeToFile(r.position), 0);
        EXPECT_EQ(readFile(file), r.before);
        EXPECT_TRUE(tracedRefusal());
    }
    fs::remove(outside);
}

// Catches a map file made by the mark.
TEST_F(WaferAndApplicationAcceptanceWaferMapFile, AMissingFileIsNotCreated)
{
    const fs::path file = folderOfMaps() / "none.txt";
    ASSERT_FALSE(fs::exists(file));
    m_wafer->putMapFileName("C:\\Maps\\none.txt");
    EXPECT_EQ(m_wafer->writeToFile(4), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(tracedRefusal());
}

class FirstHalfRepairAcceptanceWaferMapFile : public WaferAndApplicationAcceptanceWaferMapFile {
protected:
    // The reason of the refusal traced by the last call, empty when none.
    std::string refusalReason()
    {
        for (const std::string& line : takeLog())
            if (line.rfind("Wafer writeToFile: ", 0) == 0 && line.ends_with("|4"))
                return line;
        return {};
    }
};

// Fault caught: a buffer sized from the position before the file is looked at (position
// 10^8 on a 6-byte file reads hundreds of megabytes), and a mark past rows x columns when
// the file happens to have more lines. Both are refused before the file is read, the
// reason naming what was checked, and no byte changes.
TEST_F(FirstHalfRepairAcceptanceWaferMapFile, PositionsBeyondTheFileOrTheMapAreRefusedFirst)
{
    struct Row {
        const char* what;
        int32_t rows, columns;
        std::string before;
        int32_t position;
        const char* reason;
    } const table[] = {
        {"position 10^8 on a 6-byte file", 100'000, 1'001, "ABC\r\nD", 100'000'000, "holds 6 bytes"},
        {"the second line cut short", 2, 3, "ABC\r\nDE", 5, "holds 7 bytes"},
        {"a third line beyond 2 rows of 3", 2, 3, "ABC\r\nDEF\r\nGHI\r\n", 7, "beyond the map's 2 rows of 3 columns"},
        {"the first position past the map", 2, 3, "ABC\r\nDEF\r\nGHI\r\n", 6, "beyond the map's 2 rows of 3 columns"},
    };
    const fs::path file = folderOfMaps() / "w.txt";
    m_wafer->putMapFileName("C:\\Maps\\w.txt");
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(m_wafer->setRows(r.rows), 1);
        ASSERT_EQ(m_wafer->setColumns(r.columns), 1);
        write(file, r.before);
        takeLog();
        EXPECT_EQ(m_wafer->writeToFile(r.position), 0);
        EXPECT_EQ(readFile(file), r.before);
        const std::string reason = refusalReason();
        EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
    }
    // The last position of the map and of the file is still marked.
    ASSERT_EQ(m_wafer->setRows(3), 1);
    write(file, "ABC\r\nDEF\r\nGHI");
    EXPECT_EQ(m_wafer->writeToFile(8), 1);
    EXPECT_EQ(readFile(file), "ABC\r\nDEF\r\nGH.");
}

}  // namespace
}  // namespace modeltest
