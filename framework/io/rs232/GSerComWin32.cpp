/*
 * Implements a serial port whose transfers either complete in full or fail. RawRead and RawWrite
 * make one call on the port and may move fewer bytes than asked; Recv and Send loop over them
 * until the count is reached or the time-out passes. OpenSerialPort must succeed first, because
 * the raw calls and the line set-up refuse any state but Valid. Failures return -1 and leave the
 * cause in m_nError.
 */
#include "framework/io/rs232/GSerComWin32.h"

#include <cerrno>

#include "framework/sys/SysUtils.h"
#include "platform/pv_clock.h"

namespace basalt::impl::simple::io::rs232 {

using namespace basalt::io::rs232;

GSerComWin32::GSerComWin32(const LoggerRef& logger) : GSerCom(logger) {}

GSerComWin32::~GSerComWin32()
{
    Close();
}

int GSerComWin32::OpenSerialPort(const char* path)
{
    log(3, "GSerComWin32::OpenSerialPort():enter");
    if (!openPort(path)) {
        // Invalid, unlike Empty, makes hasHandle true and lets Close reset the state after a
        // failed open.
        m_state = State::Invalid;
        log(3, "GSerComWin32::OpenSerialPort():exit,1,error");
        m_nError = enSerComErrOpen;
        return -1;
    }
    m_state = State::Valid;
    log(3, "GSerComWin32::OpenSerialPort():exit,Ok!");
    return 0;
}

int GSerComWin32::InitSerialPort()
{
    // Modes 0 and 2 both mean no flow control. An unlisted mode stays Invalid and is passed on as
    // such, not treated as none.
    SerFlowKind flow = SerFlowKind::Invalid;
    switch (m_nFlowMode) {
    case 1: flow = SerFlowKind::Hardware; break;
    case 0:
    case 2: flow = SerFlowKind::None; break;
    case 3: flow = SerFlowKind::XonXoff; break;
    default: break;
    }
    static constexpr LineErrors errors{enSerComErrBaudRate, enSerComErrParity, enSerComErrStopBits,
                                       enSerComErrByteSize, enSerComErrFlow,   enSerComErrInit};
    return applyLine(flow, errors, 0);
}

void GSerComWin32::Close()
{
    log(3, "GSerComWin32::Close(),enter");
    if (m_state != State::Empty) {
        m_port.close();
        m_state = State::Empty;
        log(3, "GSerComWin32::Close(),exit,Ok");
    } else {
        log(3, "GSerComWin32::Close(),exit,device_handle=0");
    }
}

int GSerComWin32::RawRead(void* buf, int n, int64_t untilMs)
{
    // A negative n is refused before the cast to size_t, which would make it a huge count. Setting
    // errno gives the log below a reason even though the port was not called.
    long k = (m_state == State::Valid && n >= 0) ? m_port.read(buf, static_cast<size_t>(n), untilMs)
                                                 : (errno = EBADF, -1);
    if (k < 0) {
        // The first log call may change errno, so it is saved and restored before getLastErrorText
        // reads the reason.
        int err = errno;
        log(6, "GSerComWin32::RawRead(),RECEIVE_ERROR");
        errno = err;
        log(6, "m_hSerWinDev=%X,sErr=%s", handleValue(), basalt::utils::getLastErrorText().c_str());
        m_nError = enSerComErrReceive;
        return -1;
    }
    return static_cast<int>(k);
}

int GSerComWin32::RawWrite(const void* buf, int n)
{
    long k = (m_state == State::Valid && n >= 0) ? m_port.write(buf, static_cast<size_t>(n)) : (errno = EBADF, -1);
    if (k < 0) {
        m_nError = enSerComErrTransmit;
        return -1;
    }
    return static_cast<int>(k);
}

int GSerComWin32::Recv(char* out, int n, int t)
{
    try {
        if (n > 0 && !out) {
            log(6, "GSerComWin32::Recv(),exit,err,RECEIVE_ERROR,1");
            m_nError = enSerComErrReceive;
            return -1;
        }
        // The time-out runs from the start of the call, however the bytes come.
        const int64_t until = pv::monotonicMillis() + (t > 0 ? t : 0);
        // With n of 0 or less the loop is skipped and the result is 0. On failure, bytes already
        // read remain in out, but their number is not reported: 2 of 4 bytes followed by silence
        // gives -1.
        int got = 0;
        while (got < n) {
            int r = RawRead(out + got, 1, until);
            if (r > 0) {
                got += 1;
            } else if (r < 0) {
                log(6, "GSerComWin32::Recv(),exit,err,RECEIVE_ERROR,1");
                m_nError = enSerComErrReceive;
                // The clock is checked only after an empty read, so a byte that was delivered
                // still counts at the deadline.
                return -1;
            } else if (pv::monotonicMillis() >= until) {
                m_nError = enSerComErrRecvTimeout;
                return -1;
            }
        }
        m_nBytesRead = got;
        return got;
    } catch (...) {
        log(7, "GSerComWin32::Recv:Unhandled exception");
        log(6, "GSerComWin32::Recv(),exit,err,RECEIVE_ERROR,2");
        m_nError = enSerComErrReceive;
        return -1;
    }
}

int GSerComWin32::Send(const char* data, int n, int t)
{
    if (n > 0 && !data) {
        m_nError = enSerComErrTransmit;
        return -1;
    }
    int64_t start = pv::monotonicMillis();
    int sent = 0;
    for (;;) {
        // Also the exit for n of 0 or less, which returns 0 without writing. The drain comes after
        // the last time check, so its duration is not counted against t.
        if (sent >= n) {
            m_port.drain();
            m_nBytesWritten = sent;
            return sent;
        }
        int r = RawWrite(data + sent, n - sent);
        if (r < 0) {
            m_nError = enSerComErrTransmit;
            return -1;
        }
        // With n=10 and t=100, a first write of 6 bytes that ends after 150 ms fails with a
        // time-out; had it taken all 10, the call would succeed.
        sent += r;
        // A write that completes the buffer is a success, however late.
        if (sent < n && pv::monotonicMillis() - start > t) {
            m_nError = enSerComErrSendTimeout;
            return -1;
        }
    }
}

} // namespace basalt::impl::simple::io::rs232
