/*
 * Looks up Castles fields by id and turns field values into masked text for the log. The static
 * table gives a field its short name. The two mask functions work on copies, so the data that goes
 * over the wire keeps its real bytes. The two trace methods join these parts: they find the row
 * for the name, mask the value and only then hand it to the logger.
 */
#include "prot/impl/pinpad/castles/KPrDezoFld.h"

#include <cstring>

#include "framework/base/GCardMask.h"
#include "framework/logger/LogHelper.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;

namespace {

// Row 0 has to stay first, because findDezoFldRow answers it for an unknown id. A new row also
// needs DEZO_FLD_COUNT raised in the header; with one row too many the array does not compile.
constexpr DezoFldDescr s_dezoFlds[DEZO_FLD_COUNT] = {
    {-1, "enNlkFldIdNotDef", "NotDef----", 's', 1},
    {0, "enNlkFldId00Amount", "Amount----", 's', 12},
    {1, "enNlkFldId01DopAmount", "DopAmount-", 's', 12},
    {4, "enNlkFldId04Currency", "Currency--", 's', 3},
    {6, "enNlkFldId06DataTime", "DataTime--", 's', 3},
    {10, "enNlkFldId10Pan", "Pan-------", 's', 3},
    {13, "enNlkFldId13AuthCode", "AuthCode--", 's', 6},
    {14, "enNlkFldId14RRN", "RRN-------", 's', 6},
    {15, "enNlkFldId15HostRespCode", "HRespCode-", 's', 3},
    {19, "enNlkFldId19RetDataDop", "RetDataDop", 's', 2},
    {21, "enNlkFldId21DtTmOrig", "DtTmOrig--", 's', 2},
    {23, "enNlkFldId23TransId", "TransId---", 's', 2},
    {25, "enNlkFldId25OpCode", "OpCode----", 's', 2},
    {26, "enNlkFldId26TrIdExt", "TrIdExt---", 's', 2},
    {27, "enNlkFldId27Tid", "Tid-------", 's', 2},
    {28, "enNlkFldId28Merchant", "Merchant--", 's', 2},
    {39, "enNlkFldId39TrStatus", "TrStatus--", 's', 2},
    {51, "enNlkFldId51EcrStatus", "EcrStatus-", 's', 2},
    {52, "enNlkFldId52SleepId", "SleepId---", 's', 2},
    {57, "enNlkFldId57TmOutCashResp", "TmOutCashR", 's', 3},
    {64, "enNlkFldId64UserCmdMode1", "UCmdMode1-", 'b', 1},
    {65, "enNlkFldId65UserCmdMode2", "UCmdMode2-", 'b', 2},
    {67, "enNlkFldId67UserCmdResult", "UCmdResult", 'b', 5},
    {70, "enNlkFldId70DataCryptogram", "DataCrypt-", 'b', 2048},
    {76, "enNlkFldId76MsgToCash", "MsgToCash-", 'b', 999},
    {89, "enNlkFldId89", "Fld89-----", 'b', 10},
    {90, "enNlkFldId90PrintData", "DataPrint-", 'b', 256},
};

} // namespace

const DezoFldDescr* getDezoFldTable() { return s_dezoFlds; }

const DezoFldDescr* findDezoFldRow(int32_t id) {
    for (const DezoFldDescr& row : s_dezoFlds) {
        if (row.nFldId == id)
            return &row;
    }
    // The fallback row keeps callers free of a null check: id 5 has no row, so its trace line
    // shows the name "NotDef----".
    return &s_dezoFlds[0];
}

// The test for -1 is needed because row 0 carries that id itself and would count as a match. For
// id 5 the lookup answers row 0, whose id -1 differs from 5, so the answer is false.
bool hasDezoFldRow(int32_t id) { return id != -1 && findDezoFldRow(id)->nFldId == id; }

