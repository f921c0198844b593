/*
 * Holds a serial address of the framework behind the protocol address interface. The constructors
 * create, copy or share that address, and text form and trace are passed on to it. Parsing does
 * not edit the held address but puts a new one in its place.
 */
#include "prot/io/rs232/PrAddrRs232.h"

namespace prot::io::rs232 {

using basalt::base::GRefPtr;
using basalt::io::rs232::AddrRs232;

PrAddrRs232::PrAddrRs232() : APrAddr(enAddrKindRs232), m_pAddr(new AddrRs232()) {}

// Builds a separate object from the six settings, so later changes to the argument do not reach
// this one.
PrAddrRs232::PrAddrRs232(const AddrRs232& addr)
    : APrAddr(enAddrKindRs232),
      m_pAddr(new AddrRs232(addr.getPort().c_str(), addr.getBaudRate(), addr.getByteSize(), addr.getParity(),
                            addr.getStopBits(), addr.getTimeOut())) {}

PrAddrRs232::PrAddrRs232(const GRefPtr<basalt::io::AAddr>& addr) : APrAddr(enAddrKindRs232) {
    AddrRs232* serial = nullptr;
    // An address of another type, such as a TCP one, fails the cast and is treated like a null
    // reference: a default serial address is used.
    if (!addr.isNull())
        serial = dynamic_cast<AddrRs232*>(addr.get());
    m_pAddr = serial != nullptr ? serial : new AddrRs232();
}

PrAddrRs232::~PrAddrRs232() = default;

PrAddrRs232::String PrAddrRs232::toString() {
    if (m_pAddr.isNull())
        return String();
    return m_pAddr->toString();
}

void PrAddrRs232::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        logger->trace(3, "PrAddrRs232::trace(),enter");
        if (!m_pAddr.isNull())
            m_pAddr->trace(logger);
        logger->trace(3, "PrAddrRs232::trace(),exit");
    } catch (...) {
        logger->trace(3, "PrAddrRs232::trace,Unhandled exception!!!");
    }
}

int PrAddrRs232::parse(const char* text) {
    if (text == nullptr)
        return -1;
    GRefPtr<AddrRs232> fresh(new AddrRs232());
    const int rc = fresh->parse(text, nullptr);
    // Done whatever the parse result is. References handed out earlier by getAddr() keep the
    // former object and do not see the new settings.
    m_pAddr = fresh;
    return rc;
}

} // namespace prot::io::rs232
