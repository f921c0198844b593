// Serial port of the first serial implementation (device type 2).
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "platform/pv_serial.h"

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

class gxSerialComm {
public:
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit gxSerialComm(const LoggerRef& logger);
    // Runs Close.
    virtual ~gxSerialComm();
    gxSerialComm(const gxSerialComm&) = delete;
    gxSerialComm& operator=(const gxSerialComm&) = delete;

    // 6 on success, -1 on failure (error 7; the handle is then invalid).
    int OpenSerialPort(const char* path);
    // Time-outs and line settings from the stored values: 1, or -1.
    int InitSerialPort();
    // OpenSerialPort, store the settings, InitSerialPort: 6 or -1.
    int OpenAndInitPort(const char* path, int baudRate, char parity, int byteSize, int stopBits, int flowMode,
                        bool binary, int timeout);
    // Drops DTR for 250 ms, then closes the handle.
    void Close();

    // One system read or write: the count or -1.
    int RawRead(void* buf, int n);
    int RawWrite(const void* buf, int n);
    // n bytes one at a time; the time-out restarts after every byte. On a
    // time-out the bytes that came (error 16); -1 on a read error.
    int Recv(char* out, int n, int t);
    // Every byte, then drained: the count; -1 on an error or when the
    // time-out passed with bytes still unsent.
    int Send(const char* data, int n, int t);

    int getErrorCode() const { return m_nError; }
    void setErrorCode(int code) { m_nError = code; }
    void clearError() { m_nError = scomm_NO_ERROR; }
    const char* getErrorText() const { return errorText(m_nError); }
    // Codes outside 0-17 read as 1.
    static const char* errorText(int code);

    // The handle is not empty (it may be invalid after a failed open).
    bool hasHandle() const { return m_state != State::Empty; }
    // 0 empty, 0xFFFFFFFF invalid, else the descriptor.
    uint32_t handleValue() const;
    const pv::SerialTimeouts& getTimeouts() const { return m_port.getTimeouts(); }
    const pv::SerialSettings& getDcb() const { return m_dcb; }
    uint32_t currentBaudRate() const { return m_port.currentBaudRate(); }
    int getBytesRead() const { return m_nBytesRead; }
    int getBytesWritten() const { return m_nBytesWritten; }

private:
    enum class State { Empty, Invalid, Valid };

    void log(int level, const char* format, ...);

    LoggerRef m_pLogger;
    pv::SerialPort m_port;
    State m_state = State::Empty;
    int m_nBaudRate = 9600;
    int m_nByteSize = 8;
    char m_cParity = 'N';
    int m_nStopBits = 1;
    int m_nFlowMode = 3;
    int m_nBinary = 1;
    int m_nError = scomm_NO_ERROR;
    pv::SerialSettings m_dcb;
    int m_nBytesRead = 0;
    int m_nBytesWritten = 0;
    int m_nTimeOut = 200;
};

} // namespace basalt::impl::simple::io::rs232
