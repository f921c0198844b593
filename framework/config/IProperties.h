// The properties interface: a key-value table of byte texts. The order of the
// operations is fixed; every layer calls them through these slots.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::utils::prop {

// Constant holder of the properties classes.
class IPropertiesConst {
protected:
    ~IPropertiesConst() = default;
};

class IProperties : public IPropertiesConst {
public:
    using String = basalt::base::string_new<char>;

    // 0: removes every entry (the key cursor is left alone).
    virtual void clear() = 0;
    // 1: number of entries.
    virtual int32_t size() = 0;
    // 2: clears, then parses the whole text of a properties file.
    virtual bool loadFromText(const String& text) = 0;
    // 3: parses the file into the store; entries present stay unless replaced.
    virtual bool load(const String& fileName) = 0;
    // 4: reads the file line by line and discards the lines; always true.
    virtual bool loadLines(const String& fileName, const String& unused1, const String& unused2) = 0;
    // 5: rewrites the file with the store's values, keeping its layout.
    virtual bool store(const String& fileName, bool appendMissing) = 0;
    // 6, 7: sets every entry of the other store in this one; false for null.
    virtual bool copyFrom(IProperties* other) = 0;
    virtual bool addFrom(IProperties* other) = 0;
    // 8: sets the value with blanks (' ' only) trimmed at both ends; answers
    // the previous value.
    virtual String setProperty(const String& key, const String& value) = 0;
    // 9: the key under the cursor, which then advances; empty at the end.
    virtual String getNextKey(bool fromStart) = 0;
    // 10: the value, empty when absent.
    virtual String getProperty(const String& key) = 0;
    // 11: the value when present (even empty), otherwise the default.
    virtual String getProperty(const String& key, const String& defaultValue) = 0;
    // 12, 13: every entry to the log; secret values never appear.
    virtual void trace(basalt::logger::ILogger* logger) = 0;
    virtual void trace(basalt::logger::ILogger* logger, const String& scopeName) = 0;

protected:
    ~IProperties() = default;
};

}  // namespace basalt::utils::prop
