#pragma once
// Runs this test program again as a second process, so that a test can show what lasts
// across a restart: the child opens by name what this process made and closed.

#include <string>
#include <vector>

namespace engine::test {

// How the child ended.
struct ChildExit {
    bool ran = false;  // it was started and waited for
    int status = 0;    // its wait status when it ran

    // Exited with 0.
    bool succeeded() const;
    // Its exit code; the signal's negative number when one ended it; -1000 when it did not
    // run or did not exit.
    int code() const;
    // "exited with 3", "ended by signal 6", "did not run".
    std::string describe() const;
};

// Runs this program with only the tests the filter names (GoogleTest's pattern, such as
// "SuiteChild.*") and this process's environment with the "NAME=value" variables set,
// replacing any of the same name; waits for it to end.
ChildExit runThisProgram(const std::string& filter, const std::vector<std::string>& variables = {});

}  // namespace engine::test
