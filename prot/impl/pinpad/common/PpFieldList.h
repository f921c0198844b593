// The ordered field list of a tagged pin-pad message body (the Unipos and
// Castles links): fields in the order they were added, each id at most once,
// an index of the ids, a cursor for walking the list, the body parser and the
// serialiser of the field records (id byte, value length as two bytes low
// byte first, value bytes) and the logger the list writes to.
//
// A family's list derives from PpFieldList<Family, Field> and gives, as
// members the base calls, its own rules and log lines:
//   static constexpr bool REST_ON_MAX;   a stated length of 65535 takes the rest
//   static constexpr int TRACE_PASSES;   walks of traceList over the fields
//   int refuseAdd(const char* scope, int32_t id, int length);  0: accepted
//   const char* shortName(int32_t id);
//   void traceCutHead(int remaining);
//   void traceWholeRecord(int32_t id, int length);
//   void traceCutValue(int32_t id, int stated, const unsigned char* bytes, int present);
//   void traceParsed(const void* body, int length, bool mask, int rc);
//   void traceSerialising(const unsigned char* body, const unsigned char* record, int32_t id,
//                         const unsigned char* value, int n);
//   void traceSerialised(const GCharBuffer& body);
//   void traceField(int pass, size_t position);   (lines at level 4 and below)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/logger/ALogger.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "prot/impl/pinpad/common/PpFieldRecord.h"

namespace prot::impl::pinpad::common {

// The values of a list held by its fields: each field its value buffer, a
// field handed out is a copy of the list's (Field's copy rules apply).
template <typename Field>
class PpFieldsByValue {
public:
    size_t size() const { return m_fields.size(); }
    int32_t id(size_t i) const { return m_fields[i].id; }
    const unsigned char* bytes(size_t i) const { return m_fields[i].getBytes(); }
    int length(size_t i) const { return m_fields[i].getLength(); }
    Field field(size_t i) const { return m_fields[i]; }
    const Field& at(size_t i) const { return m_fields[i]; }
    Field take(size_t i) {
        Field out(std::move(m_fields[i]));
        m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
    }
    void append(Field&& field) { m_fields.push_back(std::move(field)); }
    void append(int32_t id, const void* bytes, int length) {
        m_fields.emplace_back(id, static_cast<const char*>(bytes), length);
    }
    // A parse keeps no copy of the body: each field copies its value.
    void beginParse(const unsigned char* body, int) { m_body = body; }
    void appendParsed(int32_t id, int offset, int length) { append(id, m_body + offset, length); }
    void clear() { m_fields.clear(); }

private:
    std::vector<Field> m_fields;
    const unsigned char* m_body = nullptr;
};

// The values of a list in one byte area: a parsed body is copied once and its
// fields are views (offset, length) into the copy; a field added later
// appends its bytes. A field handed out is a new Field of the view's bytes.
template <typename Field>
class PpFieldsPacked {
public:
    size_t size() const { return m_entries.size(); }
    int32_t id(size_t i) const { return m_entries[i].id; }
    const unsigned char* bytes(size_t i) const { return m_bytes.data() + m_entries[i].offset; }
    int length(size_t i) const { return m_entries[i].length; }
    Field field(size_t i) const { return Field(id(i), reinterpret_cast<const char*>(bytes(i)), length(i)); }
    Field take(size_t i) {
        Field out = field(i);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
    }
    void append(Field&& field) { append(field.id, field.getBytes(), field.getLength()); }
    void append(int32_t id, const void* bytes, int length) {
        const size_t offset = m_bytes.size();
        if (bytes == nullptr || length <= 0) {
            m_entries.push_back(Entry{id, offset, 0});
            return;
        }
        const unsigned char* from = static_cast<const unsigned char*>(bytes);
        if (!m_bytes.empty() && from >= m_bytes.data() && from < m_bytes.data() + m_bytes.size()) {
            // Bytes of this list: their place may move while the area grows.
            const size_t at = static_cast<size_t>(from - m_bytes.data());
            m_bytes.resize(offset + static_cast<size_t>(length));
            std::memmove(m_bytes.data() + offset, m_bytes.data() + at, static_cast<size_t>(length));
        } else {
            m_bytes.insert(m_bytes.end(), from, from + length);
        }
        m_entries.push_back(Entry{id, offset, length});
    }
    void beginParse(const unsigned char* body, int length) { m_bytes.assign(body, body + length); }
    // A body handed over whole becomes the area without a copy: its bytes.
    const unsigned char* adoptParse(std::vector<unsigned char>&& body) {
        m_bytes = std::move(body);
        return m_bytes.data();
    }
    void appendParsed(int32_t id, int offset, int length) {
        m_entries.push_back(Entry{id, static_cast<size_t>(offset), length});
    }
    void clear() {
        m_entries.clear();
        m_bytes.clear();
    }

private:
    struct Entry {
        int32_t id;
        size_t offset;
        int length;
    };
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_bytes;
};

// Field id to position in the list: a table for the ids a record can carry
// (0 to 255), a map for any other id a caller adds.
class PpFieldIndex {
public:
    PpFieldIndex() { clear(); }
    long find(int32_t id) const {
        if (id >= 0 && id < kTable)
            return m_table[id];
        auto it = m_other.find(id);
        return it != m_other.end() ? static_cast<long>(it->second) : -1;
    }
    bool has(int32_t id) const { return find(id) >= 0; }
    void put(int32_t id, size_t position) {
        if (id >= 0 && id < kTable)
            m_table[id] = static_cast<int32_t>(position);
        else
            m_other[id] = position;
    }
    // Removes the id; the positions after the removed one move down by one.
    void remove(int32_t id, size_t position) {
        if (id >= 0 && id < kTable)
            m_table[id] = -1;
        else
            m_other.erase(id);
        for (int32_t& p : m_table) {
            if (p > static_cast<int32_t>(position))
                --p;
        }
        for (auto& entry : m_other) {
            if (entry.second > position)
                --entry.second;
        }
    }
    void clear() {
        for (int32_t& p : m_table)
            p = -1;
        m_other.clear();
    }

private:
    static constexpr int kTable = 256;
    int32_t m_table[kTable];
    std::map<int32_t, size_t> m_other;
};

template <typename Family, typename Field, typename Store = PpFieldsByValue<Field>>
class PpFieldList : public basalt::base::GBaseObj {
public:
    // Answers of the add operations.
    static constexpr int ADD_OK = -1;
    static constexpr int ADD_DUPLICATE = -2;
    static constexpr int ADD_EXCEPTION = 3;

