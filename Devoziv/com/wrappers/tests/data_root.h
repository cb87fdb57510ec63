#pragma once
// A temporary data root (QUIVRA_ROOT) and registry file (COMRT_REGISTRY) for one test;
// kept and printed when the test failed.

#include <filesystem>
#include <string>

namespace equipmenttest {

class DataRoot {
public:
    DataRoot();
    ~DataRoot();
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    const std::filesystem::path& path() const { return m_root; }
    std::filesystem::path mainFolder() const { return m_root / "Quivra" / "QuivraDB"; }
    std::filesystem::path backupFolder() const { return m_root / "Quivra" / "QuivraDBBACKUP"; }
    std::filesystem::path registryFile() const { return m_root / "registry.txt"; }

private:
    std::filesystem::path m_root;
    std::string m_oldRoot, m_oldRegistry;
};

void writeFile(const std::filesystem::path& file, const std::string& text);
std::string readFile(const std::filesystem::path& file);
// name -> content of the "*.mmo" files of a folder.
std::string modelsOf(const std::filesystem::path& folder);

}  // namespace equipmenttest
