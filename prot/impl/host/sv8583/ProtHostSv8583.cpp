/*
 * Relays one ISO 8583 block to the host and stores the answer in the session's request block. The
 * base class binds, connects and disconnects the link, with the log texts supplied here.
 * execProtocol calls execute, which creates a worker and either starts it or runs it on the
 * calling thread; the worker's job is doImplemetn. That method frames the block, sends it,
 * receives the answer according to m_nPosMode and records the outcome in m_bBlockSent and through
 * setAnswerWhole. The link needs its session, device and host parameters in place before a relay
 * can get through.
 */
#include "prot/impl/host/sv8583/ProtHostSv8583.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::host::sv8583 {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::impl::host::svhyper::ProtHyperHostParams;
namespace hl = prot::impl::host::svhyper;

namespace {

// The header byte in front of the ISO 8583 link's test request.
constexpr unsigned char TEST_REQ_HEADER_FIRST = 0x60;
constexpr int32_t TEST_REQ_HEADER_LEN = 5;

// The first header byte is set and the other four stay zero from the initializer; the shared host
// test request follows from offset 5.
struct TestRequest {
    unsigned char bytes[TEST_REQ_HEADER_LEN + hl::HOST_TEST_REQ_LEN] = {};
    TestRequest() {
        bytes[0] = TEST_REQ_HEADER_FIRST;
        std::memcpy(bytes + TEST_REQ_HEADER_LEN, hl::getHostTestRequest(), hl::HOST_TEST_REQ_LEN);
    }
};

// Built once on first use and kept until the program ends, so the pointer handed to frameBlock
// stays valid.
const TestRequest& testRequest() {
    static const TestRequest req;
    return req;
}

} // namespace

ProtHostSv8583::ProtHostSv8583(int32_t protId) : AHostLink(protId) {}

// An exception leaving a destructor would end the program, so anything disconnect throws stops
// here.
ProtHostSv8583::~ProtHostSv8583() {
    try {
        disconnect();
    } catch (...) {
    }
}

bool ProtHostSv8583::initInstance(prot::sess::ASessObj* sess) {
    return bindLink(sess, "ProtHostSv8583::initInstance()", "ProtHostSv8583::initInstance(),Unhandled exception!");
}

bool ProtHostSv8583::connect(prot::base::APrAddr* addr, int32_t nTimeOut) {
    static const ConnectTexts texts{"ProtHostSv8583::connect()", false, "exit,1,false", "exit,2,false",
                                    "exit,4,false",              "exit,3,false", "exit,5,false", "exit,4,false",
                                    false,                       false, 3,       "Exit,Ok!"};
    return connectLink(addr, nTimeOut, texts);
}

bool ProtHostSv8583::disconnect() {
    static const DisconnectTexts texts{"ProtHostSv8583::disconnect()", "exit,2,false", "exit,3,false", 3, "exit,Ok!"};
    return disconnectLink(texts);
}

// Waits for the worker before letting go of it, because the worker uses this link. The reference
// is empty afterwards, so a second call does nothing.
void ProtHostSv8583::endWorker() {
    if (!m_pThread.isNull()) {
        m_pThread->join();
        m_pThread = GRefPtr<ProtHostSv8583Thread>();
    }
}

// True says only that execute returned: exceptions are caught there, and with m_bAsynch set the
// relay may still be running.
bool ProtHostSv8583::execProtocol() {
    execute();
    return true;
}

void ProtHostSv8583::execute() {
    basalt::logger::ALogger* l = getLoggerPtr();
    try {
        if (l != nullptr)
            l->trace(4, "ProtHostSv8583::execute(),enter");
        GRefPtr<ProtHostSv8583Thread> worker(new ProtHostSv8583Thread(this, m_pLogger));
        // Kept in the member before the worker starts, so that endWorker has something to join as
        // soon as the thread exists.
        m_pThread = worker;
        if (m_bAsynch)
            worker->start();
        else
            worker->run();
        if (l != nullptr)
            l->trace(4, "ProtHostSv8583::execute(),exit!");
    } catch (...) {
        if (l != nullptr)
            l->trace(7, "ProtHostSv8583::execute(),Unhandled exception!");
    }
}

// Null stands for an exception as well as for a failed lookup, so doImplemetn needs a single
// check.
ProtHyperHostParams* ProtHostSv8583::getHostParams() {
    try {
        return hl::findSessDataOf<ProtHyperHostParams>(getSess());
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "ProtHostSv8583::getHostParams(),Unhandled exception!");
        return nullptr;
    }
}

PrSv8583DataReq* ProtHostSv8583::getDataHostReq() {
    try {
        return hl::findSessDataOf<PrSv8583DataReq>(getSess());
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "ProtHostSv8583::getDataHostReq(),Unhandled exception!");
        return nullptr;
    }
}

