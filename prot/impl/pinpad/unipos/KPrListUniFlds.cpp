/*
 * Adds the Unipos rules to the shared field list: which values are refused, what the log may show
 * of a body, and how print data grows over several messages. The shared list calls the refusal and
 * trace methods while it adds and parses, so they only judge and log. Lookup and removal answer a
 * field of id -1 when they find nothing or an exception is caught.
 */
#include "prot/impl/pinpad/unipos/KPrListUniFlds.h"

#include <string>

#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

using basalt::logger::ILogger;
using basalt::logger::LogHelper;

KPrListUniFlds::KPrListUniFlds() : KPrListUniFlds(nullptr) {}

KPrListUniFlds::KPrListUniFlds(ILogger* logger) : PpFieldList(logger) {}

KPrListUniFlds::~KPrListUniFlds() = default;

int KPrListUniFlds::refuseAdd(const char* scope, int32_t id, int length) {
    // A record states its length in two bytes, so 65535 is still accepted and 65536 is refused.
    if (length <= KPrUniFld::MAX_VALUE_LEN)
        return 0;
    LogHelper lh(m_logger, scope, false, true);
    lh.trace(6, "Error, field %d: %d bytes do not fit a record!", id, length);
    lh.setError(-3);
    return ADD_TOO_LONG;
}

const char* KPrListUniFlds::shortName(int32_t id) const { return findUniFldRow(id)->pszShortName; }

KPrUniFld KPrListUniFlds::removeAt(int32_t id) {
    LogHelper lh(m_logger, "KPUF::removeAt", false, false);
    try {
        // An empty list counts as an error in the log, though the caller gets the same id -1 field
        // as for an id that is not there.
        if (m_store.size() == 0) {
            lh.setError(-1);
            return KPrUniFld();
        }
        return takeFld(id);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return KPrUniFld();
}

KPrUniFld KPrListUniFlds::findFld(int32_t id) const {
    try {
        const long i = indexOf(id);
        if (i >= 0)
            return m_store.field(static_cast<size_t>(i));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::findFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return KPrUniFld();
}

void KPrListUniFlds::traceCutHead(int remaining) {
    // The body ends after the id or inside the length: no field.
    if (m_logger != nullptr)
        m_logger->trace(6, "nAllDataLen=%d, nCurrDataLen=%d, nLenRem=%d", 0, 0, remaining);
}

void KPrListUniFlds::traceWholeRecord(int32_t id, int length) {
    if (id == enUniFldId90PrintData && m_logger != nullptr)
        m_logger->trace(4, "enUniFldId90PrintData, nBfSz=%d", length);
}

void KPrListUniFlds::traceCutValue(int32_t id, int stated, const unsigned char* bytes, int present) {
    // The value runs to the end of the body: a length of 65535 says so, a
    // longer stated length is cut short by the end. Received data is kept
    // whole, even beyond what a record could state.
    if (m_logger == nullptr)
        return;
    // With the length 65535 the true size is unknown, so the line claims one byte more than came:
    // 10 bytes present log 11, 1, 0. A stated 20 with 12 present logs 20, 8, 0.
    const int all = stated == KPrUniFld::MAX_VALUE_LEN ? present + 1 : stated;
    m_logger->trace(6, "nAllDataLen=%d, nCurrDataLen=%d, nLenRem=%d", all, all - present, 0);
    if (id == enUniFldId90PrintData)
        m_logger->trace(2, "Error, nLenDataMax-nLenDataAct=%d", present);
    if (!writes(6))
        return;
    // Hidden fields become asterisks of the same length, so the dump still shows how many bytes
    // arrived.
    const std::string shown = isUniHiddenFld(id)
                                  ? std::string(static_cast<size_t>(present), '*')
                                  : std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(present));
    m_logger->dumpMaskedLevel(6, "parseUniItem:", shown.data(), present, 0);
}

void KPrListUniFlds::traceParsed(const void*, int, bool, int rc) {
    // PARSE_NO_FIELD is the answer for a body read to its end; after other answers the count is
    // not logged.
    if (rc != PARSE_NO_FIELD || !writes(4))
        return;
    LogHelper lh(m_logger, "KPUF::parseUniBuf", false, false);
    lh.trace(4, "Found %d fields", static_cast<int>(m_store.size()));
}

int KPrListUniFlds::appendToFld90(int32_t id, const char* bytes, int length) {
    try {
        if (id != enUniFldId90PrintData)
            return -1;
        KPrUniFld f = removeAt(id);
        // Nothing was removed, so the text starts from an empty field 90.
        if (f.id != id)
            f = KPrUniFld(id, nullptr, 0);
        if (bytes != nullptr && length > 0)
            f.value->append(bytes, length);
        // The field was taken out above, so adding it again cannot meet its own id and puts it
        // last.
        addOwned(std::move(f));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::appendToFld90", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return -1;
}

} // namespace prot::impl::pinpad::unipos
