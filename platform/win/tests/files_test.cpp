/*
 * Checks the Windows file calls, the name patterns and the path mapping. Tests on the fixture get
 * a fresh temporary folder as data root, published through QUIVRA_ROOT, pass in names such as
 * C:\Quivra\New and compare the outcome with what std::filesystem and plain streams find below
 * that root. Most tests run a table of rows. In the copy and folder tests the rows share files and
 * run in sequence, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win/files.h"
#include "win/paths.h"

namespace fs = std::filesystem;

namespace {

// A temporary data root for one test; kept and printed when the test failed.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winfiles.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real folder name. If it fails, the test counts as failed with m_root still
        // empty, and TearDown removes nothing.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "data root kept: " << m_root << "\n";
        else
            fs::remove_all(m_root);
    }
    void write(const std::string& rel, const std::string& content)
    {
        // An output stream does not create folders, so the parents are made first. The temporary
        // stream closes at the end of its statement, which puts the content on disk before the
        // call under test runs.
        const fs::path p = fs::path(m_root) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    }
    std::string read(const std::string& rel)
    {
        // A file that cannot be opened reads as an empty string, so a lost target shows up as a
        // mismatch with the expected text.
        std::ifstream in(fs::path(m_root) / rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // name -> attribute word of every entry the walk gives.
    std::vector<std::pair<std::string, DWORD>> walk(const std::string& pattern)
    {
        std::vector<std::pair<std::string, DWORD>> out;
        WIN32_FIND_DATA data;
        HANDLE find = FindFirstFile(pattern.c_str(), &data);
        // No match and a missing folder both end here as an empty list, with no find handle to
        // close.
        if (find == INVALID_HANDLE_VALUE)
            return out;
        // FindFirstFile has already filled in the first entry, so it is stored before FindNextFile
        // overwrites data.
        do
            out.emplace_back(data.cFileName, data.dwFileAttributes);
        while (FindNextFile(find, &data));
        // Tells a walk that reached its end from one that broke off; read before FindClose, which
        // could change the last error.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return out;
    }

    std::string m_root;
};

TEST(WinPattern, StarAndQuestionMarkWithoutRegardToCase)
{
    // Catches case-sensitive matching or a "*.*" that misses names without a dot.
    struct Row {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The star must be able to back up: for "abcabd" and "*abd" it first takes nothing, fails at c
    // against d, then takes "abc" and matches the rest. A question mark stands for exactly one
    // character, so "a.txt" fails "a?.txt": it uses up the dot, and the pattern's own dot then
    // meets t.
    const Row rows[] = {
        {"model.mmo", "*.mmo", true},
        {"MODEL.MMO", "*.mmo", true},
        {"model.mmo.bak", "*.mmo", false},
        {"objects.dat", "*.*", true},
        {"noextension", "*.*", true},
        {".", "*.*", true},
        {"..", "*", true},
        {"a1.txt", "a?.txt", true},
        {"a.txt", "a?.txt", false},
        {"a12.txt", "a?.txt", false},
        {"Model.bmp", "m*L.BMP", true},
        {"abcabd", "*abd", true},
        {"", "*", true},
        {"x", "", false},
        {"readme", "readme.*", true},
        {"readme.txt", "*.txt*", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(win::matchPattern(r.name, r.pattern), r.match) << r.name << " ~ " << r.pattern;
}

TEST_F(FilesTest, WalkListsMatchingEntriesWithTheirAttributeWords)
{
    // Catches a walk that leaves out folders or "." and "..", gives another attribute word
    // than 16 for a folder and 32 for a file, or matches with regard to case.
    write("Quivra/QuivraDB/objects.dat", "d");
    write("Quivra/QuivraDB/first.mmo", "m1");
    write("Quivra/QuivraDB/SECOND.MMO", "m2");
    write("Quivra/QuivraDB/sub/inner.mmo", "m3");
    // A folder whose name fits *.mmo must be listed like a file, but with 16. The file inside sub
    // must not appear, since a walk stays in one folder.
    fs::create_directories(fs::path(m_root) / "Quivra/QuivraDB/models.mmo");

    struct Row {
        const char* name;
        const char* pattern;
        std::vector<std::pair<std::string, DWORD>> expected;
    };
    // The lists are compared in order too: names come sorted by character code, capitals first, so
    // SECOND.MMO stands before first.mmo.
    const Row rows[] = {
        {"Models", "C:\\Quivra\\QuivraDB\\*.mmo",
         {{"SECOND.MMO", 32}, {"first.mmo", 32}, {"models.mmo", 16}}},
        {"Everything", "c:\\Quivra\\QuivraDB\\*.*",
         {{".", 16}, {"..", 16}, {"SECOND.MMO", 32}, {"first.mmo", 32}, {"models.mmo", 16},
          {"objects.dat", 32}, {"sub", 16}}},
        {"OneName", "C:\\Quivra\\QuivraDB\\objects.???", {{"objects.dat", 32}}},
        {"NoMatch", "C:\\Quivra\\QuivraDB\\*.idx", {}},
        {"MissingFolder", "C:\\Quivra\\Nowhere\\*.*", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(walk(r.pattern), r.expected) << r.name;

    WIN32_FIND_DATA data;
    // walk() hides the reason for an empty result, so the handle and error code are checked
    // directly here.
    EXPECT_EQ(FindFirstFile("C:\\Quivra\\QuivraDB\\*.idx", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes("C:\\Quivra\\QuivraDB\\sub"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes("C:\\Quivra\\QuivraDB\\objects.dat"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes("C:\\Quivra\\QuivraDB\\none"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, CopyOverwritesOnlyWhenAskedAndKeepsTheTargetWholeOnFailure)
{
    // Catches a copy that refuses to overwrite, overwrites despite failIfExists, or
    // leaves a damaged or temporary file behind when it fails.
    write("src/a.mmo", "new");
    write("dst/a.mmo", "old");
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        BOOL failIfExists;
        BOOL ok;
        DWORD error;
        const char* after;
    };
    // Overwrite has to stay last: the rows before it expect the target to hold "old" still.
    const Row rows[] = {
        {"KeepWhenAsked", "C:\\src\\a.mmo", "C:\\dst\\a.mmo", TRUE, FALSE, ERROR_FILE_EXISTS, "old"},
        {"MissingSource", "C:\\src\\none.mmo", "C:\\dst\\a.mmo", FALSE, FALSE, ERROR_FILE_NOT_FOUND, "old"},
        {"FolderAsSource", "C:\\src", "C:\\dst\\a.mmo", FALSE, FALSE, ERROR_ACCESS_DENIED, "old"},
        {"Overwrite", "C:\\src\\a.mmo", "C:\\dst\\a.mmo", FALSE, TRUE, 0, "new"},
    };
    for (const Row& r : rows) {
        // Cleared so that a code left by an earlier row cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(CopyFile(r.from, r.to, r.failIfExists), r.ok) << r.name;
        if (!r.ok) {
            EXPECT_EQ(GetLastError(), r.error) << r.name;
        }
        EXPECT_EQ(read("dst/a.mmo"), r.after) << r.name;
    }
    EXPECT_FALSE(CopyFile("C:\\src\\a.mmo", "C:\\nofolder\\a.mmo", FALSE));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(m_root) / "dst"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"a.mmo"}) << "temporary file left";
}

TEST_F(FilesTest, FoldersAndDeletesFollowTheWindowsRules)
{
    // Catches a create that succeeds on an existing folder or makes missing parents, a
    // remove of a folder that still has entries, or a file delete that takes a folder.
    write("Quivra/keep/file.txt", "x");
    struct Row {
        const char* name;
        BOOL (*call)(LPCSTR);
        const char* path;
        BOOL ok;
        DWORD error;
    };
    // Drops the second argument so that CreateDirectory fits the one-argument call pointer; a
    // lambda without captures converts to it.
    auto create = [](LPCSTR p) { return CreateDirectory(p, nullptr); };
    // Each row starts from what the earlier ones left: CreateNew makes the folder that
    // CreateExisting runs into, and DeleteFile empties keep so that RemoveEmpty can succeed. A
    // missing file and a missing folder give different codes.
    const Row rows[] = {
        {"CreateNew", create, "C:\\Quivra\\New", TRUE, 0},
        {"CreateExisting", create, "C:\\Quivra\\New", FALSE, ERROR_ALREADY_EXISTS},
        {"CreateWithoutParent", create, "C:\\Quivra\\A\\B", FALSE, ERROR_PATH_NOT_FOUND},
        {"RemoveNotEmpty", RemoveDirectory, "C:\\Quivra\\keep", FALSE, ERROR_DIR_NOT_EMPTY},
        {"DeleteFolderAsFile", DeleteFile, "C:\\Quivra\\keep", FALSE, ERROR_ACCESS_DENIED},
        {"DeleteFile", DeleteFile, "C:\\Quivra\\keep\\file.txt", TRUE, 0},
        {"DeleteMissing", DeleteFile, "C:\\Quivra\\keep\\file.txt", FALSE, ERROR_FILE_NOT_FOUND},
        {"RemoveEmpty", RemoveDirectory, "C:\\Quivra\\keep", TRUE, 0},
        {"RemoveMissing", RemoveDirectory, "C:\\Quivra\\keep", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Row& r : rows) {
        SetLastError(0);
        EXPECT_EQ(r.call(r.path), r.ok) << r.name;
        if (!r.ok) {
            EXPECT_EQ(GetLastError(), r.error) << r.name;
        }
    }
    EXPECT_TRUE(fs::is_directory(fs::path(m_root) / "Quivra/New"));
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Quivra/keep"));
}

TEST_F(FilesTest, LocalPathsUnderTheRootAreTakenAsTheyStand)
{
    // Catches a folder reported by the database (already under the root) mapped a second
    // time, or an absolute path outside the root let through.
    const std::string inside = m_root + "/Quivra/QuivraDB";
    EXPECT_EQ(win::localPath(inside), fs::path(inside));
    EXPECT_EQ(win::localPath("C:\\Quivra\\QuivraDB"), fs::path(inside));
    // An absolute path outside the root is placed below it, without its leading slash.
    EXPECT_EQ(win::localPath("/etc/passwd"), fs::path(m_root) / "etc/passwd");
    // Shares the root's text but names a sibling folder: with root /tmp/a the input is
    // /tmp/ax/file and the result /tmp/a/tmp/ax/file. A bare prefix test would take it as inside.
    // substr(1) removes the leading slash, because joining an absolute path would replace m_root.
    EXPECT_EQ(win::localPath(m_root + "x/file"), fs::path(m_root) / (m_root.substr(1) + "x") / "file");
}

}  // namespace
