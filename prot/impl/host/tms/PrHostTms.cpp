/*
 * Relays one request block of a session to the terminal-management host and puts the host's answer
 * back beside it. initInstance binds the session, connect opens the device, and execProtocol hands
 * doImplemetn to a worker that is started as a thread or run in place. The relay looks up its
 * inputs in the session, checks device, block and host parameters before it writes, and stores an
 * answer once header and body are complete. Failures inside the relay show in the log and the
 * link's flags, not in execProtocol's result.
 */
#include "prot/impl/host/tms/PrHostTms.h"

#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::host::tms {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::impl::host::svhyper::ProtHyperHostParams;
namespace hl = prot::impl::host::svhyper;

PrHostTms::PrHostTms(int32_t protId) : AHostLink(protId) {}

// Virtual calls made here still resolve to this class, endWorker included; from the base
// destructor they would no longer reach it. Exceptions are swallowed because one leaving a
// destructor ends the program.
PrHostTms::~PrHostTms() {
    try {
        disconnect();
        if (!m_pDevice.isNull() && m_pDevice->isOpened())
            m_pDevice->Close();
    } catch (...) {
    }
}

bool PrHostTms::initInstance(prot::sess::ASessObj* sess) {
    return bindLink(sess, nullptr, "PrHostTms::initInstance(),Unhandled exception!");
}

bool PrHostTms::connect(prot::base::APrAddr* addr, int32_t nTimeOut) {
    // The texts are matched by position, so "Exit,6" standing before "Exit,5" is part of the order
    // and must not be sorted.
    static const ConnectTexts texts{"PrHostTms::connect()", true,           "Exit,1,false", "Exit,2,false",
                                    "Exit,3,false",         "Exit,4,false", "Exit,6,false", "Exit,5,false",
                                    true,                   true,           4,              "Exit,Ok"};
    return connectLink(addr, nTimeOut, texts);
}

bool PrHostTms::disconnect() {
    static const DisconnectTexts texts{"PrHostTms::disconnect()", "Exit,1,false", "Exit,2,false", 4, "Exit,OK"};
    return disconnectLink(texts);
}

// The join comes before the reference is dropped, so the thread object is not released while its
// run is still using the link. Without a worker this does nothing.
void PrHostTms::endWorker() {
    if (!m_pThread.isNull()) {
        m_pThread->join();
        m_pThread = GRefPtr<PrHostTmsThread>();
    }
}

bool PrHostTms::execProtocol() {
    try {
        GRefPtr<PrHostTmsThread> worker(new PrHostTmsThread(this, m_pLogger));
        // The member keeps the worker alive after this method returns, and it is what endWorker
        // joins.
        m_pThread = worker;
        if (m_bAsynch)
            worker->start();
        else
            worker->run();
        // True means that the worker was started or has run. The relay reports its own failures in
        // the log, and the worker keeps its exceptions inside.
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "PrHostTms::execProtocol(),Unhandled exception!");
        return false;
    }
}

ProtHyperHostParams* PrHostTms::getHostParams() {
    try {
        return hl::findSessDataOf<ProtHyperHostParams>(getSess());
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "PrHostTms::getHostParams(),Unhandled exception!");
        return nullptr;
    }
}

PrHostTmsDataReq* PrHostTms::getDataHostReq() {
    try {
        return hl::findSessDataOf<PrHostTmsDataReq>(getSess());
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "PrHostTms::getDataHostReq(),Unhandled exception!");
        return nullptr;
    }
}

GRefPtr<GCharBuffer> PrHostTms::getHostMsgBodyReq() {
    static const BlockTexts texts{"PrHostTms::getHostMsgBodyReq():2.1", "PrHostTms::getHostMsgBodyReq():2.2",
                                  "PrHostTms::getHostMsgBodyReq():Error,block of %d bytes cannot be framed!",
                                  "PrHostTms::getHostMsgBodyReq():Unhandled exception!", "getHostMsgBodyReq:"};
    PrHostTmsDataReq* req = getDataHostReq();
    // A missing request block is passed on as a null buffer, so that case is left to frameBlock
    // together with the built-in test request.
    return frameBlock(req != nullptr ? &req->getBuffer() : nullptr, hl::getHostTestRequest(), hl::HOST_TEST_REQ_LEN,
                      texts);
}

