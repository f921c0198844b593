/*
 * Converts a serial address between its members and a comma-separated text, and lets callers
 * recognise the type by name through getInterface. toString and parse share one field order and
 * must change together, or a written address would no longer read back.
 */
#include "framework/io/rs232/AddrRs232.h"

#include <cstring>
#include <vector>

#include "framework/io/AddrFields.h"
#include "framework/logger/ILogger.h"

namespace basalt::io::rs232 {

AddrRs232::AddrRs232() : sPort("1"), nBaudRate(115200), nByteSize(8), cParity('N'), nStopBits(1), nTimeOut(200) {}

AddrRs232::AddrRs232(const char* port, int32_t baudRate, int32_t byteSize, char parity, int32_t stopBits,
                     int32_t timeOut)
    : sPort(port), nBaudRate(baudRate), nByteSize(byteSize), cParity(parity), nStopBits(stopBits),
      nTimeOut(timeOut)
{
}

const char* AddrRs232::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* AddrRs232::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return nullptr;
}

AddrRs232::String AddrRs232::parityText() const
{
    // Parity 0 gives an empty string instead of one holding a zero character; parse turns the
    // empty field back into 0.
    return cParity ? String(1, cParity) : String();
}

void AddrRs232::trace(basalt::logger::ILogger* log)
{
    if (!log)
        return;
    // Exceptions from formatting or logging stop here, so tracing cannot break the caller.
    try {
        log->trace(3, "{sPort=%s,nBaudRate=%d,nByteSize=%d,cParity=%s,nStopBits=%d}", sPort.c_str(), nBaudRate,
                   nByteSize, parityText().c_str(), nStopBits);
    } catch (...) {
    }
}

AddrRs232::String AddrRs232::toString()
{
    return String::format("%s,%d,%d,%s,%d,%d", sPort.c_str(), nBaudRate, nByteSize, parityText().c_str(), nStopBits,
                          nTimeOut);
}

// On a default address, "2,9600" sets the port and baud rate and keeps 8, N, 1 and 200. Fields
// past the sixth are ignored.
int AddrRs232::parse(const char* text, basalt::logger::ILogger* log)
{
    if (!text)
        return 0;
    std::vector<String> f = detail::splitAddrFields(text, log);
    const size_t n = f.size();
    if (n > 0)
        sPort = f[0];
    if (n > 1)
        nBaudRate = String::toInt(f[1]);
    if (n > 2)
        nByteSize = String::toInt(f[2]);
    // Just the first character counts; the empty check keeps [0] within the string.
    if (n > 3)
        cParity = f[3].empty() ? '\0' : f[3][0];
    if (n > 4)
        nStopBits = String::toInt(f[4]);
    if (n > 5)
        nTimeOut = String::toInt(f[5]);
    return 1;
}

} // namespace basalt::io::rs232