    // Answers of parseUniBuf.
    static constexpr int PARSE_OK = 0;
    static constexpr int PARSE_CUT_IN_HEAD = 1;  // the body ended after an id or inside a length
    static constexpr int PARSE_NO_FIELD = 2;
    static constexpr int PARSE_EXCEPTION = 3;
    static constexpr int PARSE_NULL = 5;
    static constexpr int PARSE_SHORT = 6;  // fewer than 2 bytes

    PpFieldList(const PpFieldList&) = delete;
    PpFieldList& operator=(const PpFieldList&) = delete;

    // A copy of the first field with the id, walking the list; id -1 when
    // none (an empty list marks the scope failed).
    Field getFld(int32_t id) {
        basalt::logger::LogHelper lh(m_logger, "KPUF::getFld", false, false);
        try {
            if (m_store.size() == 0) {
                lh.setError(-1);
                return Field();
            }
            for (size_t i = 0; i < m_store.size(); ++i) {
                if (m_store.id(i) == id)
                    return m_store.field(i);
            }
        } catch (...) {
            lh.trace(7, "Unhandled exception!");
            lh.setError(-3);
        }
        return Field();
    }
    // Iteration in list order: first restarts; id -1 past the last field.
    Field getNextFld(bool first) {
        try {
            if (first)
                m_cursor = 0;
            else if (m_cursor < m_store.size())
                ++m_cursor;
            if (m_cursor < m_store.size())
                return m_store.field(m_cursor);
        } catch (...) {
            basalt::logger::LogHelper lh(m_logger, "KPUF::getNextFld", false, true);
            lh.trace(7, "Unhandled exception!");
            lh.setError(-3);
        }
        return Field();
    }
    bool hasFld(int32_t id) const { return m_index.has(id); }
    int getCount() const { return static_cast<int>(m_store.size()); }
    // Empties the list.
    void clear() {
        m_store.clear();
        m_index.clear();
        m_cursor = 0;
    }

    // Builds a field from the bytes and adds it as addUniFld does.
    int addNewUniFld(int32_t id, const char* bytes, int length) {
        try {
            if (const int refused = family().refuseAdd("KPUF::addNewUniFld", id, length))
                return refused;
            if (m_index.has(id))
                return ADD_DUPLICATE;
            m_index.put(id, m_store.size());
            m_store.append(id, bytes, length);
            return ADD_OK;
        } catch (...) {
            return addFailed("KPUF::addNewUniFld");
        }
    }
    // Appends a copy at the end: ADD_OK, ADD_DUPLICATE (nothing changes)
    // when its id is already there, or what the family refuses; 3 failure.
    int addUniFld(const Field& field) {
        try {
            if (const int refused = family().refuseAdd("KPUF::addUniFld", field.id, field.getLength()))
                return refused;
            return addOwned(Field(field));
        } catch (...) {
            return addFailed("KPUF::addUniFld");
        }
    }

