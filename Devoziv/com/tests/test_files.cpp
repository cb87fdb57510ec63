/*
 * Reads text files for the tests and checks produced lines against stored ones. readLines is the
 * base: contentLines filters its result and expectMatchesGolden compares against it, while
 * readText takes the bytes as they are. A file that can't be opened is recorded with EXPECT, so
 * the calling test goes on with an empty result.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace typelibtest {

std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    EXPECT_TRUE(in.good()) << "cannot read " << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string readText(const std::filesystem::path& file)
{
    // Binary mode keeps the line ends as stored, so the text equals the file byte for byte.
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << file;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> contentLines(const std::filesystem::path& file)
{
    std::vector<std::string> out;
    for (auto& l : readLines(file))
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

std::filesystem::path testData(const std::string& relative)
{
    return std::filesystem::path(TYPELIB_TEST_DATA) / relative;
}

void expectMatchesGolden(const std::vector<std::string>& actual, const std::string& golden)
{
    const auto expected = readLines(testData(golden));
    if (actual == expected) return;
    auto out = std::filesystem::temp_directory_path() /
               ("typelib-actual-" + std::filesystem::path(golden).filename().string());
    std::ofstream f(out);
    for (auto& l : actual) f << l << '\n';
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    ADD_FAILURE() << golden << " differs at line " << i + 1 << ":\n  golden: "
                  << (i < expected.size() ? expected[i] : "<end>")
                  << "\n  actual: " << (i < actual.size() ? actual[i] : "<end>")
                  << "\nactual output written to " << out;
}

}  // namespace typelibtest
