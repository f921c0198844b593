/*
 * Builds the opening request for pin pads that use the three-digit operation codes. The
 * constructor looks the operation's row up once, and createBody() later turns that row's code, the
 * amount and track 2 into text fields separated by ESC. The currency is handed to the base class
 * but is not put into this body.
 */
#include "prot/impl/pinpad/ingenico/MsgIngI3070EcrReq.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "prot/impl/pinpad/ingenico/MsgIngVisitor.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::logger::ALogger;

MsgIngI3070EcrReq::MsgIngI3070EcrReq(const GRefPtr<ALogger>& logger, int32_t ecrOper, const char* amount,
                                     const char* track2, const char* currency, int32_t receiptNo)
    : AMsgIngEcrReq(logger, findI3070OperRow(ecrOper), amount, track2, currency, receiptNo) {}

MsgIngI3070EcrReq::~MsgIngI3070EcrReq() = default;

IGUnk* MsgIngI3070EcrReq::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return AMsgIngEcrReq::getInterface(name);
}

void MsgIngI3070EcrReq::accept(MsgIngVisitor& visitor) {
    visitor.visit(*this);
}

bool MsgIngI3070EcrReq::isNoAmountOper(int32_t ecrOper) {
    static constexpr int32_t kOps[] = {5, 6, 20, 21, 27, 28, 35, 36};
    return std::find(std::begin(kOps), std::end(kOps), ecrOper) != std::end(kOps);
}

// The code is split by arithmetic and not padded: 105 gives "1" and "5", not "05".
GCharBuffer MsgIngI3070EcrReq::createBody() {
    const int32_t code = m_pRow->nCode;
    GCharBuffer body;
    appendText(body, String::format("%d", static_cast<int>(code / 100)).c_str());
    appendEsc(body);
    appendText(body, String::format("%d", static_cast<int>(code % 100)).c_str());
    appendEsc(body);
    // This branch adds three ESC and the other one plus two, so the fields keep their places
    // whether or not an amount is sent.
    if (isNoAmountOper(m_pRow->nEcrOper)) {
        appendEsc(body, 3);
        return body;
    }
    appendEsc(body);
    appendText(body, m_sAmount.c_str());
    appendEsc(body, 2);
    // Without track 2 the ';' is left out as well, and the body ends with ESC.
    if (!m_sTrack2.empty()) {
        appendText(body, ";");
        appendText(body, m_sTrack2.c_str());
    }
    return body;
}

} // namespace prot::impl::pinpad::ingenico
