// The ordered field list of a Castles message body: fields in the order they
// were added, each id at most once, with the body parser and serialiser and
// the list's trace. The list hands out copies (sharing the value buffers).
// Every value or body that reaches the log has the card number of field 10
// masked in a copy.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/castles/KPrDezoFld.h"
#include "prot/impl/pinpad/common/PpFieldList.h"

namespace prot::impl::pinpad::castles {

class KPrListDezoFlds : public prot::impl::pinpad::common::PpFieldList<KPrListDezoFlds, KPrDezoFld> {
public:
    static constexpr const char CLASS_NAME[] = "KPrListDezoFlds";
    const char* getClassName() const override { return CLASS_NAME; }

    // Offset and size of the body part the mask flag hides in the dump.
    static constexpr int MASK_OFFSET = 27;
    static constexpr int MASK_SIZE = 10;

    // Takes the library's logger; tag 0.
    KPrListDezoFlds();
    explicit KPrListDezoFlds(int32_t tag);
    ~KPrListDezoFlds() override;
    KPrListDezoFlds(const KPrListDezoFlds&) = delete;
    KPrListDezoFlds& operator=(const KPrListDezoFlds&) = delete;

    int32_t getTag() const { return m_nTag; }

    // The family's rules and lines for the shared list: a length of 65535 is
    // an ordinary length; every value fits; each field traced twice.
    static constexpr bool REST_ON_MAX = false;
    static constexpr int TRACE_PASSES = 2;
    int refuseAdd(const char*, int32_t, int) { return 0; }
    const char* shortName(int32_t id) const { return findDezoFldRow(id)->pszShortName; }
    void traceCutHead(int) {}
    void traceWholeRecord(int32_t, int) {}
    void traceCutValue(int32_t id, int stated, const unsigned char* bytes, int present);
    // "RecMsgFromPp:", the body masked (with mask also the 10 bytes from offset 27).
    void traceParsed(const void* body, int length, bool mask, int rc);
    // "Fld Value:" and, for field 70 after a field 65, "FVal:".
    void traceSerialising(const unsigned char* body, const unsigned char* record, int32_t id,
                          const unsigned char* value, int n);
    // "AFLDBF-:".
    void traceSerialised(const basalt::base::GCharBuffer& body);
    void traceField(int pass, size_t position) const;

private:
    int32_t m_nTag = 0;
    // A field 65 was serialised before in this body.
    bool m_seen65 = false;
};

} // namespace prot::impl::pinpad::castles
