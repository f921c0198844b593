#include "prot/impl/host/tms/PrHostTms.h"

#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/impl/host/svhyper/HostLinkIo.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/io/APrAddr.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::host::tms {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::impl::host::svhyper::ProtHyperHostParams;
namespace hl = prot::impl::host::svhyper;

PrHostTms::PrHostTms(int32_t protId) : AProtObj(protId) {}

PrHostTms::~PrHostTms() {
    try {
        disconnect();
        if (!m_pDevice.isNull() && m_pDevice->isOpened())
            m_pDevice->Close();
    } catch (...) {
    }
}

bool PrHostTms::initInstance(prot::sess::ASessObj* sess) {
    try {
        if (sess == nullptr)
            return false;
        AProtObj::initInstance(sess);
        if (sess->getLoggerPtr() == nullptr)
            return false;
        m_pLogger = sess->getLogger();
        hl::readHostSwitches(sess, m_bPosDebug, m_nPosMode);
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "PrHostTms::initInstance(),Unhandled exception!");
        return false;
    }
}

bool PrHostTms::isConnected() {
    try {
        return !m_pDevice.isNull() && m_pDevice->isConnected();
    } catch (...) {
        return false;
    }
}

bool PrHostTms::connect(prot::base::APrAddr* addr, int32_t nTimeOut) {
    LogHelper lh(getLoggerPtr(), "PrHostTms::connect()");
    try {
        lh.trace(4, "nTimeOut=%d", static_cast<int>(nTimeOut));
        if (addr == nullptr) {
            lh.trace(3, "Exit,1,false");
            return false;
        }
        addr->trace(getLoggerPtr());
        int32_t fail = hl::enHostDevOk;
        GRefPtr<IDevice> dev = hl::createHostDevice(m_pLogger, addr, fail);
        switch (fail) {
            case hl::enHostDevNoTcp:
                lh.trace(3, "Exit,2,false");
                return false;
            case hl::enHostDevNotOpen:
                lh.trace(3, "Exit,3,false");
                return false;
            case hl::enHostDevNoTls:
                lh.trace(3, "Exit,4,false");
                return false;
            case hl::enHostDevBadKind:
                lh.trace(3, "Exit,6,false");
                return false;
            default:
                break;
        }
        dev->Connect(addr->getAddr(), nTimeOut);
        if (!dev->isConnected()) {
            lh.trace(3, "Exit,5,false");
            dev->Close();
            return false;
        }
        // The device of an earlier connection is closed before it is replaced.
        disconnect();
        if (!m_pDevice.isNull() && m_pDevice->isOpened())
            m_pDevice->Close();
        setDevice(dev);
        lh.trace(4, "Exit,Ok");
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool PrHostTms::disconnect() {
    LogHelper lh(getLoggerPtr(), "PrHostTms::disconnect()", false, false);
    try {
        if (!m_pThread.isNull()) {
            m_pThread->join();
            m_pThread = GRefPtr<PrHostTmsThread>();
        }
        const int32_t closed = hl::closeHostDevice(m_pDevice.get());
        if (closed != 0) {
            lh.trace(6, "%s", closed == 1 ? "Exit,1,false" : "Exit,2,false");
            return false;
        }
        lh.trace(4, "Exit,OK");
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool PrHostTms::execProtocol() {
    try {
        GRefPtr<PrHostTmsThread> worker(new PrHostTmsThread(this, m_pLogger));
        m_pThread = worker;
        if (m_bAsynch)
            worker->start();
        else
            worker->run();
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
    GRefPtr<GCharBuffer> out;
    LogHelper lh(getLoggerPtr(), "PrHostTms::getHostMsgBodyReq()", false, false);
    try {
        PrHostTmsDataReq* req = getDataHostReq();
        if (req == nullptr)
            return out;
        const unsigned char* src = nullptr;
        int32_t len = 0;
        if (m_bPosDebug) {
            lh.trace(3, "2.1");
            src = hl::getHostTestRequest();
            len = hl::HOST_TEST_REQ_LEN;
        } else {
            lh.trace(3, "2.2");
            src = req->getBuffer().getData();
            len = req->getBuffer().getSize();
        }
        GRefPtr<GCharBuffer> framed(new GCharBuffer());
        if (!hl::frameHostBlock(m_nPosMode, src, len, *framed)) {
            lh.trace(6, "Error,block of %d bytes cannot be framed!", static_cast<int>(len));
            return out;
        }
        if (m_nPosMode == hl::enHostKindIngAlone)
            lh.dumpMaskedLevel(2, "getHostMsgBodyReq:", framed->getData(), framed->getSize(), 0);
        out = framed;
        return out;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return GRefPtr<GCharBuffer>();
    }
}

bool PrHostTms::setHostMsgBodyRes(const GCharBuffer& answer) {
    PrHostTmsDataReq* req = getDataHostReq();
    if (req != nullptr)
        req->setRespBuf(answer.getData(), answer.getSize());
    return true;
}

void PrHostTms::doImplemetn() {
    LogHelper lh(getLoggerPtr(), "PrHostTms::doImplemetn()", false, false);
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
        ProtHyperHostParams* host = getHostParams();
        if (host == nullptr) {
            lh.trace(3, "Exit,3");
            return;
        }
        const unsigned char* bytes = block->getData();
        const int32_t size = block->getSize();
        // A block whose second byte is 'H' expects no answer.
        if (size > 1 && bytes[1] == 'H') {
            m_bBlockSent = hl::sendHostBlock(dev, bytes, size, hl::HOST_SEND_TMOUT);
            if (!m_bBlockSent) {
                lh.trace(6, "Exit,6,send failed!");
                return;
            }
            lh.trace(3, "Exit,3,Ok!");
            return;
        }
        m_bBlockSent = hl::sendHostBlock(dev, bytes, size, hl::HOST_SEND_TMOUT);
        if (!m_bBlockSent) {
            lh.trace(6, "Exit,6,send failed!");
            return;
        }
        const int32_t tmOut = host->getTmOut();
        unsigned char header[ANSWER_HEADER_LEN] = {0, 0, 0, 0};
        if (!hl::recvHostExact(dev, header, ANSWER_HEADER_LEN, tmOut)) {
            lh.trace(3, "Exit,4");
            return;
        }
        // A 10-bit length, 7 bits in byte 1 (of which the low 3 count) and
        // 7 bits in byte 2.
        const int32_t bodyLen = ((header[1] & 0x07) << 7) + (header[2] & 0x7F);
        GCharBuffer answer(header, ANSWER_HEADER_LEN);
        if (bodyLen > 0) {
            lh.trace(3, "PrHostTms::doImplemetn(),nHostMsgBodyLen=%d!", static_cast<int>(bodyLen));
            std::vector<unsigned char> body(static_cast<size_t>(bodyLen), 0);
            if (!hl::recvHostExact(dev, body.data(), bodyLen, tmOut)) {
                lh.trace(3, "Exit,5");
                return;
            }
            answer.append(body.data(), bodyLen);
        }
        unsigned char lrc = 0;
        for (int32_t i = ANSWER_HEADER_LEN; i < answer.getSize(); ++i)
            lrc = static_cast<unsigned char>(lrc ^ answer.getData()[i]);
        lh.trace(3, "bLrc=0x%02X!", static_cast<unsigned>(lrc));
        setHostMsgBodyRes(answer);
        lh.trace(3, bodyLen > 0 ? "Exit,1,Ok!" : "Exit,2,Ok!");
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
}

} // namespace prot::impl::host::tms
