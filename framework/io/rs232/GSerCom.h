// Abstract serial port of the second serial implementation.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "platform/pv_serial.h"

namespace basalt::io::rs232 {

// Port error codes of GSerCom ports (texts are empty, 0 excepted).
enum enSerComError : int {
    enSerComOk = 0,
    enSerComErrBaudRate = -3,
    enSerComErrParity = -4,
    enSerComErrStopBits = -5,
    enSerComErrByteSize = -6,
    enSerComErrFlow = -7,
    enSerComErrInit = -8,
    enSerComErrOpen = -10,
    enSerComErrReceive = -11,
    enSerComErrTransmit = -12,
    enSerComErrRecvTimeout = -13,
    enSerComErrSendTimeout = -14,
};

class GSerCom {
public:
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit GSerCom(const LoggerRef& logger);
    virtual ~GSerCom();
    GSerCom(const GSerCom&) = delete;
    GSerCom& operator=(const GSerCom&) = delete;

    virtual void Close() = 0;

    int getErrorCode() const { return m_nError; }
    void setErrorCode(int code) { m_nError = code; }
    void clearError() { m_nError = enSerComOk; }
    const char* getErrorText() const { return errorText(m_nError); }
    // "Serial port exception: No errors reported" for 0, else empty.
    static const char* errorText(int code);

    bool hasHandle() const { return m_state != State::Empty; }
    // 0 empty, 0xFFFFFFFF invalid, else the descriptor.
    uint32_t handleValue() const;

protected:
    enum class State { Empty, Invalid, Valid };

    void log(int level, const char* format, ...);

    LoggerRef m_pLogger;
    pv::SerialPort m_port;
    State m_state = State::Empty;
    int m_nBaudRate = 9600;
    int m_nByteSize = 8;
    char m_cParity = 'N';
    int m_nStopBits = 1;
    int m_nFlowMode = 0;
    int m_nBinary = 1;
    int m_nError = enSerComOk;
};

} // namespace basalt::io::rs232
