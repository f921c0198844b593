/*
 * Runs the connection side of a host link: it binds the link to a session, opens, replaces and
 * closes the device, and frames the block to write. Binding comes first, since it supplies the
 * logger and host switches. A successful connect records its address, time-out and texts for
 * reconnecting. The READs noted for a block settle whether its answer was cut, and the next
 * freshForBlock acts on that before another block goes out.
 */
#include "prot/impl/host/svhyper/AHostLink.h"

#include <algorithm>
#include <optional>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/pinpad/common/PpStaleInput.h"
#include "prot/io/APrAddr.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::host::svhyper {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;

AHostLink::AHostLink(int32_t protId) : AProtObj(protId) {}

AHostLink::~AHostLink() = default;

bool AHostLink::isConnected() {
    try {
        return !m_pDevice.isNull() && m_pDevice->isConnected();
    } catch (...) {
        return false;
    }
}

bool AHostLink::bindLink(prot::sess::ASessObj* sess, const char* boundText, const char* exceptionText) {
    try {
        if (sess == nullptr)
            return false;
        AProtObj::initInstance(sess);
        if (sess->getLoggerPtr() == nullptr)
            return false;
        m_pLogger = sess->getLogger();
        readHostSwitches(sess, m_bPosDebug, m_nPosMode);
        if (boundText != nullptr)
            getLoggerPtr()->trace(3, "%s", boundText);
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "%s", exceptionText);
        return false;
    }
}

GRefPtr<IDevice> AHostLink::openLinkDevice(prot::base::APrAddr* addr, int32_t nTimeOut, const ConnectTexts& texts,
                                           LogHelper& lh) {
    if (addr == nullptr) {
        lh.trace(3, "%s", texts.noAddress);
        return GRefPtr<IDevice>();
    }
    addr->trace(getLoggerPtr());
    int32_t fail = enHostDevOk;
    GRefPtr<IDevice> dev = createHostDevice(m_pLogger, addr, fail);
    // createHostDevice sets fail on every path, so past this switch dev is not null and needs no
    // test.
    switch (fail) {
        case enHostDevNoTcp:
            lh.trace(3, "%s", texts.noTcpDevice);
            return GRefPtr<IDevice>();
        case enHostDevNotOpen:
            lh.trace(3, "%s", texts.notOpened);
            return GRefPtr<IDevice>();
        case enHostDevNoTls:
            lh.trace(3, "%s", texts.noTlsDevice);
            return GRefPtr<IDevice>();
        case enHostDevBadKind:
            lh.trace(3, "%s", texts.badKind);
            return GRefPtr<IDevice>();
        default:
            break;
    }
    const bool answered = dev->Connect(addr->getAddr(), nTimeOut);
    // With byConnectedState set, the device's own state decides and Connect's answer is passed
    // over. A device that fails is closed here, since no member refers to it yet.
    if (!(texts.byConnectedState ? dev->isConnected() : answered)) {
        lh.trace(3, "%s", texts.notConnected);
        dev->Close();
        return GRefPtr<IDevice>();
    }
    return dev;
}

