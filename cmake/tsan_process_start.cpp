// Linked into every program of a thread-sanitizer build, and only there.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory until it executes the program, and the sanitizer's calls made in that
// child change the parent's own thread state. After such a start the sanitizer no longer
// sees the parent's locks and reports races on data every access of which is locked.
// The sanitizer replaces vfork() with fork() for the same reason; this does the same for
// clone: such a child is forked, and the caller waits, as it would for vfork, until the
// child has executed its program or ended. Every other clone goes to the C library.

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);

    constexpr int kVforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & kVforkLike) == kVforkLike && !(flags & CLONE_THREAD)) {
        // Closed in the child by its exec (close-on-exec) or its end.
        int gate[2];
        if (pipe2(gate, O_CLOEXEC) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[0]);
            _exit(fn(arg));
        }
        const int forkError = errno;
        close(gate[1]);
        if (pid < 0) {
            close(gate[0]);
            errno = forkError;
            return -1;
        }
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(gate[0]);
        if (flags & CLONE_PIDFD)
            *reinterpret_cast<int*>(parentTid) = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        return pid;
    }

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