    // The records of every field in list order (empty for an empty list); a
    // value longer than a record states is left out.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> createAllFldsBuf() {
        basalt::base::GRefPtr<basalt::base::GCharBuffer> out(new basalt::base::GCharBuffer());
        try {
            size_t total = 0;
            for (size_t i = 0; i < m_store.size(); ++i) {
                if (m_store.length(i) <= PpFieldRecord::MAX_VALUE_LEN)
                    total += PpFieldRecord::RECORD_HEADER_LEN + static_cast<size_t>(m_store.length(i));
            }
            if (m_store.size() == 0)
                return out;
            out->resize(static_cast<int>(total));
            unsigned char* w = out->getData();
            const bool traced = writes(2);
            for (size_t i = 0; i < m_store.size(); ++i) {
                const int32_t id = m_store.id(i);
                const int n = m_store.length(i);
                if (n > PpFieldRecord::MAX_VALUE_LEN) {
                    basalt::logger::LogHelper lh(m_logger, "KPUF::createAllFldsBuf", false, true);
                    lh.trace(6, "Error, field %d: value of %d bytes left out!", id, n);
                    lh.setError(-1);
                    continue;
                }
                w[0] = static_cast<unsigned char>(id & 0xFF);
                w[1] = static_cast<unsigned char>(n & 0xFF);
                w[2] = static_cast<unsigned char>((n >> 8) & 0xFF);
                if (n > 0)
                    std::memcpy(w + PpFieldRecord::RECORD_HEADER_LEN, m_store.bytes(i), static_cast<size_t>(n));
                if (traced) {
                    m_logger->trace(2, "%d[0x%02X](%s)", id, id & 0xFF, family().shortName(id));
                    family().traceSerialising(out->getData(), w, id, w + PpFieldRecord::RECORD_HEADER_LEN, n);
                }
                w += PpFieldRecord::RECORD_HEADER_LEN + n;
            }
            if (traced)
                family().traceSerialised(*out);
        } catch (...) {
            basalt::logger::LogHelper lh(m_logger, "KPUF::createAllFldsBuf", false, true);
            lh.trace(7, "Unhandled exception!");
            lh.setError(-3);
        }
        return out;
    }

    // Empties the list and reads a body into it: PARSE_OK fields read,
    // PARSE_CUT_IN_HEAD the body ended after an id or inside a length (the
    // fields before stay), PARSE_NO_FIELD no field, PARSE_EXCEPTION failure,
    // PARSE_NULL no bytes, PARSE_SHORT fewer than 2 bytes. What the mask flag
    // does is the family's.
    int parseUniBuf(const void* bytes, int length, bool mask = false) {
        try {
            clear();
            if (bytes == nullptr)
                return PARSE_NULL;
            if (length < 2)
                return PARSE_SHORT;
            const unsigned char* data = static_cast<const unsigned char*>(bytes);
            m_store.beginParse(data, length);
            return parseRecords(data, length, mask);
        } catch (...) {
            return parseFailed();
        }
    }
    // The same over a body the list takes over: a store that keeps a parsed
    // body in one area keeps this one without a copy.
    int parseUniBuf(std::vector<unsigned char>&& body, bool mask = false) {
        try {
            clear();
            if (body.size() < 2)
                return PARSE_SHORT;
            if (body.size() > static_cast<size_t>(INT32_MAX))
                return PARSE_EXCEPTION;
            const int length = static_cast<int>(body.size());
            const unsigned char* data = m_store.adoptParse(std::move(body));
            return parseRecords(data, length, mask);
        } catch (...) {
            return parseFailed();
        }
    }

    // "[The size of field list = %d]", then the family's lines of each field.
    void traceList() {
        if (!writes(4))
            return;
        try {
            m_logger->trace(4, "[The size of field list = %d]", static_cast<int>(m_store.size()));
            for (int pass = 0; pass < Family::TRACE_PASSES; ++pass) {
                for (size_t i = 0; i < m_store.size(); ++i)
                    family().traceField(pass, i);
            }
        } catch (...) {
            basalt::logger::LogHelper lh(m_logger, "KPUF::traceList", false, true);
            lh.trace(7, "Unhandled exception!");
            lh.setError(-3);
        }
    }