bool AHostLink::connectLink(prot::base::APrAddr* addr, int32_t nTimeOut, const ConnectTexts& texts) {
    LogHelper lh(getLoggerPtr(), texts.scope);
    try {
        if (texts.logTimeOut)
            lh.trace(4, "nTimeOut=%d", static_cast<int>(nTimeOut));
        // The new device is connected before the old one is touched, so a failed attempt leaves
        // the current connection and its recorded data as they were.
        GRefPtr<IDevice> dev = openLinkDevice(addr, nTimeOut, texts, lh);
        if (dev.isNull())
            return false;
        // The device of an earlier connection is closed before it is replaced.
        disconnect();
        // closeHostDevice returns before Close when the device still reports itself connected, so
        // a failed disconnect can leave the old device open.
        if (texts.closeOldDevice && !m_pDevice.isNull() && m_pDevice->isOpened())
            m_pDevice->Close();
        setDevice(dev);
        m_pConnAddr = addr;
        m_nConnTmOut = nTimeOut;
        // Only the pointer is kept, so the caller's texts must outlive every later reconnectLink;
        // a temporary would dangle.
        m_pConnTexts = &texts;
        m_bAnswerCut = false;
        m_bRelayAnswerBegun = false;
        m_bRelayReadFailed = false;
        m_nRelayAnswerLen = 0;
        m_sRelayAnswerHead.clear();
        lh.trace(texts.okLevel, "%s", texts.ok);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Unlike connectLink, this closes the old device first and stays clear of endWorker, in which a
// calling worker would wait for itself. On failure the recorded address is kept, so a later call
// can try again.
bool AHostLink::reconnectLink() {
    if (m_pConnAddr.isNull() || m_pConnTexts == nullptr)
        return false;
    LogHelper lh(getLoggerPtr(), m_pConnTexts->scope);
    try {
        // The relay worker may be the caller: the device alone is replaced.
        if (!m_pDevice.isNull()) {
            closeHostDevice(m_pDevice.get());
            if (m_pDevice->isOpened())
                m_pDevice->Close();
        }
        GRefPtr<IDevice> dev = openLinkDevice(m_pConnAddr.get(), m_nConnTmOut, *m_pConnTexts, lh);
        if (dev.isNull())
            return false;
        setDevice(dev);
        lh.trace(m_pConnTexts->okLevel, "%s", m_pConnTexts->ok);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool AHostLink::freshForBlock(const char* pszWhat) {
    basalt::logger::ALogger* l = getLoggerPtr();
    const char* what = pszWhat != nullptr ? pszWhat : "";
    try {
        if (m_bAnswerCut) {
            m_bAnswerCut = false;
            if (l != nullptr)
                l->trace(5, "%s: the last answer was not read whole, the host link is opened anew!", what);
            if (!reconnectLink()) {
                if (l != nullptr)
                    l->trace(6, "%s: the host link could not be opened anew!", what);
                return false;
            }
        }
        // This must run before the block is written: done afterwards, it could drop the start of
        // the block's own answer.
        prot::impl::pinpad::PpStaleInput::drop(m_pDevice.get(), l, what);
        // The READs that follow answer the block about to go.
        m_bRelayAnswerBegun = false;
        m_bRelayReadFailed = false;
        m_nRelayAnswerLen = 0;
        m_sRelayAnswerHead.clear();
        return true;
    } catch (...) {
        if (l != nullptr)
            l->trace(7, "%s: Unhandled exception!", what);
        return false;
    }
}

void AHostLink::noteRelayRead(const unsigned char* data, int32_t got) {
    if (got < 0 || (got > 0 && data == nullptr)) {
        // A failure sticks: later READs that bring bytes do not clear it, only freshForBlock or a
        // successful connectLink does.
        m_bRelayReadFailed = true;
    } else if (got > 0) {
        m_bRelayAnswerBegun = true;
        m_nRelayAnswerLen += got;
        const size_t want = static_cast<size_t>(HOST_LEN_HEADER_SIZE);
        if (m_sRelayAnswerHead.size() < want) {
            // The header may arrive in pieces: if one READ brings 1 byte and the next 20, the head
            // takes 1 and then 3, while the total counts 21.
            const size_t take = std::min(want - m_sRelayAnswerHead.size(), static_cast<size_t>(got));
            m_sRelayAnswerHead.append(reinterpret_cast<const char*>(data), take);
        }
    }
    bool shortOfHeader = false;
    if (m_nPosMode != enHostKindIngAlone && m_sRelayAnswerHead.size() == static_cast<size_t>(HOST_LEN_HEADER_SIZE)) {
        // The header as a whole number; one that is none gives no length.
        const std::optional<int32_t> body = basalt::base::readStrictCount(m_sRelayAnswerHead);
        // With a header that reads as 10, the answer needs 4 + 10 = 14 bytes: after 9 it is short,
        // after 14 or more it is not. A header of 0 asks for no body.
        shortOfHeader = body && *body > 0 && m_nRelayAnswerLen < HOST_LEN_HEADER_SIZE + static_cast<int64_t>(*body);
    }
    // Worked out anew at each READ, so an answer still arriving counts as cut until enough bytes
    // are in, and a value from setAnswerWhole is replaced.
    m_bAnswerCut = m_bRelayReadFailed || !m_bRelayAnswerBegun || shortOfHeader;
}

bool AHostLink::disconnectLink(const DisconnectTexts& texts) {
    LogHelper lh(getLoggerPtr(), texts.scope, false, false);
    try {
        // The relay worker has to finish before the device it may be using is closed.
        endWorker();
        const int32_t closed = closeHostDevice(m_pDevice.get());
        if (closed != 0) {
            lh.trace(6, "%s", closed == 1 ? texts.stillConnected : texts.stillOpened);
            return false;
        }
        lh.trace(texts.okLevel, "%s", texts.ok);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

GRefPtr<GCharBuffer> AHostLink::frameBlock(const GCharBuffer* request, const unsigned char* testReq,
                                           int32_t testLen, const BlockTexts& texts) {
    GRefPtr<GCharBuffer> out;
    basalt::logger::ALogger* l = getLoggerPtr();
    try {
        if (request == nullptr)
            return out;
        const unsigned char* src = nullptr;
        int32_t len = 0;
        if (m_bPosDebug) {
            if (l != nullptr)
                l->trace(3, "%s", texts.testBlock);
            src = testReq;
            len = testLen;
        } else {
            if (l != nullptr)
                l->trace(3, "%s", texts.requestBlock);
            src = request->getData();
            len = request->getSize();
        }
        GRefPtr<GCharBuffer> framed(new GCharBuffer());
        // The test request is framed like a real block: in kind 2, one of 136 bytes loses 5 and
        // becomes "0131" followed by 131 bytes.
        if (!frameHostBlock(m_nPosMode, src, len, *framed)) {
            // notFramed is itself the format string, so it must hold exactly one %d and no other
            // conversion.
            if (l != nullptr)
                l->trace(6, texts.notFramed, static_cast<int>(len));
            return out;
        }
        if (texts.aloneDump != nullptr && m_nPosMode == enHostKindIngAlone && l != nullptr)
            l->dumpMaskedLevel(2, texts.aloneDump, framed->getData(), framed->getSize(), 0);
        // Set only once framing succeeded, so a null reference means failure, while an empty block
        // in kinds 3 and 4 gives a buffer of size 0.
        out = framed;
        return out;
    } catch (...) {
        if (l != nullptr)
            l->trace(7, "%s", texts.exception);
        return GRefPtr<GCharBuffer>();
    }
}

} // namespace prot::impl::host::svhyper
