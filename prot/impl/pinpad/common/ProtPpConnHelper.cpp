/*
 * Connects the pin pad by way of the protocol object, which holds the device, so this helper keeps
 * no link state of its own. connToEcr picks the serial, USB or TCP routine from the kind of the
 * address; each routine creates a device and hands it to the protocol object, where discFromEcr
 * later looks it up. A serial connect that fails can lead on to devRestart, which warns the
 * operator, pauses and restarts the port. The destructor disconnects, so a link lasts no longer
 * than its helper, and the protocol object has to outlive both. The static functions turn link
 * parameters or an address into the objects and names used here.
 */
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"

#include "framework/base/GThread.h"
#include "framework/io/DevFactory.h"
#include "framework/io/rs232/DevParRs232.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/io/usb/AdrUsb.h"
#include "framework/io/usb/DevParUsb.h"
#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

using basalt::base::GRefPtr;
using basalt::io::ADevPar;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::APrAddr;
using String = basalt::base::string_new<char>;

namespace {

// The restart warning, four lines each ended by CR LF.
constexpr const char RESTART_WARNING[] =
    "ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n";

// The fallback stands in only for a null pointer, which callers pass when there are no protocol
// options. An option that exists is parsed whatever it holds, so its own text decides the number.
int32_t optInt(const String* value, int32_t fallback) {
    if (value == nullptr)
        return fallback;
    return static_cast<int32_t>(String::toInt(*value));
}

} // namespace

ProtPpConnHelper::ProtPpConnHelper(prot::base::AProtObj* prot, prot::impl::ecr::EcrDataRequest* request)
    : m_pProt(prot), m_pRequest(request) {}

ProtPpConnHelper::~ProtPpConnHelper() {
    // An exception leaving a destructor would end the program, so whatever escapes the disconnect
    // is swallowed here.
    try {
        discFromEcr();
    } catch (...) {
    }
}

// Copes with a missing protocol object because the methods build their LogHelper from it before
// they check m_pProt.
basalt::logger::ILogger* ProtPpConnHelper::log() const {
    return m_pProt != nullptr ? m_pProt->getLoggerPtr() : nullptr;
}

prot::base::ProtOptions* ProtPpConnHelper::options() const {
    return m_pProt != nullptr ? m_pProt->getProtOptions() : nullptr;
}

