// The keys that the Orvena bridge writes to the KOLVA library or reads from
// its answer lines, with what an answer value sets.
#pragma once

#include <cstdint>

namespace prot::impl::pinpad::orvena {

enum EnParOrvena : int32_t {
    enParOrvenaNotDef = 0,
    enParOrvenaReqTrxId = 1,
    enParOrvenaReqToken = 2,
    enParOrvenaReqResMessageid = 3,
    enParOrvenaReqResEcrnumber = 4,
    enParOrvenaReqResEcrReceiptNumber = 5,
    enParOrvenaReqResAmount = 6,
    enParOrvenaReqResCurrency = 7,
    enParOrvenaReqResMerchantno = 8,
    enParOrvenaReqResSrvsubfunction = 9,
    enParOrvenaResApprove = 10,
    enParOrvenaResDate = 11,
    enParOrvenaResTime = 12,
    enParOrvenaResInvoicenumber = 13,
    enParOrvenaResPan = 14,
    enParOrvenaResPosentrymode = 15,
    enParOrvenaResProcessingcode = 16,
    enParOrvenaResRrn = 17,
    enParOrvenaResResponsecode = 18,
    enParOrvenaMax = 19,
};

struct StParOrvenaDescr {
    int32_t nId;
    const char* sKey;
    // The receipt parameter an answer value goes to; 0 for none.
    int32_t nReceiptField;
};

// The 20 rows in id order.
const StParOrvenaDescr* getOrvenaParTable(int32_t* count = nullptr);
// The row whose key equals the text exactly; null for none.
const StParOrvenaDescr* findOrvenaPar(const char* key);
// The key text of an id ("" outside the table).
const char* getOrvenaParKey(int32_t id);

} // namespace prot::impl::pinpad::orvena