bool PrHostTms::setHostMsgBodyRes(const GCharBuffer& answer) {
    PrHostTmsDataReq* req = getDataHostReq();
    // Without a request block the answer is dropped, and the result is still true.
    if (req != nullptr)
        req->setRespBuf(answer.getData(), answer.getSize());
    return true;
}

void PrHostTms::doImplemetn() {
    LogHelper lh(getLoggerPtr(), "PrHostTms::doImplemetn()", false, false);
    // Cleared first, so that an early exit does not leave the flag of the previous relay standing.
    m_bBlockSent = false;
    try {
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr) {
            lh.trace(3, "Exit,1");
            return;
        }
        GRefPtr<GCharBuffer> block = getHostMsgBodyReq();
        if (block.isNull() || block->getSize() == 0) {
            lh.trace(3, "Exit,2");
            return;
        }
        // Looked up before the write, so missing parameters end the relay with nothing sent.
        ProtHyperHostParams* host = getHostParams();
        if (host == nullptr) {
            lh.trace(3, "Exit,3");
            return;
        }
        const unsigned char* bytes = block->getData();
        const int32_t size = block->getSize();
        // What the host sent before this block answers none that follows.
        if (!freshForBlock("PrHostTms::doImplemetn(),the block to the host")) {
            lh.trace(6, "Exit,6,send failed!");
            return;
        }
        // freshForBlock may have opened the link anew, so the device pointer taken at the start
        // may be out of date.
        dev = m_pDevice.get();
        m_bBlockSent = hl::sendHostBlock(dev, bytes, size, hl::HOST_SEND_TMOUT);
        if (!m_bBlockSent) {
            lh.trace(6, "Exit,6,send failed!");
            return;
        }
        // A block whose second byte is 'H' expects no answer.
        if (size > 1 && bytes[1] == 'H') {
            lh.trace(3, "Exit,3,Ok!");
            return;
        }
        const int32_t tmOut = host->getTmOut();
        unsigned char header[ANSWER_HEADER_LEN] = {0, 0, 0, 0};
        if (!hl::recvHostExact(dev, header, ANSWER_HEADER_LEN, tmOut)) {
            // Marks the link as holding a partly read answer. The next relay then opens it anew
            // instead of taking late bytes as the answer to its own block.
            setAnswerWhole(false);
            lh.trace(3, "Exit,4");
            return;
        }
        // A 10-bit length, 7 bits in byte 1 (of which the low 3 count) and
        // 7 bits in byte 2.
        const int32_t bodyLen = ((header[1] & 0x07) << 7) + (header[2] & 0x7F);
        GCharBuffer answer(header, ANSWER_HEADER_LEN);
        // Bytes 1 and 2 of 02 05 give (2 << 7) + 5 = 261. The largest length is 7 * 128 + 127 =
        // 1023, which also bounds the buffer below. With zero the header alone is the whole
        // answer.
        if (bodyLen > 0) {
            lh.trace(3, "PrHostTms::doImplemetn(),nHostMsgBodyLen=%d!", static_cast<int>(bodyLen));
            std::vector<unsigned char> body(static_cast<size_t>(bodyLen), 0);
            if (!hl::recvHostExact(dev, body.data(), bodyLen, tmOut)) {
                setAnswerWhole(false);
                lh.trace(3, "Exit,5");
                return;
            }
            answer.append(body.data(), bodyLen);
        }
        unsigned char lrc = 0;
        for (int32_t i = ANSWER_HEADER_LEN; i < answer.getSize(); ++i)
            lrc = static_cast<unsigned char>(lrc ^ answer.getData()[i]);
        lh.trace(3, "bLrc=0x%02X!", static_cast<unsigned>(lrc));
        setAnswerWhole(true);
        // Reached only with a complete answer, so the failing exits above leave the earlier
        // response bytes in place.
        setHostMsgBodyRes(answer);
        lh.trace(3, bodyLen > 0 ? "Exit,1,Ok!" : "Exit,2,Ok!");
    } catch (...) {
        // The exception may have struck in the middle of a read, so the answer counts as not
        // whole.
        setAnswerWhole(false);
        lh.trace(7, "Unhandled exception!");
    }
}

} // namespace prot::impl::host::tms
