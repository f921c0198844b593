#include "framework/io/rs232/GSerDeviceImplGx1.h"

#include <cstring>

#include "framework/logger/ALogger.h"
#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::base::string_new;
using basalt::logger::LogHelper;
using namespace basalt::io::rs232;

GSerDeviceImplGx1::GSerDeviceImplGx1(const LoggerRef& logger) : AGSerDevice(logger), m_cSerialComm(logger) {}

GSerDeviceImplGx1::~GSerDeviceImplGx1() = default;

const char* GSerDeviceImplGx1::getClassName() const
{
    return CLASS_NAME;
}

string_new<char> GSerDeviceImplGx1::devicePath(const char* port)
{
    const char* p = port ? port : "";
    if (!std::strstr(p, "tty"))
        return string_new<char>::format("\\\\.\\COM%s", p);
    return string_new<char>(p);
}

bool GSerDeviceImplGx1::Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout)
{
    LogHelper lh(getLog(), "GSerDeviceImplGx1::Open");
    const char* portText = port ? port : "";
    clearError();
    m_sPath = devicePath(portText);
    lh.trace(4, "[Id=%s]Open(%s)", portText, m_sPath.c_str());
    m_cSerialComm.clearError();
    if (m_cSerialComm.hasHandle()) {
        lh.trace(4, "[Id=%s]m_cSerialComm.Close(%s):hComHandle:0x%08X", portText, m_sPath.c_str(),
                 m_cSerialComm.handleValue());
        m_cSerialComm.Close();
    }
    int rc = m_cSerialComm.OpenAndInitPort(m_sPath.c_str(), baudRate, parity, byteSize, stopBits, 0, true, timeout);
    lh.trace(4, "InitSerialPort:%s, nBaudRate=%d", m_sPath.c_str(), baudRate);
    if (rc == 0) {
        lh.trace(4, "[Id=%s]InitSerialPort(%s):hComHandle:0x%08X", portText, m_sPath.c_str(),
                 m_cSerialComm.handleValue());
        return true;
    }
    m_cSerialComm.Close();
    lh.trace(4, "[Id=%s]Err:InitSerialPort(%s):hComHandle:0x%08X", portText, m_sPath.c_str(),
             m_cSerialComm.handleValue());
    handleError(enSerDevErrOpen, errorText(enSerDevErrOpen));
    lh.setError(enSerDevErrOpen);
    return false;
}

void GSerDeviceImplGx1::Close()
{
    if (isOpened())
        m_cSerialComm.Close();
}

bool GSerDeviceImplGx1::isOpened()
{
    return m_cSerialComm.hasHandle();
}

int GSerDeviceImplGx1::Send(const char* data, int length, int t)
{
    m_cSerialComm.clearError();
    return m_cSerialComm.Send(data, length, t);
}

int GSerDeviceImplGx1::Recv(char* out, int size, int t)
{
    m_cSerialComm.clearError();
    if (size <= 0)
        return 0;
    if (!out) {
        m_cSerialComm.setErrorCode(enSerComErrReceive);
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

int GSerDeviceImplGx1::SendByte(int byte, int t)
{
    m_cSerialComm.clearError();
    char c = static_cast<char>(byte);
    return m_cSerialComm.Send(&c, 1, t);
}

int GSerDeviceImplGx1::RecvByte(int t)
{
    if (m_nPutBack >= 0) {
        int b = m_nPutBack;
        m_nPutBack = -1;
        return b;
    }
    LogHelper lh(getLog(), "GSDIGx1::RecvByte():");
    try {
        m_cSerialComm.clearError();
        char c = 0;
        int r = m_cSerialComm.Recv(&c, 1, t);
        if (r == 1)
            return static_cast<unsigned char>(c);
        if (m_cSerialComm.getErrorCode() == enSerComErrRecvTimeout)
            handleError(enSerDevErrRecvTimeout, errorText(enSerDevErrRecvTimeout));
        else
            handleError(enSerDevErrReceive, errorText(enSerDevErrReceive));
        return -1;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return -1;
    }
}

void GSerDeviceImplGx1::PutBackByte(int byte)
{
    m_nPutBack = byte & 0xFF;
}

int GSerDeviceImplGx1::handleError(int code, const char* text)
{
    LogHelper lh(getLog(), "GSDIGx1::handleError():");
    try {
        setError(code, text, m_cSerialComm.getErrorCode(), m_cSerialComm.getErrorText());
        if (code != m_nLastLoggedError) {
            m_nLastLoggedError = code;
            if (code == enSerDevErrRecvTimeout)
                lh.trace(5, "RetCode=%d(%s)", code, text ? text : "");
            else
                lh.trace(6, "Error=%d(%s)", code, text ? text : "");
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return code;
}

} // namespace basalt::impl::simple::io::rs232
