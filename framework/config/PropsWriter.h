// Rewrites a properties file with a store's values while the parser reads the
// file: everything is copied, only the values of the store's keys change.
// The output goes to "<file>.tmp", which commit renames over the file.
#pragma once

#include <cstdio>
#include <set>

#include "framework/config/PropertiesParser.h"

namespace basalt::impl::simple::utils::prop {

class GPropertiesSimple;

class PropsWriter : public basalt::utils::prop::IPropParserMate {
public:
    // Creates the temporary file at once, mode 0600 (a stale one is removed
    // first); the destructor removes it unless commit renamed it.
    PropsWriter(const String& fileName, GPropertiesSimple* source, bool appendMissing);
    virtual ~PropsWriter();
    PropsWriter(const PropsWriter&) = delete;
    PropsWriter& operator=(const PropsWriter&) = delete;

    void onChar(char c) override;
    void onKey(const String& key) override;
    void onEntryEnd(const String& key) override;

    // Appends the missing keys when asked, flushes the temporary file to disk
    // and renames it over the file. False when any step fails; the file is
    // then untouched.
    bool commit();

    bool isGood() const;
    const String& getTempName() const { return m_sTempName; }

    // The texts as the parser reads them back: backslashes, line ends and
    // leading separator characters of a value are escaped; in a key every
    // separator character and a leading comment mark too.
    static String escapeValue(const String& value);
    static String escapeKey(const String& key);

private:
    void put(const char* data, size_t length);
    void put(const String& text) { put(text.data(), text.size()); }
    void removeTemp();

    String m_sFileName;
    String m_sTempName;
    int m_iSuppress;
    FILE* m_pOut;
    bool m_bFailed;
    char m_cLast;
    GPropertiesSimple* m_pSource;
    bool m_bAppendMissing;
    std::set<String> m_written;
    bool m_bCreated = false;  // this writer made the temporary file
};

}  // namespace basalt::impl::simple::utils::prop
