#include "prot/impl/host/sv8583/ProtHostSv8583.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/io/APrAddr.h"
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

struct TestRequest {
    unsigned char bytes[TEST_REQ_HEADER_LEN + hl::HOST_TEST_REQ_LEN] = {};
    TestRequest() {
        bytes[0] = TEST_REQ_HEADER_FIRST;
        std::memcpy(bytes + TEST_REQ_HEADER_LEN, hl::getHostTestRequest(), hl::HOST_TEST_REQ_LEN);
    }
};

const TestRequest& testRequest() {
    static const TestRequest req;
    return req;
}

} // namespace

ProtHostSv8583::ProtHostSv8583(int32_t protId) : AProtObj(protId) {}

ProtHostSv8583::~ProtHostSv8583() {
    try {
        disconnect();
    } catch (...) {
    }
}

bool ProtHostSv8583::initInstance(prot::sess::ASessObj* sess) {
    try {
        if (sess == nullptr)
            return false;
        AProtObj::initInstance(sess);
        if (sess->getLoggerPtr() == nullptr)
            return false;
        m_pLogger = sess->getLogger();
        hl::readHostSwitches(sess, m_bPosDebug, m_nPosMode);
        getLoggerPtr()->trace(3, "ProtHostSv8583::initInstance()");
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "ProtHostSv8583::initInstance(),Unhandled exception!");
        return false;
    }
}

bool ProtHostSv8583::isConnected() {
    try {
        return !m_pDevice.isNull() && m_pDevice->isConnected();
    } catch (...) {
        return false;
    }
}

bool ProtHostSv8583::connect(prot::base::APrAddr* addr, int32_t nTimeOut) {
    LogHelper lh(getLoggerPtr(), "ProtHostSv8583::connect()");
    try {
        if (addr == nullptr) {
            lh.trace(3, "exit,1,false");
            return false;
        }
        addr->trace(getLoggerPtr());
        int32_t fail = hl::enHostDevOk;
        GRefPtr<IDevice> dev = hl::createHostDevice(m_pLogger, addr, fail);
        switch (fail) {
            case hl::enHostDevNoTcp:
                lh.trace(3, "exit,2,false");
                return false;
            case hl::enHostDevNoTls:
                lh.trace(3, "exit,3,false");
                return false;
            case hl::enHostDevNotOpen:
                lh.trace(3, "exit,4,false");
                return false;
            case hl::enHostDevBadKind:
                lh.trace(3, "exit,5,false");
                return false;
            default:
                break;
        }
        if (!dev->Connect(addr->getAddr(), nTimeOut)) {
            lh.trace(3, "exit,4,false");
            dev->Close();
            return false;
        }
        // The device of an earlier connection is closed before it is replaced.
        disconnect();
        setDevice(dev);
        lh.trace(3, "Exit,Ok!");
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtHostSv8583::disconnect() {
    LogHelper lh(getLoggerPtr(), "ProtHostSv8583::disconnect()", false, false);
    try {
        if (!m_pThread.isNull()) {
            m_pThread->join();
            m_pThread = GRefPtr<ProtHostSv8583Thread>();
        }
        const int32_t closed = hl::closeHostDevice(m_pDevice.get());
        if (closed != 0) {
            lh.trace(6, "%s", closed == 1 ? "exit,2,false" : "exit,3,false");
            return false;
        }
        lh.trace(3, "exit,Ok!");
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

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
    GRefPtr<GCharBuffer> out;
    basalt::logger::ALogger* l = getLoggerPtr();
    try {
        PrSv8583DataReq* req = getDataHostReq();
        if (req == nullptr)
            return out;
        const unsigned char* src = nullptr;
        int32_t len = 0;
        if (m_bPosDebug) {
            if (l != nullptr)
                l->trace(3, "ProtHostSv8583::doImplemetn(),2.1");
            src = testRequest().bytes;
            len = static_cast<int32_t>(sizeof(testRequest().bytes));
        } else {
            if (l != nullptr)
                l->trace(3, "ProtHostSv8583::doImplemetn(),2.2");
            src = req->getBuffer().getData();
            len = req->getBuffer().getSize();
        }
        GRefPtr<GCharBuffer> framed(new GCharBuffer());
        if (!hl::frameHostBlock(m_nPosMode, src, len, *framed)) {
            if (l != nullptr)
                l->trace(6, "ProtHostSv8583::getHostMsgBodyReq(),block of %d bytes cannot be framed!",
                         static_cast<int>(len));
            return out;
        }
        out = framed;
        return out;
    } catch (...) {
        if (l != nullptr)
            l->trace(7, "ProtHostSv8583::getHostMsgBodyReq(),Unhandled exception!");
        return GRefPtr<GCharBuffer>();
    }
}

void ProtHostSv8583::doImplemetn() {
    LogHelper lh(getLoggerPtr(), "ProtHostSv8583::doImplemetn()", false, false);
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
        m_bBlockSent = hl::sendHostBlock(dev, block->getData(), block->getSize(), hl::HOST_SEND_TMOUT);
        if (!m_bBlockSent) {
            lh.trace(6, "exit,9,send failed!");
            return;
        }
        const int32_t tmOut = host->getTmOut();
        GCharBuffer answer;
        if (m_nPosMode == hl::enHostKindIngAlone) {
            std::vector<unsigned char> buf(static_cast<size_t>(ALONE_RECV_MAX), 0);
            const int32_t n = dev->Recv(buf.data(), ALONE_RECV_MAX, tmOut);
            if (n <= 0) {
                lh.trace(6, "exit,4");
                return;
            }
            answer.assign(buf.data(), n);
        } else {
            unsigned char header[hl::HOST_LEN_HEADER_SIZE + 1] = {0, 0, 0, 0, 0};
            if (!hl::recvHostExact(dev, header, hl::HOST_LEN_HEADER_SIZE, tmOut)) {
                lh.trace(6, "exit,5");
                return;
            }
            // The header as a whole number; anything else, or 0, is no answer.
            const int32_t bodyLen = readSv8583LenHeader(header, hl::HOST_LEN_HEADER_SIZE);
            if (bodyLen <= 0) {
                lh.trace(6, "exit,6");
                return;
            }
            std::vector<unsigned char> body(static_cast<size_t>(bodyLen), 0);
            if (!hl::recvHostExact(dev, body.data(), bodyLen, tmOut)) {
                lh.trace(6, "exit,6");
                return;
            }
            answer.assign(header, hl::HOST_LEN_HEADER_SIZE);
            answer.append(body.data(), bodyLen);
        }
        PrSv8583DataReq* req = getDataHostReq();
        if (req == nullptr) {
            lh.trace(6, "exit,7");
            return;
        }
        req->setRespBuf(answer.getData(), answer.getSize());
        lh.trace(3, "exit,Ok");
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.trace(6, "exit,8");
    }
}

} // namespace prot::impl::host::sv8583
