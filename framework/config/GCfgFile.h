// Single-setting edits of a configuration file. The old text is kept in a
// ".sav" copy beside the file; the new text is written to a temporary file
// of a name of its own ("<file>.tmp." and a unique suffix) and renamed over
// the file, so a failed edit leaves the file as it was and a reader sees
// the old file or the new one, never part of one. Every edit of a file, in
// this process or another, runs whole under the file's lock (editLockName),
// so that two writers side by side lose none of each other's settings.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace basalt::logger {
class LogHelper;
}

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

    // The name of the system lock that every edit of the file holds: its
    // directory's identity (device and inode, which a bind mount or a rename
    // of the directory keeps) and its name, so that the lock stays the same
    // while edits replace the file. Empty when the directory cannot be read.
    static String editLockName(const String& path);
    // How long an edit waits for another's.
    static constexpr uint32_t EDIT_LOCK_WAIT_MS = 30000;

    // The file's edit lock for a scope (isHeld false, with the reason in
    // the log and the scope's error -1, when it cannot be had).
    class EditLock {
    public:
        EditLock(const String& path, basalt::logger::LogHelper& log);
        ~EditLock();
        EditLock(const EditLock&) = delete;
        EditLock& operator=(const EditLock&) = delete;
        bool isHeld() const { return m_bHeld; }

    private:
        std::unique_ptr<basalt::base::GMutex> m_pMutex;
        bool m_bHeld = false;
    };

private:
    bool rewrite(const String& key, const String* value, bool keepOld);

    String m_sPath;
    LoggerRef m_rpLogger;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef1;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef2;
};

}  // namespace basalt::config
