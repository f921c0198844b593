// The response block of a terminal-management relay: the host's answer, its
// 4-byte header followed by the body.
#pragma once

#include "prot/base/APrData.h"

namespace prot::impl::host::tms {

class PrHostTmsDataRes : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrHostTmsDataRes";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrHostTmsDataRes() = default;
    ~PrHostTmsDataRes() override = default;

    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}
};

} // namespace prot::impl::host::tms
