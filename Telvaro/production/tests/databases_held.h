#pragma once
// Holds the write lock of every database under a folder while it lives: the server's
// stores wait their busy time and fail, as on a database another program keeps busy.
// Test programs that use it link SQLite.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace telvarotest {

class DatabasesHeld {
public:
    explicit DatabasesHeld(const std::filesystem::path& root)
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.path().filename() == "objects.dat") {
                sqlite3* db = nullptr;
                if (sqlite3_open(entry.path().c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                    m_held.push_back(db);
                } else {
                    ADD_FAILURE() << "cannot lock " << entry.path();
                    sqlite3_close(db);
                }
            }
    }
    ~DatabasesHeld()
    {
        for (sqlite3* db : m_held) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
    DatabasesHeld(const DatabasesHeld&) = delete;
    DatabasesHeld& operator=(const DatabasesHeld&) = delete;
    bool any() const { return !m_held.empty(); }

private:
    std::vector<sqlite3*> m_held;
};

}  // namespace telvarotest
