/*
 * Both constructors and the buffer form of set end in the pointer form of set, the one place here
 * that changes status, secret mark and data together.
 */
#include "prot/impl/pinpad/ingenico/CmdRespData.h"

namespace prot::impl::pinpad::ingenico {

CmdRespData::CmdRespData(int32_t status, const basalt::base::GCharBuffer* data) {
    set(status, data);
}

CmdRespData::CmdRespData(int32_t status, const void* data, int length) {
    set(status, data, length);
}

void CmdRespData::set(int32_t status, const basalt::base::GCharBuffer* data) {
    if (data != nullptr)
        set(status, data->getData(), data->getSize());
    else
        set(status, nullptr, 0);
}

void CmdRespData::set(int32_t status, const void* data, int length) {
    m_nStatus = status;
    m_bSecret = false;
    // Status 1 with 5 bytes given still leaves the data empty.
    if (status == enCmdRespData && data != nullptr && length > 0)
        m_data.assign(data, length);
    else
        m_data.assign(nullptr, 0);
}

} // namespace prot::impl::pinpad::ingenico
