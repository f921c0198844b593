// Single-setting edits of a configuration file. The old text is kept in a
// ".sav" copy beside the file; the new text is written to a temporary file
// of a name of its own ("<file>.tmp." and a unique suffix) and renamed over
// the file, so a failed edit leaves the file as it was and a reader sees
// the old file or the new one, never part of one. Every edit of a file, in
// this process or another, runs whole under the file's lock (editLockName),
// so that two writers side by side lose none of each other's settings. A
// file that is a symbolic link is edited where the link points: its ".sav",
// temporary file and lock are those of the file the link names, so that the
// homes whose links name one file keep sharing it. When no lock file can be
// had at all (a full or refused lock directory), edits run unlocked (said
// once in the log), still written aside and renamed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // The file an edit of the path changes: the file a symbolic link at the
    // path names (links followed), else the path itself.
    static String editTarget(const String& path);
    // How long an edit waits for another's.
    static constexpr uint32_t EDIT_LOCK_WAIT_MS = 30000;

    // The file's edit lock for a scope (isHeld false, with the reason in
    // the log and the scope's error -1, when another edit holds it past
    // EDIT_LOCK_WAIT_MS or the directory cannot be read). When no lock file
    // can be had, it is held in this process alone (isShared false) and the
    // edit runs unlocked, said once in the log. The temporary file an edit
    // makes is recorded (recordTemp) before it is made, so that the edit
    // after one that ended with its process removes that file and no other.
    class EditLock {
    public:
        EditLock(const String& path, basalt::logger::LogHelper& log);
        ~EditLock();
        EditLock(const EditLock&) = delete;
        EditLock& operator=(const EditLock&) = delete;
        bool isHeld() const { return m_bHeld; }
        bool isShared() const { return m_bHeld && !m_sNote.empty(); }
        // Records the name of the temporary file about to be made; false
        // when it cannot be recorded (a shared lock only).
        bool recordTemp(const std::string& name);
        // The temporary file is gone (renamed or removed).
        void clearTemp();

    private:
        std::unique_ptr<basalt::base::GMutex> m_pMutex;
        bool m_bHeld = false;
        std::string m_sNote;
    };

private:
    bool rewrite(const String& key, const String* value, bool keepOld);

    String m_sPath;
    LoggerRef m_rpLogger;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef1;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef2;
};

}  // namespace basalt::config
