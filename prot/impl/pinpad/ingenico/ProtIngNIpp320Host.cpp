// The host bridge of the Ingenico driver: the pin pad's CONNECT, IOCTL,
// WRITE, READ and DISCONNECT, and the host link beneath them. Direct
// exchanges pass the pin pad's bytes to the link's device and the host's
// bytes back unchanged; terminal-management operations outside the
// stand-alone mode relay each WRITE through the link and page its answer
// out to the READs. Either way a host's answer reaches the pin pad only as
// the answer to the block it answers: before each block the link drops what
// it holds, and after a READ that gave up it is opened anew.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/svhyper/AHostLink.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::impl::host::sv8583::ProtHostSv8583;
using prot::impl::host::svhyper::AHostLink;
using prot::impl::host::svhyper::ProtHyperHostParams;
using prot::impl::host::tms::PrHostTms;
using prot::impl::host::tms::PrHostTmsDataReq;

namespace {

// Result codes this unit puts into the receipt through setRespCode: 999 when no host link can be
// made or the host parameters are absent, 967 when a block cannot be carried.
constexpr int32_t RC_SV_CONN_ERR = 999;
constexpr int32_t RC_SV_ERR_SEND = 967;
// Fixed for each direct block; neither IOCTL nor the configuration changes it.
constexpr int32_t WRITE_TMOUT = 5000;
// Stands in when a stand-alone IOCTL names 0 or an unreadable number. It lies below
// IO_TMOUT_LIMIT, so doCmdRead accepts it.
constexpr int32_t IO_TMOUT_ALONE_DEFAULT = 10000;
// Exclusive bound: doCmdRead takes an IOCTL time-out of 59999 but not one of 60000, and then stays
// with the configured getTmOut().
constexpr int32_t IO_TMOUT_LIMIT = 60000;
// The answer to the pin pad is one frame: its body stays below 65536 bytes.
constexpr int32_t ANSWER_BODY_MAX = 65535;
constexpr int32_t TEST_POINT_HOST = 1;
constexpr int32_t OPER_PURCHASE = 1;

// The I/O time-out a READ used last; kept only to log a change.
std::atomic<int32_t> g_nLastIoTmOut{0};

// The pin pad's decimal number in the bytes; 0 when they hold none that
// fits (a port or count of 0 is refused by the callers).
int32_t readNumber(const char* text, size_t len) {
    // A real zero and an unreadable number look the same to callers. CONNECT refuses such a port,
    // READ asks the host for nothing, and a stand-alone IOCTL falls back to its default.
    return basalt::base::readStrictCount(std::string_view(text, len)).value_or(0);
}

// The position of the first colon in the bytes, or -1.
int findColon(const IngBytesView& params, int from = 0) {
    // Null data counts as no colon. The start index lets CONNECT look for its second colon: in
    // "1:host:5000" the first call gives 1 and a call from 2 gives 6.
    const unsigned char* d = params.getData();
    for (int i = from; d != nullptr && i < params.getSize(); ++i)
        if (d[i] == ':')
            return i;
    return -1;
}

// The bytes after the colon as a new buffer.
GRefPtr<GCharBuffer> tailAfter(const IngBytesView& params, int colon) {
    // Only the first colon separates, so further colons and zero bytes stay part of the block.
    // With "1:ABC" the colon is at 1 and n is 5 - 2 = 3. A colon at the very end gives an empty
    // buffer, not a null reference, so callers may use the result without a check.
    const int from = colon + 1;
    const int n = params.getSize() - from;
    return GRefPtr<GCharBuffer>(n > 0 ? new GCharBuffer(params.getData() + from, n) : new GCharBuffer());
}

// N of a READ: what follows the colon, no more than the answer can carry.
int32_t readCount(const IngBytesView& params, int colon, int32_t prefixLen) {
    // The caller must have found a colon first, since the position is used unchecked. The prefix
    // shares the frame with the data: with "1:" in front the limit is 65535 - 2 = 65533, so a READ
    // for 65535 bytes is cut to 65533.
    const int from = colon + 1;
    const int32_t n = readNumber(reinterpret_cast<const char*>(params.getData()) + from,
                                 static_cast<size_t>(params.getSize() - from));
    const int32_t limit = ANSWER_BODY_MAX - prefixLen;
    return n > limit ? limit : n;
}

} // namespace

