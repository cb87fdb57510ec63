/*
 * Hides several I/O libraries behind one input and one output interface, chosen by vendor name in
 * the two factory functions at the end. Motion-controller calls run one at a time under a shared
 * lock, while the other drivers call their library directly. Driver methods return 1 for success
 * and 0 for failure or an unsupported access, so callers need not know each library's status
 * convention. waitValue builds the blocking wait on top of readDigital, and a driver can replace
 * the pause between reads with something quicker than polling.
 */
#include "engine/devices/io/io_drivers.h"

#include "dio/legacy_daq.h"
#include "engine/devices/core/event_handle.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/acs_connections.h"
#include "win/clock.h"

#include <cstdio>

namespace engine {

namespace {

// One library call under the motion-controller lock.
template <class Call>
int32_t underControllerLock(Call&& call)
{
    // Held for this one call only, so a thread waiting in waitValue does not keep other threads
    // off the controller while it pauses.
    CritSecLock guard(motionControllerLock());
    return call();
}

// ---- Motion controller -------------------------------------------------------------

class AcsInputDriver : public InputDriver {
public:
    AcsInputDriver(int32_t board, int32_t port, int32_t bit)
        : InputDriver(board, port, bit), m_connection(getACSHandle(board)),
          m_changes(InputPortChanges::of(board, port)) {}
    int readAnalog(double& value) override
    {
        // The controller library returns nonzero on success, which the comparison turns into 1.
        // ACSC_SYNCHRONOUS makes the call wait for the answer, so value is filled in when it
        // returns.
        return underControllerLock([&] {
            return acsc_GetAnalogInputNT(m_connection, m_port, &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }
    int readDigital(int32_t& value) override
    {
        return underControllerLock([&] {
            return acsc_GetInput(m_connection, m_port, m_bit, &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }

protected:
    uint64_t changeMark() override { return m_changes.count(); }
    // Sleeps until the input's bit changes where the card reports changes, with a net in
    // real time under the interrupts. Elsewhere the plain poll.
    void pauseAfter(uint64_t mark, int32_t read) override
    {
        // Asked again at each pause, so a wait already in progress follows a change in whether
        // interrupts are on.
        if (!InputPortChanges::interruptsOn(m_board)) {
            InputDriver::pauseAfter(mark, read);
            return;
        }
        m_changes.waitChange(mark, m_bit, read, std::chrono::milliseconds(kInterruptSafetyNetMs), m_stopped);
    }
    // The pause above may sleep on m_changes instead of the base class's stop event, so it needs
    // its own way to be woken.
    void wakePause() override { m_changes.wake(); }

private:
    ACSC_HANDLE m_connection;
    // Held by reference: the object returned by InputPortChanges::of must outlive this driver.
    InputPortChanges& m_changes;
};

// Safety inputs are addressed by a mask instead of a bit number, worked out once at construction.
// There is no analog access, and waits use the base class's timed poll.
class AcsSafetyInputDriver : public InputDriver {
public:
    AcsSafetyInputDriver(int32_t board, int32_t port, int32_t bit)
        : InputDriver(board, port, bit), m_connection(getACSHandle(board)), m_mask(safetyMask(bit)) {}
    int readAnalog(double&) override { return 0; }
    int readDigital(int32_t& value) override
    {
        return underControllerLock([&] {
            return acsc_GetSafetyInput(m_connection, m_port, m_mask, &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }

private:
    ACSC_HANDLE m_connection;
    int32_t m_mask;
};

class AcsOutputDriver : public OutputDriver {
public:
    AcsOutputDriver(int32_t board, int32_t port, int32_t bit)
        : OutputDriver(board, port, bit), m_connection(getACSHandle(board)) {}
    int getAnalog(int32_t& value) override
    {
        return underControllerLock([&] {
            return acsc_GetAnalogOutput(m_connection, m_port, &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }
    int getDigital(int32_t& value) override
    {
        return underControllerLock([&] {
            return acsc_GetOutput(m_connection, m_port, m_bit, &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }
    int setAnalog(int32_t value) override
    {
        return underControllerLock([&] {
            // ACSC_IGNORE sends the command without waiting for its result, so success here means
            // that it was sent, not that the output has already changed.
            return acsc_SetAnalogOutput(m_connection, m_port, value, ACSC_IGNORE);
        }) != 0;
    }
    int setDigital(int32_t value) override
    {
        return underControllerLock([&] {
            return acsc_SetOutput(m_connection, m_port, m_bit, value, ACSC_IGNORE);
        }) != 0;
    }

private:
    ACSC_HANDLE m_connection;
};

// Element `port` of the controller's global integer variable "AO", for digital and
// analog access alike.
class AcsExtOutputDriver : public OutputDriver {
public:
    AcsExtOutputDriver(int32_t board, int32_t port, int32_t bit)
        : OutputDriver(board, port, bit), m_connection(getACSHandle(board)) {}
    int getAnalog(int32_t& value) override { return read(value); }
    int getDigital(int32_t& value) override { return read(value); }
    int setAnalog(int32_t value) override { return write(value); }
    int setDigital(int32_t value) override { return write(value); }

private:
    int read(int32_t& value)
    {
        return underControllerLock([&] {
            // The first and last index are both m_port, so exactly one element is transferred;
            // ACSC_NONE for the second index pair treats the variable as one-dimensional.
            return acsc_ReadInteger(m_connection, ACSC_NONE, "AO", m_port, m_port, ACSC_NONE, ACSC_NONE,
                                    &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }
    int write(int32_t value)
    {
        return underControllerLock([&] {
            // Unlike the plain output driver, this waits for the controller, so a rejected write
            // comes back as 0.
            return acsc_WriteInteger(m_connection, ACSC_NONE, "AO", m_port, m_port, ACSC_NONE, ACSC_NONE,
                                     &value, ACSC_SYNCHRONOUS);
        }) != 0;
    }
    ACSC_HANDLE m_connection;
};

// ---- Legacy port calls -------------------------------------------------------------

class NiDaqInputDriver : public InputDriver {
public:
    NiDaqInputDriver(int32_t board, int32_t port, int32_t bit) : InputDriver(board, port, bit)
    {
        // The direction is set without naming the bit, so it applies to the port as a whole.
        DAQ_PortConfig(static_cast<int16_t>(board), static_cast<int16_t>(port), 0, DAQ_PORT_INPUT);
    }
    int readAnalog(double&) override { return 0; }
    int readDigital(int32_t& value) override
    {
        int32_t pattern = 0;
        if (DAQ_PortRead(static_cast<int16_t>(m_board), static_cast<int16_t>(m_port), &pattern) < 0)
            return 0;
        // The range test comes first because shifting a 32-bit value by 32 or more, or by a
        // negative count, is undefined; such a bit reads as 0. With pattern 0x0A, bit 3 gives 1
        // and bit 2 gives 0.
        value = (m_bit >= 0 && m_bit < 32 && (static_cast<uint32_t>(pattern) >> m_bit) & 1u) ? 1 : 0;
        return 1;
    }
};

class NiDaqOutputDriver : public OutputDriver {
public:
    NiDaqOutputDriver(int32_t board, int32_t port, int32_t bit) : OutputDriver(board, port, bit)
    {
        DAQ_PortConfig(static_cast<int16_t>(board), static_cast<int16_t>(port), 0, DAQ_PORT_OUTPUT);
    }
    int getAnalog(int32_t&) override { return 0; }
    int setAnalog(int32_t) override { return 0; }
    int getDigital(int32_t& value) override
    {
        int32_t pattern = 0;
        if (DAQ_PortRead(static_cast<int16_t>(m_board), static_cast<int16_t>(m_port), &pattern) < 0)
            return 0;
        value = (m_bit >= 0 && m_bit < 32 && (static_cast<uint32_t>(pattern) >> m_bit) & 1u) ? 1 : 0;
        return 1;
    }
    // The library writes a whole port, so the current pattern is read first and only this line's
    // bit is altered. From 0x0A, setting bit 2 writes 0x0E and clearing bit 3 writes 0x02. If the
    // read fails nothing is written, as the state of the other lines would be unknown.
    int setDigital(int32_t value) override
    {
        int32_t pattern = 0;
        if (DAQ_PortRead(static_cast<int16_t>(m_board), static_cast<int16_t>(m_port), &pattern) < 0)
            return 0;
        if (m_bit < 0 || m_bit >= 32)
            return 0;
        const uint32_t mask = 1u << m_bit;
        uint32_t bits = static_cast<uint32_t>(pattern);
        bits = value != 0 ? (bits | mask) : (bits & ~mask);
        // This output of the machine needs a second before it may switch.
        if (m_board == 1 && m_port == 10 && m_bit == 3)
            Sleep(1000);
        return DAQ_PortWrite(static_cast<int16_t>(m_board), static_cast<int16_t>(m_port),
                             static_cast<int32_t>(bits)) >= 0;
    }
};

// ---- Task calls --------------------------------------------------------------------

void traceDaqmxError()
{
    // Must run right after the failing call, since the extended text describes the latest error
    // and further library calls may replace it.
    char text[2048] = {};
    DAQmxGetExtendedErrorInfo(text, sizeof text);
    traceLog(std::string("DAQmx Error:") + text, 0);
}

// Each step runs only if the one before did not fail; positive statuses are warnings and let it go
// on. A failure is traced and the handle returned as it stands, null if no task was created, so
// the factory still yields a driver.
TaskHandle createDaqmxTask(int32_t board, int32_t port, int32_t bit, bool output)
{
    TaskHandle task = nullptr;
    const std::string channel = daqmxChannelName(board, port, bit);
    int32_t status = DAQmxCreateTask("", &task);
    if (status >= 0)
        status = output ? DAQmxCreateDOChan(task, channel.c_str(), "", DAQMX_CHAN_FOR_ALL_LINES)
                        : DAQmxCreateDIChan(task, channel.c_str(), "", DAQMX_CHAN_FOR_ALL_LINES);
    if (status >= 0)
        status = DAQmxStartTask(task);
    if (status < 0)
        traceDaqmxError();
    return task;
}

int daqmxRead(TaskHandle task, int32_t& value)
{
    uint8_t data[100] = {};
    int32_t read = 0;
    int32_t bytesPerSample = 0;
    // Reads one sample and waits up to 10 seconds for it. The channel is a single line, so only
    // the first byte of the buffer carries the value.
    if (DAQmxReadDigitalLines(task, 1, 10.0, DAQMX_GROUP_BY_CHANNEL, data, sizeof data, &read,
                              &bytesPerSample, nullptr) < 0) {
        traceDaqmxError();
        return 0;
    }
    value = data[0];
    return 1;
}

class DaqMxInputDriver : public InputDriver {
public:
    DaqMxInputDriver(int32_t board, int32_t port, int32_t bit)
        : InputDriver(board, port, bit), m_task(createDaqmxTask(board, port, bit, false)) {}
    int readAnalog(double&) override { return 0; }
    int readDigital(int32_t& value) override { return daqmxRead(m_task, value); }

private:
    TaskHandle m_task;
};

class DaqMxOutputDriver : public OutputDriver {
public:
    DaqMxOutputDriver(int32_t board, int32_t port, int32_t bit)
        : OutputDriver(board, port, bit), m_task(createDaqmxTask(board, port, bit, true)) {}
    int getAnalog(int32_t&) override { return 0; }
    int setAnalog(int32_t) override { return 0; }
    int getDigital(int32_t& value) override { return daqmxRead(m_task, value); }
    int setDigital(int32_t value) override
    {
        // The call takes one byte per line, so value is cut to its low 8 bits; 0 and 1 pass
        // unchanged.
        const uint8_t data = static_cast<uint8_t>(value & 0xFF);
        int32_t written = 0;
        if (DAQmxWriteDigitalLines(m_task, 1, 1, 10.0, DAQMX_GROUP_BY_CHANNEL, &data, &written, nullptr) < 0) {
            traceDaqmxError();
            return 0;
        }
        return 1;
    }

private:
    TaskHandle m_task;
};

}  // namespace

// Returns 1 when the input equals target or the driver was stopped, and 0 when a read fails. A
// caller must therefore check its own quit flag after a 1, as the sensor's watch does. Waiting for
// 0 on an input that is 1 calls whenOther once, then pauses and rereads until the input is 0.
int InputDriver::waitValue(int32_t target, const std::function<void()>& whenOther)
{
    if (isStopped())
        return 1;
    for (bool first = true;; first = false) {
        // Taken before the read: a change that arrives between the read and the pause then makes
        // the count differ from the mark, so it is not slept through.
        const uint64_t mark = changeMark();
        int32_t value = 0;
        if (!readDigital(value))
            return 0;
        if (value == target)
            return 1;
        // Only the first reading can trigger this, and it runs on the waiting thread before the
        // first pause.
        if (first && whenOther)
            whenOther();
        pauseAfter(mark, value);
        if (isStopped())
            return 1;
    }
}

void InputDriver::pauseAfter(uint64_t, int32_t)
{
    // Waiting on the event instead of sleeping lets a stop cut the pause short.
    m_stopEvent.wait(kInputPollMs);
}

// Translates -1, 0 and 1; any other value is taken to be a mask already. So 0 gives 1 and 1 gives
// 2, but 4 stays 4 and does not become 1 << 4.
int32_t safetyMask(int32_t bit)
{
    switch (bit) {
    case -1: return 0x10000000;
    case 0: return 1;
    case 1: return 2;
    default: return bit;
    }
}

// Board 1, port 0, bit 3 gives "Dev1/Port0/line3". Three 11-character numbers make at most 46
// characters, so the buffer cannot cut the name short.
std::string daqmxChannelName(int32_t board, int32_t port, int32_t bit)
{
    char name[64];
    std::snprintf(name, sizeof name, "Dev%d/Port%d/line%d", board, port, bit);
    return name;
}

// The name must match exactly, and an unmatched one gives null, which callers have to test before
// use. Making a driver already touches the hardware layer: it fetches the connection, configures
// the port or starts the task.
std::unique_ptr<InputDriver> makeInputDriver(const std::string& vendor, int32_t board, int32_t port, int32_t bit)
{
    if (vendor == kVendorAcsc)
        return std::make_unique<AcsInputDriver>(board, port, bit);
    if (vendor == kVendorAcscSafety)
        return std::make_unique<AcsSafetyInputDriver>(board, port, bit);
    if (vendor == kVendorNi)
        return std::make_unique<NiDaqInputDriver>(board, port, bit);
    if (vendor == kVendorNiMx)
        return std::make_unique<DaqMxInputDriver>(board, port, bit);
    return nullptr;
}

// The choices differ from the input side: kVendorAcscExt exists only for outputs and
// kVendorAcscSafety only for inputs.
std::unique_ptr<OutputDriver> makeOutputDriver(const std::string& vendor, int32_t board, int32_t port,
                                               int32_t bit)
{
    if (vendor == kVendorAcsc)
        return std::make_unique<AcsOutputDriver>(board, port, bit);
    if (vendor == kVendorAcscExt)
        return std::make_unique<AcsExtOutputDriver>(board, port, bit);
    if (vendor == kVendorNi)
        return std::make_unique<NiDaqOutputDriver>(board, port, bit);
    if (vendor == kVendorNiMx)
        return std::make_unique<DaqMxOutputDriver>(board, port, bit);
    return nullptr;
}

}  // namespace engine
