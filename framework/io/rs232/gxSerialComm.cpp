/*
 * Runs a serial port through three states: OpenSerialPort makes it Valid or Invalid, Close returns
 * it to Empty, and the raw transfers fail unless it is Valid. Recv and Send repeat RawRead and
 * RawWrite until the whole count has moved or the time-out, counted from the start of the call,
 * has passed. Failures leave their code in m_nError, which a successful transfer does not reset,
 * so a caller that reads it must clear it beforehand.
 */
#include "framework/io/rs232/gxSerialComm.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_clock.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::io::rs232::SerFlowKind;

gxSerialComm::gxSerialComm(const LoggerRef& logger) : GSerCom(logger)
{
    // InitSerialPort maps mode 3 to no flow control, as it does mode 1.
    m_nFlowMode = 3;
}

gxSerialComm::~gxSerialComm()
{
    // Closing a port that is still Valid makes destruction wait for the DTR pulse; after an
    // explicit Close this returns at once.
    Close();
}

// Code 1 has no case of its own and gets the default text like an unknown code. The results are
// string literals, so the pointers stay valid.
const char* gxSerialComm::errorText(int code)
{
    switch (code) {
    case 0: return "Serial port exception: No errors reported";
    case 2: return "Serial port exception: Invalid baud rate";
    case 3: return "Serial port exception: Invalid character size";
    case 4: return "Serial port exception: Invalid flow control";
    case 5: return "Serial port exception: Cannot initialize serial device";
    case 6: return "Serial port exception: Invalid serial device handle";
    case 7: return "Serial port exception: Cannot open serial device";
    case 8: return "Serial port exception: Invalid parity";
    case 9: return "Serial port exception: Serial device receive error";
    case 10: return "Serial port exception: Invalid stop bit";
    case 11: return "Serial port exception: Serial device transmit error";
    case 12: return "Serial port exception: Invalid receive timeout";
    case 13: return "Serial port exception: Invalid transmit timeout";
    case 14: return "Serial port exception: Serial device busy";
    case 15: return "Serial port exception: Serial device not open";
    case 16: return "Serial port warning: Receive timeout overflow";
    case 17: return "Serial port exception: Transmit timeout overflow";
    default: return "Serial port exception: Invalid error code";
    }
}

int gxSerialComm::OpenSerialPort(const char* path)
{
    log(3, "gxSerialComm::OpenSerialPort():enter");
    if (!openPort(path)) {
        // Invalid, unlike Empty, makes the next Close call close() on the port, but without the
        // DTR pulse.
        m_state = State::Invalid;
        log(3, "gxSerialComm::OpenSerialPort():exit,1,error");
        m_nError = scomm_OPEN_ERROR;
        return -1;
    }
    m_state = State::Valid;
    log(3, "gxSerialComm::OpenSerialPort():device_handle=%X", handleValue());
    log(3, "gxSerialComm::OpenSerialPort():exit,Ok!");
    return 6;
}

int gxSerialComm::InitSerialPort()
{
    // A mode outside 0 to 3 keeps this value, for which buildLineSettings answers BadFlow.
    SerFlowKind flow = SerFlowKind::Invalid;
    switch (m_nFlowMode) {
    case 0: flow = SerFlowKind::Hardware; break;
    case 1:
    case 3: flow = SerFlowKind::None; break;
    case 2: flow = SerFlowKind::XonXoff; break;
    default: break;
    }
    // The list goes by position: baud rate, parity, stop bits, character size, flow, then
    // initialisation. Swapping two entries would report the wrong reason for a refused setting.
    static constexpr LineErrors errors{scomm_BAUDRATE_ERROR, scomm_PARITY_ERROR,      scomm_STOPBIT_ERROR,
                                       scomm_CS_ERROR,       scomm_FLOWCONTROL_ERROR, scomm_INIT_ERROR};
    return applyLine(flow, errors, 1);
}

