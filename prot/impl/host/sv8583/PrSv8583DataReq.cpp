/*
 * Holds the request of an ISO 8583 relay together with the response block that takes the host's
 * answer. The constructor copies the outgoing bytes and creates an empty response block, and
 * setRespBuf later fills that block. A "Y" or "N" property of the block records whether the bytes
 * start with a length header, and verifyHostMsgReq reads it both to mask the dump and to choose
 * the message form that parses the bytes.
 */
#include "prot/impl/host/sv8583/PrSv8583DataReq.h"

#include <cstring>
#include <string>

#include "framework/config/GPropertiesSimple.h"
#include "prot/impl/host/sv8583/ProtSv8583MsgHelper.h"

namespace prot::impl::host::sv8583 {

using basalt::base::IGUnk;
using basalt::logger::ILogger;

// The match is on the name's text, not its address; a null or unknown name goes on to the base
// class.
IGUnk* ASv8583Data::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, ASv8583Data::CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

// Tries its own name first and then ASv8583Data's, so a response block answers to both.
IGUnk* PrSv8583DataRes::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, PrSv8583DataRes::CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return ASv8583Data::getInterface(name);
}

PrSv8583DataReq::PrSv8583DataReq(const void* data, int32_t length)
    : m_pRes(new PrSv8583DataRes()), m_pBlockProps(new basalt::impl::simple::utils::prop::GPropertiesSimple()) {
    setBuffer(data, length);
}

PrSv8583DataReq::~PrSv8583DataReq() = default;

IGUnk* PrSv8583DataReq::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

void PrSv8583DataReq::setRespBuf(const void* data, int32_t length) {
    m_pRes->setBuffer(data, length);
}

void PrSv8583DataReq::setIsMsgLen(bool on) {
    m_pBlockProps->setProperty(PRSV8583DATA_ISMSGLEN, on ? "Y" : "N");
}

// Only an exact "Y" counts as framed; whatever else the property holds means the plain form.
bool PrSv8583DataReq::isMsgLen() {
    return m_pBlockProps->getProperty(PRSV8583DATA_ISMSGLEN) == "Y";
}

bool PrSv8583DataReq::verifyHostMsgReq() {
    ILogger* l = getLogger();
    try {
        if (l)
            l->trace(3, "PrSv8583DataReq::verifyHostMsgReq(),enter");
        const bool framed = isMsgLen();
        const unsigned char* data = m_buffer.getData();
        const int32_t size = m_buffer.getSize();
        if (l) {
            // The length header stays as it is; the message behind it is starred.
            const int32_t head = framed ? (size < 4 ? size : 4) : 0;
            // The header is capped at the block's size so that the masked length can't go
            // negative: 20 framed bytes give 4 clear and 16 masked, 3 framed bytes give 3 and 0.
            std::string copy(reinterpret_cast<const char*>(data), static_cast<size_t>(head));
            copy += maskSv8583Bytes(data + head, size - head);
            l->dumpMaskedLevel(2, "REQ1:", copy.data(), static_cast<int>(copy.size()), 0);
        }
        ProtSv8583MsgHelper::MsgRef msg = ProtSv8583MsgHelper::createMessage(framed);
        msg->parseMsgNew(data, size);
        return true;
    } catch (...) {
        if (l) {
            l->trace(7, "PrSv8583DataReq::verifyHostMsgReq(),Unhandled exception!");
            l->trace(6, "PrSv8583DataReq::verifyHostMsgReq(),exit,false");
        }
        return false;
    }
}

bool PrSv8583DataReq::verifyHostMsgRes() {
    if (ILogger* l = getLogger())
        l->trace(3, "PrSv8583DataReq::verifyHostMsgRes(),enter");
    return true;
}

} // namespace prot::impl::host::sv8583
