#pragma once
// Serial ports with the Windows calls, over termios: open, port state, time-outs, read,
// write and close (CloseHandle).
//
// CreateFileA opens serial ports only: a character device under /dev ("/dev/ttyUSB0",
// "/dev/pts/3"), or "COMn", which stands for /dev/ttyS<n-1>. Any other name fails with
// ERROR_FILE_NOT_FOUND, a name with a ".." component with ERROR_BAD_PATHNAME: the name
// may come from the registry file and never reaches another file. A port opened without
// sharing (share mode 0) is locked for the handle's life; a second open of it fails with
// ERROR_SHARING_VIOLATION. The port runs without a line discipline (no echo, no line
// editing, no character translation), as a Windows serial port does.
//
// Time-outs (milliseconds, on the process's scaled clock): a read interval of MAXDWORD
// with both read totals 0 returns at once with what has arrived; all read time-outs 0
// wait until the requested bytes have arrived; otherwise a read waits at most multiplier
// x bytes + constant. Writes wait until every byte is written.

#include "win/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_MORE_DATA = 234;

inline constexpr DWORD CBR_9600 = 9600;
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// INVALID_HANDLE_VALUE on failure (GetLastError says why). Only OPEN_EXISTING; no
// template file and no overlapped mode.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
inline HANDLE CreateFile(LPCSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t)
{
    return CreateFileA(f, a, s, sa, c, fl, t);
}

// The line settings as the port has them: baud rate, data bits, parity, stop bits, DTR.
BOOL GetCommState(HANDLE file, LPDCB dcb);
// Applies baud rate, data bits (5-8), parity, stop bits, parity checking and DTR; the
// DSR flow-control members are accepted off only (FALSE, ERROR_NOT_SUPPORTED otherwise).
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
