// Constant tables of the Unipos family: the field table and its index, the
// operation table that turns a cash-register operation into a request, the
// transaction-status names, the message kinds, the state names and the code
// map. Every lookup scans its table; nothing is filled at start-up.
#pragma once

#include <cstdint>
#include <map>

namespace prot::impl::pinpad::unipos {

// Field ids of the Unipos link.
enum EnUniFldId : int32_t {
    enUniFldIdNotDef = -1,
    enUniFldId00Amount = 0,
    enUniFldId01DopAmount = 1,
    enUniFldId04Currency = 4,
    enUniFldId06DataTime = 6,
    enUniFldId08CardEntry = 8,
    enUniFldId10Pan = 10,
    enUniFldId13AuthCode = 13,
    enUniFldId14RRN = 14,
    enUniFldId15HostRespCode = 15,
    enUniFldId19RetDataDop = 19,
    enUniFldId21DtTmOrig = 21,
    enUniFldId23TransId = 23,
    enUniFldId25OpCode = 25,
    enUniFldId26TrIdExt = 26,
    enUniFldId27Tid = 27,
    enUniFldId28Merchant = 28,
    enUniFldId39TrStatus = 39,
    enUniFldId51EcrStatus = 51,
    enUniFldId52SleepId = 52,
    enUniFldId53TrFlagQROper = 53,
    enUniFldId57TmOutCashResp = 57,
    enUniFldId64UserCmdMode1 = 64,
    enUniFldId65UserCmdMode2 = 65,
    enUniFldId67UserCmdResult = 67,
    enUniFldId70DataCryptogram = 70,
    enUniFldId71DialogData = 71,
    enUniFldId76ReqToCash = 76,
    enUniFldId77ResFromCash = 77,
    enUniFldId86DopTrData = 86,
    enUniFldId89 = 89,
    enUniFldId90PrintData = 90,
};

// A field descriptor: id, enumeration name, ten-character short name padded
// with '-', format 's' (text) or 'b' (bytes) and the maximum value length.
// Format and length describe the field; nothing enforces them.
struct UniFldDescr {
    int32_t nFldId;
    const char* pszEnumName;
    const char* pszShortName;
    int32_t nFormat;
    int32_t nMaxLen;
};

constexpr int UNI_FLD_COUNT = 32;

// The field table in its fixed order; *count (when given) receives 32.
const UniFldDescr* getUniFldTable(int* count = nullptr);
// The row of the field id, else the first row (-1 "enUniFldIdNotDef").
const UniFldDescr* findUniFldRow(int32_t id);
// Index of the field table by id, built on first use.
const std::map<int32_t, const UniFldDescr*>& getUniFldIndex();
// True when the index holds one entry per row (no id repeats).
bool isUniFldIndexComplete();

// Message kinds; the receiver picks them from the opening byte.
enum EnUniMsgId : int32_t {
    enMsgIdNotDef = 0,
    enMsgIdFData = 1,  // single frame (STX)
    enMsgIdVData = 2,  // multi-block message (SOH)
    enMsgIdACK = 3,
    enMsgIdNAK = 4,
    enMsgIdEOT = 5,
    enMsgIdMax = 6,
};

// The kind's name between double quotes; kind 0's name outside 0..6.
const char* getUniMsgIdName(int32_t kind);

// A row of the operation table: cash-register operation, name, request kind
// (selects the request builder) and the pin-pad operation code of field 25.
struct UniOpDescr {
    int32_t nEcrOpId;
    const char* pszName;
    int32_t nUniOpId;
    int32_t nPpOpCode;
};

constexpr int UNI_OP_COUNT = 28;

const UniOpDescr* getUniOpTable(int* count = nullptr);
// The row of the operation, else row 0 ("NOT DEF.", kind 0); never null.
const UniOpDescr* findUniOpDescr(int32_t ecrOpId);

// Values of the transaction-status field 39.
enum EnUniFldStVal : int32_t {
    enFldStValNotDef = -1,
    enFldStVal00Any = 0,
    enFldStVal01Ok = 1,
    enFldStVal16Decline = 16,
    enFldStVal34NoConnect = 34,
    enFldStVal35ErrCancelUser = 35,
    enFldStVal36ErrPinEntryReq = 36,
    enFldStVal37ErrHostResp = 37,
    enFldStVal38ErrSettlNeed = 38,
    enFldStVal39ErrCardInp = 39,
    enFldStVal40ErrCardNotServ = 40,
    enFldStVal41ErrOper = 41,
    enFldStVal42ErrVoidOpNFind = 42,
    enFldStVal43ErrErrDbJourna = 43,
    enFldStVal53PpBreak = 53,
    enFldStValMax = 54,
};

struct UniFldStValDescr {
    int32_t nValue;
    const char* pszName;
};

constexpr int UNI_FLD_ST_VAL_COUNT = 16;

// The row of the status value, else row 0 (-1 "enFldStValNotDef"); never null.
const UniFldStValDescr* findUniFldStValDescr(int32_t value);

struct UniStateDescr {
    int32_t nState;
    const char* pszText;
};

constexpr int UNI_STATE_COUNT = 23;

// The text of the row at the position (0..22; state 12 has two rows, so from
// position 13 on a row holds the state one below its position); null outside.
const char* getUniStateName(int32_t position);

struct UniCodeMapRow {
    int32_t nCode;
    int32_t nMapCode;
};

constexpr int UNI_CODE_MAP_COUNT = 189;

// The row of the result code, else null.
const UniCodeMapRow* findUniCodeMapRow(int32_t code);

} // namespace prot::impl::pinpad::unipos
