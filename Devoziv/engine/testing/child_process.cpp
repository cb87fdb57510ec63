/*
 * Starts the running executable again with posix_spawn, waits for it, and turns the raw wait
 * status into a verdict, a number or a phrase. A failure to find the executable, spawn it or wait
 * for it comes back as a result with ran false, and the status is decoded only when ran is true.
 */
#include "engine/testing/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

extern char** environ;

namespace engine::test {

bool ChildExit::succeeded() const
{
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ChildExit::code() const
{
    if (!ran)
        return -1000;
    // Signal 6 gives -6, while exit codes are 0 to 255, so the sign tells the two apart.
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

std::string ChildExit::describe() const
{
    if (ran && WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (ran && WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "did not run";
}

ChildExit runThisProgram(const std::string& filter, const std::vector<std::string>& variables)
{
    // The variables first, then every inherited one whose name they do not set.
    std::vector<std::string> envs = variables;
    const auto setHere = [&](std::string_view inherited) {
        for (const std::string& v : variables) {
            const std::size_t eq = v.find('=');
            // The '=' is part of the comparison, so setting "PATH=x" drops an inherited "PATH=..."
            // but keeps "PATHEXT=...".
            if (eq != std::string::npos && inherited.starts_with(std::string_view(v).substr(0, eq + 1)))
                return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!setHere(*e))
            envs.emplace_back(*e);
    // These pointers lead into the strings of envs, which must stay unchanged until the spawn; the
    // list ends with a null.
    std::vector<char*> envp;
    for (std::string& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::error_code error;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return {};
    std::string filterArg = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArg.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    ChildExit result;
    pid_t waited = 0;
    // A signal handled in this process can interrupt the wait, which then starts over.
    do
        waited = waitpid(child, &result.status, 0);
    while (waited < 0 && errno == EINTR);
    result.ran = waited == child;
    return result;
}

}  // namespace engine::test