GRefPtr<GCharBuffer> ProtHostSv8583::getHostMsgBodyReq() {
    static const BlockTexts texts{"ProtHostSv8583::doImplemetn(),2.1", "ProtHostSv8583::doImplemetn(),2.2",
                                  "ProtHostSv8583::getHostMsgBodyReq(),block of %d bytes cannot be framed!",
                                  "ProtHostSv8583::getHostMsgBodyReq(),Unhandled exception!", nullptr};
    PrSv8583DataReq* req = getDataHostReq();
    // A missing request block is passed on as null, leaving frameBlock to deal with that case
    // along with the test request bytes.
    return frameBlock(req != nullptr ? &req->getBuffer() : nullptr, testRequest().bytes,
                      static_cast<int32_t>(sizeof(testRequest().bytes)), texts);
}

void ProtHostSv8583::doImplemetn() {
    LogHelper lh(getLoggerPtr(), "ProtHostSv8583::doImplemetn()", false, false);
    // Cleared first, so each exit before a successful send reports the block as not sent.
    m_bBlockSent = false;
    try {
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr) {
            lh.trace(6, "exit,1");
            return;
        }
        GRefPtr<GCharBuffer> block = getHostMsgBodyReq();
        if (block.isNull() || block->getSize() == 0) {
            lh.trace(6, "exit,2");
            return;
        }
        ProtHyperHostParams* host = getHostParams();
        if (host == nullptr) {
            lh.trace(6, "exit,3");
            return;
        }
        // What the host sent before this block answers none that follows.
        if (!freshForBlock("ProtHostSv8583::doImplemetn(),the block to the host")) {
            lh.trace(6, "exit,9,send failed!");
            return;
        }
        // Read again because dev was fetched before freshForBlock ran; the write and the receives
        // below must use the device the link holds now.
        dev = m_pDevice.get();
        m_bBlockSent = hl::sendHostBlock(dev, block->getData(), block->getSize(), hl::HOST_SEND_TMOUT);
        if (!m_bBlockSent) {
            lh.trace(6, "exit,9,send failed!");
            return;
        }
        const int32_t tmOut = host->getTmOut();
        GCharBuffer answer;
        // This kind has no length header to tell where the answer ends, so one receive is taken as
        // the whole answer: if it brings 300 bytes, the answer is those 300 bytes.
        if (m_nPosMode == hl::enHostKindIngAlone) {
            std::vector<unsigned char> buf(static_cast<size_t>(ALONE_RECV_MAX), 0);
            const int32_t n = dev->Recv(buf.data(), ALONE_RECV_MAX, tmOut);
            if (n <= 0) {
                setAnswerWhole(false);
                lh.trace(6, "exit,4");
                return;
            }
            answer.assign(buf.data(), n);
        } else {
            // One byte longer than the header; the receive leaves that last byte zero.
            unsigned char header[hl::HOST_LEN_HEADER_SIZE + 1] = {0, 0, 0, 0, 0};
            if (!hl::recvHostExact(dev, header, hl::HOST_LEN_HEADER_SIZE, tmOut)) {
                setAnswerWhole(false);
                lh.trace(6, "exit,5");
                return;
            }
            // The header as a whole number; anything else, or 0, is no answer.
            const int32_t bodyLen = readSv8583LenHeader(header, hl::HOST_LEN_HEADER_SIZE);
            if (bodyLen <= 0) {
                setAnswerWhole(false);
                lh.trace(6, "exit,6");
                return;
            }
            // The body must arrive in full. With header "0120", 120 more bytes are read and the
            // stored answer is 124 bytes long; a shorter body is dropped and the answer is marked
            // as not whole.
            std::vector<unsigned char> body(static_cast<size_t>(bodyLen), 0);
            if (!hl::recvHostExact(dev, body.data(), bodyLen, tmOut)) {
                setAnswerWhole(false);
                lh.trace(6, "exit,6");
                return;
            }
            // The header goes back in front of the body, so the response block holds the answer as
            // the host framed it.
            answer.assign(header, hl::HOST_LEN_HEADER_SIZE);
            answer.append(body.data(), bodyLen);
        }
        // Set before the request block is looked up: the answer came off the line complete, even
        // if there turns out to be no block to store it in.
        setAnswerWhole(true);
        PrSv8583DataReq* req = getDataHostReq();
        if (req == nullptr) {
            lh.trace(6, "exit,7");
            return;
        }
        // The response block takes its own copy, so answer may go out of scope here.
        req->setRespBuf(answer.getData(), answer.getSize());
        lh.trace(3, "exit,Ok");
    } catch (...) {
        // Also undoes a true set above if storing the answer throws.
        setAnswerWhole(false);
        lh.trace(7, "Unhandled exception!");
        lh.trace(6, "exit,8");
    }
}

} // namespace prot::impl::host::sv8583
