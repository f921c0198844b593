#include "prot/impl/pinpad/castles/KPrListDezoFlds.h"

#include <cstring>
#include <string>

#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

KPrListDezoFlds::KPrListDezoFlds() : KPrListDezoFlds(0) {}

KPrListDezoFlds::KPrListDezoFlds(int32_t tag) : PpFieldList(nullptr), m_nTag(tag) {}

KPrListDezoFlds::~KPrListDezoFlds() = default;

int KPrListDezoFlds::addNewUniFld(int32_t id, const char* bytes, int length) {
    try {
        if (m_index.count(id) != 0)
            return ADD_DUPLICATE;
        return addOwned(KPrDezoFld(id, bytes, length));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::addNewUniFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        return ADD_EXCEPTION;
    }
}

int KPrListDezoFlds::addUniFld(const KPrDezoFld& field) {
    try {
        return addOwned(KPrDezoFld(field));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::addUniFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        return ADD_EXCEPTION;
    }
}

GRefPtr<GCharBuffer> KPrListDezoFlds::createAllFldsBuf() {
    GRefPtr<GCharBuffer> out(new GCharBuffer());
    basalt::logger::ILogger* log = m_logger;
    try {
        bool seen65 = false;
        for (const KPrDezoFld& f : m_fields) {
            const int n = f.getLength();
            if (n > KPrDezoFld::MAX_VALUE_LEN) {
                LogHelper lh(log, "KPUF::createAllFldsBuf", false, true);
                lh.trace(6, "Error, field %d: value of %d bytes left out!", f.id, n);
                lh.setError(-1);
                continue;
            }
            const DezoFldDescr* row = findDezoFldRow(f.id);
            const int start = out->getSize();
            const unsigned char head[KPrDezoFld::RECORD_HEADER_LEN] = {static_cast<unsigned char>(f.id & 0xFF),
                                                                        static_cast<unsigned char>(n & 0xFF),
                                                                        static_cast<unsigned char>((n >> 8) & 0xFF)};
            out->append(head, KPrDezoFld::RECORD_HEADER_LEN);
            if (n > 0)
                out->append(f.getBytes(), n);
            if (log == nullptr)
                continue;
            log->trace(2, "%d[0x%02X](%s)", f.id, f.id & 0xFF, row->pszShortName);
            if (hasDezoFldRow(f.id)) {
                const std::string shown = maskDezoValue(f.id, f.getBytes(), n);
                log->dumpLevel(2, "Fld Value:", shown.data(), static_cast<int>(shown.size()), 0);
            }
            if (f.id == enDezoFldId65UserCmdMode2)
                seen65 = true;
            else if (f.id == enDezoFldId70DataCryptogram && seen65)
                log->dumpLevel(2, "FVal:", out->getData() + start, KPrDezoFld::RECORD_HEADER_LEN + n, 0);
        }
        if (log != nullptr && out->getSize() > 0) {
            const std::string shown = maskDezoBody(out->getData(), out->getSize());
            log->dumpLevel(2, "AFLDBF-:", shown.data(), static_cast<int>(shown.size()), 0);
        }
    } catch (...) {
        LogHelper lh(log, "KPUF::createAllFldsBuf", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

int KPrListDezoFlds::parseUIt(const unsigned char* data, int length, int& pos) {
    if (pos >= length)
        return PARSE_NO_FIELD;
    const int32_t id = data[pos++];
    if (length - pos < 2) {
        // The body ends after the id or inside the length: nothing added.
        pos = length;
        return PARSE_CUT_IN_HEAD;
    }
    const int stated = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    const int available = length - pos;
    if (stated <= available) {
        addOwned(KPrDezoFld(id, reinterpret_cast<const char*>(data + pos), stated));
        pos += stated;
        return PARSE_OK;
    }
    // The body ends inside the value: the field keeps the bytes present.
    LogHelper lh(m_logger, "KPUF::parseUIt", false, false);
    lh.trace(6, "Expected length = %d,Real length = %d", stated, available);
    if (available > 0) {
        const std::string shown = maskDezoValue(id, data + pos, available);
        lh.dumpLevel(6, "parseNlkItem:", shown.data(), static_cast<int>(shown.size()), 0);
    }
    addOwned(KPrDezoFld(id, reinterpret_cast<const char*>(data + pos), available));
    lh.setError(-1);
    pos = length;
    return PARSE_OK;
}

int KPrListDezoFlds::parseUniBuf(const void* bytes, int length, bool mask) {
    LogHelper lh(m_logger, "KPUF::parseUniBuf", false, false);
    try {
        clear();
        if (bytes == nullptr)
            return PARSE_NULL;
        if (length < 2)
            return PARSE_SHORT;
        const unsigned char* data = static_cast<const unsigned char*>(bytes);
        int pos = 0;
        int rc = PARSE_OK;
        while ((rc = parseUIt(data, length, pos)) == PARSE_OK) {
        }
        std::string shown = maskDezoBody(bytes, length);
        if (mask && static_cast<int>(shown.size()) > MASK_OFFSET) {
            const size_t n = std::min<size_t>(MASK_SIZE, shown.size() - MASK_OFFSET);
            shown.replace(MASK_OFFSET, n, n, '*');
        }
        lh.dumpLevel(4, "RecMsgFromPp:", shown.data(), static_cast<int>(shown.size()), 0);
        if (rc != PARSE_NO_FIELD)
            return rc;
        return m_fields.empty() ? PARSE_NO_FIELD : PARSE_OK;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return PARSE_EXCEPTION;
    }
}

void KPrListDezoFlds::traceList() {
    basalt::logger::ILogger* log = m_logger;
    if (log == nullptr)
        return;
    try {
        log->trace(4, "[The size of field list = %d]", static_cast<int>(m_fields.size()));
        for (const KPrDezoFld& f : m_fields)
            f.traceItem(log);
        for (const KPrDezoFld& f : m_fields)
            f.traceItemDop(log);
    } catch (...) {
        LogHelper lh(log, "KPUF::traceList", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

} // namespace prot::impl::pinpad::castles
