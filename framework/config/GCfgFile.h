// Single-setting edits of a configuration file. The old text is kept in a
// ".sav" copy beside the file; the new text is written to "<file>.tmp" and
// renamed over the file, so a failed edit leaves the file as it was.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace basalt::config {

class GCfgFile : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;
    static constexpr const char CLASS_NAME[] = "GCfgFile";

    GCfgFile(const LoggerRef& logger, const char* path);
    ~GCfgFile() override;
    const char* getClassName() const override;

    // Replaces every setting line whose key is exactly 'key' by "key = value"
    // (with keepOld the old line stays before it, commented out with "#");
    // appends the setting when no line holds the key. False for a missing
    // file, a key or value that would break the line structure, or any
    // failed step.
    bool updateProp(const String& key, const String& value, bool keepOld);
    // Puts "#" before every line whose key, after any comment marks, is
    // exactly 'key'. False for a missing file or any failed step.
    bool delProp(const String& key);

    // Drive, directory and file name without its extension, then ".sav".
    static String savName(const String& path);
    // The key of a setting line as the properties parser reads it (escapes
    // resolved, up to the first blank, tab, ':' or '=').
    static String lineKey(const String& line);

    const String& getPath() const { return m_sPath; }

private:
    bool rewrite(const String& key, const String* value, bool keepOld);

    String m_sPath;
    LoggerRef m_rpLogger;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef1;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef2;
};

}  // namespace basalt::config
