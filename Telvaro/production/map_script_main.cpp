// The conversion program: runs one wafer map conversion script, as the operator program
// asks on the standard input, and answers on the standard output (map_script_eval.h). The
// operator program kills it at the conversion's time limit.

#include "production/map_script_eval.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // The program no longer listens: nothing is left to do.
        if (n <= 0) std::_Exit(EXIT_FAILURE);
        bytes.remove_prefix(size_t(n));
    }
}

std::string readAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    // The answer goes to a private copy of the standard output; whatever else writes there
    // (a library's message) goes to the error output instead of into the answer.
    const int answer = ::dup(STDOUT_FILENO);
    if (answer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return EXIT_FAILURE;
    QCoreApplication app(argc, argv);
    const std::string request = readAll(STDIN_FILENO);
    telvaro::mapscript::serve(request, [answer](std::string_view bytes) { writeAll(answer, bytes); });
    // The answer is out; the engine's heap goes with the process.
    std::_Exit(EXIT_SUCCESS);
}
