#pragma once
// A data root of its own for each session test (QUIVRA_ROOT, COMRT_REGISTRY), a fresh
// simulated controller, no controller connection left over from an earlier test, and the
// server's once-per-process marks as in a process that has just started. A failed test
// keeps its folder; a passed one removes it.

#include "engine/db/process_marks.h"
#include "engine/devices/io/acs_connections.h"
#include "motion/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace engine::test {

class SessionRootTest : public ::testing::Test {
protected:
    explicit SessionRootTest(const char* rootPrefix) : m_rootPrefix(rootPrefix) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (m_rootPrefix + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
        engine::closeACSHandles();
        engine::resetProcessMarks();
    }
    void TearDown() override
    {
        engine::closeACSHandles();
        if (HasFailure())
            std::cerr << "test data kept in " << m_root << '\n';
        else
            std::filesystem::remove_all(m_root);
    }

    std::filesystem::path m_root;
    motion::hooks::ScopedMachine m_controllers;

private:
    std::string m_rootPrefix;
};

}  // namespace engine::test
