/*
 * Implements a TCP client device by checking arguments, delegating to a socket layer and turning
 * that layer's results into recorded device errors. Public calls validate and then pass on to the
 * matching do-method, which talks to the layer, logs and catches exceptions. Connecting drops an
 * existing connection first and keeps the address for later log lines. Failures found here go
 * through handleError, which logs them and records the status, so a caller that gets -1 or false
 * can ask the device for the cause. Transfers need a connected layer, but not an opened device.
 */
#include "framework/io/tcpip/DevTcpipCliImplNew.h"

#include <atomic>
#include <cstring>
#include <string>

#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::io::AAddr;
using basalt::io::ADevPar;
using basalt::io::tcpip::AddrTcpip;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using namespace basalt::io;

namespace {

// Set while the last error handled by any client device was a receive
// time-out: repeated time-outs warn once.
std::atomic<bool> g_bRecTmOutWarned{false};

// The address's TCP part, null when it is none.
AddrTcpip* tcpAddress(const GRefPtr<AAddr>& addr)
{
    // The class name query decides whether the address is a TCP one. It has to succeed before the
    // static_cast, which checks nothing itself.
    if (addr.isNull())
        return nullptr;
    basalt::base::IGUnk* unk = addr->getInterface(AddrTcpip::CLASS_NAME);
    return unk ? static_cast<AddrTcpip*>(unk) : nullptr;
}

} // namespace

DevTcpipCliImplNew::DevTcpipCliImplNew(const GRefPtr<ISocketAL>& sockAL, const LoggerRef& logger)
    : ADevTcpip(logger), m_pSockAL(sockAL)
{
    initInstance();
}

// An exception that left a destructor would end the program, so whatever Close lets through is
// swallowed.
DevTcpipCliImplNew::~DevTcpipCliImplNew()
{
    try {
        Close();
    } catch (...) {
    }
}

const char* DevTcpipCliImplNew::getClassName() const
{
    return CLASS_NAME;
}

bool DevTcpipCliImplNew::initInstance()
{
    return true;
}

// Reopening starts with Close, which also leaves m_bOpened false; the null parameter branch relies
// on that when it returns the flag. The parameters are stored before they are checked, so after a
// refused Open the device holds the null reference and not the previous parameters.
bool DevTcpipCliImplNew::Open(GRefPtr<ADevPar> par)
{
    try {
        Close();
        m_pPar = par;
        setDevPar(par);
        if (par.isNull()) {
            handleError(enDevErrParams, enDevExtErrBadParamPtr);
            return m_bOpened;
        }
        if (!m_pSockAL.isNull())
            m_pSockAL->init(par);
        m_bOpened = true;
        return true;
    } catch (...) {
        if (ILogger* l = getLog())
            l->trace(7, "Unhandled exception!");
        handleError(enDevErrException, enDevExtErrUnexpectedEx);
        return false;
    }
}

// The connection is dropped before the layer is closed. The flag is cleared even when the layer
// throws, so the device does not stay marked as open and a repeated Close returns at once.
void DevTcpipCliImplNew::Close()
{
    if (!m_bOpened)
        return;
    try {
        if (isConnected())
            Disconnect();
        if (!m_pSockAL.isNull())
            m_pSockAL->close();
    } catch (...) {
        if (ILogger* l = getLog())
            l->trace(7, "Unhandled exception!");
    }
    m_bOpened = false;
}

bool DevTcpipCliImplNew::isOpened()
{
    return m_bOpened;
}

// A layer that throws counts as not connected, as does a missing one, so callers need no handling
// of their own.
bool DevTcpipCliImplNew::isConnected()
{
    try {
        return !m_pSockAL.isNull() && m_pSockAL->isConnected();
    } catch (...) {
        return false;
    }
}

bool DevTcpipCliImplNew::isConnectedKnown()
{
    try {
        return !m_pSockAL.isNull() && m_pSockAL->isConnectedKnown();
    } catch (...) {
        return false;
    }
}

// Disconnect has to run before m_pAddr is replaced, because doDisconnect logs the address of the
// connection being dropped. A null address is still stored, then reported as a parameter error.
bool DevTcpipCliImplNew::Connect(GRefPtr<AAddr> addr, int32_t tmout)
{
    LogHelper lh(getLog(), "DTICIN::Connect", true, true);
    bool ok = false;
    try {
        Disconnect();
        m_pAddr = addr;
        if (addr.isNull())
            handleError(enDevErrParams, enDevExtErrBadAaddrPtr);
        else
            ok = doConnect(tmout);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        handleError(enDevErrException, enDevExtErrUnexpectedEx);
        ok = false;
    }
    if (!ok)
        lh.setError(-1);
    return ok;
}

