/*
 * Combines the trace and interface lookup of a TCP address with those of its TLS settings. Tracing
 * through either base ends in the same trace method, which writes the address first and the
 * settings next.
 */
#include "framework/io/tcpip/AddrTcpipSSL.h"

#include <cstring>

#include "framework/logger/ILogger.h"

namespace basalt::io::tcpip {

AddrTcpipSSL::AddrTcpipSSL() : AddrTcpip(), PlusSSL(0) {}

AddrTcpipSSL::AddrTcpipSSL(const char* host, unsigned port) : AddrTcpip(host, port), PlusSSL(0) {}

AddrTcpipSSL::~AddrTcpipSSL() = default;

const char* AddrTcpipSSL::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* AddrTcpipSSL::getInterface(const char* name)
{
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return AddrTcpip::getInterface(name);
}

void AddrTcpipSSL::trace(basalt::logger::ILogger* log)
{
    if (log == nullptr)
        return;
    try {
        log->trace(3, "AddrTcpipSSL::trace(),enter");
        AddrTcpip::trace(log);
        // The qualified call is required: a plain tr(log) would reach the override below, which
        // calls trace again without end.
        PlusSSL::tr(log);
        log->trace(3, "AddrTcpipSSL::trace(),exit");
    } catch (...) {
        log->trace(3, "AddrTcpipSSL::trace,Unhandled exception!!!");
    }
}

void AddrTcpipSSL::tr(basalt::logger::ILogger* logger)
{
    trace(logger);
}

} // namespace basalt::io::tcpip