void gxSerialComm::Close()
{
    log(3, "gxSerialComm::Close(),enter");
    // Makes a repeated Close harmless: no second pulse and no second close of the port.
    if (m_state == State::Empty) {
        log(3, "gxSerialComm::Close(),exit,1,device_handle=0");
        return;
    }
    if (m_state == State::Invalid) {
        m_port.close();
        m_state = State::Empty;
        log(3, "gxSerialComm::Close(),exit,2,device_handle=INVALID_HANDLE_VALUE");
        return;
    }
    // The calling thread sleeps through the pulse, so closing a Valid port takes at least 250 ms.
    // Both DTR changes need the open port and therefore come before close().
    m_port.setDtr(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    m_port.setDtr(true);
    m_port.close();
    m_state = State::Empty;
    log(3, "gxSerialComm::Close(),exit,Ok");
}

int gxSerialComm::RawRead(void* buf, int n, int64_t untilMs)
{
    // Without a Valid port, or with a negative n, nothing is read and errno is set as for a bad
    // descriptor, so both cases share the error path below. The test on n also keeps -1 from
    // turning into a huge size_t.
    long k = (m_state == State::Valid && n >= 0) ? m_port.read(buf, static_cast<size_t>(n), untilMs)
                                                 : (errno = EBADF, -1);
    if (k < 0) {
        // Logging may change errno, so the value is put back before the error text is fetched.
        int err = errno;
        log(6, "gxSerialComm::RawRead(),RECEIVE_ERROR");
        errno = err;
        log(6, "m_hgxSerDev=%X,sErr=%s", handleValue(), basalt::utils::getLastErrorText().c_str());
        m_nError = scomm_RECEIVE_ERROR;
        log(6, "gxSerialComm::RawRead(),exit,error,RECEIVE_ERROR");
        return -1;
    }
    return static_cast<int>(k);
}

// A count below n is not an error here; Send calls again for the rest.
int gxSerialComm::RawWrite(const void* buf, int n)
{
    long k = (m_state == State::Valid && n >= 0) ? m_port.write(buf, static_cast<size_t>(n)) : (errno = EBADF, -1);
    if (k < 0) {
        m_nError = scomm_TRANSMIT_ERROR;
        log(6, "gxSerialComm::RawWrite(),exit,error,TRANSMIT_ERROR!");
        return -1;
    }
    log(2, "gxSerialComm::RawWrite(),bytes=%d,bytes_moved=%d", n, static_cast<int>(k));
    return static_cast<int>(k);
}

// With n 10, t 500 and one byte every 150 ms, bytes arrive at 150, 300 and 450 ms, the next read
// comes back empty at 500 ms, and the answer is 3 with error 16. An n of 0 or less skips the loop
// and returns 0.
int gxSerialComm::Recv(char* out, int n, int t)
{
    try {
        if (n > 0 && !out) {
            m_nError = scomm_RECEIVE_ERROR;
            log(6, "gxSerialComm::Recv(),exit,err,RECEIVE_ERROR,1");
            return -1;
        }
        // The time-out runs from the start of the call, however the bytes come.
        const int64_t until = pv::monotonicMillis() + (t > 0 ? t : 0);
        int got = 0;
        while (got < n) {
            // What the line has, up to what is still missing.
            int r = RawRead(out + got, n - got, until);
            if (r > 0) {
                got += r;
            } else if (r < 0) {
                // Bytes received before the failure may already be in out, but their number is not
                // reported and m_nBytesRead keeps its earlier value.
                m_nError = scomm_RECEIVE_ERROR;
                log(6, "gxSerialComm::Recv(),exit,err,RECEIVE_ERROR,1");
                return -1;
            } else if (pv::monotonicMillis() >= until) {
                // The clock is consulted only after an empty read, so bytes that a read delivers
                // are kept even at the deadline. An empty read before the deadline simply goes
                // round again.
                m_nError = scomm_RECEIVE_TIMEOUT;
                m_nBytesRead = got;
                return got;
            }
        }
        m_nBytesRead = got;
        return got;
    } catch (...) {
        log(7, "gxSerialComm::Recv:Unhandled exception");
        log(6, "gxSerialComm::Recv(),exit,err,RECEIVE_ERROR,2");
        m_nError = scomm_RECEIVE_ERROR;
        return -1;
    }
}

int gxSerialComm::Send(const char* data, int n, int t)
{
    log(2, "gxSerialComm::Send(),Enter,bytes=%d,nTimeOut=%d", n, t);
    if (n > 0 && !data) {
        m_nError = scomm_TRANSMIT_ERROR;
        log(6, "gxSerialComm::Send(),Error=scomm_TRANSMIT_ERROR");
        return -1;
    }
    int64_t start = pv::monotonicMillis();
    int sent = 0;
    for (;;) {
        // Tested before writing, so an n of 0 or less writes nothing, drains and returns 0. The
        // time spent in drain is not held against t.
        if (sent >= n) {
            m_port.drain();
            m_nBytesWritten = sent;
            log(2, "gxSerialComm::Send(),Exit,Ok,bytes_moved=%d", sent);
            return sent;
        }
        int r = RawWrite(data + sent, n - sent);
        if (r < 0) {
            m_nError = scomm_TRANSMIT_ERROR;
            log(6, "gxSerialComm::Send(),Error=scomm_TRANSMIT_ERROR");
            return -1;
        }
        sent += r;
        // A write that completes the buffer is a success, however late.
        if (sent < n && pv::monotonicMillis() - start > t) {
            // With t -1 and two bytes, a first write that takes both still returns 2, while one
            // that takes a single byte ends here. Part of the data may then have gone out, so
            // sending the whole buffer again can repeat bytes.
            m_nError = scomm_TRANSMIT_TIMEOUT;
            log(5, "gxSerialComm::Send(),Warning=scomm_TRANSMIT_TIMEOUT");
            return -1;
        }
    }
}

} // namespace basalt::impl::simple::io::rs232
