/*
 * Points COMRT_REGISTRY at a file in a fresh private directory and puts the old setting back on
 * destruction. The environment belongs to the whole process, so create the object before starting
 * threads that use the registry, and destroy nested ones in reverse order.
 */
#pragma once
// A temporary registry file for one test ($COMRT_REGISTRY), removed afterwards
// unless the test failed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempRegistry {
public:
    TempRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "comrt-reg-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        m_dir = ::mkdtemp(pattern.data());
        m_file = m_dir / "registry.txt";
        const char* old = std::getenv("COMRT_REGISTRY");
        // Remembered separately from the text, so a variable that was set but empty is not
        // restored as unset.
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        ::setenv("COMRT_REGISTRY", m_file.c_str(), 1);
    }
    ~TempRegistry()
    {
        if (m_hadOld)
            ::setenv("COMRT_REGISTRY", m_old.c_str(), 1);
        else
            ::unsetenv("COMRT_REGISTRY");
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "registry kept in %s\n", m_dir.c_str());
        } else {
            std::error_code ec;
            // The error_code overload keeps a failed cleanup from throwing out of the destructor.
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    const std::filesystem::path& file() const { return m_file; }
    // The registry file's bytes as they stand.
    std::string text() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
    std::string m_old;
    bool m_hadOld = false;
};
