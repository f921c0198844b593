#include "prot/impl/pinpad/common/PpRequestCheck.h"

#include <algorithm>

#include "framework/base/StrictNumber.h"
#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::pinpad {

std::optional<PpRequestRefusal> PpRequestCheck::check(const prot::impl::ecr::EcrDataRequest& request,
                                                      const PpRequestRules& rules) {
    const int32_t oper = request.getReqType();
    if (!rules.hasOper || !rules.hasOper(oper))
        return PpRequestRefusal{CODE_REFUSED, TEXT_NO_OPER};
    if (std::find(rules.amountOpers.begin(), rules.amountOpers.end(), oper) == rules.amountOpers.end())
        return std::nullopt;
    const basalt::base::string_new<char> amount = request.getAmount();
    if (amount.empty())
        return PpRequestRefusal{CODE_REFUSED, TEXT_ZERO_AMOUNT};
    const std::optional<uint64_t> value = basalt::base::readStrictUInt64(amount.c_str());
    if (!value) {
        // Digits that overflow 64 bits are still an amount too large.
        const bool digits = std::all_of(amount.begin(), amount.end(), [](char c) { return c >= '0' && c <= '9'; });
        return PpRequestRefusal{CODE_REFUSED, digits ? TEXT_BIG_AMOUNT : TEXT_BAD_AMOUNT};
    }
    if (*value == 0)
        return PpRequestRefusal{CODE_REFUSED, TEXT_ZERO_AMOUNT};
    if (*value > AMOUNT_MAX)
        return PpRequestRefusal{CODE_REFUSED, TEXT_BIG_AMOUNT};
    return std::nullopt;
}

} // namespace prot::impl::pinpad
