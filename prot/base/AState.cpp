/*
 * Keeps the level and text of an operation together with the pair before it, and mirrors the
 * current pair in a one-line file. setState looks up the text of a level and passes both to
 * setStateText, which decides whether the move is allowed and calls saveState when the level
 * changed. loadState reads the file back and fills both pairs from it. Reading and writing hold
 * m_mtFlState, whose name comes from fileLockName at construction. With saving switched off
 * neither touches the file.
 */
#include "prot/base/AState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/logger/LogHelper.h"
#include "framework/sys/AFile.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/ProtCodes.h"

namespace prot::base {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;

// Resolves the name to a full path first, so different spellings of it lead to one lock. If the
// directory /data/st has the identity X, "/data/st/op.txt" gives "m_mtFlState:X/op.txt", the slash
// coming from substr. A path that ends in a slash names no file and gives an empty result.
AState::String AState::fileLockName(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return String();
    const String path = basalt::utils::getFullPathName(fileName);
    const size_t slash = path.find_last_of('/');
    if (path.empty() || slash == String::npos || slash + 1 == path.size())
        return String();
    // For a file directly under the root the slash is at 0, and cutting there would leave an empty
    // directory name.
    const String dir = slash == 0 ? String("/") : path.substr(0, slash);
    const std::string id = pv::namedMutexIdentity(dir.c_str());
    if (id.empty())
        return String();
    String name(FILE_LOCK_NAME);
    name += ":";
    name += id.c_str();
    name += path.substr(slash);
    return name;
}

AState::AState(const GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
    : AState(logger, fileName, fileLockName(fileName)) {}

// Takes the lock name ready made because it decides both the name and the scope of m_mtFlState.
// The two must agree: the bare FILE_LOCK_NAME at system scope would make processes with unrelated
// files wait for each other.
AState::AState(const GRefPtr<basalt::logger::ALogger>& logger, const char* fileName, const String& fileLock)
    : m_sFileName(fileName != nullptr ? fileName : ""),
      m_sStatePrev(NOT_DEF_TEXT),
      m_sStateAct(NOT_DEF_TEXT),
      m_mtSetGetState(STATE_LOCK_NAME, basalt::base::GMutex::Scope::Process),
      m_mtFlState(fileLock.empty() ? FILE_LOCK_NAME : fileLock.c_str(),
                  fileLock.empty() ? basalt::base::GMutex::Scope::Process : basalt::base::GMutex::Scope::System),
      m_pLogger(logger) {}

AState::~AState() = default;

int32_t AState::setStateText(int32_t level, const char* text) {
    LogHelper scope(m_pLogger.get(), "##DSTATE##", false, false);
    const char* t = text != nullptr ? text : "";
    // These two levels restart the sequence, so they skip the comparison that would refuse a step
    // back.
    if (level == -1 || level == 0) {
        m_nStatePrev = m_nStateAct;
        m_sStatePrev = m_sStateAct;
        m_nStateAct = level;
        m_sStateAct = t;
    } else if (level < m_nStateAct) {
        scope.trace(5, "State %d, Cras conditio requiritur!", static_cast<int>(level));
    } else {
        m_nStatePrev = m_nStateAct;
        m_sStatePrev = m_sStateAct;
        m_nStateAct = level;
        m_sStateAct = t;
        // From level 3, a call with 5 is taken and saved, and a following 4 is refused and returns
        // 5. A new text at the same level changes memory only, not the file. A failed save is not
        // reported to the caller.
        if (m_nStateAct != m_nStatePrev)
            saveState();
    }
    return m_nStateAct;
}

int32_t AState::setState(int32_t level) {
    try {
        // A level without a descriptor is still set, with an empty text. Exceptions end here, so
        // the returned level is the caller's only sign of whether the move was taken.
        const StIngPrLevelDescr* d = findIngPrLevelDescr(level);
        setStateText(level, d != nullptr ? d->sName : "");
    } catch (...) {
    }
    return m_nStateAct;
}

int32_t AState::getStateAct() {
    return m_nStateAct;
}

bool AState::saveState() {
    LogHelper scope(m_pLogger.get(), "AState::saveState()");
    if (m_bSaveEnabled == 0)
        return false;
    try {
        // Held from before the open until the return, so another process that takes the same lock
        // does not read a half-written line.
        GSynchAutoLock guard(&m_mtFlState);
        scope.trace(3, "Open file to write!");
        scope.trace(3, "%s", m_sFileName.c_str());
        GRefPtr<basalt::io::file::AFile> file = basalt::io::file::createFile();
        if (file.isNull() || file->open(m_sFileName.c_str(), basalt::io::file::IFileConst::enWrite, 0) != 0) {
            scope.trace(6, "Error open file %s", m_sFileName.c_str());
            scope.setError(-1);
            return false;
        }
        const String line = String::format("%d;%s", static_cast<int>(m_nStateAct), m_sStateAct.c_str());
        file->writeln(line);
        file->flush();
        file->close();
        return true;
    } catch (...) {
        scope.setError(-2);
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

bool AState::loadState() {
    LogHelper scope(m_pLogger.get(), "AState::loadState()");
    // Reports success without reading; m_bLoaded stays untouched, so isLoaded() tells this case
    // from a real load.
    if (m_bSaveEnabled == 0)
        return true;
    try {
        GSynchAutoLock guard(&m_mtFlState);
        scope.trace(3, "Open file to read!");
        scope.trace(3, "%s", m_sFileName.c_str());
        GRefPtr<basalt::io::file::AFile> file = basalt::io::file::createFile();
        if (file.isNull() || file->open(m_sFileName.c_str(), basalt::io::file::IFileConst::enRead, 0) != 0) {
            scope.trace(6, "Error open file %s", m_sFileName.c_str());
            scope.setError(-1);
            return false;
        }
        if (file->getSize() <= 0) {
            file->close();
            scope.setError(-2);
            return false;
        }
        char buffer[READ_LIMIT + 1];
        std::memset(buffer, 0, sizeof buffer);
        const int32_t got = file->readBytes(buffer, READ_LIMIT);
        file->close();
        // A failed read gives a negative or zero count and is treated as empty text, which ends as
        // level 0.
        const String text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        const size_t sep = text.find(';');
        const String first = text.substr(0, sep);
        String second;
        if (sep != String::npos) {
            // The text ends at a second ';', so "5;a;b" loads as level 5 with "a".
            const size_t next = text.find(';', sep + 1);
            second = text.substr(sep + 1, next == String::npos ? String::npos : next - sep - 1);
        }
        if (!second.empty() && (second.back() == '\\' || second.back() == '/'))
            second.pop_back();
        // strtol sets errno only on failure, so an old value would pass for an overflow. "12;x"
        // gives 12; a first field without digits or outside 32 bits gives 0.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(first.c_str(), &end, 10);
        const int32_t level = (end == first.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX)
                                  ? 0
                                  : static_cast<int32_t>(value);
        m_nStateAct = level;
        m_sStateAct = second;
        // The previous pair is set equal to the loaded one, so no state from before the load
        // remains.
        m_nStatePrev = level;
        m_sStatePrev = second;
        m_bLoaded = 1;
        return true;
    } catch (...) {
        scope.setError(-3);
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::base
