#pragma once
// Test helper: a temporary folder, removed at the end unless the test failed, in which
// case its path is printed and it stays for inspection.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace engine::test {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quivra-devices-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary folder";
        m_path = pattern;
    }
    ~TempFolder()
    {
        if (::testing::Test::HasFailure()) {
            std::cerr << "temporary folder kept: " << m_path << "\n";
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A temporary folder that stands for drive C: (QUIVRA_ROOT) for one scope.
class ScopedDataRoot : public TempFolder {
public:
    ScopedDataRoot()
    {
        const char* old = std::getenv("QUIVRA_ROOT");
        m_hadOld = old != nullptr;
        m_old = old ? old : "";
        setenv("QUIVRA_ROOT", path().c_str(), 1);
    }
    ~ScopedDataRoot()
    {
        if (m_hadOld)
            setenv("QUIVRA_ROOT", m_old.c_str(), 1);
        else
            unsetenv("QUIVRA_ROOT");
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace engine::test
