// The host link beneath the Unipos pin pad's host relay: choosing and
// connecting the link, and the raw receives and sends through its device.
// The relay adds no framing: the pin pad's blocks go to the host and the
// host's bytes back to the pin pad exactly as they are.
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/svhyper/AHostLink.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/impl/pinpad/unipos/AProtUniposBase.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::impl::host::sv8583::ProtHostSv8583;
using prot::impl::host::svhyper::AHostLink;
using prot::impl::host::tms::PrHostTms;

namespace {

// Carries the host half of a pin pad dialogue over one shared link, m_pRelayHost. A connect
// command may first store the address the pin pad names, then builds a link suited to the
// operation and connects it; reads and writes then go through that link's device. Both refuse to
// work until the link is connected and the host parameters are set. Connection failures go through
// setErrCode to the session and the receipt, while the methods themselves answer with a flag or a
// buffer.
constexpr int32_t RC_SV_CONN_ERR = 999;
constexpr int32_t RC_SV_RECV_ERR = 968;
constexpr int32_t HOST_WRITE_TMOUT = 5000;

// The operations the relay takes to the terminal-management host: those of
// EcrDataRequest::isTmsOper but 35, which reaches its host through the
// ISO 8583 link.
bool relaysToTmsHost(int32_t op) {
    return prot::impl::ecr::EcrDataRequest::isOperIn(op, {28, 29, 36});
}

} // namespace

// Reports one code in two places, the session's error handler and the receipt, and skips whichever
// is not there. The receipt gets an empty text, so a text set earlier does not stay beside the new
// code.
void AProtUniposBase::setErrCode(int32_t code) {
    if (prot::sess::ASessObj* sess = getSess())
        sess->sessErrHandler(ERR_GROUP, code, nullptr);
    if (m_pReceipt != nullptr)
        m_pReceipt->setResultCode(code, "");
}

// Closes the old link before its reference is dropped, so a connection is not left open behind the
// new one. Handing in the link already held must not close it, hence the pointer comparison.
void AProtUniposBase::replaceHostLink(const GRefPtr<prot::base::AProtObj>& link) {
    if (!m_pRelayHost.isNull() && m_pRelayHost.get() != link.get())
        m_pRelayHost->disconnect();
    m_pRelayHost = link;
}

// Only builds the link and ties it to the session; connectToHost does the connecting. The
// operation is read at each call, so a link made for one operation is not carried over to another.
GRefPtr<prot::base::AProtObj> AProtUniposBase::createHostProt() {
    GRefPtr<prot::base::AProtObj> link;
    if (relaysToTmsHost(getOper()))
        link = new PrHostTms(PrHostTms::PROT_ID);
    else
        link = new ProtHostSv8583(ProtHostSv8583::PROT_ID);
    link->initInstance(getSess());
    return link;
}

