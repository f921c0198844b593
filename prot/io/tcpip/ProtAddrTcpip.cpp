/*
 * Gives the framework's plain and TLS addresses the protocol address interface. Each class creates
 * its own framework address and keeps it for life; both trace through one shared helper that
 * frames the framework's lines with an enter and an exit line.
 */
#include "prot/io/tcpip/ProtAddrTcpip.h"

namespace prot::io::tcpip {

using basalt::io::tcpip::AddrTcpip;
using basalt::io::tcpip::AddrTcpipSSL;

namespace {

// Enter line, the framework address's trace, exit line; an exception logged
// at debug level.
template <class A>
void traceWrapped(basalt::logger::ILogger* logger, A* addr, const char* cls) {
    if (logger == nullptr)
        return;
    try {
        // The name is passed in as text because getClassName() gives "APrAddr" for both classes.
        logger->trace(3, "%s::trace(),enter", cls);
        if (addr != nullptr)
            addr->trace(logger);
        logger->trace(3, "%s::trace(),exit", cls);
    } catch (...) {
        logger->trace(3, "%s::trace,Unhandled exception!!!", cls);
    }
}

} // namespace

// A null host becomes an empty one and a negative port becomes 0. Without that check, -1 would
// turn into 4294967295 in the cast to unsigned.
ProtAddrTcpip::ProtAddrTcpip(const char* host, int32_t port)
    : APrAddr(enAddrKindTcpip),
      m_pAddr(new AddrTcpip(host != nullptr ? host : "", static_cast<unsigned>(port < 0 ? 0 : port))) {}

ProtAddrTcpip::~ProtAddrTcpip() = default;

void ProtAddrTcpip::trace(basalt::logger::ILogger* logger) {
    traceWrapped(logger, m_pAddr.get(), "ProtAddrTcpip");
}

ProtAddrTcpipSsl::ProtAddrTcpipSsl() : APrAddr(enAddrKindTcpipSsl), m_pAddr(new AddrTcpipSSL()) {}

ProtAddrTcpipSsl::~ProtAddrTcpipSsl() = default;

void ProtAddrTcpipSsl::trace(basalt::logger::ILogger* logger) {
    traceWrapped(logger, m_pAddr.get(), "ProtAddrTcpipSsl");
}

} // namespace prot::io::tcpip