std::string maskDezoValue(int32_t id, const void* bytes, int length) {
    if (bytes == nullptr || length <= 0)
        return std::string();
    std::string copy(static_cast<const char*>(bytes), static_cast<size_t>(length));
    // With field 10 the stars go in by position: of a 16-character value the first 6 and last 4
    // stay and the 6 between are starred. The general mask below then runs on the result, as it
    // does for other ids.
    if (id == enDezoFldId10Pan)
        basalt::base::starCardField(copy.data(), copy.size(), 6, 4);
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

std::string maskDezoBody(const void* body, int length) {
    if (body == nullptr || length <= 0)
        return std::string();
    std::string copy(static_cast<const char*>(body), static_cast<size_t>(length));
    const size_t end = copy.size();
    size_t pos = 0;
    // Since pos never passes end, the unsigned difference cannot wrap. A tail of one or two bytes
    // is too short for a record header and ends the walk.
    while (end - pos >= 3) {
        const int32_t id = static_cast<unsigned char>(copy[pos]);
        // The casts to unsigned char keep bytes from 0x80 up from turning negative. Length bytes
        // 0x10 0x01 give 0x10 + 0x100 = 272.
        const size_t n = static_cast<unsigned char>(copy[pos + 1]) | (static_cast<unsigned char>(copy[pos + 2]) << 8);
        pos += 3;
        // A stated length beyond the end of the body is cut to what is left, so a truncated field
        // 10 still gets its stars and the copy is not read past its end.
        const size_t take = n > end - pos ? end - pos : n;
        if (id == enDezoFldId10Pan) {
            const std::string shown = maskDezoValue(id, copy.data() + pos, static_cast<int>(take));
            // The masked value is as long as the slice it came from, so it fits back in place and
            // the records after it do not shift.
            std::memcpy(copy.data() + pos, shown.data(), shown.size());
        }
        pos += take;
    }
    // This pass over the whole copy also reaches the values of other fields and a tail that the
    // walk did not read as a record.
    basalt::base::maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

KPrDezoFld::KPrDezoFld() : PpFieldRecord(-1, BufRef()) {}

KPrDezoFld::KPrDezoFld(int32_t fldId, const char* bytes, int length) : PpFieldRecord(fldId, newValue(bytes, length)) {}

KPrDezoFld::~KPrDezoFld() = default;

// An exception is logged and goes no further, so a failed trace does not stop the caller's work.
// The log names the place "KUItem::traceItem", which is the text to search for.
void KPrDezoFld::traceItem(ILogger* logger) const {
    if (logger == nullptr)
        return;
    try {
        const DezoFldDescr* row = findDezoFldRow(id);
        const int n = getLength();
        // The hexadecimal form shows only the low byte of the id: 10 prints as 0x0A and the -1 of
        // a default record as 0xFF.
        logger->trace(2, "=>FLD(%s)=%d(0x%02X),Len=%d", row->pszShortName, id, id & 0xFF, n);
        const std::string shown = maskDezoValue(id, getBytes(), n);
        // The dump is given an explicit size, so zero bytes inside a value do not end it early.
        logger->dumpLevel(2, "=>VAL:", shown.data(), static_cast<int>(shown.size()), 0);
    } catch (...) {
        LogHelper lh(logger, "KUItem::traceItem", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

void KPrDezoFld::traceItemDop(ILogger* logger) const {
    if (logger == nullptr)
        return;
    try {
        const DezoFldDescr* row = findDezoFldRow(id);
        const int n = getLength();
        // For the cryptogram and the print data only the length is logged; their content stays out
        // of this line. Other fields are logged with their masked value.
        if (id == enDezoFldId70DataCryptogram || id == enDezoFldId90PrintData) {
            logger->trace(4, "=>[%d/0x%02X{%s},Len=%d", id, id & 0xFF, row->pszShortName, n);
        } else {
            const String text = getValueStr();
            const std::string shown = maskDezoValue(id, text.data(), static_cast<int>(text.size()));
            logger->trace(4, "=>[%d/0x%02X{%s}=%s", id, id & 0xFF, row->pszShortName, shown.c_str());
        }
    } catch (...) {
        LogHelper lh(logger, "KUItem::traceItemDop", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

} // namespace prot::impl::pinpad::castles
