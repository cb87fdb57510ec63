/*
 * Implements the Windows serial calls over terminal devices. CreateFileA turns a port name into a
 * device path, opens it non-blocking, switches off line processing and puts a SerialPort in the
 * handle table. The other calls fetch it with portOf and hold a reference while they work.
 * GetCommState and SetCommState translate between DCB and termios, while the timeouts are merely
 * stored in the port for ReadFile to apply. Failures come back as FALSE or INVALID_HANDLE_VALUE,
 * with the reason in the last error.
 */
#include "win/serial.h"

#include "win/kernel_object.h"
#include "win/timescale.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using win::detail::KernelObject;

namespace {

// Owns the descriptor and closes it when the last reference goes, so a read or write in progress
// on another thread never has it closed and reused under it.
class SerialPort : public KernelObject {
public:
    explicit SerialPort(int fd) : fd(fd) {}
    ~SerialPort() override { ::close(fd); }
    Kind kind() const override { return Kind::Serial; }
    bool waitable() const override { return false; }

    const int fd;
    std::mutex timeoutsMutex;
    COMMTIMEOUTS timeouts{};  // all 0 at open; guarded by timeoutsMutex
};

// Sets the last error itself, so callers just return FALSE on null.
std::shared_ptr<SerialPort> portOf(HANDLE h)
{
    auto port = win::detail::lookupAs<SerialPort>(h, KernelObject::Kind::Serial);
    if (!port) SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

BOOL failWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

DWORD errorOf(int e)
{
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
    }
}

// The device path of a port name, or empty (with the error set) for a name that names no
// serial port.
std::string devicePath(std::string_view name)
{
    // "COM1" is /dev/ttyS0: Windows counts ports from 1, the device names from 0. Only all upper
    // or all lower case is recognized.
    if (name.size() > 3 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com")) {
        int n = 0;
        for (char c : name.substr(3)) {
            // The limit is tested before the next digit is added, so n cannot pass 10009 and the
            // int cannot overflow, however many digits follow.
            if (c < '0' || c > '9' || n > 1000) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return {};
            }
            n = n * 10 + (c - '0');
        }
        if (n < 1) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return {};
        }
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (name.substr(0, 5) != "/dev/") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    // Looks at whole components, so "/dev/a..b" passes and "/dev/../x" does not. For the last
    // component find returns npos, which min cuts to the length; start then lies past the end and
    // the loop stops.
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            SetLastError(ERROR_BAD_PATHNAME);
            return {};
        }
        start = end + 1;
    }
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) {
            SetLastError(ERROR_BAD_PATHNAME);
            return {};
        }
    return std::string(name);
}

