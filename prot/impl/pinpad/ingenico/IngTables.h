// Constant tables of the Ingenico link: the pin pad's command words, the
// special commands, the answer status names, the time kinds, the two
// operation tables of the opening request and the map from the pin pad's
// response codes to the library's. Every lookup reads its table; nothing is
// filled at start-up.
#pragma once

#include <cstdint>

namespace prot::impl::pinpad::ingenico {

// Command ids; equal to the rows of the command table.
enum EnIngCmdId : int32_t {
    CmdIdNotDef = 0,
    CmdIdTime = 1,
    CmdIdPing = 2,
    CmdIdStoreRC = 3,
    CmdIdSetTags = 4,
    CmdIdStatus = 5,
    CmdIdInfo = 6,
    CmdIdEnDTR = 7,
    CmdIdTrace = 8,
    CmdIdPrnStart = 9,
    CmdIdPrint = 10,
    CmdIdPrnEnd = 11,
    CmdIdOpen = 12,
    CmdIdClose = 13,
    CmdIdIoctl = 14,
    CmdIdConnect = 15,
    CmdIdDisconnect = 16,
    CmdIdWrite = 17,
    CmdIdRead = 18,
    CmdIdMenu = 19,
    CmdIdAmount = 20,
    CmdIdData = 21,
    CmdIdWarning = 22,
    CmdIdCardReq = 23,
    CmdIdYesNo = 24,
    CmdIdBegin = 25,
    CmdIdOpDet = 26,
    CmdIdTmSid = 27,
    CmdIdTmSScrypt = 28,
    CmdIdDisplay = 29,
    CmdIdClr = 30,
    CmdIdKey = 31,
    CmdIdDspInv = 32,
    CmdIdI344 = 33,
    CmdIdGetTags = 34,
    CmdIdSpResult = 35,
    enCmdIdMfStart = 36,
    enCmdIdMfDetect = 37,
    enCmdIdMfDetected = 38,
    enCmdIdMfAuth = 39,
    enCmdIdMfRead = 40,
    enCmdIdMfData = 41,
    enCmdIdMfWrite = 42,
    enCmdIdMfEnd = 43,
    enCmdIdOk = 44,
    enCmdIdMfOk = 45,
    enCmdIdMfErrTmout = 46,
    enCmdIdMfError = 47,
    enCmdIdMfErrKeyT = 48,
    enCmdIdMfErrKeyId = 49,
    enCmdIdMfErrNoCard = 50,
    enCmdIdMfErrFormat = 51,
    enCmdIdErr = 52,
    enCmdIdPassRq = 53,
    enCmdIdPassRes = 54,
    enCmdIdTransData = 55,
    enCmdIdPhoneNumber = 56,
    CmdIdMax = 57,
};

// One command: id, the word that begins its body on the wire, enum name.
struct IngCommandRow {
    int32_t nId;
    const char* pszWord;
    const char* pszEnumName;
    int32_t nWordLen;
};

constexpr int ING_CMD_COUNT = 58;
// 58.
int getCmdCount();
// The row of the id; an id outside 0..57 gives row 57. Never null.
const IngCommandRow* findIngCommandRow(int32_t id);

// Special commands whose results come back with SPRESULT.
enum EnIngSpCmdId : int32_t {
    SpCmdIdNotDef = 0,
    SpCmdIdPANSHA = 1,
    SpCmdIdLast = 2,
};

struct IngSpecialRow {
    int32_t nId;
    const char* pszWord;
    const char* pszEnumName;
};

// The row of the id; an id outside 0..2 gives row 2. Never null.
const IngSpecialRow* findIngSpecialRow(int32_t id);
// The id of the row whose word equals the word exactly; 2 when none does
// (also for a null word).
int32_t findIngSpecialId(const char* word);

// Answer status of a command handler's outcome.
enum EnCmdRespStatus : int32_t {
    enCmdRespNotDef = 0,
    enCmdRespOk = 1,
    enCmdRespEr = 2,
    enCmdRespData = 3,
};

// "NOT_DEF", "OK", "ER", "" for 0..3; "NOT_DEF" otherwise.
const char* getCmdRespStatusName(int32_t status);

// "PNDEF", "CTIME" for 0 and 1; "PNDEF" otherwise.
const char* findIngTimeKindName(int32_t code);

// One operation of the opening request: the cash-register operation, the
// pin pad's operation code and its name (cp1251).
struct IngOperRow {
    int32_t nEcrOper;
    int32_t nCode;
    const char* pszName;
};

constexpr int ING_IPP320_OPER_ROWS = 50;
constexpr int ING_I3070_OPER_ROWS = 38;
// The first of rows 0..48 of the four-digit table with the operation; row 0
// (code 1000) when none has it. Never null.
const IngOperRow* findIpp320OperRow(int32_t ecrOper);
// The first of rows 0..36 of the three-digit table; row 0 (code 100) when
// none has it. Never null.
const IngOperRow* findI3070OperRow(int32_t ecrOper);
// The rows of the stand-alone mode: 35 -> 2011, 36 -> 2012; null for any
// other operation.
const IngOperRow* findIngAloneOperRow(int32_t ecrOper);
// Row access for tests and traces (index outside the table: null).
const IngOperRow* getIpp320OperRow(int index);
const IngOperRow* getI3070OperRow(int index);

// The pin pad's response code and the library's code it stands for.
struct IngRespCodeRow {
    int32_t nPpCode;
    int32_t nLibCode;
};

constexpr int ING_RESP_CODE_ROWS = 190;
// The row of the pin pad's code among the first 189 rows; null when none
// (999, the last row, is never found).
const IngRespCodeRow* findIngRespCodeRow(int32_t ppCode);

} // namespace prot::impl::pinpad::ingenico
