// Progress of the running operation as a protocol level with a text: the
// current and the previous state, moving only forward during an operation,
// optionally kept in a state file of one "%d;%s" line.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"

namespace prot::base {

class AState : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CLASS_NAME[] = "AState";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr const char NOT_DEF_TEXT[] = "State not def!";
    // The lock of the state in memory: the process's own.
    static constexpr const char STATE_LOCK_NAME[] = "m_mtSetGetState";
    // The lock of the state file, shared by every process of the user that
    // uses that file: FILE_LOCK_NAME, ":", the identity of the file's
    // directory and the file's name in it (fileLockName), the same whatever
    // path reaches the directory and before the file exists. A file whose
    // directory cannot be read (nothing to share) or an empty name locks
    // FILE_LOCK_NAME within the process.
    static constexpr const char FILE_LOCK_NAME[] = "m_mtFlState";
    // The shared lock name of the state file; empty when it has none.
    static String fileLockName(const char* fileName);
    // Bytes read from the state file at most.
    static constexpr int READ_LIMIT = 256;

    AState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName);
    ~AState() override;
    AState(const AState&) = delete;
    AState& operator=(const AState&) = delete;

    // Sets the level with its descriptor name; returns the current level.
    virtual int32_t setState(int32_t level);
    // The current level.
    virtual int32_t getStateAct();
    // True when the state file was written.
    virtual bool saveState();
    // True when the state file was read (and always with saving off).
    virtual bool loadState();

    // 0 and -1 are always taken without writing; a lower level is refused;
    // an equal or higher one is taken and written when it changed. Returns
    // the current level.
    int32_t setStateText(int32_t level, const char* text);
    // True only after loadState has read the state file.
    bool isLoaded() const { return m_bLoaded != 0; }
    void setSaveEnabled(bool on) { m_bSaveEnabled = on ? 1 : 0; }
    bool isSaveEnabled() const { return m_bSaveEnabled != 0; }

    int32_t getState() const { return m_nStateAct; }
    const String& getStateText() const { return m_sStateAct; }
    int32_t getStatePrev() const { return m_nStatePrev; }
    const String& getStatePrevText() const { return m_sStatePrev; }
    const String& getFileName() const { return m_sFileName; }
    basalt::logger::ALogger* getLoggerPtr() const { return m_pLogger.get(); }

private:
    AState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName, const String& fileLock);

protected:
    String m_sFileName;
    uint8_t m_bLoaded = 0;
    uint8_t m_bSaveEnabled = 1;
    int32_t m_nStatePrev = -1;
    String m_sStatePrev;
    int32_t m_nStateAct = -1;
    String m_sStateAct;
    basalt::base::GMutex m_mtSetGetState;
    basalt::base::GMutex m_mtFlState;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::base
