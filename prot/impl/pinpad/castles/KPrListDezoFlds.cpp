/*
 * Writes the log side of the field list: what was parsed, what is being serialised and where a
 * value was cut short. Values and bodies pass through maskDezoValue or maskDezoBody before they
 * are dumped. The serialising trace keeps one piece of state between calls, m_seen65, so it relies
 * on the records coming in body order.
 */
#include "prot/impl/pinpad/castles/KPrListDezoFlds.h"

#include <algorithm>
#include <string>

#include "framework/logger/LogHelper.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::logger::LogHelper;

KPrListDezoFlds::KPrListDezoFlds() : KPrListDezoFlds(0) {}

KPrListDezoFlds::KPrListDezoFlds(int32_t tag) : PpFieldList(nullptr), m_nTag(tag) {}

KPrListDezoFlds::~KPrListDezoFlds() = default;

void KPrListDezoFlds::traceCutValue(int32_t id, int stated, const unsigned char* bytes, int present) {
    // The body ends inside the value: the field keeps the bytes present.
    LogHelper lh(m_logger, "KPUF::parseUIt", false, false);
    lh.trace(6, "Expected length = %d,Real length = %d", stated, present);
    // With no bytes present there is nothing to dump, and the masked copy is made only if level 6
    // is written.
    if (present > 0 && lh.writes(6)) {
        const std::string shown = maskDezoValue(id, bytes, present);
        lh.dumpLevel(6, "parseNlkItem:", shown.data(), static_cast<int>(shown.size()), 0);
    }
    lh.setError(-1);
}

void KPrListDezoFlds::traceParsed(const void* body, int length, bool mask, int) {
    if (!writes(4))
        return;
    LogHelper lh(m_logger, "KPUF::parseUniBuf", false, false);
    std::string shown = maskDezoBody(body, length);
    // A second mask on top of the field masking, cut to the bytes that exist: a text of
    // MASK_OFFSET + 3 bytes gets at most 3 stars. The size test also keeps the unsigned
    // subtraction from wrapping.
    if (mask && static_cast<int>(shown.size()) > MASK_OFFSET) {
        const size_t n = std::min<size_t>(MASK_SIZE, shown.size() - MASK_OFFSET);
        shown.replace(MASK_OFFSET, n, n, '*');
    }
    lh.dumpLevel(4, "RecMsgFromPp:", shown.data(), static_cast<int>(shown.size()), 0);
}

void KPrListDezoFlds::traceSerialising(const unsigned char* body, const unsigned char* record, int32_t id,
                                       const unsigned char* value, int n) {
    // A record at the start of the body is the first one, so the flag left by an earlier
    // serialisation is dropped here.
    if (record == body)
        m_seen65 = false;
    if (hasDezoFldRow(id)) {
        const std::string shown = maskDezoValue(id, value, n);
        m_logger->dumpLevel(2, "Fld Value:", shown.data(), static_cast<int>(shown.size()), 0);
    }
    // The whole record of field 70, header included, is dumped only when field 65 came before it
    // in the same body; with 70 first and 65 after it there is no such dump.
    if (id == enDezoFldId65UserCmdMode2)
        m_seen65 = true;
    else if (id == enDezoFldId70DataCryptogram && m_seen65)
        m_logger->dumpLevel(2, "FVal:", record, KPrDezoFld::RECORD_HEADER_LEN + n, 0);
}

void KPrListDezoFlds::traceSerialised(const GCharBuffer& body) {
    if (body.getSize() <= 0)
        return;
    const std::string shown = maskDezoBody(body.getData(), body.getSize());
    m_logger->dumpLevel(2, "AFLDBF-:", shown.data(), static_cast<int>(shown.size()), 0);
}

void KPrListDezoFlds::traceField(int pass, size_t position) const {
    const KPrDezoFld& field = m_store.at(position);
    if (pass == 0)
        field.traceItem(m_logger);
    else
        field.traceItemDop(m_logger);
}

} // namespace prot::impl::pinpad::castles
