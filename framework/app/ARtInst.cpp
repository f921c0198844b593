/*
 * Holds the state an application runtime shares: its logger, properties and last result text.
 * initLogger derives a log name from the program path and stores it in the log.file.name property;
 * initInstance, called afterwards, loads the configuration, builds the final log name from that
 * property and configures the new logger. The result text is guarded by its own lock and read as a
 * copy, from which the numeric code and the process-wide C string are made. Failures and
 * exceptions during set-up come back as false.
 */
#include "framework/app/ARtInst.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "framework/config/GConfigManager.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/SysUtils.h"

namespace basalt::app {

using basalt::base::GRefPtr;
using String = ARtInst::String;

namespace {

std::mutex g_resultBufferLock;
char g_resultBuffer[ARtInst::RESULT_BUFFER_SIZE];

// Finds the last '.' of the file-name part (after the last separator);
// false when there is none. *dot receives its position.
bool findExtension(const String& path, size_t* dot) {
    // A dot in a directory name does not count: in dir.d/app the last dot is at 3 but the file
    // name starts at 6, so there is no extension.
    const size_t sep = path.find_last_of("/\\");
    const size_t start = sep == String::npos ? 0 : sep + 1;
    const size_t pos = path.find_last_of('.');
    if (pos == String::npos || pos < start)
        return false;
    *dot = pos;
    return true;
}

} // namespace

ARtInst::ARtInst(int32_t subjectTag)
    : AGSubjObs(subjectTag),
      m_pSystem(basalt::sys::getSystem()),
      m_rpProps(basalt::utils::prop::getGlobalProperties()) {
    // The initial text starts with 0 and a blank, so getRtResultCode answers 0 until another
    // result is set.
    setRtLogger(basalt::logger::getLogger(nullptr));
    m_sRtResult = String::format("%d \"%s\"", 0, "Без ошибок!");
}

ARtInst::~ARtInst() {
    m_rpLogger.reset();
    m_rpProps.reset();
}

void ARtInst::setRtLogger(const LoggerRef& logger) {
    // Keeps m_rpLogger non-null, so initInstance can trace without checking it.
    m_rpLogger = logger.isNull() ? basalt::logger::createNullLogger() : logger;
}

int ARtInst::reservedOp(int32_t) {
    return 0;
}

bool ARtInst::initLogger(int, char** argv, void*, void*) {
    try {
        if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
            return false;
        // Log names keep their case; the extension is compared without it.
        String name(argv[0]);
        size_t dot = 0;
        // Looks at the whole path, unlike findExtension. App.EXE becomes App.log and app.bin
        // becomes app.bin.log; a path without any dot is left as it is.
        const size_t lastDot = name.find_last_of('.');
        if (findExtension(name, &dot) &&
            basalt::base::GStringUtils::equalsIgnoreCase(String(name.substr(dot + 1)), "exe")) {
            name = String(name.substr(0, dot + 1) + "log");
        } else if (lastDot != String::npos) {
            name += ".log";
        }
        // initInstance reads this property as the base of the final log name, so initLogger has to
        // run first for the program's name to be used.
        if (!m_rpProps.isNull())
            m_rpProps->setProperty("log.file.name", name);
        setRtLogger(basalt::logger::getLogger(name.c_str()));
        return true;
    } catch (...) {
        return false;
    }
}

bool ARtInst::initInstance(const char* envName, const char* cfgPath) {
    try {
        // 1. The configuration name.
        String cfgName = cfgPath != nullptr ? cfgPath : "";
        if (cfgName.empty()) {
            cfgName = basalt::utils::addPathSeparator(basalt::utils::getCurrentDir());
            size_t dot = 0;
            if (findExtension(cfgName, &dot))
                cfgName = String(cfgName.substr(0, dot + 1) + "cfg");
            else
                cfgName += ".cfg";
        }
        // 2. Nothing of the search is written anywhere.
        m_rpLogger = basalt::logger::createNullLogger();
        // 3. Search and load.
        GRefPtr<basalt::config::GConfigManager> manager(new basalt::config::GConfigManager(m_rpLogger));
        // On failure the null logger set above stays in place, so the runtime logs nothing until
        // another logger is set.
        if (!manager->setCfgData(envName, cfgName.c_str())) {
            // 4.
            m_rpLogger->trace(7, "Error load config data!");
            return false;
        }
        // 5. The log file name.
        String base = m_rpProps.isNull() ? String() : m_rpProps->getProperty("log.file.name");
        // Without a stored log name the log takes its directory and name from the configuration
        // file.
        if (base.empty())
            base = cfgName;
        String logName;
        GRefPtr<basalt::sys::ASysPath> path;
        if (m_pSystem != nullptr)
            path = m_pSystem->createPath(base.c_str());
        const String dir = path.isNull() ? String() : path->getDirPath();
        const String file = path.isNull() ? String() : String(path->getParts().fname);
        const String nameMode = m_rpProps.isNull() ? String() : m_rpProps->getProperty("log.name.mode");
        GRefPtr<basalt::sys::ASystemTime> now;
        // The mmdd mode puts month and day behind the name: app on 7 March gives app0307.log.
        // Otherwise now stays empty and the plain name is used.
        if (nameMode == "mmdd" && m_pSystem != nullptr)
            now = m_pSystem->createSystemTime();
        if (!now.isNull())
            logName = String::format("%s%s%02d%02d.%s", dir.c_str(), file.c_str(), now->getMonth(), now->getDay(), "log");
        else
            logName = String::format("%s%s.%s", dir.c_str(), file.c_str(), "log");
        if (!m_rpProps.isNull())
            m_rpProps->setProperty("log.file.name", logName);
        setRtLogger(basalt::logger::getLogger(logName.c_str()));
        // The logger is first obtained by its final name and only then given the loaded
        // properties.
        m_rpLogger->initInstance(manager->getProperties());
        // 6.
        return true;
    } catch (...) {
        // Tracing may itself throw; the inner block keeps that from escaping, so the caller still
        // gets false.
        try {
            m_rpLogger->trace(7, "Unhandled exception!");
        } catch (...) {
        }
        return false;
    }
}

// At most 264 bytes of text fit before the terminator, and the cut counts bytes, not characters.
// getRtResult has released its lock before the buffer's lock is taken, so the two are never held
// together. The trace uses the local copy, which another thread's call cannot overwrite.
const char* ARtInst::getRtResultStr(bool log) {
    // Longer texts are cut to the buffer.
    String result = getRtResult();
    if (result.size() > RESULT_BUFFER_SIZE - 1)
        result.resize(RESULT_BUFFER_SIZE - 1);
    {
        std::lock_guard<std::mutex> guard(g_resultBufferLock);
        std::memcpy(g_resultBuffer, result.data(), result.size());
        g_resultBuffer[result.size()] = '\0';
    }
    if (log && !m_rpLogger.isNull())
        m_rpLogger->trace(3, "AGRt::getRtResultStr(),error=%s", result.c_str());
    return g_resultBuffer;
}

// A text of 12 "Disk full" gives 12, while 12 alone has no blank and gives NO_RESULT_CODE.
int ARtInst::getRtResultCode() {
    const String result = getRtResult();
    const size_t blank = result.find(' ');
    if (result.empty() || blank == String::npos)
        return NO_RESULT_CODE;
    return String::toInt(String(result.substr(0, blank)));
}

void ARtInst::setRtResultStr(const char* text) {
    std::lock_guard<std::mutex> guard(m_resultLock);
    // Null is stored as an empty text, for which getRtResultCode answers NO_RESULT_CODE.
    m_sRtResult = text != nullptr ? text : "";
}

String ARtInst::getRtResult() const {
    // Returns a copy made under the lock, so callers can use it while another thread sets a new
    // result.
    std::lock_guard<std::mutex> guard(m_resultLock);
    return m_sRtResult;
}

const char* getLoggerResultText(int code) {
    static const struct {
        int code;
        const char* text;
    } kTexts[] = {{0, "Ok!"},
                  {1, "Logger:System error!"},
                  {2, "Logger:Config file not defined!"},
                  {3, "Logger:Config file not fined!"},
                  {0, ""}};
    for (const auto& row : kTexts) {
        // The empty text marks the end of the table, not the code: the closing row shares code 0
        // with the first. A new row must go before it and have a text.
        if (row.text[0] == '\0')
            break;
        if (row.code == code)
            return row.text;
    }
    return "DESCRIPTION NOT AVAILABLE!";
}

const char* getDefaultLogName(int area) {
    static const struct {
        int area;
        const char* name;
    } kNames[] = {{0, "Notdef"},    {1, "btglobal.log"}, {2, "btbase.log"},   {3, "btio.log"}, {4, "btconf.log"},
                  {5, "btsys.log"}, {6, "btdb.log"},     {7, "btapp.log"},    {8, "btcustom.log"}, {0, ""}};
    for (const auto& row : kNames) {
        // Ends at the empty name, as in getLoggerResultText. Area 7 gives btapp.log, and area 9
        // runs to the end and gives default.
        if (row.name[0] == '\0')
            break;
        if (row.area == area)
            return row.name;
    }
    return "default";
}

} // namespace basalt::app
