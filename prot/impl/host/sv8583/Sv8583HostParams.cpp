#include "prot/impl/host/sv8583/Sv8583HostParams.h"

#include <cstring>

namespace prot::impl::host::sv8583 {

basalt::base::IGUnk* Sv8583HostParams::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return APrData::getInterface(name);
}

void Sv8583HostParams::trace(basalt::logger::ILogger* logger) {
    if (logger != nullptr)
        logger->trace(4, "Sv8583HostParams::trace(),isMsgLen=%s", m_bIsMsgLen ? "true" : "false");
}

} // namespace prot::impl::host::sv8583
