// The ISO 8583 field table (one row per field number 0 to 64 and a closing
// row) and the message-type table (the fields each type 0 to 18 is created
// with), with their lookups. Both are constant data.
#pragma once

#include <cstdint>

namespace prot::impl::host::sv8583 {

// Field numbers: the message type id, the bit map, the last field and the
// value that ends a required-field list (also the closing row's index).
inline constexpr int32_t SV8583_FLD_MSG_TYPE = 0;
inline constexpr int32_t SV8583_FLD_BITMAP = 1;
inline constexpr int32_t SV8583_FLD_LAST = 64;
inline constexpr int32_t SV8583_FLD_END = 65;
inline constexpr int32_t SV8583_FLD_ROWS = 66;

// Message types 0 to 18; a required-field list holds at most 65 entries.
inline constexpr int32_t SV8583_MSG_TYPE_MAX = 18;
inline constexpr int32_t SV8583_MSG_TYPE_ROWS = 19;
inline constexpr int32_t SV8583_REQ_FLD_MAX = 65;

// Format codes the codec treats apart.
inline constexpr int32_t SV8583_FMT_BINARY = 1;   // length in bits, fill 0x00
inline constexpr int32_t SV8583_FMT_ALPHA = 3;    // fill blank
inline constexpr int32_t SV8583_FMT_NUMERIC = 5;  // blanks trimmed
inline constexpr int32_t SV8583_FMT_KEEP = 9;     // blanks trimmed
inline constexpr int32_t SV8583_FMT_AMOUNT = 50;  // a sign character before the digits

struct StSv8583FldRow {
    int32_t nFld;     // -1 in the closing row
    int32_t nFormat;
    int32_t nMin;     // bits for format 1, otherwise characters or bytes
    int32_t nMax;
    const char* sName;
};

struct StSv8583MsgTypeRow {
    int32_t nMsgType;
    int32_t nReqFlds[SV8583_REQ_FLD_MAX];  // ends with 65
};

// Row n of the field table for 0 <= n <= 65 (65 is the closing row); null
// otherwise.
const StSv8583FldRow* findSv8583FldRow(int32_t fieldNumber);

// The row of the message type, searched through the 19 rows; null when absent.
const StSv8583MsgTypeRow* findSv8583MsgTypeRow(int32_t msgType);

// The response type: t + 1 for a request type (odd, 1 to 17), otherwise 0.
int32_t getSv8583RespType(int32_t msgType);

// True for the request types (odd, 1 to 17).
bool isSv8583ReqType(int32_t msgType);

// Fields whose values a log never shows: 2 (card number), 35 (track 2),
// 52 (PIN data).
bool isSv8583HiddenFld(int32_t fieldNumber);

} // namespace prot::impl::host::sv8583
