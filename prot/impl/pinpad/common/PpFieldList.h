// The ordered field list of a tagged pin-pad message body (the Unipos and
// Castles links): fields in the order they were added, each id at most once,
// an index of the ids, a cursor for walking the list and the logger the list
// writes to. Each family adds its own adding rules, codec and trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"

namespace prot::impl::pinpad::common {

template <typename Field>
class PpFieldList : public basalt::base::GBaseObj {
public:
    static constexpr int ADD_OK = -1;
    static constexpr int ADD_DUPLICATE = -2;

    PpFieldList(const PpFieldList&) = delete;
    PpFieldList& operator=(const PpFieldList&) = delete;

    // A copy of the first field with the id, walking the list; id -1 when
    // none (an empty list marks the scope failed).
    Field getFld(int32_t id) {
        basalt::logger::LogHelper lh(m_logger, "KPUF::getFld", false, false);
        try {
            if (m_fields.empty()) {
                lh.setError(-1);
                return Field();
            }
            for (const Field& f : m_fields) {
                if (f.id == id)
                    return f;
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
            else if (m_cursor < m_fields.size())
                ++m_cursor;
            if (m_cursor < m_fields.size())
                return m_fields[m_cursor];
        } catch (...) {
            basalt::logger::LogHelper lh(m_logger, "KPUF::getNextFld", false, true);
            lh.trace(7, "Unhandled exception!");
            lh.setError(-3);
        }
        return Field();
    }
    bool hasFld(int32_t id) const { return m_index.count(id) != 0; }
    int getCount() const { return static_cast<int>(m_fields.size()); }
    // Empties the list.
    void clear() {
        m_fields.clear();
        m_index.clear();
        m_cursor = 0;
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
    }
    ~PpFieldList() override = default;

    // Appends the field at the end: ADD_OK, or ADD_DUPLICATE (nothing
    // changes) when its id is already there.
    int addOwned(Field&& field) {
        if (m_index.count(field.id) != 0)
            return ADD_DUPLICATE;
        m_index.emplace(field.id, m_fields.size());
        m_fields.push_back(std::move(field));
        return ADD_OK;
    }

    basalt::base::GRefPtr<basalt::logger::ALogger> m_sharedLogger;
    basalt::logger::ILogger* m_logger;
    // Field id to its position in m_fields.
    std::map<int32_t, size_t> m_index;
    size_t m_cursor = 0;
    std::vector<Field> m_fields;
};

} // namespace prot::impl::pinpad::common