// No link, or an exception while asking, counts as not connected, so callers can use the answer
// without checking the pointer first.
bool AProtUniposBase::isConnectedToHost() {
    LogHelper lh(getLoggerPtr(), "APUBase::isConnectedToHost", false, false);
    try {
        return !m_pRelayHost.isNull() && m_pRelayHost->isConnected();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Starts from a new link on each call, which also closes the previous one. The error set in the
// log helper tells the causes apart: -3 no host parameters, -2 no address, -1 all tries used up,
// -4 an exception.
bool AProtUniposBase::connectToHost() {
    LogHelper lh(getLoggerPtr(), "APUBase::connectToHost");
    // Records code 999 for the session and the receipt, logs, and returns false, so that a failing
    // branch is a single return statement.
    const auto fail = [&](const char* text, int32_t err) {
        setErrCode(RC_SV_CONN_ERR);
        lh.trace(6, "%s", text);
        lh.setError(err);
        return false;
    };
    try {
        replaceHostLink(createHostProt());
        if (m_pHostParams == nullptr)
            return fail("Error,RC_SV_CONN_ERR,3", -3);
        prot::base::APrAddr* addr = m_pHostParams->getAddress();
        if (addr == nullptr)
            return fail("Error,RC_SV_CONN_ERR,2", -2);
        prot::sess::ASessObj* sess = getSess();
        basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(sess);
        const int32_t tmOut = prot::base::readOptionInt(props, prot::base::OPT_HOST_CONNECT_TIMEOUT);
        // Repeats the same address and timeout on the same link object, and the first success ends
        // the loop. The waits can add up to the timeout times HOST_CONNECT_TRIES.
        for (int i = 0; i < HOST_CONNECT_TRIES; ++i) {
            if (m_pRelayHost->connect(addr, tmOut)) {
                lh.trace(4, "Host connection established!");
                return true;
            }
        }
        return fail("Error,RC_SV_CONN_ERR,1", -1);
    } catch (...) {
        lh.setError(-4);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Takes the address the pin pad asks for, where it is usable, and connects. Returns true only if
// the link reports itself connected at the end.
bool AProtUniposBase::doCmdConnectToHost(const String& ip, const String& port) {
    LogHelper lh(getLoggerPtr(), "APUBase::doCmdConnectToHost");
    try {
        // A port that is no number or out of range counts as none.
        const int32_t read = basalt::base::readStrictCount(std::string_view(port.data(), port.size())).value_or(0);
        // 65535 is kept, while 65536 becomes 0 and is then treated like a missing port.
        const int32_t nPort = read <= 65535 ? read : 0;
        if (ip.empty() || nPort == 0) {
            // Unusable parameters do not end the command: m_pHostParams is left as it was, and the
            // connection is tried with the address it already holds.
            lh.trace(6, "Error params to host connection!");
            lh.setError(-3);
        } else if (m_pHostParams != nullptr) {
            using prot::impl::host::svhyper::ProtHyperHostParams;
            // The host parameters decide whether the pin pad's address is taken. When a TLS
            // address is kept, the connection goes there and not to the address in the command.
            const auto use = m_pHostParams->usePinpadAddress(ip.c_str(), nPort);
            if (use == ProtHyperHostParams::enPpAddrTlsKept)
                lh.trace(5, "TLS host address kept, %s:%d from the pin pad not used!", ip.c_str(),
                         static_cast<int>(nPort));
            else if (use == ProtHyperHostParams::enPpAddrSet)
                lh.trace(5, "Host address from the pin pad: %s:%d!", ip.c_str(), static_cast<int>(nPort));
        }
        // Ends any earlier connection before the new one, so the check below cannot take the old
        // connection for the one now asked for.
        replaceHostLink(createHostProt());
        if (!isConnectedToHost() && !connectToHost()) {
            lh.setError(-2);
            lh.trace(6, "Host connection error");
        }
        if (isConnectedToHost()) {
            lh.trace(4, "Host connection established!");
            return true;
        }
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(3, "Unhandled exception!");
        return false;
    }
}

// Succeeds when there is no link at all and does not look at what disconnect returns; only an
// exception gives false. The link object stays in m_pRelayHost. disconHost is the stricter
// variant.
bool AProtUniposBase::doCmdDisconnectHost() {
    LogHelper lh(getLoggerPtr(), "APUBase::doCmdDisconnectHost");
    try {
        if (!m_pRelayHost.isNull())
            m_pRelayHost->disconnect();
        lh.trace(4, "Disconnected from host!");
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(3, "Unhandled exception!");
        return false;
    }
}

// Unlike doCmdDisconnectHost, reports a missing link (-1) and a failed disconnect (-2) as false.
bool AProtUniposBase::disconHost() {
    LogHelper lh(getLoggerPtr(), "APUBase::disconHost");
    try {
        if (m_pRelayHost.isNull()) {
            lh.setError(-1);
            return false;
        }
        const bool ok = m_pRelayHost->disconnect();
        if (!ok)
            lh.setError(-2);
        return ok;
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Receives one block of at most HOST_BLOCK_MAX bytes. A null reference means no usable link or an
// exception; an empty buffer means that the host sent nothing or that the receive failed. Only the
// failed receive also sets code 968, so callers must not take an empty buffer alone for an error.
GRefPtr<GCharBuffer> AProtUniposBase::doCmdRead(int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "APUBase::doCmdRead");
    try {
        basalt::io::IDevice* dev = m_pRelayHost.isNull() ? nullptr : m_pRelayHost->getDevice().get();
        if (!isConnectedToHost() || dev == nullptr || m_pHostParams == nullptr) {
            lh.setError(-1);
            return GRefPtr<GCharBuffer>();
        }
        lh.trace(3, "nBlockLenToRead=%d,nTmOutReadLock=%d!", static_cast<int>(HOST_BLOCK_MAX), static_cast<int>(tmOut));
        std::vector<unsigned char> buf(static_cast<size_t>(HOST_BLOCK_MAX), 0);
        // A silent host keeps the request no longer than the session's total.
        const int32_t got = dev->Recv(buf.data(), HOST_BLOCK_MAX, sessWait(tmOut));
        // When no receive of this block brought a byte, or one failed (the
        // link lost), what the host sends later answers this block: the next
        // block goes over a new connection.
        if (auto* link = dynamic_cast<AHostLink*>(m_pRelayHost.get()))
            link->noteRelayRead(buf.data(), got > 0 ? got : (dev->isConnected() ? 0 : -1));
        if (got < 0) {
            lh.setError(-2);
            setErrCode(RC_SV_RECV_ERR);
            return GRefPtr<GCharBuffer>(new GCharBuffer());
        }
        // Counts receives that did not fail, including those that brought no bytes.
        ++m_nUniCntRead;
        lh.trace(4, "####PAX--------------------->m_nUniCntRead = %d", static_cast<int>(m_nUniCntRead));
        lh.dumpMaskedLevel(3, "pDev->Recv:", buf.data(), got, 0);
        return GRefPtr<GCharBuffer>(got > 0 ? new GCharBuffer(buf.data(), got) : new GCharBuffer());
    } catch (...) {
        lh.setError(-3);
        setErrCode(RC_SV_RECV_ERR);
        lh.trace(7, "Unhandled exception!");
        // An exception leaves the state of the exchange unknown, so the link is told of a failed
        // receive. With no link the cast gives null and the step is skipped.
        if (auto* link = dynamic_cast<AHostLink*>(m_pRelayHost.get()))
            link->noteRelayRead(nullptr, -1);
        return GRefPtr<GCharBuffer>();
    }
}

// Sends one block from the pin pad to the host and returns true only if sendHostBlock reports it
// sent. The log helper's error names the cause: -1 no usable link, -4 no fresh link, -2 a failed
// send, -3 an exception.
bool AProtUniposBase::doCmdWriteToHost(const GCharBuffer& data) {
    LogHelper lh(getLoggerPtr(), "APUBase::doCmdWriteToHost");
    try {
        basalt::io::IDevice* dev = m_pRelayHost.isNull() ? nullptr : m_pRelayHost->getDevice().get();
        if (!isConnectedToHost() || dev == nullptr || m_pHostParams == nullptr) {
            lh.setError(-1);
            return false;
        }
        // What the host sent before this block answers none that follows; a
        // link whose last receive gave up is opened anew first.
        auto* link = dynamic_cast<AHostLink*>(m_pRelayHost.get());
        // Has to come before the send. A link that is not an AHostLink has no such check and goes
        // straight on.
        if (link != nullptr && !link->freshForBlock("APUBase::doCmdWriteToHost:the block to the host")) {
            lh.setError(-4);
            lh.trace(6, "Error,send to host failed!");
            return false;
        }
        // The device is fetched again because freshForBlock may have opened the link anew, and the
        // pointer taken above could then belong to the old connection.
        dev = m_pRelayHost->getDevice().get();
        const bool sent =
            prot::impl::host::svhyper::sendHostBlock(dev, data.getData(), data.getSize(), HOST_WRITE_TMOUT);
        lh.trace(3, "nRet=%d!", sent ? data.getSize() : -1);
        if (!sent) {
            // The pin pad must not take a lost block for a sent one.
            lh.setError(-2);
            lh.trace(6, "Error,send to host failed!");
        }
        return sent;
    } catch (...) {
        lh.setError(-3);
        setErrCode(RC_SV_RECV_ERR);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad::unipos
