/*
 * Keeps the address and time-outs of one host request. Two references stand for the address, and
 * whichever setter runs clears the other reference, so at most one is set and getAddress needs no
 * flag to choose. usePinpadAddress is the guarded way in for an address named by the pin pad, and
 * it ends in the same plain setter. Time-outs are plain numbers, corrected when the I/O time-out
 * is read rather than when it is set.
 */
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"

#include <cstring>

namespace prot::impl::host::svhyper {

using prot::io::tcpip::ProtAddrTcpip;
using prot::io::tcpip::ProtAddrTcpipSsl;

ProtHyperHostParams::ProtHyperHostParams() = default;

ProtHyperHostParams::~ProtHyperHostParams() = default;

basalt::base::IGUnk* ProtHyperHostParams::getInterface(const char* name) {
    if (name != nullptr && (std::strcmp(name, CLASS_NAME) == 0 || std::strcmp(name, ASvHyperData::CLASS_NAME) == 0))
        return this;
    return APrData::getInterface(name);
}

ProtHyperHostParams::String ProtHyperHostParams::toString() {
    return String();
}

void ProtHyperHostParams::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr)
        return;
    // An exception from the address's own trace ends here as one log line, and the exit line is
    // then missing.
    try {
        logger->trace(2, "ProtHyperHostParams::trace(),enter");
        prot::base::APrAddr* addr = getAddress();
        if (addr != nullptr)
            addr->trace(logger);
        else
            logger->trace(6, "ProtHyperHostParams::trace(),pAddr=0");
        logger->trace(2, "ProtHyperHostParams::trace(),exit");
    } catch (...) {
        logger->trace(3, "ProtHyperHostParams::trace,Unhandled exception!!!");
    }
}

bool ProtHyperHostParams::parse(const char*, int, int) {
    setRetCode(-1);
    return false;
}

bool ProtHyperHostParams::setAddressTcpip(const char* host, int32_t port) {
    m_pAddrSsl.reset();
    m_pAddrTcpip = new ProtAddrTcpip(host, port);
    return true;
}

bool ProtHyperHostParams::setAddress(const char* host, int32_t port) {
    return setAddressTcpip(host, port);
}

ProtHyperHostParams::EnPinpadAddrUse ProtHyperHostParams::usePinpadAddress(const char* host, int32_t port) {
    if (m_nAddrSource != enAddrSrcPinpad)
        return enPpAddrNotUsed;
    // This test must come before setAddressTcpip, because that setter resets the TLS reference.
    if (m_pAddrSsl.get() != nullptr)
        return enPpAddrTlsKept;
    setAddressTcpip(host, port);
    return enPpAddrSet;
}

bool ProtHyperHostParams::setAddressSsl(const char* host, int32_t port, const char* keyFile, const char* password,
                                        const char* caFile) {
    // getAddress looks at the plain reference first, so one left set here would hide the new TLS
    // address.
    m_pAddrTcpip.reset();
    m_pAddrSsl = new ProtAddrTcpipSsl();
    ProtAddrTcpipSsl::AddrTcpipSSL* addr = m_pAddrSsl->getAddrTcpipSsl();
    // Null texts are stored as empty ones. The CA file goes into the certificate-file field, while
    // the terminal's own certificate travels in the key file.
    addr->setHost(host != nullptr ? host : "");
    addr->setPort(port);
    addr->setSslCertFile(caFile != nullptr ? caFile : "");
    addr->setSslKeyFile(keyFile != nullptr ? keyFile : "");
    addr->setSslPassword(password != nullptr ? password : "");
    addr->setSslEnabled(1);
    return true;
}

prot::base::APrAddr* ProtHyperHostParams::getAddress() const {
    if (!m_pAddrTcpip.isNull())
        return m_pAddrTcpip.get();
    if (!m_pAddrSsl.isNull())
        return m_pAddrSsl.get();
    return nullptr;
}

int32_t ProtHyperHostParams::getIoTmOut() {
    // With a host time-out of 45000, an I/O time-out of 0 or 49 reads as 45000, while 50 stays 50.
    // The replacement is written back, so a later setTmOut does not change it.
    if (m_nIoTmOut < IO_TMOUT_MIN)
        m_nIoTmOut = m_nTmOut;
    return m_nIoTmOut;
}

} // namespace prot::impl::host::svhyper