// Stays 0 until a stand-alone READ has used an accepted time-out. All driver objects of the
// process share the value, so it need not come from this one.
int32_t ProtIngNIpp320::getLastIoTmOut() {
    return g_nLastIoTmOut.load();
}

void ProtIngNIpp320::replaceHostLink(const GRefPtr<prot::base::AProtObj>& link) {
    // Setting the same link again must not cut its connection, hence the comparison. The old link
    // is disconnected while the driver still holds its reference, and its result does not stop the
    // change. A null link simply leaves the driver without one.
    if (!m_pHostLink.isNull() && m_pHostLink.get() != link.get())
        m_pHostLink->disconnect();
    m_pHostLink = link;
}

GRefPtr<prot::base::AProtObj> ProtIngNIpp320::createHostProt() {
    GRefPtr<prot::base::AProtObj> link;
    // The operation is read at the time of the call, so a change of the request's type has to come
    // before the link is created. The link returned is bound to the session but not yet connected.
    if (prot::impl::ecr::EcrDataRequest::isTmsOper(getOper()))
        link = new PrHostTms(PrHostTms::PROT_ID);
    else
        link = new ProtHostSv8583(ProtHostSv8583::PROT_ID);
    link->initInstance(getSess());
    return link;
}

bool ProtIngNIpp320::connectToHost() {
    LogHelper lh(getLoggerPtr(), "PR320,connectToHost:");
    try {
        // The former link is given up before the parameters are checked. After a failure below,
        // the driver therefore holds a new, unconnected link and no longer the old connection.
        replaceHostLink(createHostProt());
        if (m_pHostParams == nullptr) {
            setRespCode(RC_SV_CONN_ERR);
            lh.trace(6, "Error,RC_SV_CONN_ERR,3");
            lh.setError(-3);
            return false;
        }
        // CONNECT offers the pin pad's address to these parameters before it calls here, so this
        // is the address left after that choice.
        prot::base::APrAddr* addr = m_pHostParams->getAddress();
        if (addr == nullptr) {
            setRespCode(RC_SV_CONN_ERR);
            lh.trace(6, "Error,RC_SV_CONN_ERR,2");
            lh.setError(-2);
            return false;
        }
        // The wait for the connection is a session option of its own, separate from the time-outs
        // the READs use.
        const int32_t tmOut = prot::base::readOptionInt(prot::sess::rtPropertiesOf(getSess()), prot::base::OPT_HOST_CONNECT_TIMEOUT);
        if (m_pHostLink->connect(addr, tmOut)) {
            lh.trace(4, "Host connection established(1)!");
            return true;
        }
        setRespCode(RC_SV_CONN_ERR);
        lh.trace(6, "Error,RC_SV_CONN_ERR,1");
        lh.setError(-1);
        return false;
    } catch (...) {
        lh.setError(-4);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtIngNIpp320::isConnectedToHost() {
    LogHelper lh(getLoggerPtr(), "PR320,isConnectedToHost:", false, false);
    try {
        // The state is asked of the link on each call and never cached here. No link, or an
        // exception while asking, counts as not connected.
        return !m_pHostLink.isNull() && m_pHostLink->isConnected();
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtIngNIpp320::disconHost() {
    LogHelper lh(getLoggerPtr(), "PR320,disconHost:");
    try {
        if (m_pHostLink.isNull()) {
            lh.setError(-1);
            return false;
        }
        // The link object stays in place after the disconnect, so a non-null link does not prove a
        // connection; isConnectedToHost tells that.
        const bool ok = m_pHostLink->disconnect();
        if (!ok)
            lh.setError(-2);
        return ok;
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

CmdRespData ProtIngNIpp320::doCmdConnectToHost(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "PR320,doCmdConnectToHost");
    try {
        // The view may hold null data; the size is then taken as 0, and no string is built from
        // the pointer.
        const IngBytesView params = m_pLastCmd->getParams();
        const char* data = reinterpret_cast<const char*>(params.getData());
        const size_t size = data != nullptr ? static_cast<size_t>(params.getSize()) : 0;
        // 1. A pin pad that repeats its CONNECT restarts the session's limit.
        m_sConnParamsPrev = m_sConnParamsAct;
        // The whole parameter text is kept, so a CONNECT counts as repeated only when channel,
        // host and port all match the one directly before it. Empty parameters never count as a
        // repeat.
        m_sConnParamsAct = size > 0 ? String(data, size) : String();
        if (!m_sConnParamsPrev.empty() && m_sConnParamsPrev == m_sConnParamsAct)
            m_bRestartSessTimer = 1;
        // 2. Host and port.
        const int c1 = findColon(params);
        // The second search starts behind the first colon. Without both colons the host stays
        // empty and the port 0, which step 3 turns away.
        const int c2 = c1 >= 0 ? findColon(params, c1 + 1) : -1;
        String host;
        int32_t port = 0;
        if (c1 >= 0 && c2 >= 0) {
            host = String(data + c1 + 1, static_cast<size_t>(c2 - c1 - 1));
            // For "1:host:5000" the colons are at 1 and 6 and the size is 11: the host has 6 - 1 -
            // 1 = 4 bytes, the port 11 - 6 - 1 = 4. A port above 65535 becomes 0 and so counts as
            // missing.
            port = readNumber(data + c2 + 1, size - static_cast<size_t>(c2) - 1);
            if (port > 65535)
                port = 0;
            const int32_t tmsPort = prot::base::readOptionInt(prot::sess::rtPropertiesOf(getSess()), prot::base::OPT_HOST_TMS_PORT);
            // A settlement aimed at the terminal-management port changes the request itself to
            // operation 36. This must precede step 4, because createHostProt chooses the link's
            // class by the operation.
            if (port == tmsPort && getOper() == OPER_SETTLEMENT && m_pRequest.get() != nullptr) {
                lh.trace(4, "Settlement through the terminal-management host: operation 36!");
                m_pRequest->setReqType(36);
            }
        }
        // 3. The pin pad's address, where the configuration lets it name one.
        if (host.empty() || port == 0) {
            // A bad address does not end the command: the connection is still tried with the
            // address the host parameters already hold.
            lh.trace(6, "Error params to host connection!");
            lh.setError(-3);
        } else if (m_pHostParams != nullptr) {
            // The host parameters decide whether the pin pad's address counts; the driver only
            // logs the outcome. With a TLS address kept, the connection goes to a different host
            // than the pin pad named.
            const auto use = m_pHostParams->usePinpadAddress(host.c_str(), port);
            if (use == ProtHyperHostParams::enPpAddrTlsKept)
                lh.trace(5, "TLS host address kept, %s:%d from the pin pad not used!", host.c_str(),
                         static_cast<int>(port));
            else if (use == ProtHyperHostParams::enPpAddrSet)
                lh.trace(5, "Host address from the pin pad: %s:%d!", host.c_str(), static_cast<int>(port));
        }
        // 4-5.
        replaceHostLink(createHostProt());
        // Replacing the link above has disconnected the former one, so a repeated CONNECT does not
        // carry on over the old connection. connectToHost creates a link once more, and that one
        // is used from here on.
        if (!isConnectedToHost() && !connectToHost()) {
            lh.setError(-2);
            lh.trace(6, "Host connection error");
        }
        // 6.
        if (isConnectedToHost()) {
            // The answer follows the link's state asked anew, not the result of the attempt.
            lh.trace(4, "Host connection established!");
            resp.set(enCmdRespOk, nullptr);
        } else {
            resp.set(enCmdRespEr, nullptr);
        }
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(3, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

CmdRespData ProtIngNIpp320::doCmdDisconnectHost(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "PR320,doCmdDisconnectHost");
    try {
        // Unlike disconHost, this ignores the link's result, and a missing link is no error. The
        // link object itself is kept.
        if (!m_pHostLink.isNull())
            m_pHostLink->disconnect();
        lh.trace(4, "Disconnected from host!");
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
    }
    // Set outside the try block, so the pin pad gets OK even when the disconnect threw.
    resp.set(enCmdRespOk, nullptr);
    return resp;
}

CmdRespData ProtIngNIpp320::doCmdIOCtrl(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "PR320,doCmdIOCtrl()");
    try {
        // Checked before the parameters are read, since the logging and the setting below both use
        // the host parameters.
        if (m_pHostParams == nullptr) {
            lh.setError(-1);
            setRespCode(RC_SV_CONN_ERR);
            lh.trace(6, "ERR_EXT_I3070_HOST_PARAMS!");
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        const IngBytesView params = m_pLastCmd->getParams();
        const int colon = findColon(params);
        lh.trace(2, "nSize=%d,nPos=%d!", params.getSize(), colon);
        // An IOCTL without a colon names no time-out: it is answered OK and the setting stays as
        // it was.
        if (colon < 0) {
            resp.set(enCmdRespOk, nullptr);
            return resp;
        }
        const int from = colon + 1;
        // The pin pad's number is taken ten times: "1:3000" gives 30000. The product is formed in
        // 64 bits because ten times a large 32-bit number would overflow; 300000000 would give
        // 3000000000, which the check below cuts to INT32_MAX.
        long long t = static_cast<long long>(readNumber(reinterpret_cast<const char*>(params.getData()) + from,
                                                        static_cast<size_t>(params.getSize() - from))) *
                      10;
        if (t > INT32_MAX)
            t = INT32_MAX;
        if (t < INT32_MIN)
            t = INT32_MIN;
        int32_t tmOut = static_cast<int32_t>(t);
        lh.trace(4, "IOCTRL->TMOUT=%d,CFG_TMOUT=%d!", static_cast<int>(tmOut), static_cast<int>(m_pHostParams->getTmOut()));
        prot::base::ProtOptions* opts = getProtOptions();
        // Only the stand-alone mode takes the pin pad's time-out; otherwise the number is just
        // logged and the configured one stays in force.
        if (opts != nullptr && opts->isStandAlone()) {
            if (tmOut <= 0)
                tmOut = IO_TMOUT_ALONE_DEFAULT;
            // doCmdRead fetches this value through getIoTmOut and applies its own upper limit
            // there, so a large number is not refused at this point.
            m_pHostParams->setIoTmOut(tmOut);
            lh.trace(4, "Set I/O timeout=%d!", static_cast<int>(tmOut));
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-2);
        lh.trace(6, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

CmdRespData ProtIngNIpp320::doCmdWrite(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "CMD_W_");
    try {
        const String bar(35, '>');
        lh.trace(4, "%s", bar.c_str());
        lh.trace(4, ">>>>***************** m_nCntWrite = %d", static_cast<int>(m_nCntWrite));
        lh.trace(4, "%s", bar.c_str());
        const IngBytesView params = m_pLastCmd->getParams();
        const int colon = findColon(params);
        lh.trace(3, "nSize=%d,nPos=%d!", params.getSize(), colon);
        // Here a missing colon is an error with ER and 967, whereas doCmdWriteTms answers OK to
        // the same input.
        if (colon < 0) {
            lh.setError(-2);
            lh.trace(6, "Error,nPos!=CHAR_BUF_ERROR!");
            setRespCode(RC_SV_ERR_SEND);
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        lh.trace(3, "1.1!");
        m_pHostWrite = tailAfter(params, colon);
        // Both are needed, as the block goes straight to the device and not through the link's
        // protocol run.
        if (m_pHostLink.isNull() || m_pHostLink->getDevice().isNull()) {
            lh.setError(-1);
            lh.trace(6, "Error,pDev=0!");
            setRespCode(RC_SV_ERR_SEND);
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        // Counts the attempts that had a device, including those whose sending fails below.
        ++m_nCntWrite;
        lh.trace(3, "m_nCntWrite=%d", static_cast<int>(m_nCntWrite));
        // What the host sent before this block answers none that follows; a
        // link whose last READ gave up is opened anew first.
        auto* link = dynamic_cast<AHostLink*>(m_pHostLink.get());
        // A link that is not an AHostLink has no such preparation and counts as ready.
        const bool fresh = link == nullptr || link->freshForBlock("CMD_W_:the block to the host");
        // Fetched only after freshForBlock, because a link opened anew may have another device; a
        // pointer taken earlier could be out of date.
        basalt::io::IDevice* dev = m_pHostLink->getDevice().get();
        if (!fresh || dev == nullptr) {
            lh.setError(-3);
            lh.trace(6, "Error,send to host failed!");
            setRespCode(RC_SV_ERR_SEND);
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        if (!prot::impl::host::svhyper::sendHostBlock(dev, m_pHostWrite->getData(), m_pHostWrite->getSize(),
                                                       WRITE_TMOUT)) {
            // The pin pad must not take a lost block for a sent one.
            lh.setError(-3);
            lh.trace(6, "Error,send to host failed!");
            setRespCode(RC_SV_ERR_SEND);
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-4);
        lh.trace(6, "Unhandled exception!");
        setRespCode(RC_SV_ERR_SEND);
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

CmdRespData ProtIngNIpp320::doCmdWriteTms(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "CMD_PW");
    try {
        const IngBytesView params = m_pLastCmd->getParams();
        const int colon = findColon(params);
        lh.trace(3, "nSize=%d,nPos=%d!", params.getSize(), colon);
        // Nothing is relayed then, and an answer still being paged stays available to the READs.
        if (colon < 0) {
            lh.setError(-1);
            resp.set(enCmdRespOk, nullptr);
            return resp;
        }
        lh.trace(3, "1.1!");
        m_pHostWrite = tailAfter(params, colon);
        GRefPtr<PrHostTmsDataReq> req(new PrHostTmsDataReq(m_pHostWrite->getData(), m_pHostWrite->getSize()));
        // The session is the meeting point: the request is stored under its class name, and
        // doCmdReadTms later finds it there to take the host's answer from it. It must be in place
        // before the link runs.
        if (prot::sess::ASessObj* sess = getSess())
            sess->putSessData(PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
        // A new exchange: an answer still being paged belongs to the last one.
        m_pHostRead = GRefPtr<GCharBuffer>();
        // Stays false without a link or with a link of neither class below, so the pin pad gets ER
        // in those cases.
        bool sent = false;
        if (!m_pHostLink.isNull()) {
            // The answer to the pin pad depends on isBlockSent alone, not on the result of this
            // run. A block that went out but brought no host answer is still OK here; the READ
            // that follows finds no data.
            m_pHostLink->execProtocol();
            if (auto* tms = dynamic_cast<PrHostTms*>(m_pHostLink.get()))
                sent = tms->isBlockSent();
            else if (auto* iso = dynamic_cast<ProtHostSv8583*>(m_pHostLink.get()))
                sent = iso->isBlockSent();
        }
        m_pHostWrite = GRefPtr<GCharBuffer>();
        if (!sent) {
            lh.setError(-2);
            lh.trace(6, "Error,block not written to the host!");
            setRespCode(RC_SV_ERR_SEND);
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-3);
        lh.trace(6, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

CmdRespData ProtIngNIpp320::doCmdRead(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "CMD_R_");
    // Built before the try block, so the exception path can still send the channel. A READ is
    // answered with data in every case: a failure shows as the channel alone, with 967 in the
    // receipt where the device is missing or throws.
    const String prefix = String::format("%d:", static_cast<int>(getHostChannel()));
    GCharBuffer answer(prefix.c_str(), static_cast<int>(prefix.length()));
    try {
        const String bar(35, '<');
        lh.trace(4, "%s", bar.c_str());
        lh.trace(4, "<<<<***************** m_nCntRead = %d", static_cast<int>(m_nCntRead));
        lh.trace(4, "%s", bar.c_str());
        int32_t tmOut = 0;
        if (m_pHostParams != nullptr) {
            // The configured time-out is the starting value; only the stand-alone mode may replace
            // it with the one from IOCTL.
            tmOut = m_pHostParams->getTmOut();
            prot::base::ProtOptions* opts = getProtOptions();
            if (opts != nullptr && opts->isStandAlone()) {
                const int32_t io = m_pHostParams->getIoTmOut();
                if (io > 0 && io < IO_TMOUT_LIMIT) {
                    tmOut = io;
                    // The exchange stores the new value and returns the old one in one step, so
                    // runs in parallel do not lose a change between reading and writing.
                    const int32_t prev = g_nLastIoTmOut.exchange(io);
                    if (prev != io)
                        lh.trace(4, "1.Host timeouts:nPrevTmOut=%d,nActTmOut=%d!", static_cast<int>(prev),
                                 static_cast<int>(io));
                }
            }
        }
        const IngBytesView params = m_pLastCmd->getParams();
        const int colon = findColon(params);
        int32_t n = 0;
        if (colon < 0) {
            lh.setError(-2);
            lh.trace(3, "1.2");
        } else {
            lh.trace(3, "1.1");
            n = readCount(params, colon, static_cast<int32_t>(prefix.length()));
        }
        // A count of 0 leaves the device alone and reports nothing to the link, so such a READ
        // does not count as one that gave up.
        if (n > 0) {
            basalt::io::IDevice* dev = m_pHostLink.isNull() ? nullptr : m_pHostLink->getDevice().get();
            if (dev == nullptr) {
                lh.setError(-1);
                setRespCode(RC_SV_ERR_SEND);
                lh.trace(6, "Error,pDev=0!");
            } else if (m_pHostParams != nullptr) {
                lh.trace(3, "From host:nBlockLenToRead=%d,nTmOut=%d!", static_cast<int>(n), static_cast<int>(tmOut));
                std::vector<unsigned char> buf(static_cast<size_t>(n), 0);
                // May bring fewer bytes than asked for. Only the bytes received are appended,
                // never the zero filling of the rest of the buffer.
                const int32_t got = dev->Recv(buf.data(), n, tmOut);
                lh.trace(4, "+++READ:%d,Received=%d!", static_cast<int>(m_nCntRead), static_cast<int>(got));
                if (got > 0) {
                    answer.append(buf.data(), got);
                    lh.trace(3, "return,Ok!");
                }
                // When no READ of this block brought a byte, or one failed
                // (the link lost), what the host sends later answers this
                // block: the next WRITE goes over a new connection.
                if (auto* link = dynamic_cast<AHostLink*>(m_pHostLink.get()))
                    link->noteRelayRead(buf.data(), got > 0 ? got : (dev->isConnected() ? 0 : -1));
            }
        }
        // Counts each READ answered, also those without a count, a device or data.
        ++m_nCntRead;
        resp.set(enCmdRespData, &answer);
        return resp;
    } catch (...) {
        lh.setError(-3);
        setRespCode(RC_SV_ERR_SEND);
        lh.trace(7, "Unhandled exception!");
        // An exception is reported as a lost link (-1), so that the next WRITE does not go on over
        // this connection.
        if (auto* link = dynamic_cast<AHostLink*>(m_pHostLink.get()))
            link->noteRelayRead(nullptr, -1);
        ++m_nCntRead;
        resp.set(enCmdRespData, &answer);
        return resp;
    }
}

CmdRespData ProtIngNIpp320::doCmdReadTms(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "CMD_PW");
    const String prefix = String::format("%d:", static_cast<int>(getHostChannel()));
    GCharBuffer answer(prefix.c_str(), static_cast<int>(prefix.length()));
    try {
        const IngBytesView params = m_pLastCmd->getParams();
        const int colon = findColon(params);
        int32_t n = 0;
        if (colon < 0) {
            lh.trace(3, "1.2");
        } else {
            lh.trace(3, "1.1");
            n = readCount(params, colon, static_cast<int32_t>(prefix.length()));
        }
        // Null and empty differ here: null, set by doCmdWriteTms, means the answer has not been
        // fetched yet, while an empty buffer means there is nothing left to hand out.
        if (m_pHostRead.isNull()) {
            lh.trace(3, "2.1");
            auto* req = prot::impl::host::svhyper::findSessDataOf<PrHostTmsDataReq>(getSess());
            if (req == nullptr) {
                lh.setError(-1);
                resp.set(enCmdRespData, &answer);
                return resp;
            }
            // Paging works on a copy the driver holds, so its read position moves on from READ to
            // READ without touching the request in the session.
            m_pHostRead = req->getRespData()->getBufCopy();
        } else {
            lh.trace(3, "2.2");
        }
        // Each READ takes the next part: an answer of 2500 bytes read by 1000 goes out as 1000,
        // 1000 and 500, after which the rest is 0. A READ without a colon asks for 0 bytes.
        GRefPtr<GCharBuffer> part = m_pHostRead->read(n);
        if (!part.isNull() && part->getSize() > 0)
            answer.append(part->getData(), part->getSize());
        const int rest = m_pHostRead->remaining();
        lh.trace(3, "3,nRestLen=%d", rest);
        // The size check leaves out a buffer that is empty already; it needs no replacement.
        if (rest == 0 && m_pHostRead->getSize() > 0) {
            // Read out: until the next WRITE a READ gets the channel alone,
            // never this answer again.
            lh.trace(3, "4");
            // It has to be an empty buffer and not null, since null would make the next READ fetch
            // the same answer from the session again.
            m_pHostRead = GRefPtr<GCharBuffer>(new GCharBuffer());
        }
        resp.set(enCmdRespData, &answer);
        return resp;
    } catch (...) {
        lh.trace(3, "4");
        lh.trace(7, "Unhandled exception!");
        resp.set(enCmdRespData, &answer);
        return resp;
    }
}

bool ProtIngNIpp320::testHostAnswer(const GCharBuffer& answer) {
    try {
        if (getOper() != OPER_PURCHASE)
            return false;
        const prot::base::ProtTstPoint* point = testIsDebugPoint(TEST_POINT_HOST, TEST_POINT_HOST);
        // At least 3 bytes keep the range of the positions drawn below valid: with 3 it is 0 to 1.
        if (point == nullptr || answer.getSize() < 3)
            return false;
        // Built with its length, so zero bytes in the answer do not end the search early. The text
        // may stand anywhere in the answer.
        const std::string text(reinterpret_cast<const char*>(answer.getData()), static_cast<size_t>(answer.getSize()));
        if (text.find("0210") == std::string::npos)
            return false;
        std::random_device seed;
        std::mt19937 gen(seed());
        // The two positions are only logged; the answer itself is not changed.
        std::uniform_int_distribution<int> pick(0, answer.getSize() - 2);
        const int id1 = pick(gen);
        const int id2 = pick(gen);
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(5, "//vak_19212:,nSize=%d,nId1=%d,nId2=%d,nParams=%d", answer.getSize(), id1, id2,
                                  static_cast<int>(point->nTstEvParams));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace prot::impl::pinpad::ingenico
