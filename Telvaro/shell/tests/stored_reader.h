#pragma once
// What lasts: a second process of the test program opens the data root a test left and
// reads what the server stored there. The database admits one process at a time, so the
// test ends its own server first (every reference it and the program hold), then asks:
//
//   telvaro::releaseServerObjects();
//   telvarotest::StoredValues stored = telvarotest::readInSecondProcess("ServiceStored.*", dataRoot());
//   EXPECT_EQ(stored["dispenser/X offset"], "1.5");
//
// The reading half is a test of the same program on the fixture StoredReader: it starts
// the server on that data root, records "key" -> "value" pairs and hands them back. Run in
// any other way it is skipped.

#include "test_kit.h"

#include "com/devoziv_lib.h"

#include <filesystem>
#include <map>
#include <string>

namespace telvarotest {

using StoredValues = std::map<std::string, std::string>;

// Runs this program with only the tests `reader` names (GoogleTest's filter) on the data
// root; what they recorded. A reader that fails or does not run is a test failure (and
// nothing is returned).
StoredValues readInSecondProcess(const std::string& reader, const std::filesystem::path& root);

class StoredReader : public TelvaroTest {
protected:
    // Skipped unless started by readInSecondProcess; else the server started on the data
    // root it was given, with g_Equipment, g_Bonder, g_BHead and g_AppController.
    void SetUp() override;
    // Hands the recorded values back and ends the server.
    void TearDown() override;

    void record(const std::string& key, const std::string& value) { m_values[key] = value; }
    // Every parameter of the list as "prefix/name" -> value, as stored.
    void recordList(const std::string& prefix, IParams* list);

private:
    StoredValues m_values;
    std::string m_out;
};

}  // namespace telvarotest
