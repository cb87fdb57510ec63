#pragma once
// The wafer's barcode reader (a DM50L on a virtual serial port). Its port is found in the
// registry's serial-port map; one read triggers the reader with its text command, polls
// the port eight times at once for the answer and keeps it as the last barcode:
//
//     BarcodeReader reader;
//     if (reader.findBarcodeReaderPort() && reader.readBarcode())
//         use(reader.getLastBarcode());     // empty: the reader answered nothing
//
// Not persistent, no thread: every call runs on the caller's thread. Each caller uses
// its own reader; the port is opened without sharing, so a second read at once fails.

#include <mutex>
#include <optional>
#include <string>

struct HKEY__;

class BarcodeReader {
public:
    BarcodeReader() = default;
    virtual ~BarcodeReader() = default;
    BarcodeReader(const BarcodeReader&) = delete;
    BarcodeReader& operator=(const BarcodeReader&) = delete;

    // 1 with the port set from the registry, 0 (logged) when the reader is not there.
    int findBarcodeReaderPort();
    // 1 when the exchange completed (the barcode may be empty), 0 when the port or an
    // I/O call failed (logged).
    int readBarcode();
    // The text value, or none; at most 254 bytes are taken.
    std::optional<std::string> readRegistryString(HKEY__* root, const std::string& subKey,
                                                  const std::string& valueName);

    const std::string& getPort() const { return m_strPort; }
    const std::string& getLastBarcode() const { return m_strBarcode; }

private:
    std::string m_strPort;
    std::string m_strBarcode;
};

namespace engine {

// True when the text holds no control character (below 0x20, or 0x7f).
bool isPrintableBarcode(const std::string& text);

// Held while a read has the reader's port.
std::mutex& barcodeReaderLock();

// Finds the reader's port and reads once, one caller of the process at a time (the port
// is opened without sharing). True with the barcode when the read completed with a
// printable answer, which may be empty; false when the port is missing, the exchange
// failed or the answer holds a control character (logged).
bool scanBarcode(BarcodeReader& reader, std::string& barcode);

}  // namespace engine
