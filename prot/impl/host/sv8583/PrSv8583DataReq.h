// The request block of an ISO 8583 relay: the bytes to send to the host, its
// response block, and whether the bytes carry the 4-character length header.
#pragma once

#include <cstdint>

#include "framework/config/AProperties.h"
#include "prot/base/APrData.h"
#include "prot/impl/host/sv8583/PrSv8583DataRes.h"

namespace prot::impl::host::sv8583 {

// Session data key of the request block.
inline constexpr const char SV8583_KEY_DATA_REQ[] = "PrSv8583DataReq";
// Property of the block that chooses the framed message form ("Y" or "N").
inline constexpr const char PRSV8583DATA_ISMSGLEN[] = "PRSV8583DATA_ISMSGLEN";

class PrSv8583DataReq : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrSv8583DataReq";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Copies the bytes; creates an empty response block.
    PrSv8583DataReq(const void* data, int32_t length);
    ~PrSv8583DataReq() override;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}

    PrSv8583DataRes* getRespData() const { return m_pRes.get(); }
    // Replaces the response block's bytes with a copy of these.
    void setRespBuf(const void* data, int32_t length);

    void setIsMsgLen(bool on);
    bool isMsgLen();

    // Logs, dumps the request ("REQ1:", card data starred), lets a message
    // of the block's form parse it and answers true; false on an exception.
    virtual bool verifyHostMsgReq();
    virtual bool verifyHostMsgRes();

private:
    basalt::base::GRefPtr<PrSv8583DataRes> m_pRes;
    // The block's own store, so that blocks of two sessions stay apart.
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pBlockProps;
};

} // namespace prot::impl::host::sv8583
