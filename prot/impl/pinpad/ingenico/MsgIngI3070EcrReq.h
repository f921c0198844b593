// The opening request of the i3070 form: the three-digit operation code split
// into hundreds and the rest, the amount and track 2 after ';'.
#pragma once

#include "framework/base/string_new.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "prot/impl/pinpad/ingenico/AMsgIngEcrReq.h"

namespace prot::impl::pinpad::ingenico {

class MsgIngI3070EcrReq : public AMsgIngEcrReq {
public:
    static constexpr const char CLASS_NAME[] = "MsgIngI3070EcrReq";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // The row of the operation in the three-digit table (row 0 when none).
    MsgIngI3070EcrReq(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, int32_t ecrOper,
                      const char* amount, const char* track2, const char* currency, int32_t receiptNo);
    ~MsgIngI3070EcrReq() override;

    void accept(MsgIngVisitor& visitor) override;
    basalt::base::GCharBuffer createBody() override;

    // True for the operations whose request carries no amount.
    static bool isNoAmountOper(int32_t ecrOper);
};

} // namespace prot::impl::pinpad::ingenico
