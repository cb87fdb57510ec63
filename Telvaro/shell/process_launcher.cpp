#include "process_launcher.h"

#include <QFile>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvaro {

namespace {

std::vector<Launch>& history()
{
    static std::vector<Launch> launches;
    return launches;
}

// Every descriptor above the standard three closes when the program starts: it must not
// hold the database's files or a test's pipes open.
void closeOnExecAbove2()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

bool readAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts the program in a new session as a grandchild (so it is never this process's
// zombie); the grandchild's id, or 0 when the program could not be started.
int64_t spawnDetached(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    // Everything the children need is made before the fork.
    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> args{path};
    for (const QString& a : arguments) args.push_back(a.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = QFile::encodeName(workingFolder).toStdString();

    int pidPipe[2], execPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) return 0;
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return 0;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                const int err = errno;
                (void)!::write(execPipe[1], &err, sizeof err);
                ::_exit(127);
            }
            closeOnExecAbove2();
            ::execv(path.c_str(), argv.data());
            const int err = errno;
            (void)!::write(execPipe[1], &err, sizeof err);
            ::_exit(127);
        }
        (void)!::write(pidPipe[1], &grandchild, sizeof grandchild);
        ::_exit(0);
    }
    ::close(pidPipe[1]);
    ::close(execPipe[1]);
    pid_t grandchild = -1;
    bool ok = child > 0;
    if (ok) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ok = readAll(pidPipe[0], &grandchild, sizeof grandchild) && grandchild > 0;
    }
    if (ok) {
        int err = 0;
        ok = !readAll(execPipe[0], &err, sizeof err);  // end of file: the program started
    }
    ::close(pidPipe[0]);
    ::close(execPipe[0]);
    return ok ? grandchild : 0;
}

}  // namespace

int64_t launchProcess(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    const int64_t pid = spawnDetached(program, arguments, workingFolder);
    history().push_back({program, arguments, pid});
    return pid;
}

std::vector<Launch> launches()
{
    return history();
}

void clearLaunches()
{
    history().clear();
}

}  // namespace telvaro
