// The Castles field table, the Castles field record with its codec and the
// masked copies of Castles data for the log. On the wire a field is a record
// of its id byte, the value length as two bytes low byte first and the value
// bytes.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/impl/pinpad/common/PpFieldRecord.h"

namespace prot::impl::pinpad::castles {

// One row of the Castles field table.
struct DezoFldDescr {
    int32_t nFldId;
    const char* pszEnumName;
    const char* pszShortName;
    int32_t nFormat;  // 's' text, 'b' bytes
    int32_t nMaxLen;
};

constexpr int DEZO_FLD_COUNT = 27;

enum EnDezoFldId : int32_t {
    enDezoFldIdNotDef = -1,
    enDezoFldId00Amount = 0,
    enDezoFldId10Pan = 10,
    enDezoFldId25OpCode = 25,
    enDezoFldId65UserCmdMode2 = 65,
    enDezoFldId67UserCmdResult = 67,
    enDezoFldId70DataCryptogram = 70,
    enDezoFldId90PrintData = 90,
};

// The table, in its order (row 0 is "enNlkFldIdNotDef").
const DezoFldDescr* getDezoFldTable();
// The row of the id; row 0 for an id that the table lacks. Never null.
const DezoFldDescr* findDezoFldRow(int32_t id);
// True when the table has a row of its own for the id.
bool hasDezoFldRow(int32_t id);

// A copy of a value for the log: for field 10 every character but the first
// six and the last four is '*'; every value passes the card-data mask.
std::string maskDezoValue(int32_t id, const void* bytes, int length);
// A copy of a field-list body for the log with the value of field 10 masked
// as above (read by the rules of the list parser).
std::string maskDezoBody(const void* body, int length);

// A Castles field: the shared record codec; copies share the value buffer.
class KPrDezoFld : public prot::impl::pinpad::common::PpFieldRecord {
public:
    // Id -1 and no value.
    KPrDezoFld();
    // Copies the bytes (none for a null pointer or a length of 0 or less).
    KPrDezoFld(int32_t id, const char* bytes, int length);
    // Copies share the value buffer.
    KPrDezoFld(const KPrDezoFld& other) = default;
    KPrDezoFld& operator=(const KPrDezoFld& other) = default;
    ~KPrDezoFld() override;

    // The shared value buffer (empty reference in a default record).
    const BufRef& getValue() const { return value; }

    // Reads one record from the start of the buffer into this field and
    // answers its id; -1 (the field unchanged) for a buffer shorter than the
    // record header or than the length it states.
    int32_t parseUniFldFromBuffer(const basalt::base::GCharBuffer* buffer, basalt::logger::ILogger* logger = nullptr) {
        return parseRecord(buffer, logger, false);
    }

    // "=>FLD(...)" and the value's dump at level 2.
    void traceItem(basalt::logger::ILogger* logger) const;
    // The field's line at level 4.
    void traceItemDop(basalt::logger::ILogger* logger) const;
};

} // namespace prot::impl::pinpad::castles