bool ProtPpConnHelper::connToEcr(APrAddr* addr) {
    LogHelper lh(log(), "PPCH::connToEcr:");
    try {
        if (addr == nullptr) {
            lh.setError(-2);
            return false;
        }
        prot::base::ProtOptions* opts = options();
        // Without options the connect time-out is 60000 ms. Only the TCP routine uses the value:
        // serial has a constant of its own, and USB opens without a separate connect.
        const int32_t tmout = optInt(opts != nullptr ? &opts->m_sTmOutHostConnect : nullptr, 60000);
        lh.trace(4, "nKind=%d,nTmOut=%d", static_cast<int>(addr->getKind()), static_cast<int>(tmout));
        switch (addr->getKind()) {
            case APrAddr::enAddrKindRs232:
                return conRs234(addr, tmout);
            case APrAddr::enAddrKindDevice:
                return conUsb(addr, tmout);
            case APrAddr::enAddrKindTcpip:
            case APrAddr::enAddrKindTcpipSsl:
                return conIp(addr, tmout);
            // Any kind without a case of its own is tried as a serial address.
            default:
                return conRs234(addr, tmout);
        }
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Opens and connects a serial device. The wait is RS232_CONNECT_TMOUT, 5000, rather than the
// time-out connToEcr read from the options.
bool ProtPpConnHelper::conRs234(APrAddr* addr, int32_t) {
    LogHelper lh(log(), "PPCH::conRs234");
    try {
        if (m_pProt == nullptr || addr == nullptr) {
            lh.setError(-2);
            return false;
        }
        prot::base::ProtOptions* opts = options();
        // Every option value except "0" selects the alternative serial device; with no options at
        // all the plain one is used.
        const bool noBlock = opts != nullptr && opts->m_sIsSerDevNoBlk != "0";
        const int32_t type = noBlock ? basalt::io::enDevTypeRs232Alt : basalt::io::enDevTypeRs232;
        lh.trace(4, "nDevType=%d", static_cast<int>(type));
        GRefPtr<IDevice> dev = basalt::io::createDevice(m_pProt->getLogger(), type);
        // The device is handed over before it is checked, opened or connected, so the protocol
        // object has it even when this method then returns false. conUsb and conIp hand theirs
        // over only after success.
        m_pProt->setDevice(dev);
        addr->trace(log());
        if (dev.isNull()) {
            lh.setError(-4);
            return false;
        }
        if (!dev->Open(GRefPtr<ADevPar>(new basalt::io::rs232::DevParRs232()))) {
            lh.setError(-3);
            return false;
        }
        const bool connected = dev->Connect(addr->getAddr(), RS232_CONNECT_TMOUT);
        if (!connected) {
            const int32_t oper = m_pRequest != nullptr ? m_pRequest->getReqType() : 0;
            const int32_t echoTmOut = optInt(opts != nullptr ? &opts->m_sTmOutEchoTest : nullptr, 0);
            lh.trace(5, "Connect failed,nOper=%d,nTmOutEchoTest=%d", static_cast<int>(oper),
                     static_cast<int>(echoTmOut));
            // The restart is skipped only for an echo test that has a time-out of its own. With an
            // echo time-out of 3000 and operation 24 the method just fails; operation 1, or an
            // echo time-out of 0, runs devRestart first. The result is false either way, since the
            // connect is not repeated here.
            if (!(echoTmOut != 0 && oper == OPER_ECHO_TEST))
                devRestart();
            lh.setError(-2);
            return false;
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtPpConnHelper::conUsb(APrAddr* addr, int32_t) {
    LogHelper lh(log(), "PPCH::conUsb");
    try {
        if (m_pProt == nullptr || m_pProt->getSess() == nullptr || addr == nullptr) {
            lh.setError(-2);
            return false;
        }
        addr->trace(log());
        GRefPtr<IDevice> dev = basalt::io::createDevice(m_pProt->getLogger(), basalt::io::enDevTypeUsb);
        if (dev.isNull()) {
            lh.setError(-3);
            return false;
        }
        // For USB the address travels inside the open parameters and no Connect follows. Success
        // is judged by isOpened, not by the result of Open.
        dev->Open(usbDevPar(addr));
        if (dev->isOpened()) {
            m_pProt->setDevice(dev);
            return true;
        }
        lh.trace(5, "USB device not opened!");
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

GRefPtr<APrAddr> ProtPpConnHelper::linkAddress(prot::impl::ecr::EcrDataParams* params) {
    using prot::impl::ecr::EcrDataParams;
    GRefPtr<APrAddr> addr;
    if (params == nullptr)
        return addr;
    // Each branch leaves addr empty when its part of the parameters is missing, so callers have to
    // test the result for null.
    switch (params->m_nLinkType) {
        case EcrDataParams::enLinkUsb:
            if (params->getAddrUsb() != nullptr && !params->getAddrUsb()->getAddr().isNull())
                addr = new prot::base::PrAddrBase(params->getAddrUsb()->getAddr().get());
            break;
        case EcrDataParams::enLinkTcpip:
            if (basalt::io::tcpip::AddrTcpip* tcp = params->getAddrTcpip())
                addr = new prot::io::tcpip::ProtAddrTcpip(tcp->getHost().c_str(), tcp->getPort());
            break;
        default:
            if (params->getAddrRs232() != nullptr)
                addr = new prot::io::rs232::PrAddrRs232(GRefPtr<basalt::io::AAddr>(params->getAddrRs232()));
            break;
    }
    return addr;
}

// Builds "tcp:host:port", "rs232:port" or plain "usb". When the address for the link type is
// missing, only the bare kind is returned.
std::string ProtPpConnHelper::lineName(prot::impl::ecr::EcrDataParams* params) {
    using prot::impl::ecr::EcrDataParams;
    if (params == nullptr)
        return std::string();
    switch (params->m_nLinkType) {
        case EcrDataParams::enLinkUsb:
            return "usb";
        case EcrDataParams::enLinkTcpip:
            if (basalt::io::tcpip::AddrTcpip* tcp = params->getAddrTcpip())
                return "tcp:" + std::string(tcp->getHost().c_str()) + ":" + std::to_string(tcp->getPort());
            return "tcp";
        default:
            if (basalt::io::rs232::AddrRs232* ser = params->getAddrRs232())
                return "rs232:" + std::string(ser->getPort().c_str());
            return "rs232";
    }
}

GRefPtr<ADevPar> ProtPpConnHelper::usbDevPar(APrAddr* addr) {
    GRefPtr<basalt::io::AAddr> wrapped = addr != nullptr ? addr->getAddr() : GRefPtr<basalt::io::AAddr>();
    basalt::io::usb::AdrUsb* usb = nullptr;
    // The cast yields null for an address that offers no USB interface, and the parameters are
    // then built around an empty pointer.
    if (!wrapped.isNull())
        usb = dynamic_cast<basalt::io::usb::AdrUsb*>(wrapped->getInterface(basalt::io::usb::AdrUsb::CLASS_NAME));
    return GRefPtr<ADevPar>(new basalt::io::usb::DevParUsb(GRefPtr<basalt::io::usb::AdrUsb>(usb)));
}

bool ProtPpConnHelper::conIp(APrAddr* addr, int32_t tmout) {
    LogHelper lh(log(), "PPCH::conIp");
    try {
        if (addr == nullptr) {
            lh.setError(-6);
            return false;
        }
        addr->trace(log());
        if (m_pProt == nullptr) {
            lh.setError(-6);
            return false;
        }
        // Held locally until Connect succeeds, so a failed attempt leaves the protocol object's
        // current device in place.
        GRefPtr<IDevice> dev;
        if (addr->getKind() == APrAddr::enAddrKindTcpip) {
            dev = basalt::io::createDevice(m_pProt->getLogger(), basalt::io::enDevTypeTcpCli);
            if (dev.isNull()) {
                lh.setError(-5);
                return false;
            }
            dev->Open(GRefPtr<ADevPar>(new basalt::io::tcpip::DevParTcpip()));
            if (!dev->isOpened()) {
                lh.setError(-4);
                return false;
            }
        } else if (addr->getKind() == APrAddr::enAddrKindTcpipSsl) {
            dev = basalt::io::createDevice(m_pProt->getLogger(), basalt::io::enDevTypeTcpCliSsl);
            if (dev.isNull()) {
                lh.setError(-3);
                return false;
            }
        } else {
            // Reached only when the method is called directly with another kind, because connToEcr
            // sends just the two TCP kinds here.
            return false;
        }
        if (dev->Connect(addr->getAddr(), tmout)) {
            m_pProt->setDevice(dev);
            return true;
        }
        lh.trace(5, "Connect failed,nErr=%d", static_cast<int>(dev->getError()));
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtPpConnHelper::discFromEcr() {
    LogHelper lh(log(), "PPCH::discFromEcr:");
    try {
        if (m_pProt == nullptr)
            return false;
        const GRefPtr<IDevice>& dev = m_pProt->getDevice();
        // Only a connected device is disconnected, so a repeated call, such as the destructor's
        // after an explicit one, returns false and does nothing. The device stays in the protocol
        // object.
        if (!dev.isNull() && dev->isConnected()) {
            dev->Disconnect();
            return true;
        }
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Shows the session window, then the warning and pause unless m_sUiDlgPinpad is zero, and finally
// restarts the port. The port restart does not depend on a session or on the dialog option.
bool ProtPpConnHelper::devRestart() {
    LogHelper lh(log(), "PPCH::devRestart:");
    try {
        prot::sess::ASessObj* sess = m_pProt != nullptr ? m_pProt->getSess() : nullptr;
        if (sess != nullptr)
            sess->sessUiShow(true);
        prot::base::ProtOptions* opts = options();
        const int32_t dlg = optInt(opts != nullptr ? &opts->m_sUiDlgPinpad : nullptr, 1);
        if (dlg != 0) {
            String text(RESTART_WARNING);
            if (sess != nullptr)
                sess->sessUiShowState(text, RESTART_SHOW_MS);
            const int32_t oper = m_pRequest != nullptr ? m_pRequest->getReqType() : 0;
            const int32_t pause =
                sessBoundWait(sess, sess != nullptr && !sess->isUnLimitedOper(oper), RESTART_WAIT_MS);
            lh.trace(4, "nPause=%d", pause);
            // The check also guards the cast: a negative pause would become a huge unsigned sleep.
            if (pause > 0)
                basalt::base::sleepMs(static_cast<uint32_t>(pause));
        }
        basalt::sys::AGSystem* sys = m_pProt != nullptr ? m_pProt->getSystem() : nullptr;
        // The protocol object's own system comes first and the global one is the substitute. With
        // neither, rc stays 0 and the restart counts as failed.
        if (sys == nullptr)
            sys = basalt::sys::getSystem();
        const int rc = sys != nullptr ? sys->restartPort("") : 0;
        lh.trace(4, "restartPort=%d", rc);
        return rc != 0;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad
