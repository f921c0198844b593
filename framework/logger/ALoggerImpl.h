#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::utils::prop {
class AProperties;
}

namespace basalt::logger {

// Base of the log back ends. A logger hands each finished text and its level
// to write(); the back end filters, stamps and stores the line. write() is
// called under the logger's line lock.
class ALoggerImpl : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "ALoggerImpl";

    explicit ALoggerImpl(int32_t type);
    ~ALoggerImpl() override;
    const char* getClassName() const override;

    // Reads the back end's settings from the store.
    virtual bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) = 0;
    // Reserved operation; back ends answer false.
    virtual bool reserved(void* arg);
    // Produces the log line for a text at a level.
    virtual void write(int level, const char* text) = 0;
    // The lines written between the two calls (a multi-line trace) are
    // stored together: a back end that writes a file writes them in one
    // write at the end. Calls nest; the logger's line lock is held throughout.
    virtual void beginLines() {}
    virtual void endLines() {}

    basalt::base::string_new<char> getName() const;
    basalt::base::string_new<char> setName(const char* name);
    int32_t getLevel() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(int32_t level) { m_level.store(level, std::memory_order_relaxed); }
    int32_t getType() const { return m_type; }
    // False when write() would drop a line of the level (back ends that filter
    // by level: 8 drops everything, otherwise lines below the level), so the
    // logger need not lock or format it.
    bool accepts(int32_t level) const
    {
        if (!m_filtersByLevel)
            return true;
        const int32_t own = getLevel();
        return own != 8 && level >= own;
    }

    // Line layout: 2 full, 1 brief.
    int32_t getForm() const { return m_form.load(std::memory_order_relaxed); }
    void setForm(int32_t form) { m_form.store(form, std::memory_order_relaxed); }
    bool getAppendCons() const { return m_appendCons.load(std::memory_order_relaxed); }
    void setAppendCons(bool on) { m_appendCons.store(on, std::memory_order_relaxed); }

protected:
    // Set once by the constructor of a back end whose write() filters by level.
    void setFiltersByLevel(bool on) { m_filtersByLevel = on; }

private:
    const int32_t m_type;
    bool m_filtersByLevel = false;
    mutable std::mutex m_nameLock;
    basalt::base::string_new<char> m_name;
    std::atomic<bool> m_appendCons{false};
    std::atomic<int32_t> m_level{1};
    std::atomic<int32_t> m_form{2};
};

} // namespace basalt::logger
