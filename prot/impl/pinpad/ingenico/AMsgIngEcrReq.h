// Common part of the two opening requests (the i3070 and the IPP320 form):
// the operation row and the request's values, and the appending of a field
// or an ESC separator to the body. Each form builds its own body.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "prot/impl/pinpad/ingenico/MsgIngObj.h"

namespace prot::impl::pinpad::ingenico {

class AMsgIngEcrReq : public MsgIngObj {
public:
    static constexpr const char CLASS_NAME[] = "AMsgIngEcrReq";

    ~AMsgIngEcrReq() override;

    const IngOperRow* getOperRow() const { return m_pRow; }
    const String& getAmount() const { return m_sAmount; }
    const String& getTrack2() const { return m_sTrack2; }
    const String& getCurrency() const { return m_sCurrency; }
    const String& getReceiptNo() const { return m_sReceiptNo; }

protected:
    // The row is the form's own (never null); null texts are empty.
    AMsgIngEcrReq(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const IngOperRow* row,
                  const char* amount, const char* track2, const char* currency, int32_t receiptNo);

    // The text's bytes, nothing for an empty one.
    static void appendText(basalt::base::GCharBuffer& body, const char* text);
    // count ESC bytes.
    static void appendEsc(basalt::base::GCharBuffer& body, int count = 1);

    const IngOperRow* m_pRow;
    String m_sAmount;
    String m_sTrack2;
    String m_sCurrency;
    String m_sReceiptNo;
};

} // namespace prot::impl::pinpad::ingenico
