/*
 * Finds the configuration file, loads it into the process-wide property store together with the
 * command line's options, and edits single settings on disk. initInstance merges the parsed
 * arguments into the store; setCfgData then runs findConfigFile, loads the file it returns and
 * hands the store to the logger. The search both reads and writes the store, so a file name put
 * there earlier steers it. add, upd and del work on a file by path and leave the store alone; they
 * share GCfgFile's edit lock, so appends and rewrites of one file take turns.
 */
#include "framework/config/GConfigManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "framework/config/GCfgFile.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_append.h"

namespace basalt::config {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using String = GConfigManager::String;

namespace {

// Resolves ".", ".." and repeated separators without touching the file
// system; a relative path stays relative.
String lexicalPath(const String& path) {
    // "/a/./b/../c" gives "/a/c", "a/../../b" gives "../b", and an empty path gives ".".
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<String> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == String::npos)
            end = path.size();
        String part(path.substr(start, end - start));
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // ".." removes the name before it. With nothing left to remove it is dropped in an
            // absolute path, as "/.." is "/", but kept in a relative one, where it still leads
            // upwards.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    String out = absolute ? String("/") : String();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += "/";
        out += parts[i];
    }
    if (out.empty())
        out = ".";
    return out;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// The store is shared with the rest of the process, not owned by this object alone, and may be
// null once the object registry is released; that is why the methods test m_rpProps before using
// it.
GConfigManager::GConfigManager(const LoggerRef& logger)
    : m_rpLogger(logger),
      m_rpProps(basalt::utils::prop::getGlobalProperties()),
      m_rpCmdLnParser(new basalt::utils::cmdline::GCmdLineParser(logger)) {
    GConfigManager::initDefaults();
}

GConfigManager::~GConfigManager() = default;

const char* GConfigManager::getClassName() const {
    return CLASS_NAME;
}

// Without a logger the call returns before any formatting is done. The finished text is passed on
// through "%s", so that a percent sign in an argument or path is not read as a format a second
// time.
void GConfigManager::log(int level, const char* format, ...) {
    if (m_rpLogger.isNull())
        return;
    va_list args;
    va_start(args, format);
    const String text = String::formatDop(format, args);
    va_end(args);
    m_rpLogger->trace(level, "%s", text.c_str());
}

// A stored value shorter than two characters is replaced by the default; a longer one, perhaps set
// by another user of the shared store, is kept. Exceptions are swallowed so that the constructor
// calling this does not fail.
bool GConfigManager::initDefaults() {
    try {
        if (!m_rpProps.isNull() && m_rpProps->getProperty(KEY_ENV_HOMEDIR).size() < 2)
            m_rpProps->setProperty(KEY_ENV_HOMEDIR, DEFAULT_ENV_HOMEDIR);
    } catch (...) {
    }
    return false;
}

// Returns true only when parsing yields at least one property. A false result therefore also
// covers a command line that set nothing, and in that case the store is left unchanged.
bool GConfigManager::initInstance(int argc, const char* const* argv, void*, void*) {
    try {
        log(3, "GConfigManager::initInstance(),enter");
        const String dashes(19, '-');
        log(3, "%s", dashes.c_str());
        log(3, "argc=%d", argc);
        // Arguments are printed through the parser's argForLog, not straight from argv, so the
        // parser decides what the log shows.
        for (int i = 0; i < argc && argv != nullptr; ++i)
            log(3, "argv[%d]=%s", i, m_rpCmdLnParser->argForLog(argc, argv, i).c_str());
        log(3, "%s", dashes.c_str());
        log(3, "   Start m_rpCmdLnParser->parse(), m_rpCmdLnParser=%ld",
            static_cast<long>(reinterpret_cast<intptr_t>(m_rpCmdLnParser.get())));
        PropsRef parsed = m_rpCmdLnParser->parse1(m_rpLogger, argc, argv, false);
        log(3, "   Stop m_rpCmdLnParser->parse()");
        if (parsed.isNull()) {
            log(3, "GConfigManager::initInstance(),exit,false,1");
            return false;
        }
        if (parsed->size() == 0) {
            log(3, "GConfigManager::initInstance(),exit,false,2");
            return false;
        }
        if (!m_rpProps.isNull())
            m_rpProps->addFrom(parsed.get());
        log(3, "GConfigManager::initInstance(),exit,Ok");
        return true;
    } catch (...) {
        log(7, "Unhandled exception!");
        return false;
    }
}

String GConfigManager::getCurrDir() {
    const String dir = basalt::utils::getCurrentDir();
    log(3, "GConfigManager::getCurrDir(),%s", dir.c_str());
    return dir;
}

// The variable's name comes from the argument, else from the KEY_ENV_HOMEDIR property, else from
// the built-in default. Without a system object the result is empty.
String GConfigManager::getDirFromEnviron(const char* envName) {
    String name;
    if (envName != nullptr)
        name = envName;
    else if (!m_rpProps.isNull())
        name = m_rpProps->getProperty(KEY_ENV_HOMEDIR, DEFAULT_ENV_HOMEDIR);
    else
        name = DEFAULT_ENV_HOMEDIR;
    log(3, "Переменная окружения=%s", name.c_str());
    basalt::sys::AGSystem* system = basalt::sys::getSystem();
    const String value = system != nullptr ? system->getEnv(name.c_str()) : String();
    log(3, "GConfigManager::getDirFromEnviron(),%s", value.c_str());
    return value;
}

// The returned pointer refers to m_sCfgPath: it holds until the next successful search or the end
// of this object, so callers that need it longer must copy it. A search that finds no file returns
// null and changes neither m_sCfgPath nor the store.
const char* GConfigManager::findConfigFile(const char* envName, const char* fileName) {
    LogHelper scope(m_rpLogger.get(), "GCM::findConfigFile");
    try {
        basalt::sys::AGSystem* system = basalt::sys::getSystem();
        if (system == nullptr || m_rpProps.isNull()) {
            scope.trace(3, "Exit,4,false");
            return nullptr;
        }
        scope.trace(3, "Checking for the presence of the name of the configuration file.");
        // An explicit name wins; a null or empty one falls back to the KEY_CFG_FILENAME property
        // and then to the default name.
        String name;
        if (fileName != nullptr && *fileName != 0) {
            name = fileName;
            scope.trace(3, "The configuration file is set:%s", name.c_str());
        } else {
            name = m_rpProps->getProperty(KEY_CFG_FILENAME, DEFAULT_CFG_FILENAME);
            scope.trace(3, "We use the default name:%s", name.c_str());
        }
        const String exe = system->getModulePath();
        const String cur = basalt::utils::getCurrentDir();
        const String work = basalt::utils::getWorkDir();
        scope.trace(4, "WARNING!!! sPathToExe=%s", exe.c_str());
        scope.trace(4, "WARNING!!! sPathCurrDir=%s", cur.c_str());
        scope.trace(4, "WARNING!!! sPathWork=%s", work.c_str());

        scope.trace(3, "Step0, Checking for the full path of the configuration file");
        const String native = basalt::utils::normalizePath(name.c_str());
        String candidate;
        // A name with a slash is checked at that one place, with no fallback to the other
        // directories. A relative one counts from the current directory.
        if (native.find('/') != String::npos) {
            candidate = lexicalPath(native);
            scope.trace(3, "Step2, Checking for file availability:%s", candidate.c_str());
            if (!system->isFile(candidate.c_str())) {
                scope.trace(3, "Exit,exit,1,false");
                return nullptr;
            }
            scope.trace(3, "Found a file: %s", candidate.c_str());
        } else {
            // A bare name is tried in two places. For "app.cfg", with current directory "/run/x"
            // and "/opt/b" in the environment variable, these are "/run/x/app.cfg" and then
            // "/opt/b/res/app.cfg"; the first that exists is used.
            candidate = lexicalPath(getCurrDir() + "/" + native);
            scope.trace(3, "Step2, Looking in the current directory:%s", candidate.c_str());
            if (system->isFile(candidate.c_str())) {
                scope.trace(3, "Found a file: %s", candidate.c_str());
            } else {
                scope.trace(3, "Step3, We will search by environment variable: %s", orEmpty(envName));
                const String dir = basalt::utils::normalizePath(getDirFromEnviron(envName).c_str());
                scope.trace(3, "Found a folder: %s", dir.c_str());
                candidate = lexicalPath(dir + "/res/" + native);
                if (!system->isFile(candidate.c_str())) {
                    scope.trace(3, "Exit,2,false");
                    return nullptr;
                }
                scope.trace(3, "Found a file: %s", candidate.c_str());
            }
        }

        scope.trace(3, "Step3, We will use the configuration file: %s", candidate.c_str());
        m_sCfgPath = candidate;
        // The directory property is taken from the absolute form, so it does not depend on the
        // current directory even when the candidate is relative.
        const String full = basalt::utils::getFullPathName(candidate.c_str());
        scope.trace(4, "WARNING! setProperty-->sCfgPath: %s", full.c_str());
        GRefPtr<basalt::sys::ASysPath> path = system->createPath(full.c_str());
        m_rpProps->setProperty(KEY_CFG_PATH, path.isNull() ? String() : path->getDirPath());
        // The path found replaces the configured name. A later search without a name then starts
        // from it: "/opt/b/res/app.cfg" contains a slash, so only that file is checked.
        m_rpProps->setProperty(KEY_CFG_FILENAME, candidate);
        scope.trace(3, "Exit,3,Ok!");
        return m_sCfgPath.c_str();
    } catch (...) {
        scope.setError(-2);
        scope.trace(7, "Unhandled exception!");
        return nullptr;
    }
}

bool GConfigManager::setCfgData(const char* envName, const char* cfgPath) {
    try {
        const String equals(32, '=');
        log(3, "");
        log(3, "%s", equals.c_str());
        log(3, "GConfigManager::setCfgData,enter");
        log(3, "%s", equals.c_str());
        log(3, "sCfgFile=%s", orEmpty(cfgPath));
        const char* found = findConfigFile(envName, cfgPath);
        if (found == nullptr || *found == 0) {
            log(6, "GConfigManager::setCfgData,error find config file!");
            log(6, "GConfigManager::setCfgData,exit,2,false");
            return false;
        }
        log(4, "Load params from file %s", found);
        // By now findConfigFile has already recorded the path in the store, so a failed load
        // leaves those two properties set.
        if (m_rpProps.isNull() || !m_rpProps->load(found)) {
            log(6, "GConfigManager::setCfgData,exit,2,false");
            return false;
        }
        // The logger is set up after the load because it takes its settings from the store the
        // file has just filled.
        if (!m_rpLogger.isNull())
            m_rpLogger->initInstance(m_rpProps);
        log(3, "GConfigManager::setCfgData,exit,1,Ok!");
        return true;
    } catch (...) {
        log(7, "GConfigManager::setCfgData,Unhandled exception!");
        log(6, "GConfigManager::setCfgData,exit,2,false");
        return false;
    }
}

// Goes to the same parser that initInstance runs, so options have to be added before that call to
// take part in the parse.
void GConfigManager::addOption(const String& name, const String& shortName, const String& propertyName,
                               const String& help, int32_t needsValue, bool required) {
    m_rpCmdLnParser->addOption(name, shortName, propertyName, help, needsValue, required);
}

// A null text is passed on as an empty one, here and for the footer.
void GConfigManager::setHelpHeader(const char* text) {
    m_rpCmdLnParser->setHelpHeader(orEmpty(text));
}

void GConfigManager::setHelpFooter(const char* text) {
    m_rpCmdLnParser->setHelpFooter(orEmpty(text));
}

bool GConfigManager::add(const char* filePath, const String& key, const String& value) {
    LogHelper scope(m_rpLogger.get(), "GCM::add");
    try {
        basalt::sys::AGSystem* system = basalt::sys::getSystem();
        const String path = basalt::utils::normalizePath(filePath);
        if (system == nullptr || path.empty() || !system->isFile(path.c_str()))
            return false;
        // The same rule as in GCfgFile's rewrite: a line break would split the setting into two
        // lines.
        if (key.empty() || key.find_first_of("\r\n") != String::npos ||
            value.find_first_of("\r\n") != String::npos) {
            scope.setError(-1);
            scope.trace(6, "Error, bad key or value for %s", path.c_str());
            return false;
        }
        // Under the file's edit lock, so that an edit that replaces the file
        // never drops the appended line.
        GCfgFile::EditLock lock(path, scope);
        if (!lock.isHeld())
            return false;
        // Opened only once the lock is held: an edit's rename puts a new file at this path, and a
        // descriptor opened earlier would append to the replaced one. The size read by fstat is
        // the point to cut back to if the sync fails.
        const int out = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        struct stat st;
        if (out < 0 || ::fstat(out, &st) != 0) {
            if (out >= 0)
                ::close(out);
            scope.setError(-1);
            scope.trace(7, "Error, Open file %s", path.c_str());
            return false;
        }
        // As every append: a last line without its end is ended first, and a
        // failed append (a full disk) is taken back, so the file is left as
        // it was, not torn.
        const String text = key + " = " + value + "\r\n";
        const pv::AppendResult done = pv::appendWhole(out, text.data(), text.size());
        for (const std::string& line : pv::appendReports(path, done))
            scope.trace(done.written ? 5 : 6, "%s", line.c_str());
        bool ok = done.written;
        // Text that was written but could not be synced is not kept: a file of 120 bytes that grew
        // to 127 is cut back to 120, and the caller gets false.
        if (ok && ::fsync(out) != 0) {
            ok = false;
            // Under the edit lock no other writer changed the file meanwhile.
            (void)!::ftruncate(out, st.st_size);
        }
        if (::close(out) != 0)
            ok = false;
        if (!ok) {
            scope.setError(-1);
            scope.trace(7, "Error, Write file %s", path.c_str());
        }
        return ok;
    } catch (...) {
        scope.setError(-1);
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

// Passes keepOld as false, so the old line does not stay in the file as a comment; the previous
// text is found only in the .sav copy that updateProp makes.
bool GConfigManager::upd(const char* filePath, const String& key, const String& value) {
    LogHelper scope(m_rpLogger.get(), "GCM::upd");
    try {
        // shownValue replaces the value of a secret key by "***", so the log line can be written
        // for every key.
        scope.trace(3, "Update %s=%s", key.c_str(), basalt::utils::prop::shownValue(key.c_str(), value.c_str()));
        GRefPtr<GCfgFile> file(new GCfgFile(m_rpLogger, filePath));
        const bool ok = file->updateProp(key, value, false);
        if (!ok) {
            scope.setError(-1);
            scope.trace(7, "Error,updateProp!");
        }
        return ok;
    } catch (...) {
        scope.setError(-1);
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

// Comments the setting out and does not remove it: "port = 80" becomes "#port = 80". True means
// that the file was rewritten, not that the key was found.
bool GConfigManager::del(const char* filePath, const String& key) {
    LogHelper scope(m_rpLogger.get(), "GCM::del");
    try {
        GRefPtr<GCfgFile> file(new GCfgFile(m_rpLogger, filePath));
        const bool ok = file->delProp(key);
        // GCfgFile has mostly logged the exact cause under its own scope by now; this entry adds
        // which operation and file it belonged to.
        if (!ok) {
            scope.setError(-1);
            scope.trace(7, "Error,deleteProp in file %s!", filePath != nullptr ? filePath : "");
        }
        return ok;
    } catch (...) {
        scope.setError(-1);
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

}  // namespace basalt::config
