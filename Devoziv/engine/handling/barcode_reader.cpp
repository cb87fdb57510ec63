// The barcode reader's port look-up and its one read over the serial port.

#include "engine/handling/barcode_reader.h"

#include "engine/devices/core/trace.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/serial.h"
#include "win/sync.h"

#include <cstring>

namespace {

using engine::severity::kInformation;
using engine::severity::kImportant;
using engine::severity::kFatal;
constexpr const char* kSerialMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM\\";
constexpr const char* kReaderDevice = "\\Device\\cgnxcdc0";
constexpr char kTriggerOn[] = "||>TRIGGER ON\r\n";
constexpr char kTriggerOff[] = "||>TRIGGER OFF\r\n";
constexpr int kPolls = 8;
constexpr DWORD kReadSize = 10;
constexpr DWORD kRegistryBuffer = 255;

// The port for one read: closed on every way out.
class OpenPort {
public:
    explicit OpenPort(const std::string& name)
        : m_handle(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OpenPort()
    {
        if (ok()) CloseHandle(m_handle);
    }
    // A copy would hold the same handle, and the two destructors would close it twice.
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null, so a null test alone
    // would take a failed open for a port.
    bool ok() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Gives back the 0 that both int methods use for failure, so a caller can log and leave in one
// statement.
int failed(const char* text)
{
    engine::traceLog(text, kFatal);
    return 0;
}

// WriteFile can succeed with fewer bytes than asked, so the count has to match as well.
bool writeAll(HANDLE port, const char* text, DWORD size)
{
    DWORD written = 0;
    return WriteFile(port, text, size, &written, nullptr) && written == size;
}

}  // namespace

std::optional<std::string> BarcodeReader::readRegistryString(HKEY__* root, const std::string& subKey,
                                                             const std::string& valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return std::nullopt;
    // Zero-filled because a registry string may be stored without its ending zero. A value larger
    // than the buffer makes the query fail and so gives none.
    char buffer[kRegistryBuffer] = {};
    DWORD size = kRegistryBuffer;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the result is looked at, so the failing way out releases the key too.
    RegCloseKey(key);
    if (rc != static_cast<LONG>(ERROR_SUCCESS)) return std::nullopt;
    buffer[kRegistryBuffer - 1] = '\0';
    return std::string(buffer);
}

// A failed look-up leaves m_strPort as it was. readBarcode opens whatever name is there, so this
// has to succeed first.
int BarcodeReader::findBarcodeReaderPort()
{
    const auto port = readRegistryString(HKEY_LOCAL_MACHINE, kSerialMap, kReaderDevice);
    if (!port) return failed("ERROR:DM50L:: Check Connection! ");
    m_strPort = *port;
    engine::traceLog("DM50L COM Port: " + m_strPort, kInformation);
    return 1;
}

int BarcodeReader::readBarcode()
{
    OpenPort port(m_strPort);
    if (!port.ok()) return failed("ERROR:DM50L:: CreateFile: Can't open COM Port! ");

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Loads the port's present settings, so the fields not set below keep their values when the
    // block is written back.
    if (!GetCommState(port.get(), &dcb)) return failed("ERROR:DM50L:: GetCommState Error! ");
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fParity = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    if (!SetCommState(port.get(), &dcb)) return failed("ERROR:DM50L:: SetCommState Error! ");
    // A read returns at once with what has already arrived; writes have no time-out.
    COMMTIMEOUTS timeouts{};
    // The immediate return needs this value together with the two zero read totals left by the
    // initialiser.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(port.get(), &timeouts)) return failed("ERROR:DM50L:: SetCommTimeouts Error! ");

    // From here on, a failed or unanswered read leaves an empty barcode; the failures above return
    // earlier and keep the previous one.
    m_strBarcode.clear();
    // sizeof counts the literal's ending zero, which must not be sent: 16 - 1 = 15 bytes here.
    if (!writeAll(port.get(), kTriggerOn, sizeof kTriggerOn - 1)) return failed("ERROR:DM50L:: WriteFile Error! ");

    for (int i = 0; i < kPolls; ++i) {
        // One byte longer than a read can fill and zeroed on each pass: after a full read of 10
        // bytes, buffer[10] still ends the text.
        char buffer[kReadSize + 1] = {};
        DWORD read = 0;
        if (!ReadFile(port.get(), buffer, kReadSize, &read, nullptr)) return failed("ERROR:DM50L:: ReadFile Error! ");
        if (read > 0) {
            m_strBarcode = buffer;  // up to the first zero byte
            engine::traceLog("** s_barCodeVal = ", kImportant);
            engine::traceLog(m_strBarcode, kImportant);
            return 1;
        }
    }
    engine::traceLog("** Fail To Read Barcode ", kImportant);
    if (!writeAll(port.get(), kTriggerOff, sizeof kTriggerOff - 1)) return failed("ERROR:DM50L:: WriteFile Error! ");
    return 1;
}

namespace engine {

// The reader's port is opened without sharing: one read of the process at a time.
std::mutex& barcodeReaderLock()
{
    // Built on the first call, which C++ makes safe between threads, and shared by all callers.
    static std::mutex lock;
    return lock;
}

bool isPrintableBarcode(const std::string& text)
{
    for (const char ch : text) {
        // Where plain char is signed, byte 0xE9 would be negative and count as below 0x20; as
        // unsigned it is 233 and passes.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool scanBarcode(BarcodeReader& reader, std::string& barcode)
{
    std::lock_guard guard(barcodeReaderLock());
    if (!reader.findBarcodeReaderPort() || !reader.readBarcode())
        return false;
    if (!isPrintableBarcode(reader.getLastBarcode())) {
        traceLog("Barcode refused: it holds a control character", kImportant);
        return false;
    }
    // Reached only on success, so the caller's string is untouched whenever false is returned.
    barcode = reader.getLastBarcode();
    return true;
}

}  // namespace engine
