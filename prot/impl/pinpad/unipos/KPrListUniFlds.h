// The ordered field list of a Unipos message body: fields in the order they
// were added, each id at most once, with the body parser and serialiser and
// the list's trace. The list hands out copies.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/logger/ILogger.h"
#include "prot/impl/pinpad/common/PpFieldList.h"
#include "prot/impl/pinpad/unipos/KPrUniFld.h"

namespace prot::impl::pinpad::unipos {

class KPrListUniFlds : public prot::impl::pinpad::common::PpFieldList<KPrUniFld> {
public:
    // Answers of the add operations (ADD_OK, ADD_DUPLICATE of the list).
    static constexpr int ADD_TOO_LONG = -3;  // the value does not fit a record
    static constexpr int ADD_EXCEPTION = 3;

    // Answers of parseUniBuf.
    static constexpr int PARSE_OK = 0;
    static constexpr int PARSE_CUT_IN_LENGTH = 1;  // the body ended inside a record's length
    static constexpr int PARSE_NO_FIELD = 2;
    static constexpr int PARSE_EXCEPTION = 3;
    static constexpr int PARSE_NULL = 5;
    static constexpr int PARSE_SHORT = 6;  // fewer than 2 bytes

    // Takes the library's logger.
    KPrListUniFlds();
    // Writes to the given logger (null: the library's).
    explicit KPrListUniFlds(basalt::logger::ILogger* logger);
    ~KPrListUniFlds() override;
    KPrListUniFlds(const KPrListUniFlds&) = delete;
    KPrListUniFlds& operator=(const KPrListUniFlds&) = delete;

    // Builds a field from the bytes and adds it as addUniFld does.
    int addNewUniFld(int32_t id, const char* bytes, int length);
    // Appends a copy at the end: -1 added, -2 the id is already there
    // (nothing changes), -3 the value is longer than 65535 bytes, 3 failure.
    int addUniFld(const KPrUniFld& field);

    // Removes the first field with the id and answers it; id -1 when none.
    KPrUniFld removeAt(int32_t id);
    // Copy of the indexed field with the id; id -1 when none.
    KPrUniFld findFld(int32_t id) const;

    // The records of every field in list order (empty for an empty list).
    basalt::base::GRefPtr<basalt::base::GCharBuffer> createAllFldsBuf();
    // Empties the list and reads a body into it: 0 fields read, 1 the body
    // ended inside a record's length (earlier fields stay), 2 no field, 3
    // failure, 5 no bytes, 6 fewer than 2 bytes. The mask flag is accepted
    // for the caller's sake; values are always hidden where a log shows them.
    int parseUniBuf(const void* bytes, int length, bool mask = false);

    // Appends bytes to the value of field 90 and moves it to the end of the
    // list; nothing for another id. Answers -1.
    int appendToFld90(int32_t id, const char* bytes, int length);

    void traceList();

    basalt::logger::ILogger* getLogger() const { return m_logger; }

private:
    // One record from the body at m_parsePos: 0 a field was read, 1 cut in
    // the length, 2 nothing left.
    int parseUIt(const unsigned char* data, int length, int& pos);

};

} // namespace prot::impl::pinpad::unipos
