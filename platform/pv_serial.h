// Serial lines over termios2: a port opened by name, with the read and write
// time-outs and line settings of a Windows communications port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pv {

// Device path of a port name: an absolute path is used as it is; "COMn" and
// "\\.\COMn" (n = 1, 2, ...) name "/dev/ttyS<n-1>". Any other name names no
// device: the result is empty.
std::string serialDevicePath(const char* name);

// Time-outs in milliseconds, as a Windows port has them. A read waits at most
// readTotalMultiplier * n + readTotalConstant in all and, once a byte has
// come, at most readInterval between two bytes; with all three 0 a read waits
// until n bytes have come. A write waits at most
// writeTotalMultiplier * n + writeTotalConstant (both 0: until done).
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };
enum class SerialFlow { None, Hardware, XonXoff };

// Line settings. One and a half stop bits are sent as two; the baud rate may
// be any positive rate (a rate without a standard constant is set through the
// termios2 rate fields).
struct SerialSettings {
    uint32_t baudRate = 9600;
    int byteSize = 8;  // 5..8
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    SerialFlow flow = SerialFlow::None;
    unsigned char xonChar = 0x11;
    unsigned char xoffChar = 0x13;
};

// True when the rate has a standard termios constant.
bool isStandardBaudRate(uint32_t rate);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the named port for reading and writing, exclusively (a second
    // open of the same device fails), without making it the controlling
    // terminal. False with errno set on failure.
    bool open(const char* name);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }

    const SerialTimeouts& getTimeouts() const { return m_timeouts; }
    void setTimeouts(const SerialTimeouts& t) { m_timeouts = t; }

    // Applies the settings in raw mode (no echo, no line editing, no
    // character translation; the receiver is on and modem lines are ignored
    // unless hardware flow control is chosen). False when the system refuses.
    bool apply(const SerialSettings& s);
    // The rate the line runs at now; 0 when it cannot be read.
    uint32_t currentBaudRate() const;

    // One read of at most n bytes under the read time-outs: the count (0 when
    // the time-out passed with no byte) or -1 (errno set).
    long read(void* buf, size_t n);
    // The same read, ending at the latest at untilMs on the monotonic clock
    // (pv::monotonicMillis); -1: no end beyond the read time-outs.
    long read(void* buf, size_t n, int64_t untilMs);
    // One write under the write time-outs: the count written (fewer than n
    // when the time-out passed) or -1 (errno set).
    long write(const void* buf, size_t n);
    // Waits until every written byte has left (tcdrain).
    bool drain();

    // Modem lines. Lines that the device does not have (a pseudo-terminal)
    // are no error: the result is then true.
    bool setDtr(bool on);
    bool setRts(bool on);

private:
    bool setModemLine(int bit, bool on);

    int m_fd = -1;
    SerialTimeouts m_timeouts;
};

}  // namespace pv
