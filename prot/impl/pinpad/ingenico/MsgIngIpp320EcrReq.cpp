/*
 * Builds the opening request for pin pads that use the four-digit operation codes. Both
 * constructors end with a table row, found by operation or given directly, and createBody() turns
 * it and the stored currency, amount and track 2 into text fields separated by ESC.
 */
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "prot/impl/pinpad/ingenico/MsgIngVisitor.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ALogger;

MsgIngIpp320EcrReq::MsgIngIpp320EcrReq(const GRefPtr<ALogger>& logger, int32_t ecrOper, const char* amount,
                                       const char* track2, const char* currency, int32_t receiptNo)
    : MsgIngIpp320EcrReq(logger, findIpp320OperRow(ecrOper), amount, track2, currency, receiptNo) {}

// Null is replaced here because createBody() reads m_pRow without a check.
MsgIngIpp320EcrReq::MsgIngIpp320EcrReq(const GRefPtr<ALogger>& logger, const IngOperRow* row, const char* amount,
                                       const char* track2, const char* currency, int32_t receiptNo)
    : AMsgIngEcrReq(logger, row != nullptr ? row : findIpp320OperRow(0), amount, track2, currency, receiptNo) {}

MsgIngIpp320EcrReq::~MsgIngIpp320EcrReq() = default;

IGUnk* MsgIngIpp320EcrReq::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return AMsgIngEcrReq::getInterface(name);
}

void MsgIngIpp320EcrReq::accept(MsgIngVisitor& visitor) {
    visitor.visit(*this);
}

// Matches the ECR operation number, not the code sent to the pin pad. The list holds the whole
// i3070 list and adds more operations.
bool MsgIngIpp320EcrReq::isNoAmountOper(int32_t ecrOper) {
    static constexpr int32_t kOps[] = {5,  6,  20, 21, 27, 28, 35, 36, 39, 40, 41, 42,
                                       43, 51, 52, 53, 54, 55, 56, 57, 58, 63, 78};
    return std::find(std::begin(kOps), std::end(kOps), ecrOper) != std::end(kOps);
}

// The code is split by arithmetic and not padded: 1005 gives "1" and "5".
GCharBuffer MsgIngIpp320EcrReq::createBody() {
    const int32_t code = m_pRow->nCode;
    const int32_t op = m_pRow->nEcrOper;
    GCharBuffer body;
    appendText(body, String::format("%d", static_cast<int>(code / 1000)).c_str());
    appendEsc(body);
    appendText(body, String::format("%d", static_cast<int>(code % 1000)).c_str());
    appendEsc(body);
    appendText(body, m_sCurrency.c_str());
    appendEsc(body);
    // Both branches put five ESC into the body, so an empty amount still keeps its place.
    if (isNoAmountOper(op)) {
        appendEsc(body);
        appendEsc(body);
        return body;
    }
    appendText(body, m_sAmount.c_str());
    appendEsc(body);
    appendEsc(body);
    // A track 2 that is too short is left out whole, and the body then ends with ESC.
    const int trackLen = static_cast<int>(m_sTrack2.length());
    // A completion sends track 2 only in its 'n' form.
    if (trackLen >= TRACK2_MIN_LEN && (op != 10 || m_sTrack2.c_str()[0] == 'n'))
        appendText(body, m_sTrack2.c_str());
    return body;
}

} // namespace prot::impl::pinpad::ingenico
