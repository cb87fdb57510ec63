/*
 * Gives a test its own temporary data root and registry file by pointing two environment variables
 * at them for the object's lifetime. The variables belong to the whole process, so such objects
 * must be nested, not interleaved. The file helpers work on whole files in binary mode, so
 * contents compare byte for byte.
 */
#include "data_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <stdlib.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace equipmenttest {

DataRoot::DataRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "equipment-test-XXXXXX").string();
    // Replaces the X's in place, so the pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "no temporary folder";
    m_root = pattern;
    m_oldRoot = getenv("QUIVRA_ROOT") ? getenv("QUIVRA_ROOT") : "";
    m_oldRegistry = getenv("COMRT_REGISTRY") ? getenv("COMRT_REGISTRY") : "";
    setenv("QUIVRA_ROOT", m_root.c_str(), 1);
    setenv("COMRT_REGISTRY", registryFile().c_str(), 1);
}

DataRoot::~DataRoot()
{
    auto restore = [](const char* name, const std::string& old) {
        // The constructor stores an unset variable as empty text, so empty means remove it.
        if (old.empty())
            unsetenv(name);
        else
            setenv(name, old.c_str(), 1);
    };
    restore("QUIVRA_ROOT", m_oldRoot);
    restore("COMRT_REGISTRY", m_oldRegistry);
    if (::testing::Test::HasFailure()) {
        std::cerr << "data root kept in " << m_root << "\n";
    } else {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
}

void writeFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The map sorts by file name, since directory order is unspecified; equal folders thus give equal
// text. An unreadable folder gives empty text.
std::string modelsOf(const fs::path& folder)
{
    std::map<std::string, std::string> models;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() == ".mmo")
            models[e.path().filename().string()] = readFile(e.path());
    }
    std::string out;
    for (const auto& [name, text] : models)
        out += name + "=" + text + ";";
    return out;
}

}  // namespace equipmenttest
