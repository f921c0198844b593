// The ordered field list of a Unipos message body: fields in the order they
// were added, each id at most once, with the body parser and serialiser and
// the list's trace. The list hands out copies.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/common/PpFieldList.h"
#include "prot/impl/pinpad/unipos/KPrUniFld.h"

namespace prot::impl::pinpad::unipos {

// The values stand in one byte area of the list (a parsed body is copied
// once, its fields are views into the copy).
class KPrListUniFlds : public prot::impl::pinpad::common::PpFieldList<
                           KPrListUniFlds, KPrUniFld, prot::impl::pinpad::common::PpFieldsPacked<KPrUniFld>> {
public:
    // Answers of the add operations beside those of the list.
    static constexpr int ADD_TOO_LONG = -3;  // the value does not fit a record
    // The body ended inside a record's length.
    static constexpr int PARSE_CUT_IN_LENGTH = PARSE_CUT_IN_HEAD;

    // Takes the library's logger.
    KPrListUniFlds();
    // Writes to the given logger (null: the library's).
    explicit KPrListUniFlds(basalt::logger::ILogger* logger);
    ~KPrListUniFlds() override;
    KPrListUniFlds(const KPrListUniFlds&) = delete;
    KPrListUniFlds& operator=(const KPrListUniFlds&) = delete;

    // addNewUniFld and addUniFld (of the list) refuse a value longer than
    // 65535 bytes with ADD_TOO_LONG. The mask flag of parseUniBuf is accepted
    // for the caller's sake; values are always hidden where a log shows them.

    // Removes the first field with the id and answers it; id -1 when none.
    KPrUniFld removeAt(int32_t id);
    // Copy of the indexed field with the id; id -1 when none.
    KPrUniFld findFld(int32_t id) const;

    // Appends bytes to the value of field 90 and moves it to the end of the
    // list; nothing for another id. Answers -1.
    int appendToFld90(int32_t id, const char* bytes, int length);

    // The family's rules and lines for the shared list: a length of 65535
    // takes the rest of the body; each field traced once.
    static constexpr bool REST_ON_MAX = true;
    static constexpr int TRACE_PASSES = 1;
    int refuseAdd(const char* scope, int32_t id, int length);
    const char* shortName(int32_t id) const;
    void traceCutHead(int remaining);
    void traceWholeRecord(int32_t id, int length);
    void traceCutValue(int32_t id, int stated, const unsigned char* bytes, int present);
    // "Found %d fields" when the body was read to its end.
    void traceParsed(const void* body, int length, bool mask, int rc);
    void traceSerialising(const unsigned char*, const unsigned char*, int32_t, const unsigned char*, int) {}
    void traceSerialised(const basalt::base::GCharBuffer&) {}
    void traceField(int, size_t position) const {
        traceUniFld(m_logger, m_store.id(position), m_store.bytes(position), m_store.length(position));
    }
};

} // namespace prot::impl::pinpad::unipos
