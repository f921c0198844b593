/*
 * Wraps an existing framework address: the constructor used fixes the kind, and tracing is passed
 * on to the wrapped object.
 */
#include "prot/io/APrAddr.h"

namespace prot::base {

PrAddrBase::PrAddrBase(basalt::io::AAddr* addr) : APrAddr(enAddrKindDevice), m_pAddr(addr) {}

PrAddrBase::PrAddrBase(const AddrRef& addr) : APrAddr(enAddrKindTcpip), m_pAddr(addr) {}

PrAddrBase::~PrAddrBase() = default;

void PrAddrBase::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr || m_pAddr.isNull())
        return;
    // Whatever the address's trace throws is dropped here, so logging cannot interrupt the caller.
    try {
        m_pAddr->trace(logger);
    } catch (...) {
    }
}

} // namespace prot::base
