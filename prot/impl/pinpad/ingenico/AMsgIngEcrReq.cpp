/*
 * Holds the values shared by the opening requests and the helpers that write them into a body,
 * with null texts turned into empty ones on construction.
 */
#include "prot/impl/pinpad/ingenico/AMsgIngEcrReq.h"

#include <cstring>

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ALogger;

namespace {

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

// The receipt number is kept as unpadded decimal text, so 42 becomes "42".
AMsgIngEcrReq::AMsgIngEcrReq(const GRefPtr<ALogger>& logger, const IngOperRow* row, const char* amount,
                             const char* track2, const char* currency, int32_t receiptNo)
    : MsgIngObj(logger, enMsgIngKindEcrReq),
      m_pRow(row),
      m_sAmount(orEmpty(amount)),
      m_sTrack2(orEmpty(track2)),
      m_sCurrency(orEmpty(currency)),
      m_sReceiptNo(String::format("%d", static_cast<int>(receiptNo))) {}

AMsgIngEcrReq::~AMsgIngEcrReq() = default;

// Length comes from strlen, so the text must be non-null and ends at its first zero byte.
void AMsgIngEcrReq::appendText(GCharBuffer& body, const char* text) {
    const size_t n = std::strlen(text);
    if (n > 0)
        body.append(text, static_cast<int>(n));
}

void AMsgIngEcrReq::appendEsc(GCharBuffer& body, int count) {
    const unsigned char esc = MsgIngObj::ESC;
    for (int i = 0; i < count; ++i)
        body.append(&esc, 1);
}

} // namespace prot::impl::pinpad::ingenico
