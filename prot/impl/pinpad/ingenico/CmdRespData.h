// The outcome of one Ingenico command handler: a status (0 not defined,
// 1 OK, 2 ER, 3 data) and, for status 3, the data that makes the answer.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"

namespace prot::impl::pinpad::ingenico {

class CmdRespData {
public:
    CmdRespData() = default;
    // The data is copied only for status 3.
    CmdRespData(int32_t status, const basalt::base::GCharBuffer* data);
    CmdRespData(int32_t status, const void* data, int length);
    CmdRespData(const CmdRespData& other) = default;
    CmdRespData& operator=(const CmdRespData& other) = default;

    // Replaces status and data (the data kept only for status 3).
    void set(int32_t status, const basalt::base::GCharBuffer* data);
    void set(int32_t status, const void* data, int length);

    // Data that holds a secret: the answer is set without its dump. Every
    // set clears the mark.
    void setSecret(bool on) { m_bSecret = on; }
    bool isSecret() const { return m_bSecret; }

    int32_t getStatus() const { return m_nStatus; }
    const basalt::base::GCharBuffer& getData() const { return m_data; }

private:
    int32_t m_nStatus = enCmdRespNotDef;
    basalt::base::GCharBuffer m_data;
    bool m_bSecret = false;
};

} // namespace prot::impl::pinpad::ingenico
