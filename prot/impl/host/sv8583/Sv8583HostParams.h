// The session entry "HOST_PARAMS" that the ISO 8583 message builder reads:
// whether messages to the host carry the 4-character length header.
#pragma once

#include "prot/base/APrData.h"

namespace prot::impl::host::sv8583 {

// Session data key of the entry.
inline constexpr const char SV8583_KEY_HOST_PARAMS[] = "HOST_PARAMS";

class Sv8583HostParams : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "Sv8583HostParams";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit Sv8583HostParams(bool bIsMsgLen = false) : m_bIsMsgLen(bIsMsgLen) {}
    ~Sv8583HostParams() override = default;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger* logger) override;

    void setIsMsgLen(bool on) { m_bIsMsgLen = on; }
    bool isMsgLen() const { return m_bIsMsgLen; }

private:
    bool m_bIsMsgLen;
};

} // namespace prot::impl::host::sv8583
