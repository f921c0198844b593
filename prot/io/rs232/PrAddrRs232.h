// Serial protocol address (kind 1) over the framework's serial address.
#pragma once

#include "framework/io/rs232/AddrRs232.h"
#include "prot/io/APrAddr.h"

namespace prot::io::rs232 {

class PrAddrRs232 : public prot::base::APrAddr {
public:
    using AddrRs232 = basalt::io::rs232::AddrRs232;

    static constexpr const char CLASS_NAME[] = "PrAddrRs232";
    const char* getClassName() const override { return CLASS_NAME; }

    // A new default serial address.
    PrAddrRs232();
    // A copy of the value (port and every line setting).
    explicit PrAddrRs232(const AddrRs232& addr);
    // Wraps the given address (a null reference gets a default one).
    explicit PrAddrRs232(const basalt::base::GRefPtr<basalt::io::AAddr>& addr);
    ~PrAddrRs232() override;

    // The serial address's text form ("%s,%d,%d,%C,%d,%d").
    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    AddrRef getAddr() override { return AddrRef(m_pAddr.get()); }
    // A fresh default address parsed from the text replaces the old one; the
    // framework's parse result. A null text: -1, the old address stays.
    int parse(const char* text) override;

    AddrRs232* getAddrRs232() const { return m_pAddr.get(); }

private:
    basalt::base::GRefPtr<AddrRs232> m_pAddr;
};

} // namespace prot::io::rs232
