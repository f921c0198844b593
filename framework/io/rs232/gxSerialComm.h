// Serial port of the first serial implementation (device type 2).
#pragma once

#include "framework/io/rs232/GSerCom.h"

namespace basalt::impl::simple::io::rs232 {

// Port error codes; the texts are those of getErrorText.
enum enGxSerialError : int {
    scomm_NO_ERROR = 0,
    scomm_INVALID_ERROR_CODE = 1,
    scomm_BAUDRATE_ERROR = 2,
    scomm_CS_ERROR = 3,
    scomm_FLOWCONTROL_ERROR = 4,
    scomm_INIT_ERROR = 5,
    scomm_INVALIDHANDLE_ERROR = 6,
    scomm_OPEN_ERROR = 7,
    scomm_PARITY_ERROR = 8,
    scomm_RECEIVE_ERROR = 9,
    scomm_STOPBIT_ERROR = 10,
    scomm_TRANSMIT_ERROR = 11,
    scomm_RECEIVE_TIMEOUT_ERROR = 12,
    scomm_TRANSMIT_TIMEOUT_ERROR = 13,
    scomm_BUSY_ERROR = 14,
    scomm_NOT_OPEN_ERROR = 15,
    scomm_RECEIVE_TIMEOUT = 16,
    scomm_TRANSMIT_TIMEOUT = 17,
};

class gxSerialComm : public basalt::io::rs232::GSerCom {
public:
    explicit gxSerialComm(const LoggerRef& logger);
    // Runs Close.
    ~gxSerialComm() override;

    // 6 on success, -1 on failure (error 7; the handle is then invalid).
    int OpenSerialPort(const char* path) override;
    // Time-outs and line settings from the stored values: 1, or -1.
    int InitSerialPort() override;
    // Drops DTR for 250 ms, then closes the handle.
    void Close() override;

    // One system read or write: the count or -1. A read ends at untilMs
    // (monotonic milliseconds) at the latest; -1: under the port's time-outs only.
    int RawRead(void* buf, int n, int64_t untilMs = -1);
    int RawWrite(const void* buf, int n);
    // n bytes, within t ms from the call, however they drip in. On a
    // time-out the bytes that came (error 16); -1 on a read error.
    int Recv(char* out, int n, int t);
    // Every byte, then drained: the count; -1 on an error or when the
    // time-out passed with bytes still unsent.
    int Send(const char* data, int n, int t);

    const char* getErrorText() const { return errorText(m_nError); }
    // Codes outside 0-17 read as 1.
    static const char* errorText(int code);
};

} // namespace basalt::impl::simple::io::rs232
