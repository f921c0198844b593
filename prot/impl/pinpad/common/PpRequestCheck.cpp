/*
 * Decides whether a request may go to a pin pad and marks a refused one on the request itself. The
 * checks run from the operation code through the line's pieces and the amount's form to the
 * zero-amount rule, and the first failure gives the answer. check and checkLine share
 * findLineRefusal, so a line is judged alike in both places. The find functions only look; the
 * marking is left to the public entry points and to markSessRequestNotSent.
 */
#include "prot/impl/pinpad/common/PpRequestCheck.h"

#include <algorithm>

#include "framework/base/StrictNumber.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

namespace {

// The amount's own form: a number of at most twelve digits, or no amount.
std::optional<PpRequestRefusal> findAmountRefusal(const basalt::base::string_new<char>& amount) {
    using Check = PpRequestCheck;
    // An absent amount has a valid form. Whether the operation needs one is decided later, in
    // findRefusal.
    if (amount.empty())
        return std::nullopt;
    const std::optional<uint64_t> value = basalt::base::readStrictUInt64(amount.c_str());
    // No value means either text that is no number or one too large for 64 bits, and the
    // characters tell which. "12a" gets the bad-amount text, while twenty nines get the big-amount
    // text.
    if (!value) {
        // Digits that overflow 64 bits are still an amount too large.
        const bool digits = std::all_of(amount.begin(), amount.end(), [](char c) { return c >= '0' && c <= '9'; });
        return PpRequestRefusal{Check::CODE_REFUSED, digits ? Check::TEXT_BIG_AMOUNT : Check::TEXT_BAD_AMOUNT};
    }
    // Drivers send the amount's text as it stands: leading zeros past twelve
    // digits would make a longer field than the pin pad takes.
    if (*value > Check::AMOUNT_MAX || amount.size() > Check::AMOUNT_DIGITS_MAX)
        return PpRequestRefusal{Check::CODE_REFUSED, Check::TEXT_BIG_AMOUNT};
    return std::nullopt;
}

std::optional<PpRequestRefusal> findLineRefusal(const prot::impl::ecr::EcrDataRequest& request) {
    if (const char* reason = request.getPieceRefusal())
        return PpRequestRefusal{PpRequestCheck::CODE_REFUSED, reason};
    return findAmountRefusal(request.getAmount());
}

std::optional<PpRequestRefusal> findRefusal(const prot::impl::ecr::EcrDataRequest& request,
                                            const PpRequestRules& rules) {
    using Check = PpRequestCheck;
    const int32_t oper = request.getReqType();
    // Calling an empty std::function throws, so rules without hasOper are caught first and refuse
    // every operation.
    if (!rules.hasOper || !rules.hasOper(oper))
        return PpRequestRefusal{Check::CODE_REFUSED, Check::TEXT_NO_OPER};
    if (std::optional<PpRequestRefusal> refusal = findLineRefusal(request))
        return refusal;
    if (!rules.isAmountOper(oper))
        return std::nullopt;
    // findLineRefusal has passed by now, so the amount is either empty or a number within twelve
    // digits. Comparing the number rather than the text catches "000" as well as "0".
    const basalt::base::string_new<char> amount = request.getAmount();
    const std::optional<uint64_t> value = basalt::base::readStrictUInt64(amount.c_str());
    if (amount.empty() || (value && *value == 0))
        return PpRequestRefusal{Check::CODE_REFUSED, Check::TEXT_ZERO_AMOUNT};
    return std::nullopt;
}

} // namespace

void markSessRequestNotSent(prot::sess::ASessObj* sess) {
    if (sess == nullptr)
        return;
    // The reference keeps the session's object alive while it is marked. The cast gives null for
    // an absent object or one of another type, and then nothing is marked.
    basalt::base::GRefPtr<basalt::base::GBaseObj> keep = sess->getSessData(prot::sess::SESS_KEY_REQUEST);
    if (auto* request = dynamic_cast<prot::impl::ecr::EcrDataRequest*>(keep.get()))
        request->setRefusedBeforePinPad();
}

std::optional<PpRequestRefusal> PpRequestCheck::check(prot::impl::ecr::EcrDataRequest& request,
                                                      const PpRequestRules& rules) {
    std::optional<PpRequestRefusal> refusal = findRefusal(request, rules);
    if (refusal)
        request.setRefusedBeforePinPad();
    return refusal;
}

std::optional<PpRequestRefusal> PpRequestCheck::checkLine(prot::impl::ecr::EcrDataRequest& request) {
    std::optional<PpRequestRefusal> refusal = findLineRefusal(request);
    if (refusal)
        request.setRefusedBeforePinPad();
    return refusal;
}

} // namespace prot::impl::pinpad
