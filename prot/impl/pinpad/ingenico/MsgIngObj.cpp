/*
 * Supplies the default behaviour of a message and turns a body into the frame that goes over the
 * line. createBufferToSend() calls the virtual createBody(), so a derived class supplies just the
 * body, and the result stays in m_frame for getFrame(). Received bytes are copied to m_rawFrame,
 * but parsing them is left to the derived classes.
 */
#include "prot/impl/pinpad/ingenico/MsgIngObj.h"

#include <cstring>

#include "framework/logger/LogHelper.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ALogger;

MsgIngObj::MsgIngObj(const GRefPtr<ALogger>& logger, int32_t kind)
    : APrData(logger), m_bFresh(1), m_nKind(kind) {}

// The kind stays enMsgIngKindNotDef here; null or empty input leaves the raw frame empty.
MsgIngObj::MsgIngObj(const GRefPtr<ALogger>& logger, const void* bytes, int length)
    : APrData(logger), m_bFresh(0) {
    if (bytes != nullptr && length > 0)
        m_rawFrame.assign(bytes, length);
}

MsgIngObj::~MsgIngObj() = default;

IGUnk* MsgIngObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

MsgIngObj::String MsgIngObj::toString() {
    return String::format("%s,kind=%d,params=%d", getClassName(), static_cast<int>(m_nKind),
                          static_cast<int>(m_params.getSize()));
}

void MsgIngObj::trace(basalt::logger::ILogger* logger) {
    if (logger != nullptr)
        logger->trace(2, "%s", toString().c_str());
}

void MsgIngObj::accept(MsgIngVisitor&) {}

bool MsgIngObj::parseMsg(const unsigned char*, int) {
    return false;
}

GCharBuffer MsgIngObj::createBody() {
    return GCharBuffer();
}

bool MsgIngObj::createBufferToSend() {
    try {
        const GCharBuffer body = createBody();
        const int n = body.getSize();
        // The length field has two bytes, so 65535 is the largest body it can express.
        if (n >= BODY_LIMIT) {
            m_frame.assign(nullptr, 0);
            if (ALogger* lg = log())
                lg->trace(6, "MsgIngObj::createBufferToSend,Error,body of %d bytes does not fit a frame!", n);
            return false;
        }
        // High byte first: a body of 300 bytes gets the header 01 01 2C.
        unsigned char header[HEADER_LEN] = {SOH, static_cast<unsigned char>((n >> 8) & 0xFF),
                                            static_cast<unsigned char>(n & 0xFF)};
        m_frame.assign(nullptr, 0);
        m_frame.resize(HEADER_LEN + n);
        std::memcpy(m_frame.getData(), header, HEADER_LEN);
        if (n > 0)
            std::memcpy(m_frame.getData() + HEADER_LEN, body.getData(), static_cast<size_t>(n));
        return true;
    } catch (...) {
        if (ALogger* lg = log())
            lg->trace(7, "MsgIngObj::createBufferToSend,Unhandled exception!");
        // The frame is emptied so that getFrame() cannot hand out a half-built one after a
        // failure.
        m_frame.assign(nullptr, 0);
        return false;
    }
}

} // namespace prot::impl::pinpad::ingenico
