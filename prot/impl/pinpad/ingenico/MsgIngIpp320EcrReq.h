// The opening request of the IPP320 form: the four-digit operation code split
// into thousands and the rest, the currency, the amount and, for card-data
// operations, track 2; fields separated by ESC.
#pragma once

#include "framework/base/string_new.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "prot/impl/pinpad/ingenico/AMsgIngEcrReq.h"

namespace prot::impl::pinpad::ingenico {

class MsgIngIpp320EcrReq : public AMsgIngEcrReq {
public:
    static constexpr const char CLASS_NAME[] = "MsgIngIpp320EcrReq";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Track 2 is sent only from this length on.
    static constexpr int TRACK2_MIN_LEN = 16;

    // The row of the operation in the four-digit table (row 0 when none).
    MsgIngIpp320EcrReq(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, int32_t ecrOper,
                       const char* amount, const char* track2, const char* currency, int32_t receiptNo);
    // A row given directly (null: row 0 of the four-digit table).
    MsgIngIpp320EcrReq(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const IngOperRow* row,
                       const char* amount, const char* track2, const char* currency, int32_t receiptNo);
    ~MsgIngIpp320EcrReq() override;

    void accept(MsgIngVisitor& visitor) override;
    basalt::base::GCharBuffer createBody() override;

    // True for the operations whose request carries no amount.
    static bool isNoAmountOper(int32_t ecrOper);
};

} // namespace prot::impl::pinpad::ingenico
