/*
 * Carries the opening sequence shared by the serial ports: open the device, store the requested
 * settings, then have the derived InitSerialPort apply them. The derived class maps its flow mode
 * and error codes and calls back into applyLine, which does the common work. m_state separates a
 * port never opened or closed again from one whose open failed.
 */
#include "framework/io/rs232/GSerCom.h"

#include <cerrno>
#include <cstdarg>
#include <string>

#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "framework/sys/SysUtils.h"

namespace basalt::io::rs232 {

GSerCom::GSerCom(const LoggerRef& logger) : m_pLogger(logger) {}

GSerCom::~GSerCom() = default;

const char* GSerCom::errorText(int code)
{
    return code == 0 ? "Serial port exception: No errors reported" : "";
}

uint32_t GSerCom::handleValue() const
{
    switch (m_state) {
    case State::Empty: return 0;
    case State::Invalid: return 0xFFFFFFFFu;
    default: return static_cast<uint32_t>(m_port.handle());
    }
}

void GSerCom::log(int level, const char* format, ...)
{
    basalt::logger::ILogger* lg = m_pLogger.get();
    if (!lg)
        return;
    va_list ap;
    va_start(ap, format);
    basalt::base::string_new<char> text = basalt::base::string_new<char>::formatDop(format, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in it, for example from a path,
    // is not read as a format again.
    lg->trace(level, "%s", text.c_str());
}

bool GSerCom::openPort(const char* path)
{
    // A null path skips the open and is logged as an empty name.
    if (path && m_port.open(path))
        return true;
    const std::string device = pv::serialDevicePath(path);
    if (device.empty()) {
        log(6, "Cannot open serial device: port \"%s\" names none (an absolute path, COMn or n)", path ? path : "");
    } else {
        const basalt::utils::SysText reason = basalt::utils::getLastErrorText();
        log(6, "Cannot open serial device %s: %s", device.c_str(), reason.c_str());
    }
    return false;
}

int GSerCom::OpenAndInitPort(const char* path, int baudRate, char parity, int byteSize, int stopBits, int flowMode,
                             bool binary, int timeout)
{
    int rc = OpenSerialPort(path);
    if (rc < 0)
        return -1;
    // Stored before InitSerialPort, which takes its values from these members. A failed open
    // returns earlier and leaves the former settings in place.
    m_nBaudRate = baudRate;
    m_nByteSize = byteSize;
    m_cParity = parity;
    m_nStopBits = stopBits;
    m_nFlowMode = flowMode;
    m_nBinary = binary ? 1 : 0;
    m_nTimeOut = timeout;
    // A failure here does not close the port opened above; the caller still has to call Close.
    if (InitSerialPort() < 0)
        return -1;
    return rc;
}

// The time-outs are set before the line settings are checked, so they change even when a setting
// is then refused. m_nError is written on failure only; success does not clear an older code.
int GSerCom::applyLine(SerFlowKind flow, const LineErrors& errors, int okResult)
{
    log(3, "InitSerialPort:enter");
    m_port.setTimeouts(portTimeouts(m_port.getTimeouts(), m_nTimeOut));
    // Built in a copy, so a refused setting leaves m_dcb as it was. With GSerComWin32's table, a
    // refused parity sets error -4.
    pv::SerialSettings dcb = m_dcb;
    switch (buildLineSettings(m_nBaudRate, m_cParity, m_nStopBits, m_nByteSize, flow, &dcb)) {
    case SerLineCheck::Ok: break;
    case SerLineCheck::BadBaud: m_nError = errors.baudRate; return -1;
    case SerLineCheck::BadParity: m_nError = errors.parity; return -1;
    case SerLineCheck::BadStopBits: m_nError = errors.stopBits; return -1;
    case SerLineCheck::BadByteSize: m_nError = errors.byteSize; return -1;
    case SerLineCheck::BadFlow: m_nError = errors.flow; return -1;
    }
    m_dcb = dcb;
    if (m_state != State::Valid || !m_port.apply(m_dcb)) {
        m_nError = errors.init;
        return -1;
    }
    return okResult;
}

} // namespace basalt::io::rs232
