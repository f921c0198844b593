// The ordered field list of a Castles message body: fields in the order they
// were added, each id at most once, with the body parser and serialiser and
// the list's trace. The list hands out copies (sharing the value buffers).
// Every value or body that reaches the log has the card number of field 10
// masked in a copy.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/logger/ILogger.h"
#include "prot/impl/pinpad/castles/KPrDezoFld.h"
#include "prot/impl/pinpad/common/PpFieldList.h"

namespace prot::impl::pinpad::castles {

class KPrListDezoFlds : public prot::impl::pinpad::common::PpFieldList<KPrDezoFld> {
public:
    static constexpr const char CLASS_NAME[] = "KPrListDezoFlds";
    const char* getClassName() const override { return CLASS_NAME; }

    // Answers of the add operations (ADD_OK, ADD_DUPLICATE of the list).
    static constexpr int ADD_EXCEPTION = 3;

    // Answers of parseUniBuf.
    static constexpr int PARSE_OK = 0;
    static constexpr int PARSE_CUT_IN_HEAD = 1;  // the body ended after an id or inside a length
    static constexpr int PARSE_NO_FIELD = 2;
    static constexpr int PARSE_EXCEPTION = 3;
    static constexpr int PARSE_NULL = 5;
    static constexpr int PARSE_SHORT = 6;  // fewer than 2 bytes

    // Offset and size of the body part the mask flag hides in the dump.
    static constexpr int MASK_OFFSET = 27;
    static constexpr int MASK_SIZE = 10;

    // Takes the library's logger; tag 0.
    KPrListDezoFlds();
    explicit KPrListDezoFlds(int32_t tag);
    ~KPrListDezoFlds() override;
    KPrListDezoFlds(const KPrListDezoFlds&) = delete;
    KPrListDezoFlds& operator=(const KPrListDezoFlds&) = delete;

    // Builds a field from the bytes and adds it as addUniFld does.
    int addNewUniFld(int32_t id, const char* bytes, int length);
    // Appends the field at the end: -1 added, -2 the id is already there
    // (nothing changes), 3 failure.
    int addUniFld(const KPrDezoFld& field);


    // The records of every field in list order (empty for an empty list).
    basalt::base::GRefPtr<basalt::base::GCharBuffer> createAllFldsBuf();
    // Empties the list and reads a body into it: 0 fields read, 1 the body
    // ended after an id or inside a length, 2 no field, 3 failure, 5 no
    // bytes, 6 fewer than 2 bytes. With mask the body's dump hides the 10
    // bytes from offset 27.
    int parseUniBuf(const void* bytes, int length, bool mask = false);

    void traceList();
    int32_t getTag() const { return m_nTag; }

private:
    // One record from the body at pos: 0 a field was read, 1 cut in the
    // head, 2 nothing left.
    int parseUIt(const unsigned char* data, int length, int& pos);

    int32_t m_nTag = 0;
};

} // namespace prot::impl::pinpad::castles