// Splits at the first colon and reads the port up to the first non-digit: "pos:80ab" gives host
// "pos" and port 80. Text without a colon, or a null pointer, leaves the host empty and the port
// 0; such an address still goes to doConnect, and the socket layer has to judge it.
bool DevTcpipCliImplNew::ConnectN(const char* hostPort, int32_t tmout)
{
    LogHelper lh(getLog(), "DTICIN::ConnectN", true, true);
    try {
        Disconnect();
        const std::string text = hostPort ? hostPort : "";
        std::string host;
        unsigned port = 0;
        const size_t colon = text.find(':');
        if (colon != std::string::npos) {
            host = text.substr(0, colon);
            // Leading decimal digits; 0 when there are none.
            unsigned long value = 0;
            for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                value = value * 10 + static_cast<unsigned long>(text[i] - '0');
                // Clamping in each round keeps long digit strings from wrapping round to a small
                // port. With a 64-bit unsigned long the largest step is 4294967295 * 10 + 9, which
                // fits, and the cast to unsigned below then loses nothing.
                if (value > 0xFFFFFFFFul)
                    value = 0xFFFFFFFFul;
            }
            port = static_cast<unsigned>(value);
        }
        m_pAddr = GRefPtr<AAddr>(new AddrTcpip(host.c_str(), port));
        return doConnect(tmout);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        handleError(enDevErrException, enDevExtErrUnexpectedEx);
        return false;
    }
}

void DevTcpipCliImplNew::Disconnect()
{
    if (isConnected())
        doDisconnect();
}

// A refused call hands on the code that checkArgs recorded, so here the return value itself names
// the cause.
int32_t DevTcpipCliImplNew::Send(const unsigned char* buf, int32_t len, int32_t tmout)
{
    const int32_t rc = checkArgs(buf, len, tmout, enDevErrSend);
    if (rc != 0)
        return rc;
    return doSend(buf, len, tmout);
}

// Unlike Send, a refused call is flattened to -1 and the cause stays in the recorded status.
int32_t DevTcpipCliImplNew::Recv(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (checkArgs(buf, size, tmout, enDevErrReceive) != 0)
        return -1;
    return doRecv(buf, size, tmout);
}

int32_t DevTcpipCliImplNew::SendByte(unsigned char byte, int32_t tmout)
{
    return Send(&byte, 1, tmout);
}

// The byte is widened from unsigned, so results run from 0 to 255 and cannot be mistaken for the
// failure value: a received 0xFF comes back as 255, not -1.
int32_t DevTcpipCliImplNew::RecvByte(int32_t tmout)
{
    unsigned char byte = 0;
    return Recv(&byte, 1, tmout) == 1 ? static_cast<int32_t>(byte) : -1;
}

// Stops at the first rule broken, so one error is recorded per call. The code parameter is used
// just for the missing connection, where it tells a failed send from a failed receive; bad
// arguments are reported as enDevErrParams for both. A time-out of 0 passes.
int32_t DevTcpipCliImplNew::checkArgs(const unsigned char* buf, int32_t len, int32_t tmout, int32_t code)
{
    if (buf == nullptr)
        return handleError(enDevErrParams, enDevExtErrBadBufPtr);
    if (len <= 0)
        return handleError(enDevErrParams, enDevExtErrBadBufSize);
    if (tmout < 0)
        return handleError(enDevErrParams, enDevExtErrBadTimeOut);
    // Without asking the system: a pending socket error fails the transfer itself.
    if (!isConnectedKnown())
        return handleError(code, enDevExtErrNotConnected);
    return 0;
}

