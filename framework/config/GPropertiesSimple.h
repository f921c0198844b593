// The properties store: an ordered table of texts (keys in ascending unsigned
// byte order) with a key cursor.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/config/AProperties.h"

namespace basalt::impl::simple::utils::prop {

class GPropertiesSimple : public basalt::utils::prop::AProperties {
public:
    static constexpr const char CLASS_NAME[] = "GPropertiesSimple";
    using IProperties = basalt::utils::prop::IProperties;

    GPropertiesSimple();
    ~GPropertiesSimple() override;
    const char* getClassName() const override;

    void clear() override;
    int32_t size() override;
    bool loadFromText(const String& text) override;
    bool load(const String& fileName) override;
    bool loadLines(const String& fileName, const String& unused1, const String& unused2) override;
    bool store(const String& fileName, bool appendMissing) override;
    bool copyFrom(IProperties* other) override;
    bool addFrom(IProperties* other) override;
    // An empty key is refused (nothing stored): it would end every key walk.
    String setProperty(const String& key, const String& value) override;
    String getNextKey(bool fromStart) override;
    String getProperty(const String& key) override;
    String getProperty(const String& key, const String& defaultValue) override;
    void trace(basalt::logger::ILogger* logger) override;
    void trace(basalt::logger::ILogger* logger, const String& scopeName) override;

    // Looks the key up under the lock; false when absent.
    bool findValue(const String& key, String* value);
    // Grows at every change of the entries (a set or a clear): a value read
    // beside a count stays current while the count is the same.
    uint64_t getChangeCount() const noexcept { return m_changes.load(std::memory_order_acquire); }
    // A copy of every entry in table order (the key cursor is not touched).
    std::vector<std::pair<String, String>> entries();

private:
    // std::string's ordering compares as unsigned bytes.
    using Table = std::map<String, String, std::less<>>;

    enum class Cursor { Begin, At, End };

    // The entries a trace shows, secret values already replaced.
    std::vector<std::pair<String, String>> traceEntries();

    // The value of a key, or null; under the lock.
    String* lookUp(const String& key);

    Table m_table;
    std::atomic<uint64_t> m_changes{0};
    // Hashed index of m_table for look-ups: keys and values stay in the
    // table's nodes, which never move while they exist.
    std::unordered_map<std::string_view, String*> m_index;
    // The cursor names the next key to hand out by its text, so a change of the
    // table between two steps cannot leave it dangling.
    Cursor m_cursor;
    String m_cursorKey;
};

}  // namespace basalt::impl::simple::utils::prop
