// The request block of a terminal-management relay: the pin pad's block to
// write to the host, and the response block the link fills with the answer.
#pragma once

#include <cstdint>

#include "framework/config/AProperties.h"
#include "prot/base/APrData.h"
#include "prot/impl/host/tms/PrHostTmsDataRes.h"

namespace prot::impl::host::tms {

// Property of the block that says whether the bytes carry a length header.
inline constexpr const char PRHOSTTMSDATA_ISMSGLEN[] = "PRHOSTTMSDATA_ISMSGLEN";

class PrHostTmsDataReq : public prot::base::APrData {
public:
    // Also the session data key of the block.
    static constexpr const char CLASS_NAME[] = "PrHostTmsDataReq";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Copies the bytes; creates an empty response block.
    PrHostTmsDataReq(const void* data, int32_t length);
    ~PrHostTmsDataReq() override;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}

    PrHostTmsDataRes* getRespData() const { return m_pRes.get(); }
    // Replaces the response block's bytes with a copy of these.
    void setRespBuf(const void* data, int32_t length);

    void setIsMsgLen(bool on);
    bool isMsgLen();

    // Log lines and a masked dump of the request ("REQ1:"); true.
    virtual bool verifyHostMsgReq();
    // A log line; true.
    virtual bool verifyHostMsgRes();

private:
    basalt::base::GRefPtr<PrHostTmsDataRes> m_pRes;
    // The block's own store, so that blocks of two sessions stay apart.
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pBlockProps;
};

} // namespace prot::impl::host::tms
