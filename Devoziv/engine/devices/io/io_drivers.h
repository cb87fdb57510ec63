#pragma once
// The drivers through which a hardware sensor reads and a hardware effector writes its
// one digital line or analog channel, one per vendor named in the device's "Board
// Vendor" parameter:
//
//   "ACSC"                     AcsInputDriver / AcsOutputDriver (controller I/O)
//   "ACSC Ext"                 AcsExtOutputDriver (controller variable "AO")
//   "ACSC Safety Input"        AcsSafetyInputDriver (controller safety inputs)
//   "National Instruments"     NiDaqInputDriver / NiDaqOutputDriver (port calls)
//   "National Instruments MX"  DaqMxInputDriver / DaqMxOutputDriver (task calls)
//
// Every operation gives 1 on success and 0 on failure. Calls into the controller library
// hold the motion-controller lock for the one call; the board calls take no lock.

#include "dio/daqmx.h"
#include "engine/devices/core/event_handle.h"
#include "motion/acsc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

inline constexpr const char* kVendorAcsc = "ACSC";
inline constexpr const char* kVendorAcscExt = "ACSC Ext";
inline constexpr const char* kVendorAcscSafety = "ACSC Safety Input";
inline constexpr const char* kVendorNi = "National Instruments";
inline constexpr const char* kVendorNiMx = "National Instruments MX";

// The choices of "Board Vendor", joined by "|".
inline constexpr const char* kSensorVendorChoices =
    "ACSC|National Instruments|National Instruments MX|ACSC Safety Input";
inline constexpr const char* kEffectorVendorChoices =
    "ACSC|ACSC Ext|National Instruments|National Instruments MX";

// Poll period of waitValue, in ms of the system.
inline constexpr int32_t kInputPollMs = 20;
// Where the card reports input changes, the longest a waitValue sleeps between two reads
// (real time): a net under the interrupts, not a poll.
inline constexpr int32_t kInterruptSafetyNetMs = 1000;

class InputDriver {
public:
    InputDriver(int32_t board, int32_t port, int32_t bit) : m_board(board), m_port(port), m_bit(bit) {}
    virtual ~InputDriver() = default;
    InputDriver(const InputDriver&) = delete;
    InputDriver& operator=(const InputDriver&) = delete;

    virtual int readAnalog(double& value) = 0;
    virtual int readDigital(int32_t& value) = 0;
    // Reads until the input reads target (1), a read fails (0) or the driver is stopped
    // (1), pausing between reads: every 20 ms, or, where the controller reports changes,
    // until the input's own bit changes. No time limit. whenOther, when given, runs once
    // when the first read gives the other value, before the first pause.
    int waitValue(int32_t target, const std::function<void()>& whenOther = {});
    // Ends a waitValue in progress at once; later waits return at once.
    void stop()
    {
        m_stopped = 1;
        m_stopEvent.set();
        wakePause();
    }
    bool isStopped() const { return m_stopped.load() != 0; }

    int32_t board() const { return m_board; }
    int32_t port() const { return m_port; }
    int32_t bit() const { return m_bit; }

protected:
    // A mark of the input's changes taken before a read, and the pause after a read that
    // gave `read`, not the value waited for: by default the 20 ms poll period.
    virtual uint64_t changeMark() { return 0; }
    virtual void pauseAfter(uint64_t mark, int32_t read);
    virtual void wakePause() {}

    int32_t m_board, m_port, m_bit;
    std::atomic<int32_t> m_stopped{0};
    engine::EventHandle m_stopEvent{FALSE, TRUE};  // the poll pause, cut short by stop()
};

class OutputDriver {
public:
    OutputDriver(int32_t board, int32_t port, int32_t bit) : m_board(board), m_port(port), m_bit(bit) {}
    virtual ~OutputDriver() = default;
    OutputDriver(const OutputDriver&) = delete;
    OutputDriver& operator=(const OutputDriver&) = delete;

    virtual int getAnalog(int32_t& value) = 0;
    virtual int getDigital(int32_t& value) = 0;
    virtual int setAnalog(int32_t value) = 0;
    virtual int setDigital(int32_t value) = 0;

protected:
    int32_t m_board, m_port, m_bit;
};

// The safety-input mask a "Bit Number" selects: -1 0x10000000, 0 1, 1 2, any other the
// value itself.
int32_t safetyMask(int32_t bit);
// "Dev<board>/Port<port>/line<bit>".
std::string daqmxChannelName(int32_t board, int32_t port, int32_t bit);

// The driver of that vendor, or none when the text names no input (output) driver.
std::unique_ptr<InputDriver> makeInputDriver(const std::string& vendor, int32_t board, int32_t port,
                                             int32_t bit);
std::unique_ptr<OutputDriver> makeOutputDriver(const std::string& vendor, int32_t board, int32_t port,
                                               int32_t bit);

}  // namespace engine
