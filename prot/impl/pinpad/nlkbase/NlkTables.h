// The vocabulary of the nlk pin-pad link: message kinds, operations and the
// member keys of its JSON messages, with the header pieces of a frame. The
// tables are constant data; the key table is handed to the protocol
// foundation's registry on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prot/base/ProtCodes.h"

namespace prot::impl::pinpad::nlkbase {

// Header pieces of a frame: "Content-Length", ":", the length, a line feed.
inline constexpr const char NLK_HDR_NAME[] = "Content-Length";
inline constexpr const char NLK_HDR_SEP[] = ":";
inline constexpr const char NLK_HDR_EOL[] = "\n";

// Message kinds.
enum EnNlkMsgId : int32_t {
    enNlkMsgIdNotDef = 0,
    enNlkMsgIdStatus = 1,
    enNlkMsgIdOperation = 2,
    enNlkMsgIdMax = 3,
};

struct StNlkMsgIdDescr {
    int32_t nId;
    const char* sEnumName;
    const char* sJsonKey;
    const char* sDescr;
};

// The row of the id; row 0 for an id outside the table.
const StNlkMsgIdDescr* findNlkMsgIdDescr(int32_t id);

// Operations of the nlk protocol (values of the member "operation").
enum EnNlkOperId : int32_t {
    enNlkOperIdNotDef = 0,
    enNlkOperIdUpdateSettings = 1,
    enNlkOperIdSignon = 2,
    enNlkOperIdCutover = 3,
    enNlkOperIdPayment = 4,
    enNlkOperIdReversal = 5,
    enNlkOperIdGetOperResByExtId = 6,
    enNlkOperIdReconciliation = 7,
    enNlkOperIdGethistory = 8,
    enNlkOperIdRefund = 9,
    enNlkOperIdCancelCurrentTrans = 10,
    enNlkOperIdGetMerchants = 11,
    enNlkOperIdUpdCettingMultiMerch = 12,
    enNlkOperIdMax = 13,
};

struct StNlkOperIdDescr {
    int32_t nId;
    const char* sEnumName;
    const char* sValue;
    const char* sDescr;
};

// The row of the id; row 0 for an id outside the table.
const StNlkOperIdDescr* findNlkOperIdDescr(int32_t id);
// The id of an "operation" value; 0 when absent.
int32_t findNlkOperIdByValue(const char* value);

// Member keys, ids 0 to 52.
enum EnNlkJKeyId : int32_t {
    enNlkJKeyIdNotDef = 0,
    enNlkJKeyIdStatus = 1,
    enNlkJKeyIdOperation = 2,
    enNlkJKeyIdAmount = 3,
    enNlkJKeyIdExternalId = 4,
    enNlkJKeyIdRef1 = 5,
    enNlkJKeyIdRef2 = 6,
    enNlkJKeyIdRef3 = 7,
    enNlkJKeyIdRef4 = 8,
    enNlkJKeyIdCustomerEmail = 9,
    enNlkJKeyIdMobile = 10,
    enNlkJKeyIdSource = 11,
    enNlkJKeyIdExtra = 12,
    enNlkJKeyIdMerchantId = 13,
    enNlkJKeyIdTerminalId = 14,
    enNlkJKeyIdCheckRef1 = 15,
    enNlkJKeyIdCheckRef2 = 16,
    enNlkJKeyIdCheckRef3 = 17,
    enNlkJKeyIdCheckRef4 = 18,
    enNlkJKeyIdCheckRef5 = 19,
    enNlkJKeyIdNumberOfTransactions = 20,
    enNlkJKeyIdOperationType = 21,
    enNlkJKeyIdResultCode = 22,
    enNlkJKeyIdResponseCode = 23,
    enNlkJKeyIdErrorDescriptionSc = 24,
    enNlkJKeyIdTransactionTime = 25,
    enNlkJKeyIdAid = 26,
    enNlkJKeyIdAuthCode = 27,
    enNlkJKeyIdCvm = 28,
    enNlkJKeyIdCvmResult = 29,
    enNlkJKeyIdMaskedNumber = 30,
    enNlkJKeyIdMid = 31,
    enNlkJKeyIdNumberOfTransactions2 = 32,
    enNlkJKeyIdOldAmount = 33,
    enNlkJKeyIdOperationType2 = 34,
    enNlkJKeyIdReferenceNumber = 35,
    enNlkJKeyIdSlip = 36,
    enNlkJKeyIdTid = 37,
    enNlkJKeyIdTransactionNumber = 38,
    enNlkJKeyIdTsi = 39,
    enNlkJKeyIdTvr = 40,
    enNlkJKeyIdPayInterface = 41,
    enNlkJKeyIdReconciliationDifference = 42,
    enNlkJKeyIdReconciliationSummary = 43,
    enNlkJKeyIdRemoteHistoryOperations = 44,
    enNlkJKeyIdMerchants = 45,
    enNlkJKeyIdMerchantID = 46,
    enNlkJKeyIdTerminalID = 47,
    enNlkJKeyIdMti = 48,
    enNlkJKeyIdMerchantName = 49,
    enNlkJKeyIdErrorDescription = 50,
    enNlkJKeyIdCardholderName = 51,
    enNlkJKeyIdMax = 52,
};

inline constexpr int NLK_JKEY_COUNT = 53;

// The 53 rows of the key table, in id order.
const prot::base::StNlkJKey* getNlkJKeyTable();
// The key text of an id; "" outside 0..52.
const char* getNlkJKeyName(int32_t id);
// The first row (0 to 52) whose key equals the name; 0 when none does.
int32_t findNlkJKeyIdByName(const char* name);
// The same for a name of that many bytes, compared whole.
int32_t findNlkJKeyIdByName(const char* name, size_t length);

// Registers the key table with the protocol foundation (once per process;
// later calls do nothing).
void ensureNlkTablesRegistered();

} // namespace prot::impl::pinpad::nlkbase
