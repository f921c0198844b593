/*
 * Stores where and how the cash register is reached. Each constructor sets the link type and fills
 * the one matching address, so the other two stay null and a reader should choose the getter by
 * m_nLinkType. The message time-out comes from the caller, the byte time-out from the shared
 * default.
 */
#include "prot/impl/ecr/EcrDataParams.h"

#include <cstring>

namespace prot::impl::ecr {

using basalt::base::GRefPtr;

namespace {

// Serial line settings of the cash-register link.
constexpr int32_t kByteSize = 8;
constexpr char kParity = 'N';
constexpr int32_t kStopBits = 1;
// Goes into the serial address only, and is separate from m_nTmOutByte.
constexpr int32_t kLineTimeOut = 200;

} // namespace

EcrDataParams::EcrDataParams(const char* port, int32_t baudRate, int32_t tmOutMsg)
    : m_nLinkType(enLinkRs232), m_nTmOutMsg(tmOutMsg), m_nTmOutByte(TMOUT_BYTE_DEFAULT) {
    m_pAddrRs232 = new basalt::io::rs232::AddrRs232(port ? port : "", baudRate, kByteSize, kParity, kStopBits,
                                                    kLineTimeOut);
}

// The type of the second argument selects the form: a number means a serial speed, a text means a
// TCP port. A port text whose value is zero or negative gives port 0, and a null host gives an
// empty one.
EcrDataParams::EcrDataParams(const char* host, const char* portText, int32_t tmOutMsg)
    : m_nLinkType(enLinkTcpip), m_nTmOutMsg(tmOutMsg), m_nTmOutByte(TMOUT_BYTE_DEFAULT) {
    const int port = String::toInt(String(portText));
    m_pAddrTcpip = new basalt::io::tcpip::AddrTcpip(host ? host : "", port > 0 ? static_cast<unsigned>(port) : 0u);
}

EcrDataParams::EcrDataParams(const GRefPtr<basalt::io::usb::DevParUsb>& devPar, int32_t tmOutMsg)
    : m_nLinkType(enLinkUsb), m_nTmOutMsg(tmOutMsg), m_nTmOutByte(TMOUT_BYTE_DEFAULT), m_pDevParUsb(devPar) {}

EcrDataParams::~EcrDataParams() = default;

// The object's own class name gets no answer of its own here.
basalt::base::IGUnk* EcrDataParams::getInterface(const char* name) {
    return APrData::getInterface(name);
}

EcrDataParams::String EcrDataParams::toString() {
    return String();
}

void EcrDataParams::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr) {
        return;
    }
    try {
        logger->trace(3, "EcrDataParams::trace(),enter");
        logger->trace(4, "{m_nTmOutMsg=%d}", m_nTmOutMsg);
        logger->trace(4, "{m_nTmOutByte=%d}", m_nTmOutByte);
        // Only the serial form has this address. The USB and TCP forms trace their time-outs
        // alone.
        if (m_pAddrRs232.get() != nullptr) {
            m_pAddrRs232->trace(logger);
        }
        logger->trace(3, "EcrDataParams::trace(),exit");
    } catch (...) {
        try {
            logger->trace(3, "EcrDataParams::trace,Unhandled exception!!!");
        } catch (...) {
        }
    }
}

} // namespace prot::impl::ecr
