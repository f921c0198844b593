#include "framework/io/rs232/GSerDeviceImplGx.h"

#include "framework/base/GStringUtils.h"
#include "framework/logger/ALogger.h"
#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::base::string_new;
using basalt::logger::LogHelper;

GSerDeviceImplGx::GSerDeviceImplGx(const LoggerRef& logger) : AGSerDevice(logger), m_cSerialComm(logger) {}

GSerDeviceImplGx::~GSerDeviceImplGx() = default;

const char* GSerDeviceImplGx::getClassName() const
{
    return CLASS_NAME;
}

string_new<char> GSerDeviceImplGx::devicePath(const char* port)
{
    const char* p = port ? port : "";
    if (basalt::base::GStringUtils::isNumber(p))
        return string_new<char>::format("\\\\.\\COM%s", p);
    return string_new<char>(p);
}

bool GSerDeviceImplGx::Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout)
{
    LogHelper lh(getLog(), "GSerDeviceImplGx::Open");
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
    int rc = m_cSerialComm.OpenAndInitPort(m_sPath.c_str(), baudRate, parity, byteSize, stopBits, 3, true, timeout);
    lh.trace(4, "InitSerialPort:%s, nBaudRate=%d", m_sPath.c_str(), baudRate);
    if (rc == 6) {
        lh.trace(4, "[Id=%s]InitSerialPort(%s):hComHandle:0x%08X", portText, m_sPath.c_str(),
                 m_cSerialComm.handleValue());
        return true;
    }
    m_cSerialComm.Close();
    lh.trace(4, "[Id=%s]Err:InitSerialPort(%s):hComHandle:0x%08X", portText, m_sPath.c_str(),
             m_cSerialComm.handleValue());
    handleError(basalt::io::rs232::enSerDevErrOpen, errorText(basalt::io::rs232::enSerDevErrOpen));
    lh.setError(basalt::io::rs232::enSerDevErrOpen);
    return false;
}

void GSerDeviceImplGx::Close()
{
    if (isOpened())
        m_cSerialComm.Close();
}

bool GSerDeviceImplGx::isOpened()
{
    return m_cSerialComm.hasHandle();
}

int GSerDeviceImplGx::Send(const char* data, int length, int t)
{
    return m_cSerialComm.Send(data, length, t);
}

int GSerDeviceImplGx::Recv(char* out, int size, int t)
{
    if (size <= 0)
        return 0;
    if (!out) {
        m_cSerialComm.setErrorCode(scomm_RECEIVE_ERROR);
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

int GSerDeviceImplGx::SendByte(int byte, int t)
{
    char c = static_cast<char>(byte);
    return m_cSerialComm.Send(&c, 1, t);
}

int GSerDeviceImplGx::RecvByte(int t)
{
    if (m_nPutBack >= 0) {
        int b = m_nPutBack;
        m_nPutBack = -1;
        return b;
    }
    char c = 0;
    int r = m_cSerialComm.Recv(&c, 1, t);
    if (r == 1)
        return static_cast<unsigned char>(c);
    if (r == 0)
        return -1;
    handleError(basalt::io::rs232::enSerDevErrReceive, errorText(basalt::io::rs232::enSerDevErrReceive));
    return -1;
}

void GSerDeviceImplGx::PutBackByte(int byte)
{
    m_nPutBack = byte & 0xFF;
}

int GSerDeviceImplGx::handleError(int code, const char* text)
{
    setError(code, text, m_cSerialComm.getErrorCode(), m_cSerialComm.getErrorText());
    if (code != m_nLastLoggedError) {
        m_nLastLoggedError = code;
        if (basalt::logger::ILogger* lg = getLog()) {
            int level = (code == basalt::io::rs232::enSerDevErrReceive &&
                         m_cSerialComm.getErrorCode() == scomm_RECEIVE_TIMEOUT)
                            ? 5
                            : 6;
            lg->trace(level, "GSerDeviceImplGx::handleError(),%d->%s", code, getExtErrorText());
        }
    }
    return code;
}

} // namespace basalt::impl::simple::io::rs232
