// What every pin-pad driver asks of a request before any byte goes to its
// pin pad: an operation the driver has, and for an operation that carries an
// amount, an amount of one to twelve digits that is not zero. Each driver
// gives its own operations and those that need an amount; a request that
// fails is answered with the code and text here, and nothing is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/base/string_new.h"

namespace prot::impl::ecr {
class EcrDataRequest;
}

namespace prot::impl::pinpad {

// What one driver can run.
struct PpRequestRules {
    // True for an operation code the driver has an operation of its own for.
    std::function<bool(int32_t)> hasOper;
    // The operations that carry an amount: purchase, cancel, refund, cancel
    // by authorisation code, cancel by trace number, cash-in.
    std::vector<int32_t> amountOpers{1, 2, 3, 22, 23, 37};
};

// The answer to a request the driver cannot run.
struct PpRequestRefusal {
    int32_t nCode;
    const char* pszText;
};

class PpRequestCheck {
public:
    static constexpr int32_t CODE_REFUSED = 985;
    static constexpr const char TEXT_NO_OPER[] = "Error format! Invalid operation for this device!";
    static constexpr const char TEXT_ZERO_AMOUNT[] = "Error format! The amount is zero!";
    static constexpr const char TEXT_BAD_AMOUNT[] = "Error format! The amount is not a number!";
    static constexpr const char TEXT_BIG_AMOUNT[] = "Error format! The amount does not fit 12 digits!";
    // The largest amount in minor units (twelve digits).
    static constexpr uint64_t AMOUNT_MAX = 999999999999ULL;

    // Nothing when the driver can run the request; otherwise code 985 and
    // the reason: no operation of the driver, or for an operation that
    // carries an amount, an amount that is missing, not a number, zero or
    // over twelve digits.
    static std::optional<PpRequestRefusal> check(const prot::impl::ecr::EcrDataRequest& request,
                                                 const PpRequestRules& rules);
};

} // namespace prot::impl::pinpad
