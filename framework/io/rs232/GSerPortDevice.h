// The serial implementation over one port class: opening with the port's
// line settings, closing, sending, reading with one put-back byte. Each
// implementation adds its path rule, its single-byte read and its error
// logging, and says how its port opens (flow mode, success value) and
// whether every transfer starts from a cleared port error.
#pragma once

#include "framework/base/string_new.h"
#include "framework/io/rs232/AGSerDevice.h"
#include "framework/logger/LogHelper.h"
#include "platform/pv_serial.h"

namespace basalt::impl::simple::io::rs232 {

template <class Port>
class GSerPortDevice : public basalt::io::rs232::AGSerDevice {
public:
    // How the implementation drives its port.
    struct PortUse {
        const char* openScope;    // scope name of Open
        int flowMode;             // flow mode given to the port
        int openOk;               // the port's value of a successful opening
        int nullBufferError;      // the port error of a read into no buffer
        bool clearsPortError;     // each transfer starts from a cleared port error
    };

    bool Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout) override
    {
        basalt::logger::LogHelper lh(getLog(), m_use.openScope);
        const char* portText = port ? port : "";
        clearError();
        m_sPath = portPath(portText);
        // The log names the device the system opens, not the Windows form of the name.
        const std::string mapped = pv::serialDevicePath(m_sPath.c_str());
        const char* device = mapped.empty() ? m_sPath.c_str() : mapped.c_str();
        lh.trace(4, "[Id=%s]Open(%s)", portText, device);
        m_cSerialComm.clearError();
        if (m_cSerialComm.hasHandle()) {
            lh.trace(4, "[Id=%s]m_cSerialComm.Close(%s):hComHandle:0x%08X", portText, device,
                     m_cSerialComm.handleValue());
            m_cSerialComm.Close();
        }
        int rc = m_cSerialComm.OpenAndInitPort(m_sPath.c_str(), baudRate, parity, byteSize, stopBits,
                                               m_use.flowMode, true, timeout);
        lh.trace(4, "InitSerialPort:%s, nBaudRate=%d", device, baudRate);
        if (rc == m_use.openOk) {
            lh.trace(4, "[Id=%s]InitSerialPort(%s):hComHandle:0x%08X", portText, device,
                     m_cSerialComm.handleValue());
            return true;
        }
        m_cSerialComm.Close();
        lh.trace(4, "[Id=%s]Err:InitSerialPort(%s):hComHandle:0x%08X", portText, device,
                 m_cSerialComm.handleValue());
        handleError(basalt::io::rs232::enSerDevErrOpen, errorText(basalt::io::rs232::enSerDevErrOpen));
        lh.setError(basalt::io::rs232::enSerDevErrOpen);
        return false;
    }

    void Close() override
    {
        if (isOpened())
            m_cSerialComm.Close();
    }

    bool isOpened() override { return m_cSerialComm.hasHandle(); }

    int Send(const char* data, int length, int t) override
    {
        startTransfer();
        return m_cSerialComm.Send(data, length, t);
    }

    // A size of 0 or less delivers nothing and leaves the buffer alone.
    int Recv(char* out, int size, int t) override
    {
        startTransfer();
        if (size <= 0)
            return 0;
        if (!out) {
            m_cSerialComm.setErrorCode(m_use.nullBufferError);
            return -1;
        }
        if (m_nPutBack < 0)
            return m_cSerialComm.Recv(out, size, t);
        int pb = m_nPutBack;
        out[0] = static_cast<char>(pb);
        m_nPutBack = -1;
        int r = m_cSerialComm.Recv(out + 1, size - 1, t);
        if (r < 0) {
            // The failure is reported; the put-back byte waits for the next read.
            m_nPutBack = pb;
            return r;
        }
        return r + 1;
    }

    int SendByte(int byte, int t) override
    {
        startTransfer();
        char c = static_cast<char>(byte);
        return m_cSerialComm.Send(&c, 1, t);
    }

    void PutBackByte(int byte) override { m_nPutBack = byte & 0xFF; }

    // Stores code and text with the port's code and text as extended error.
    virtual int handleError(int code, const char* text) = 0;

    const char* getPath() const { return m_sPath.c_str(); }
    Port& getPort() { return m_cSerialComm; }

protected:
    GSerPortDevice(const LoggerRef& logger, const PortUse& use) : AGSerDevice(logger), m_use(use), m_cSerialComm(logger) {}

    // Device path of a port text.
    virtual basalt::base::string_new<char> portPath(const char* port) const = 0;

    // The put-back byte, if one waits (then it no longer does); else -1.
    int takePutBack()
    {
        int b = m_nPutBack;
        m_nPutBack = -1;
        return b;
    }

    void startTransfer()
    {
        if (m_use.clearsPortError)
            m_cSerialComm.clearError();
    }

    const PortUse m_use;
    basalt::base::string_new<char> m_sPath;
    Port m_cSerialComm;
    int m_nLastLoggedError = 0;
    int m_nPutBack = -1;
};

} // namespace basalt::impl::simple::io::rs232
