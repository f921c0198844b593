/*
 * Holds the link's constant texts and tables, and the searches that turn an id into a text and a
 * text back into an id. The texts meant for JSON sit in one array, and the message, operation and
 * key tables pick them out by index through txt at compile time. The searches walk a table from
 * its first row and give back pointers into static data, so a caller has nothing to free. The
 * tables are constant, so reading them needs no lock; only the hand-over of the key table to the
 * foundation is guarded.
 */
#include "prot/impl/pinpad/nlkbase/NlkTables.h"

#include <cstring>
#include <mutex>

namespace prot::impl::pinpad::nlkbase {

using prot::base::StNlkJKey;

namespace {

// Every fixed text of the link in one table: the member keys in id order,
// then the texts of the message kinds and operations.
enum EnNlkText : int {
    // A key's index here is also its key id: index 4 holds "external_id" and enNlkJKeyIdExternalId
    // is 4. The enumerators after T_KEY_LAST count on from 53, so a new key moves them all.
    T_KEY_FIRST = 0,  // the 53 keys occupy 0..52
    T_KEY_LAST = 52,
    T_MSG_NOTDEF_KEY,
    T_MSG_NOTDEF_DESCR,
    T_MSG_STATUS_DESCR,
    T_MSG_OPERATION_DESCR,
    T_MSG_MAX_KEY,
    T_EMPTY,
    T_OP_NOTDEF,
    T_OP_UPDATESETTINGS,
    T_OP_SIGNON,
    T_OP_CUTOVER,
    T_OP_PAYMENT,
    T_OP_REVERSAL,
    T_OP_GETOPERRES,
    T_OP_RECONCILIATION,
    T_OP_GETHISTORY,
    T_OP_REFUND,
    T_OP_CANCELCURRENT,
    T_OP_GETMERCHANTS,
    T_OP_UPDMULTIMERCH,
    T_OP_MAX,
    T_COUNT,
};

// The order must match EnNlkText entry by entry. One text too many does not compile, but one too
// few does and leaves a null pointer at the end. "numberOfTransactions" stands at 20 and 32,
// "operationType" at 21 and 34.
constexpr const char* s_arrNlkTexts[T_COUNT] = {
    "enNlkJKeyIdNotDef", "status", "operation", "amount", "external_id", "ref_1", "ref_2", "ref_3", "ref_4",
    "customer_email", "mobile", "source", "extra", "merchant_id", "terminal_id", "checkRef1", "checkRef2",
    "checkRef3", "checkRef4", "checkRef5", "numberOfTransactions", "operationType", "resultCode",
    "responseCode", "errorDescription;", "transactionTime", "aid", "authCode", "cvm", "cvmresult",
    "maskedNumber", "mid", "numberOfTransactions", "oldAmount", "operationType", "referenceNumber", "slip",
    "tid", "transactionNumber", "tsi", "tvr", "payInterface", "reconciliationDifference",
    "reconciliationSummary", "remoteHistoryOperations", "merchants", "merchantID", "terminalID", "mti",
    "merchantName", "errorDescription", "cardholderName", "enNlkJKeyIdMax",
    // message kinds
    "json id not def", "MSG. NOTDEF!", "Pyment status", "Operation", "JSON MSG. NOTDEF!", "",
    // operations
    "JsonOperNotDef", "updatesettings", "signon", "cutover", "payment", "reversal",
    "getoperationresultbyexternalid", "reconciliation", "gethistory", "refund", "cancelcurrenttransaction",
    "getmerchants", "updatesettingsmultimerchant", "JsonOperNotDefMax",
};

// Used in constexpr initializers, where an index outside the array stops the build.
constexpr const char* txt(int id) {
    return s_arrNlkTexts[id];
}

// The status and operation rows pass key ids 1 and 2 to txt, which works because the keys open the
// text array at their own ids.
constexpr StNlkMsgIdDescr s_arrNlkMsgIds[] = {
    {enNlkMsgIdNotDef, "enNlkMsgIdNotDef", txt(T_MSG_NOTDEF_KEY), txt(T_MSG_NOTDEF_DESCR)},
    {enNlkMsgIdStatus, "enNlkMsgIdStatus", txt(enNlkJKeyIdStatus), txt(T_MSG_STATUS_DESCR)},
    {enNlkMsgIdOperation, "enNlkMsgIdOperation", txt(enNlkJKeyIdOperation), txt(T_MSG_OPERATION_DESCR)},
    {enNlkMsgIdMax, "enNlkMsgIdMax", txt(T_MSG_MAX_KEY), txt(T_EMPTY)},
};

// Row 0 must stay the "not defined" row, since findNlkOperIdDescr falls back to it by position.
constexpr StNlkOperIdDescr s_arrNlkOperIds[] = {
    {enNlkOperIdNotDef, "enNlkOperIdNotDef", txt(T_OP_NOTDEF), "JsonOperNotDef"},
    {enNlkOperIdUpdateSettings, "enNlkOperIdUpdateSettings", txt(T_OP_UPDATESETTINGS), "Getting the settings"},
    {enNlkOperIdSignon, "enNlkOperIdSignon", txt(T_OP_SIGNON), "Checking the connection"},
    {enNlkOperIdCutover, "enNlkOperIdCutover", txt(T_OP_CUTOVER), "Opening the shift"},
    {enNlkOperIdPayment, "enNlkOperIdPayment", txt(T_OP_PAYMENT), "Payment"},
    {enNlkOperIdReversal, "enNlkOperIdReversal", txt(T_OP_REVERSAL), "Cancellation of the operation"},
    {enNlkOperIdGetOperResByExtId, "enNlkOperIdGetOperResByExtId", txt(T_OP_GETOPERRES),
     "Getting the operation status by an external identifier"},
    {enNlkOperIdReconciliation, "enNlkOperIdReconciliation", txt(T_OP_RECONCILIATION), "Reconciliation of results"},
    {enNlkOperIdGethistory, "enNlkOperIdGethistory", txt(T_OP_GETHISTORY), "History of operations"},
    {enNlkOperIdRefund, "enNlkOperIdRefund", txt(T_OP_REFUND), "Refund"},
    {enNlkOperIdCancelCurrentTrans, "enNlkOperIdCancelCurrentTrans", txt(T_OP_CANCELCURRENT),
     "Canceling the current operation"},
    {enNlkOperIdGetMerchants, "enNlkOperIdGetMerchants", txt(T_OP_GETMERCHANTS), "Getting Available Merchant IDs"},
    {enNlkOperIdUpdCettingMultiMerch, "enNlkOperIdUpdCettingMultiMerch", txt(T_OP_UPDMULTIMERCH),
     "Getting settings by Merchant ID (Multimerchant)"},
    {enNlkOperIdMax, "enNlkOperIdMax", txt(T_OP_MAX), "JsonOperNotDefMax"},
};
// Ids 0 to 13 make 14 rows. This catches a row added or dropped, but not two rows swapped or a
// wrong id in one.
static_assert(sizeof(s_arrNlkOperIds) / sizeof(s_arrNlkOperIds[0]) == 14);

#define NLK_KEY(id) {id, txt(id)}
// The macro uses one number as both id and text index, so row n carries id n. getNlkJKeyName
// relies on that when it indexes instead of searching.
constexpr StNlkJKey s_arrNlkJKeys[NLK_JKEY_COUNT] = {
    NLK_KEY(0),  NLK_KEY(1),  NLK_KEY(2),  NLK_KEY(3),  NLK_KEY(4),  NLK_KEY(5),  NLK_KEY(6),  NLK_KEY(7),
    NLK_KEY(8),  NLK_KEY(9),  NLK_KEY(10), NLK_KEY(11), NLK_KEY(12), NLK_KEY(13), NLK_KEY(14), NLK_KEY(15),
    NLK_KEY(16), NLK_KEY(17), NLK_KEY(18), NLK_KEY(19), NLK_KEY(20), NLK_KEY(21), NLK_KEY(22), NLK_KEY(23),
    NLK_KEY(24), NLK_KEY(25), NLK_KEY(26), NLK_KEY(27), NLK_KEY(28), NLK_KEY(29), NLK_KEY(30), NLK_KEY(31),
    NLK_KEY(32), NLK_KEY(33), NLK_KEY(34), NLK_KEY(35), NLK_KEY(36), NLK_KEY(37), NLK_KEY(38), NLK_KEY(39),
    NLK_KEY(40), NLK_KEY(41), NLK_KEY(42), NLK_KEY(43), NLK_KEY(44), NLK_KEY(45), NLK_KEY(46), NLK_KEY(47),
    NLK_KEY(48), NLK_KEY(49), NLK_KEY(50), NLK_KEY(51), NLK_KEY(52),
};
#undef NLK_KEY

} // namespace

const StNlkMsgIdDescr* findNlkMsgIdDescr(int32_t id) {
    for (const StNlkMsgIdDescr& row : s_arrNlkMsgIds)
        if (row.nId == id)
            return &row;
    return &s_arrNlkMsgIds[0];
}

// Compares the stored ids, not the row positions. The result is never null: id 4 gives the
// "payment" row, id 99 gives row 0.
const StNlkOperIdDescr* findNlkOperIdDescr(int32_t id) {
    for (const StNlkOperIdDescr& row : s_arrNlkOperIds)
        if (row.nId == id)
            return &row;
    return &s_arrNlkOperIds[0];
}

// The match is exact and case-sensitive: "refund" gives 9, "Refund" gives 0. The first and last
// rows are compared too, so "JsonOperNotDefMax" gives 13.
int32_t findNlkOperIdByValue(const char* value) {
    if (value == nullptr)
        return enNlkOperIdNotDef;
    for (const StNlkOperIdDescr& row : s_arrNlkOperIds)
        if (std::strcmp(row.sValue, value) == 0)
            return row.nId;
    return enNlkOperIdNotDef;
}

const StNlkJKey* getNlkJKeyTable() {
    return s_arrNlkJKeys;
}

// The range check must come first, because the id is used directly as the array index.
const char* getNlkJKeyName(int32_t id) {
    if (id < 0 || id >= NLK_JKEY_COUNT)
        return "";
    return s_arrNlkJKeys[id].sName;
}

// Null is sorted out before strlen, which must not be given a null pointer.
int32_t findNlkJKeyIdByName(const char* name) {
    return name == nullptr ? static_cast<int32_t>(enNlkJKeyIdNotDef) : findNlkJKeyIdByName(name, std::strlen(name));
}

// The name needs no terminating zero, so a caller can pass a slice of a larger buffer.
int32_t findNlkJKeyIdByName(const char* name, size_t length) {
    if (name == nullptr)
        return enNlkJKeyIdNotDef;
    // Equal lengths are checked first, so memcmp never reads past either text and a prefix does
    // not match: "errorDescription" (16 bytes) skips row 24, whose key ends in a semicolon, and
    // gives 50. For a repeated key the lower id wins: "operationType" gives 21, never 34.
    for (const StNlkJKey& row : s_arrNlkJKeys)
        if (std::strlen(row.sName) == length && std::memcmp(row.sName, name, length) == 0)
            return row.nId;
    return enNlkJKeyIdNotDef;
}

// Threads that arrive during the first call wait until it is done. If the registration throws, the
// flag stays unset and the next call tries again.
void ensureNlkTablesRegistered() {
    static std::once_flag once;
    std::call_once(once, [] { prot::base::registerNlkJKeyTable(s_arrNlkJKeys, NLK_JKEY_COUNT); });
}

} // namespace prot::impl::pinpad::nlkbase
