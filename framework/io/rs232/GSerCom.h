// Abstract serial port of the two serial implementations: the handle state,
// the stored line settings and the opening with them; each port adds its
// error codes, its flow-control numbering, its reads and writes.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "framework/io/rs232/SerLineSettings.h"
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

    // 0 (or the port's own success value) on success, -1 on failure with
    // the port's open error; the handle is then invalid.
    virtual int OpenSerialPort(const char* path) = 0;
    // Time-outs and line settings from the stored values: the port's
    // success value, or -1.
    virtual int InitSerialPort() = 0;
    // OpenSerialPort, store the settings, InitSerialPort: the value of
    // OpenSerialPort, or -1.
    int OpenAndInitPort(const char* path, int baudRate, char parity, int byteSize, int stopBits, int flowMode,
                        bool binary, int timeout);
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
    const pv::SerialTimeouts& getTimeouts() const { return m_port.getTimeouts(); }
    const pv::SerialSettings& getDcb() const { return m_dcb; }
    uint32_t currentBaudRate() const { return m_port.currentBaudRate(); }
    int getBytesRead() const { return m_nBytesRead; }
    int getBytesWritten() const { return m_nBytesWritten; }

protected:
    enum class State { Empty, Invalid, Valid };

    // The port's error code of each refused line setting.
    struct LineErrors {
        int baudRate;
        int parity;
        int stopBits;
        int byteSize;
        int flow;
        int init;
    };

    void log(int level, const char* format, ...);
    // Opens the port; a failure is logged with the device the name maps to
    // and the system's reason. False on failure.
    bool openPort(const char* path);
    // Sets the time-outs and applies the stored line settings with the flow
    // control given: okResult, or -1 with the error of the refused setting.
    int applyLine(SerFlowKind flow, const LineErrors& errors, int okResult);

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
    pv::SerialSettings m_dcb;
    int m_nBytesRead = 0;
    int m_nBytesWritten = 0;
    int m_nTimeOut = 200;
};

} // namespace basalt::io::rs232
