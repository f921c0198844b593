// What every pin-pad driver asks of a request before any byte goes to its
// pin pad: an operation the driver has, pieces that fit the fields they go
// to, an amount that is a number of at most twelve digits where one is
// given, and for an operation that charges or pays out money an amount that
// is not zero. Each driver gives its own operations; a request that fails is
// answered with the code and text here, nothing is sent and nothing of it
// is recorded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/base/string_new.h"

namespace prot::impl::ecr {
class EcrDataRequest;
}

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad {

// What one driver can run.
struct PpRequestRules {
    // True for an operation code the driver has an operation of its own for.
    std::function<bool(int32_t)> hasOper;
    // The operations whose amount is charged or paid out: purchase, cancel,
    // refund, cash-in, pre-authorisation and its completion, cash-out, the
    // manual purchase, cancel and refund, the automatic cancel, cancel by
    // authorisation code and by trace number, the technical cancel, cash-in
    // by card, cancel of a completion, cancel of the last operation and by
    // RRN, the fast-payment purchase and refund, and the electronic
    // certificate's purchase and refund. Where a completion or a cancel
    // takes its amount from the original's record, the amount is there
    // before the check.
    std::vector<int32_t> amountOpers{1, 2, 3, 7, 9, 10, 14, 15, 16, 17, 18, 22, 23, 27, 37, 38, 59, 60, 70, 71, 73, 74};

    // True for an operation of amountOpers.
    bool isAmountOper(int32_t oper) const {
        return std::find(amountOpers.begin(), amountOpers.end(), oper) != amountOpers.end();
    }
    // True for an operation whose answer's amount is at most the one asked:
    // those of amountOpers and the status queries of the fast-payment
    // purchase and refund (75, 76), which ask with the original's amount.
    bool isBoundedOper(int32_t oper) const { return isAmountOper(oper) || oper == 75 || oper == 76; }
};

// The answer to a request the driver cannot run.
struct PpRequestRefusal {
    int32_t nCode;
    const char* pszText;
};

// Marks the session's request as one that never reached its pin pad (the run
// ended before the line to it opened): it leaves no transaction record.
void markSessRequestNotSent(prot::sess::ASessObj* sess);

class PpRequestCheck {
public:
    static constexpr int32_t CODE_REFUSED = 985;
    static constexpr const char TEXT_NO_OPER[] = "Error format! Invalid operation for this device!";
    static constexpr const char TEXT_ZERO_AMOUNT[] = "Error format! The amount is zero!";
    static constexpr const char TEXT_BAD_AMOUNT[] = "Error format! The amount is not a number!";
    static constexpr const char TEXT_BIG_AMOUNT[] = "Error format! The amount does not fit 12 digits!";
    // The largest amount in minor units (twelve digits).
    static constexpr uint64_t AMOUNT_MAX = 999999999999ULL;
    static constexpr size_t AMOUNT_DIGITS_MAX = 12;

    // Nothing when the driver can run the request; otherwise code 985 and
    // the reason: no operation of the driver, a piece of the line that does
    // not fit its field, an amount that is not a number or over twelve
    // digits, or for an operation of amountOpers an amount that is missing
    // or zero. A refused request is marked so (setRefusedBeforePinPad).
    static std::optional<PpRequestRefusal> check(prot::impl::ecr::EcrDataRequest& request,
                                                 const PpRequestRules& rules);

    // The part of check that no driver's operations change, which every
    // session asks of a line it has read before any step runs: a piece that
    // does not fit its field, an amount that is not a number or over twelve
    // digits. Nothing when the line passes; otherwise 985 and the reason,
    // and the request is marked as check marks it.
    static std::optional<PpRequestRefusal> checkLine(prot::impl::ecr::EcrDataRequest& request);
};

} // namespace prot::impl::pinpad
