#include "prot/impl/pinpad/unipos/KPrListUniFlds.h"

#include <cstring>
#include <string>

#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;

KPrListUniFlds::KPrListUniFlds() : KPrListUniFlds(nullptr) {}

KPrListUniFlds::KPrListUniFlds(ILogger* logger) : PpFieldList(logger) {}

KPrListUniFlds::~KPrListUniFlds() = default;

int KPrListUniFlds::addNewUniFld(int32_t id, const char* bytes, int length) {
    try {
        if (length > KPrUniFld::MAX_VALUE_LEN) {
            LogHelper lh(m_logger, "KPUF::addNewUniFld", false, true);
            lh.trace(6, "Error, field %d: %d bytes do not fit a record!", id, length);
            lh.setError(-3);
            return ADD_TOO_LONG;
        }
        if (m_index.count(id) != 0)
            return ADD_DUPLICATE;
        return addOwned(KPrUniFld(id, bytes, length));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::addNewUniFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        return ADD_EXCEPTION;
    }
}

int KPrListUniFlds::addUniFld(const KPrUniFld& field) {
    try {
        if (field.getLength() > KPrUniFld::MAX_VALUE_LEN) {
            LogHelper lh(m_logger, "KPUF::addUniFld", false, true);
            lh.trace(6, "Error, field %d: %d bytes do not fit a record!", field.id, field.getLength());
            lh.setError(-3);
            return ADD_TOO_LONG;
        }
        if (m_index.count(field.id) != 0)
            return ADD_DUPLICATE;
        return addOwned(KPrUniFld(field));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::addUniFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        return ADD_EXCEPTION;
    }
}

KPrUniFld KPrListUniFlds::removeAt(int32_t id) {
    LogHelper lh(m_logger, "KPUF::removeAt", false, false);
    try {
        if (m_fields.empty()) {
            lh.setError(-1);
            return KPrUniFld();
        }
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].id != id)
                continue;
            KPrUniFld out(std::move(m_fields[i]));
            m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(i));
            m_index.erase(id);
            for (auto& entry : m_index) {
                if (entry.second > i)
                    --entry.second;
            }
            m_cursor = 0;
            return out;
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return KPrUniFld();
}

KPrUniFld KPrListUniFlds::findFld(int32_t id) const {
    try {
        auto it = m_index.find(id);
        if (it != m_index.end() && it->second < m_fields.size())
            return m_fields[it->second];
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::findFld", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return KPrUniFld();
}

GRefPtr<GCharBuffer> KPrListUniFlds::createAllFldsBuf() {
    GRefPtr<GCharBuffer> out(new GCharBuffer());
    try {
        size_t total = 0;
        for (const KPrUniFld& f : m_fields) {
            if (f.getLength() <= KPrUniFld::MAX_VALUE_LEN)
                total += KPrUniFld::RECORD_HEADER_LEN + static_cast<size_t>(f.getLength());
        }
        if (total == 0)
            return out;
        out->resize(static_cast<int>(total));
        unsigned char* w = out->getData();
        for (const KPrUniFld& f : m_fields) {
            const UniFldDescr* row = findUniFldRow(f.id);
            const int n = f.getLength();
            if (n > KPrUniFld::MAX_VALUE_LEN) {
                LogHelper lh(m_logger, "KPUF::createAllFldsBuf", false, true);
                lh.trace(6, "Error, field %d: value of %d bytes left out!", f.id, n);
                lh.setError(-1);
                continue;
            }
            if (m_logger != nullptr)
                m_logger->trace(2, "%d[0x%02X](%s)", f.id, f.id & 0xFF, row->pszShortName);
            w[0] = static_cast<unsigned char>(f.id & 0xFF);
            w[1] = static_cast<unsigned char>(n & 0xFF);
            w[2] = static_cast<unsigned char>((n >> 8) & 0xFF);
            if (n > 0)
                std::memcpy(w + KPrUniFld::RECORD_HEADER_LEN, f.getBytes(), static_cast<size_t>(n));
            w += KPrUniFld::RECORD_HEADER_LEN + n;
        }
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::createAllFldsBuf", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

int KPrListUniFlds::parseUIt(const unsigned char* data, int length, int& pos) {
    if (pos >= length)
        return PARSE_NO_FIELD;
    const int32_t id = data[pos++];
    if (length - pos < 2) {
        // The body ends after the id or inside the length: no field.
        if (m_logger != nullptr)
            m_logger->trace(6, "nAllDataLen=%d, nCurrDataLen=%d, nLenRem=%d", 0, 0, length - pos);
        pos = length;
        return PARSE_CUT_IN_LENGTH;
    }
    const int stated = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    const int available = length - pos;
    if (stated != KPrUniFld::MAX_VALUE_LEN && stated <= available) {
        // A whole record (a length of 0 is complete once the length is read).
        if (id == enUniFldId90PrintData && m_logger != nullptr)
            m_logger->trace(4, "enUniFldId90PrintData, nBfSz=%d", stated);
        addOwned(KPrUniFld(id, reinterpret_cast<const char*>(data + pos), stated));
        pos += stated;
        return PARSE_OK;
    }
    // The value runs to the end of the body: a length of 65535 says so, a
    // longer stated length is cut short by the end.
    const int all = stated == KPrUniFld::MAX_VALUE_LEN ? available + 1 : stated;
    const int left = all - available;
    if (m_logger != nullptr) {
        m_logger->trace(6, "nAllDataLen=%d, nCurrDataLen=%d, nLenRem=%d", all, left, 0);
        if (id == enUniFldId90PrintData)
            m_logger->trace(2, "Error, nLenDataMax-nLenDataAct=%d", available);
        const std::string shown = isUniHiddenFld(id) ? std::string(static_cast<size_t>(available), '*')
                                                     : std::string(reinterpret_cast<const char*>(data + pos),
                                                                   static_cast<size_t>(available));
        m_logger->dumpMaskedLevel(6, "parseUniItem:", shown.data(), available, 0);
    }
    // Received data is kept whole, even beyond what a record could state.
    addOwned(KPrUniFld(id, reinterpret_cast<const char*>(data + pos), available));
    pos = length;
    return PARSE_OK;
}

int KPrListUniFlds::parseUniBuf(const void* bytes, int length, bool) {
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
        if (rc != PARSE_NO_FIELD)
            return rc;
        lh.trace(4, "Found %d fields", static_cast<int>(m_fields.size()));
        return m_fields.empty() ? PARSE_NO_FIELD : PARSE_OK;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return PARSE_EXCEPTION;
    }
}

int KPrListUniFlds::appendToFld90(int32_t id, const char* bytes, int length) {
    try {
        if (id != enUniFldId90PrintData)
            return -1;
        KPrUniFld f = removeAt(id);
        if (f.id != id)
            f = KPrUniFld(id, nullptr, 0);
        if (bytes != nullptr && length > 0)
            f.value->append(bytes, length);
        addOwned(std::move(f));
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::appendToFld90", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return -1;
}

void KPrListUniFlds::traceList() {
    if (m_logger == nullptr)
        return;
    try {
        m_logger->trace(4, "[The size of field list = %d]", static_cast<int>(m_fields.size()));
        for (const KPrUniFld& f : m_fields)
            f.traceItemDop(m_logger);
    } catch (...) {
        LogHelper lh(m_logger, "KPUF::traceList", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

} // namespace prot::impl::pinpad::unipos