bool DevTcpipCliImplNew::doConnect(int32_t tmout)
{
    LogHelper lh(getLog(), "DTICIN::doConnect", false, false);
    try {
        lh.trace(2, "nTimeOut=%d", tmout);
        // Starting from -1 makes an address without a TCP part, or a missing socket layer, end in
        // the same bad address error as a negative answer from the layer. A positive answer
        // becomes a connection error.
        int32_t rc = -1;
        AddrTcpip* tcp = tcpAddress(m_pAddr);
        if (tcp != nullptr && !m_pSockAL.isNull()) {
            lh.trace(4, "IP=%s,Port=%d", tcp->getHost().c_str(), tcp->getPort());
            rc = m_pSockAL->conn(GRefPtr<AddrTcpip>(tcp), tmout);
        }
        if (rc > 0) {
            handleError(enDevErrConnection, enDevExtRetOk);
            return false;
        }
        if (rc < 0) {
            handleError(enDevErrParams, enDevExtErrBadAaddrPtr);
            return false;
        }
        return true;
    } catch (...) {
        handleError(enDevErrException, enDevExtErrUnexpectedEx);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Leaves m_pAddr in place, so the last address can still be read after the connection is gone.
void DevTcpipCliImplNew::doDisconnect()
{
    LogHelper lh(getLog(), "DTICIN::doDisconnect()", true, true);
    try {
        if (AddrTcpip* tcp = tcpAddress(m_pAddr))
            lh.trace(2, "IP=%s,Port=%d", tcp->getHost().c_str(), tcp->getPort());
        if (!m_pSockAL.isNull())
            m_pSockAL->disc();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
}

int32_t DevTcpipCliImplNew::doSend(const unsigned char* buf, int32_t len, int32_t tmout)
{
    LogHelper lh(getLog(), "DTICIN::doSend()", false, false);
    try {
        // Only the count: the bytes are the protocol's, which alone knows
        // what of them (card data, salts, password results) a log may show.
        lh.trace(3, "SockSLN,buf=%p, bytes=%d, nTimeOut=%d", static_cast<const void*>(buf), len, tmout);
        return m_pSockAL->snd(buf, len, tmout);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return handleError(enDevErrException, enDevExtErrUnexpectedEx);
    }
}

// Sorts the layer's answer into three cases: a positive count is returned as it is, a negative one
// is recorded as a receive failure, and 0 is recorded as a time-out.
int32_t DevTcpipCliImplNew::doRecv(unsigned char* buf, int32_t size, int32_t tmout)
{
    LogHelper lh(getLog(), "DTICIN::doRecv", false, false);
    try {
        lh.trace(2, "buf=%p, nBufSize=%d, nTimeOut=%d", static_cast<const void*>(buf), size, tmout);
        const int32_t n = m_pSockAL->rcv(buf, size, tmout);
        // Only the count, as for sends.
        lh.trace(3, "SockRLN,nReceivedBytes=%d", n);
        if (n > 0)
            return n;
        if (n < 0) {
            handleError(enDevErrReceive, enDevExtRetOk);
            lh.setError(-1);
            return -1;
        }
        // This pair of codes is the one handleError recognises as a time-out and records as
        // enDevErrTmOut. Another pair here would log each idle poll as a full error.
        handleError(enDevErrReceive, enDevExtErrBadTimeOut);
        lh.setError(-2);
        return -1;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        handleError(enDevErrException, enDevExtErrUnexpectedEx);
        return -1;
    }
}

// Logs the failure and passes it to setError. Without a text of its own the message is the
// standard one for the extended code; either name may be null, hence the empty string fallbacks in
// the trace calls.
int32_t DevTcpipCliImplNew::handleError(int32_t code, int32_t extCode, const char* text)
{
    LogHelper lh(getLog(), "DTICIN::handleError", true, true);
    const char* msg = text ? text : getDevExtStatusName(extCode);
    const char* name = getDevStatusName(code);
    lh.trace(2, "enErr=%d,nExtErr=%d,pszExtErrMsg=%s", code, extCode, msg ? msg : "");
    int32_t recorded = code;
    if (code != 0) {
        if (code == enDevErrParams)
            lh.trace(6, "Error:enDevErrParams!");
        if (code == enDevErrReceive && extCode == enDevExtErrBadTimeOut) {
            recorded = enDevErrTmOut;
            // exchange answers the old value, so just the first of a run of time-outs finds false
            // and warns. Time-out, time-out, send failure, time-out gives two warnings, since the
            // send failure resets the flag. The flag is shared by all client devices in the
            // process, so an error on one lets another warn again.
            if (!g_bRecTmOutWarned.exchange(true))
                lh.trace(5, "Warning!Expired rec.timeout!");
        } else {
            g_bRecTmOutWarned.store(false);
            lh.trace(6, "hE(%d, \"%s\", %d, \"%s\")", code, name ? name : "", extCode, msg ? msg : "");
        }
    }
    return setError(recorded, name);
}

} // namespace basalt::impl::simple::io::tcpip
