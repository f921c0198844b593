/*
 * Links the text of a key, its id and the receipt field its value goes to. PrOrvenaDll turns ids
 * into keys when it writes a request and looks keys up when it reads an answer.
 */
#include "prot/impl/pinpad/orvena/OrvenaParTable.h"

#include <cstring>

#include "prot/base/ReceiptFields.h"

namespace prot::impl::pinpad::orvena {

namespace {

using namespace prot::base;

// A row's position is its id, so a new row goes in at the place its enum value gives. Where the
// field is 0, parseResPar picks the target by id instead.
constexpr StParOrvenaDescr s_arrParOrvena[] = {
    {enParOrvenaNotDef, "enParOrvenaNotDef", 0},
    {enParOrvenaReqTrxId, "TrxID", 0},
    {enParOrvenaReqToken, "Token", 0},
    {enParOrvenaReqResMessageid, "MessageID", 0},
    {enParOrvenaReqResEcrnumber, "ECRnumber", F_ECRID},
    {enParOrvenaReqResEcrReceiptNumber, "ECRReceiptNumber", F_ECRRNMB},
    {enParOrvenaReqResAmount, "TransactionAmount", F_AMOUNT},
    {enParOrvenaReqResCurrency, "Currency", F_CURR},
    {enParOrvenaReqResMerchantno, "MerchantNo", F_MID},
    {enParOrvenaReqResSrvsubfunction, "SRVsubfunction", 0},
    {enParOrvenaResApprove, "Approve", 0},
    {enParOrvenaResDate, "Date", F_DATE},
    {enParOrvenaResTime, "Time", F_TIME},
    {enParOrvenaResInvoicenumber, "InvoiceNumber", F_INVNMB},
    {enParOrvenaResPan, "PAN", F_PAN},
    {enParOrvenaResPosentrymode, "POSEntryMode", 0},
    {enParOrvenaResProcessingcode, "ProcessingCode", 0},
    {enParOrvenaResRrn, "RRN", F_RRN},
    {enParOrvenaResResponsecode, "ResponseCode", 0},
    {enParOrvenaMax, "enParOrvenaMax", 0},
};

constexpr int32_t PAR_COUNT = static_cast<int32_t>(sizeof(s_arrParOrvena) / sizeof(s_arrParOrvena[0]));

constexpr bool idsInOrder() {
    for (int32_t i = 0; i < PAR_COUNT; ++i) {
        if (s_arrParOrvena[i].nId != i)
            return false;
    }
    return true;
}
// getOrvenaParKey indexes by id without a search, so a row out of place stops the build here.
static_assert(PAR_COUNT == 20 && idsInOrder(), "the parameter table has 20 rows in id order");

} // namespace

const StParOrvenaDescr* getOrvenaParTable(int32_t* count) {
    if (count != nullptr)
        *count = PAR_COUNT;
    return s_arrParOrvena;
}

const StParOrvenaDescr* findOrvenaPar(const char* key) {
    if (key == nullptr)
        return nullptr;
    for (const StParOrvenaDescr& row : s_arrParOrvena) {
        // Case counts: "RRN" finds row 17, "rrn" finds none.
        if (std::strcmp(row.sKey, key) == 0)
            return &row;
    }
    return nullptr;
}

const char* getOrvenaParKey(int32_t id) {
    // Id 17 gives "RRN"; -1 and 20 give the empty text rather than a read outside the array.
    return id >= 0 && id < PAR_COUNT ? s_arrParOrvena[id].sKey : "";
}

} // namespace prot::impl::pinpad::orvena
