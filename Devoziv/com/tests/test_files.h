#pragma once
// Small file helpers of the type library tests.

#include <filesystem>
#include <string>
#include <vector>

namespace typelibtest {

// The file's lines without line ends; an unreadable file gives no lines and a test failure.
std::vector<std::string> readLines(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);
// Lines that are neither empty nor comments (#).
std::vector<std::string> contentLines(const std::filesystem::path& file);
// The test data folder (fixtures and golden files).
std::filesystem::path testData(const std::string& relative);
// Compares actual lines with a golden file; on a difference writes the actual lines beside
// the build's test run (printed) and reports the first differing line.
void expectMatchesGolden(const std::vector<std::string>& actual, const std::string& golden);

}  // namespace typelibtest