    basalt::logger::ILogger* getLogger() const { return m_logger; }

    // The value of the indexed field with the id, read where it stands
    // (valid until the list changes); false when there is none.
    bool viewFld(int32_t id, const unsigned char*& bytes, int& length) const {
        const long i = indexOf(id);
        if (i < 0)
            return false;
        bytes = m_store.bytes(static_cast<size_t>(i));
        length = m_store.length(static_cast<size_t>(i));
        return true;
    }

protected:
    // Writes to the given logger (null: the library's).
    explicit PpFieldList(basalt::logger::ILogger* logger) : m_logger(logger) {
        if (m_logger == nullptr) {
            try {
                m_sharedLogger = basalt::logger::getLogger();
            } catch (...) {
            }
            m_logger = m_sharedLogger.get();
        }
        m_base = dynamic_cast<basalt::logger::ALogger*>(m_logger);
    }
    ~PpFieldList() override = default;

    // Whether a line of the level reaches the log.
    bool writes(int level) const { return m_logger != nullptr && (m_base == nullptr || m_base->isWritten(level)); }

    // Appends the field at the end: ADD_OK, or ADD_DUPLICATE (nothing
    // changes) when its id is already there.
    int addOwned(Field&& field) {
        if (m_index.has(field.id))
            return ADD_DUPLICATE;
        m_index.put(field.id, m_store.size());
        m_store.append(std::move(field));
        return ADD_OK;
    }

    // Removes the first field with the id and answers it; id -1 when none.
    Field takeFld(int32_t id) {
        for (size_t i = 0; i < m_store.size(); ++i) {
            if (m_store.id(i) != id)
                continue;
            Field out = m_store.take(i);
            m_index.remove(id, i);
            m_cursor = 0;
            return out;
        }
        return Field();
    }

    // The position of the field with the id; -1 when none.
    long indexOf(int32_t id) const {
        const long i = m_index.find(id);
        return i >= 0 && static_cast<size_t>(i) < m_store.size() ? i : -1;
    }

    basalt::base::GRefPtr<basalt::logger::ALogger> m_sharedLogger;
    basalt::logger::ILogger* m_logger;
    basalt::logger::ALogger* m_base = nullptr;
    PpFieldIndex m_index;
    size_t m_cursor = 0;
    Store m_store;

private:
    Family& family() { return static_cast<Family&>(*this); }

    int addFailed(const char* scope) {
        basalt::logger::LogHelper lh(m_logger, scope, false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-1);
        return ADD_EXCEPTION;
    }

    // One record from the body at pos: PARSE_OK a field was read (a value
    // cut short by the end keeps the bytes present), PARSE_CUT_IN_HEAD the
    // body ended after the id or inside the length, PARSE_NO_FIELD nothing
    // left.
    // The records of a body the store holds at data.
    int parseRecords(const unsigned char* data, int length, bool mask) {
        int pos = 0;
        int rc = PARSE_OK;
        while ((rc = parseRecord(data, length, pos)) == PARSE_OK) {
        }
        family().traceParsed(data, length, mask, rc);
        if (rc != PARSE_NO_FIELD)
            return rc;
        return m_store.size() == 0 ? PARSE_NO_FIELD : PARSE_OK;
    }
    int parseFailed() {
        basalt::logger::LogHelper lh(m_logger, "KPUF::parseUniBuf", false, false);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return PARSE_EXCEPTION;
    }

    int parseRecord(const unsigned char* data, int length, int& pos) {
        if (pos >= length)
            return PARSE_NO_FIELD;
        const int32_t id = data[pos++];
        if (length - pos < 2) {
            family().traceCutHead(length - pos);
            pos = length;
            return PARSE_CUT_IN_HEAD;
        }
        const int stated = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        const int present = length - pos;
        if (stated <= present && !(Family::REST_ON_MAX && stated == PpFieldRecord::MAX_VALUE_LEN)) {
            // A whole record (a length of 0 is complete once the length is read).
            family().traceWholeRecord(id, stated);
            addParsed(id, pos, stated);
            pos += stated;
            return PARSE_OK;
        }
        // The value runs to the end of the body.
        family().traceCutValue(id, stated, data + pos, present);
        addParsed(id, pos, present);
        pos = length;
        return PARSE_OK;
    }

    void addParsed(int32_t id, int offset, int n) {
        if (m_index.has(id))
            return;
        m_index.put(id, m_store.size());
        m_store.appendParsed(id, offset, n);
    }
};

} // namespace prot::impl::pinpad::common
