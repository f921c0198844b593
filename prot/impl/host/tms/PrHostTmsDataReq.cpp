/*
 * Holds the pin pad's block together with the response block that the link fills in. The
 * constructor creates the response and a property store of its own before copying the request
 * bytes, so neither is null later. The verify methods only log, and they return true with or
 * without a logger.
 */
#include "prot/impl/host/tms/PrHostTmsDataReq.h"

#include <cstring>

#include "framework/config/GPropertiesSimple.h"

namespace prot::impl::host::tms {

using basalt::base::IGUnk;
using basalt::logger::ILogger;

IGUnk* PrHostTmsDataRes::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

PrHostTmsDataReq::PrHostTmsDataReq(const void* data, int32_t length)
    : m_pRes(new PrHostTmsDataRes()), m_pBlockProps(new basalt::impl::simple::utils::prop::GPropertiesSimple()) {
    setBuffer(data, length);
}

PrHostTmsDataReq::~PrHostTmsDataReq() = default;

IGUnk* PrHostTmsDataReq::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

void PrHostTmsDataReq::setRespBuf(const void* data, int32_t length) {
    // Refills the existing response object, so a pointer obtained earlier from getRespData sees
    // the new bytes.
    m_pRes->setBuffer(data, length);
}

void PrHostTmsDataReq::setIsMsgLen(bool on) {
    m_pBlockProps->setProperty(PRHOSTTMSDATA_ISMSGLEN, on ? "Y" : "N");
}

bool PrHostTmsDataReq::isMsgLen() {
    // Only the exact text "Y" counts as on; any other value reads as false.
    return m_pBlockProps->getProperty(PRHOSTTMSDATA_ISMSGLEN) == "Y";
}

bool PrHostTmsDataReq::verifyHostMsgReq() {
    if (ILogger* l = getLogger()) {
        l->trace(3, "PrHostTmsDataReq::verifyHostMsgReq(),enter");
        l->dumpMaskedLevel(2, "REQ1:", m_buffer.getData(), m_buffer.getSize(), 0);
    }
    return true;
}

bool PrHostTmsDataReq::verifyHostMsgRes() {
    if (ILogger* l = getLogger())
        l->trace(3, "PrHostTmsDataReq::verifyHostMsgRes(),enter");
    return true;
}

} // namespace prot::impl::host::tms
