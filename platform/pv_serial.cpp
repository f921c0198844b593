// termios2 is used throughout (the glibc termios header cannot be included
// together with it), so the line is configured through ioctl alone.
#include "platform/pv_serial.h"

#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/pv_clock.h"

namespace pv {

namespace {

// Pairs a rate in baud with its termios constant, which is a code for c_cflag and not the rate
// itself.
struct RateEntry {
    uint32_t rate;
    tcflag_t code;
};

const RateEntry kRates[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// Leaves *code untouched when the rate is not in the table; apply() then takes the route for free
// rates.
bool rateCode(uint32_t rate, tcflag_t* code)
{
    for (const auto& e : kRates) {
        if (e.rate == rate) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

// Parses "COMn" with n >= 1; the number as n-1 or -1.
long comIndex(const char* s)
{
    // The tests run left to right and stop at the first mismatch, so a name shorter than three
    // characters is not read past its end.
    if ((s[0] != 'C' && s[0] != 'c') || (s[1] != 'O' && s[1] != 'o') || (s[2] != 'M' && s[2] != 'm'))
        return -1;
    const char* digits = s + 3;
    // Rules out COM0 and leading zeros such as COM01.
    if (*digits < '1' || *digits > '9')
        return -1;
    long n = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        n = n * 10 + (*p - '0');
        // Checked after each digit, so a long row of digits cannot overflow n. COM100000 is the
        // highest name accepted.
        if (n > 100000)
            return -1;
    }
    return n - 1;
}

// Milliseconds to wait for poll: -1 for no limit.
int pollWait(int64_t deadline, bool hasDeadline, int64_t extraLimit)
{
    // Takes the shorter of two limits, where -1 stands for none. A deadline 300 ms away with an
    // extraLimit of 50 gives 50; a passed deadline gives 0, which makes poll return at once.
    int64_t wait = -1;
    if (hasDeadline) {
        wait = deadline - monotonicMillis();
        if (wait < 0)
            wait = 0;
    }
    if (extraLimit >= 0 && (wait < 0 || extraLimit < wait))
        wait = extraLimit;
    if (wait > INT_MAX)
        wait = INT_MAX;
    return static_cast<int>(wait);
}

}  // namespace

std::string serialDevicePath(const char* name)
{
    if (!name || !*name)
        return std::string();
    if (name[0] == '/')
        return name;
    const char* com = name;
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        com = name + 4;
    long idx = comIndex(com);
    if (idx < 0)
        return std::string();
    // COM3 has index 2 and becomes /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(idx);
}

bool isStandardBaudRate(uint32_t rate)
{
    tcflag_t code;
    return rateCode(rate, &code);
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(const char* name)
{
    // A port that is already open is given up first, so after a failed open the object is closed.
    close();
    std::string path = serialDevicePath(name);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and later keeps read and write from
    // blocking, so that poll alone decides how long they wait.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Not shared: one holder of the port among the processes that lock it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved because the close may change it. A lock held elsewhere is reported as
        // EBUSY.
        int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = err;
        return false;
    }
    (void)::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    return true;
}

void SerialPort::close()
{
    // Does nothing on a closed port, so open() and the destructor can call it freely. The
    // time-outs are kept for the next open.
    if (m_fd >= 0) {
        (void)::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialPort::apply(const SerialSettings& s)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // Checked before the line is touched, so refused settings leave it as it was.
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8) {
        errno = EINVAL;
        return false;
    }
    struct termios2 tio;
    if (::ioctl(m_fd, TCGETS2, &tio) != 0)
        return false;

    // The flags are rebuilt from zero instead of edited, so nothing a former user of the line set
    // survives.
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CREAD;
    if (s.flow != SerialFlow::Hardware)
        tio.c_cflag |= CLOCAL;
    switch (s.byteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    switch (s.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: tio.c_cflag |= PARENB; break;
    case SerialParity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SerialParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (s.stopBits != SerialStopBits::One)
        tio.c_cflag |= CSTOPB;
    if (s.flow == SerialFlow::Hardware)
        tio.c_cflag |= CRTSCTS;
    if (s.flow == SerialFlow::XonXoff) {
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = s.xonChar;
        tio.c_cc[VSTOP] = s.xoffChar;
    }
    // With both 0 a read returns at once with what is there; the time-outs are kept by poll in
    // read().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    tcflag_t code;
    // 115200 has a constant and uses it. 250000 has none, so BOTHER tells the kernel to take the
    // rate from c_ispeed and c_ospeed.
    if (rateCode(s.baudRate, &code)) {
        tio.c_cflag |= code;
    } else {
        tio.c_cflag |= BOTHER;
    }
    tio.c_ispeed = s.baudRate;
    tio.c_ospeed = s.baudRate;
    // Takes effect at once, without waiting for pending output. Call drain() first when earlier
    // bytes must leave at the old rate.
    if (::ioctl(m_fd, TCSETS2, &tio) != 0)
        return false;

    // Modem lines as the flow mode wants them.
    if (s.flow == SerialFlow::Hardware) {
        setDtr(true);
        setRts(true);
    } else {
        // Without hardware flow control both lines are dropped, so a caller that needs DTR or RTS
        // must raise it after apply().
        setDtr(false);
        setRts(false);
    }
    return true;
}

uint32_t SerialPort::currentBaudRate() const
{
    struct termios2 tio;
    if (m_fd < 0 || ::ioctl(m_fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

long SerialPort::read(void* buf, size_t n)
{
    return read(buf, n, -1);
}

long SerialPort::read(void* buf, size_t n, int64_t untilMs)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (n == 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buf);
    const SerialTimeouts& t = m_timeouts;
    // Computed in 64 bits, since the multiplier times n can exceed 32. A multiplier of 2, n = 100
    // and a constant of 50 allow 250 ms.
    const uint64_t total = static_cast<uint64_t>(t.readTotalMultiplier) * n + t.readTotalConstant;
    // A total of 0 means no limit, not an immediate return.
    bool hasDeadline = total != 0;
    int64_t deadline = monotonicMillis() + static_cast<int64_t>(total);
    // untilMs can only bring the end forward. One already in the past still lets waiting bytes be
    // read.
    if (untilMs >= 0 && (!hasDeadline || untilMs < deadline)) {
        hasDeadline = true;
        deadline = untilMs;
    }
    size_t got = 0;
    while (got < n) {
        // The gap limit applies once a byte has come and starts afresh on each turn, while the
        // deadline stays fixed. With a gap of 20 and a total of 250, the read ends after 20 ms of
        // silence or at 250 ms.
        int64_t interval = -1;
        if (got > 0 && t.readInterval != 0)
            interval = t.readInterval;
        // Past the deadline the wait is 0: what the line holds already is taken.
        int wait = pollWait(deadline, hasDeadline, interval);
        struct pollfd pfd = {m_fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;  // a time-out passed
        if (pfd.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        ssize_t k = ::read(m_fd, out + got, n - got);
        if (k > 0) {
            got += static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // With VMIN at 0 an empty line can also read as 0 bytes, so only a hang-up or error
        // reported by poll makes 0 a failure.
        if (k == 0 && !(pfd.revents & (POLLHUP | POLLERR)))
            continue;
        // A read that returns 0 does not set errno, so the caller is given EIO.
        if (k == 0)
            errno = EIO;
        return -1;
    }
    return static_cast<long>(got);
}

long SerialPort::write(const void* buf, size_t n)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    const unsigned char* in = static_cast<const unsigned char*>(buf);
    const SerialTimeouts& t = m_timeouts;
    // Same formula as in read(); a total of 0 waits until all is written.
    const uint64_t total = static_cast<uint64_t>(t.writeTotalMultiplier) * n + t.writeTotalConstant;
    const bool hasDeadline = total != 0;
    const int64_t deadline = monotonicMillis() + static_cast<int64_t>(total);
    size_t done = 0;
    while (done < n) {
        // Tries before it waits, so room in the output buffer is used at once and poll is needed
        // only when the buffer is full.
        ssize_t k = ::write(m_fd, in + done, n - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno != EAGAIN)
            return -1;
        int wait = pollWait(deadline, hasDeadline, -1);
        // Checked only after an attempt that wrote nothing, so a write that keeps making progress
        // is not cut off at the deadline.
        if (hasDeadline && wait == 0)
            break;
        struct pollfd pfd = {m_fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0)
            break;
        if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) {
            errno = EIO;
            return -1;
        }
    }
    // Counts bytes handed to the driver, which may still be on their way out; drain() waits for
    // those.
    return static_cast<long>(done);
}

bool SerialPort::drain()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    for (;;) {
        // A non-zero argument sends no break and only waits for the output to empty. There is no
        // time-out, so a line held by flow control can keep the caller here.
        if (::ioctl(m_fd, TCSBRK, 1) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool SerialPort::setModemLine(int bit, bool on)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // These requests set or clear just the bits given, so changing DTR leaves RTS as it is, and
    // the reverse.
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
        return true;
    // A pseudo-terminal has no modem lines.
    return errno == EINVAL || errno == ENOTTY;
}

bool SerialPort::setDtr(bool on)
{
    return setModemLine(TIOCM_DTR, on);
}

bool SerialPort::setRts(bool on)
{
    return setModemLine(TIOCM_RTS, on);
}

}  // namespace pv