// B0 stands for a rate that is not in the table. On a terminal B0 means hang up, so SetCommState
// must refuse it before it reaches termios.
speed_t speedOf(DWORD baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

DWORD baudOf(speed_t speed)
{
    switch (speed) {
    case B110: return 110;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Milliseconds on the scaled clock, the one ReadFile's deadlines are set and checked against.
int64_t nowMs() { return win::scaledClockNs() / 1000000; }

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD, HANDLE templateFile)
{
    // Only existing ports can be opened; a request to create a file or to use a template is
    // refused.
    if (!fileName || creation != OPEN_EXISTING || templateFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = devicePath(fileName);
    if (path.empty()) return INVALID_HANDLE_VALUE;

    // O_NOCTTY keeps the port from becoming the controlling terminal of the process. O_NONBLOCK
    // keeps the open from waiting for a carrier and lets ReadFile and WriteFile do their own
    // waiting with poll.
    int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    const bool read = desiredAccess & GENERIC_READ, write = desiredAccess & GENERIC_WRITE;
    // Access with neither read nor write asked for opens the device read-only.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        SetLastError(errorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    // The test is made on the open descriptor, so it concerns the very device that will be used. A
    // plain file, a folder or a character device that is no terminal is turned away.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Share mode 0 asks for sole use, expressed as a lock on the descriptor that ends when it is
    // closed. LOCK_NB makes a second such open fail at once instead of waiting. An open with
    // another share mode takes no lock and does not look for one.
    if (shareMode == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // No line discipline, as on a Windows port; the line settings stay as they are.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        // Binary data has to pass unchanged: with ICRNL a received 0x0D would turn into 0x0A, and
        // with IXON the bytes 0x11 and 0x13 would be swallowed as flow control.
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // With both at 0 a read returns at once, with 0 bytes if none have arrived. ReadFile
        // therefore takes 0 as nothing yet, not as the end of the data.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        (void)::tcsetattr(fd, TCSANOW, &t);
    }
    HANDLE h = win::detail::insertHandle(std::make_shared<SerialPort>(fd));
    // Callers test for INVALID_HANDLE_VALUE, so a null handle is turned into it.
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL GetCommState(HANDLE file, LPDCB dcb)
{
    auto port = portOf(file);
    if (!port) return FALSE;
    if (!dcb) return failWith(ERROR_INVALID_PARAMETER);
    termios t{};
    if (::tcgetattr(port->fd, &t) != 0) return failWith(ERROR_GEN_FAILURE);
    // Fields that are not filled in below read as 0.
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    // The output speed stands for both directions, as SetCommState sets them alike. A speed
    // outside the table reads as 0.
    dcb->BaudRate = baudOf(cfgetospeed(&t));
    dcb->fBinary = 1;
    dcb->fParity = (t.c_iflag & INPCK) ? 1 : 0;
    switch (t.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
    }
    // PARODD counts only while PARENB is set; without it the port has no parity, whatever PARODD
    // says.
    dcb->Parity = !(t.c_cflag & PARENB) ? NOPARITY : (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb->StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    int lines = 0;
    if (::ioctl(port->fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_DTR)) dcb->fDtrControl = DTR_CONTROL_ENABLE;
    return TRUE;
}

BOOL SetCommState(HANDLE file, LPDCB dcb)
{
    auto port = portOf(file);
    if (!port) return FALSE;
    // The range of ByteSize must be checked before it serves as an index into sizes below. Mark
    // and space parity lie above EVENPARITY and are refused, as are 1.5 stop bits.
    if (!dcb || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > EVENPARITY ||
        (dcb->StopBits != ONESTOPBIT && dcb->StopBits != TWOSTOPBITS))
        return failWith(ERROR_INVALID_PARAMETER);
    if (dcb->fOutxDsrFlow || dcb->fDsrSensitivity) return failWith(ERROR_NOT_SUPPORTED);
    const speed_t speed = speedOf(dcb->BaudRate);
    if (speed == B0) return failWith(ERROR_INVALID_PARAMETER);
    termios t{};
    // Starts from the current settings, so the raw mode set by CreateFileA survives.
    if (::tcgetattr(port->fd, &t) != 0) return failWith(ERROR_GEN_FAILURE);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The old bits are cleared first, since the new ones are only or-ed in. For 7 data bits with
    // even parity, sizes[2] gives CS7, PARENB is set and PARODD stays clear.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // CREAD turns the receiver on; CLOCAL ignores the carrier line, so a device that does not
    // raise it can still be used.
    t.c_cflag |= sizes[dcb->ByteSize - 5] | CREAD | CLOCAL;
    if (dcb->Parity != NOPARITY) t.c_cflag |= PARENB;
    if (dcb->Parity == ODDPARITY) t.c_cflag |= PARODD;
    if (dcb->StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
    // fParity decides only whether received bytes are checked; the parity bit itself follows from
    // Parity above.
    if (dcb->fParity)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~INPCK;
    if (::tcsetattr(port->fd, TCSANOW, &t) != 0) return failWith(ERROR_GEN_FAILURE);
    // The DTR line where the device has one (a pseudo-terminal has none).
    int dtr = TIOCM_DTR;
    (void)::ioctl(port->fd, dcb->fDtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    auto port = portOf(file);
    if (!port) return FALSE;
    if (!timeouts) return failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(port->timeoutsMutex);
    *timeouts = port->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    auto port = portOf(file);
    if (!port) return FALSE;
    if (!timeouts) return failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(port->timeoutsMutex);
    // A ReadFile already running keeps the set it copied at its start; the new one applies from
    // the next read on.
    port->timeouts = *timeouts;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    // Cleared before the first check, so a call that fails early reports 0 bytes.
    if (bytesRead) *bytesRead = 0;
    auto port = portOf(file);
    if (!port) return FALSE;
    if ((!buffer && bytesToRead) || overlapped) return failWith(ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS to;
    {
        std::lock_guard lock(port->timeoutsMutex);
        to = port->timeouts;
    }
    // -1: no limit; 0: what has arrived; otherwise the deadline on the scaled clock.
    int64_t limitMs = -1;
    // This combination asks for what has already arrived, without waiting. Otherwise the total
    // applies: a multiplier of 2 and a constant of 100 give 120 ms for 10 bytes, computed in 64
    // bits so that large values do not wrap. With all timeouts 0 the limit stays -1 and the read
    // waits until the buffer is full.
    if (to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 && to.ReadTotalTimeoutConstant == 0)
        limitMs = 0;
    else if (to.ReadTotalTimeoutMultiplier != 0 || to.ReadTotalTimeoutConstant != 0)
        limitMs = int64_t{to.ReadTotalTimeoutMultiplier} * bytesToRead + to.ReadTotalTimeoutConstant;
    // Means something only for a positive limit, the one case in which it is read.
    const int64_t deadline = nowMs() + limitMs;

    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        const ssize_t n = ::read(port->fd, out + done, bytesToRead - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A pseudo-terminal whose other end is closed reads EIO: nothing more will come.
        const bool hungUp = n < 0 && errno == EIO;
        // A hang-up fails a read that would wait, as the wait could not end with data. A read that
        // takes only what has arrived succeeds with the bytes it has. On failure the count so far
        // is still reported.
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !hungUp) || (hungUp && limitMs != 0)) {
            if (bytesRead) *bytesRead = done;
            return failWith(ERROR_GEN_FAILURE);
        }
        if (limitMs == 0) break;  // what has arrived, nothing more
        int waitMs = 50;
        if (limitMs > 0) {
            const int64_t left = deadline - nowMs();
            // Running out of time is no error: the call returns TRUE with fewer bytes than asked
            // for, possibly 0.
            if (left <= 0) break;
            waitMs = static_cast<int>(std::min<int64_t>(win::scaledMs(left), 50));
        }
        // A single wait lasts at most 50 ms, after which the deadline is looked at again. The
        // minimum of 1 ms keeps a wait that was scaled down to 0 from spinning.
        pollfd p{port->fd, POLLIN, 0};
        (void)::poll(&p, 1, std::max(waitMs, 1));
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

// Returns TRUE only once the device has taken all the bytes; the stored timeouts play no part.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (bytesWritten) *bytesWritten = 0;
    auto port = portOf(file);
    if (!port) return FALSE;
    if ((!buffer && bytesToWrite) || overlapped) return failWith(ERROR_INVALID_PARAMETER);
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = ::write(port->fd, in + done, bytesToWrite - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The output buffer is full. The loop waits up to 50 ms for room, then offers the
        // remaining bytes again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{port->fd, POLLOUT, 0};
            (void)::poll(&p, 1, 50);
            continue;
        }
        // The bytes written before the error are reported, so the caller can tell how far the data
        // got.
        if (bytesWritten) *bytesWritten = done;
        return failWith(ERROR_GEN_FAILURE);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}
