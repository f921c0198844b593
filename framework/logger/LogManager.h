// The log manager (the process's registry of shared loggers by name) and the
// logger factory through which every layer obtains its logger.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace basalt::logger {

class LogManager : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "LogManager";
    // Answer of add for a name already registered.
    static constexpr int ERR_DUPLICATE = -3;

    LogManager();
    // Empties the map, releasing every registered logger.
    ~LogManager() override;
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;
    const char* getClassName() const override;

    // The logger registered under the name (no reference added); null for an
    // empty or unknown name.
    virtual ALogger* find(const char* name);
    // Registers the logger under its getName: 0, or -3 when that name is taken
    // (the map is then unchanged). An empty reference answers -1.
    virtual int add(const basalt::base::GRefPtr<ALogger>& logger);

    int32_t size();

private:
    basalt::base::GMutex m_mutex;
    // Ordered by name; looked up by a name text without a copy of it.
    std::map<String, basalt::base::GRefPtr<ALogger>, std::less<>> m_loggers;
};

// The shared logger for a name (null: the default log file); empty only when
// no log manager exists (after the registry was released).
basalt::base::GRefPtr<ALogger> getLogger(const char* name = nullptr);

// The default log file path: "log.file.name", or the path of the loaded
// library or program with the extension "log".
basalt::base::string_new<char> getLogFileName();

// The log file path for a name: the default for an empty name; the extension
// becomes "log" unless it is ".log" in any case; a bare name is placed in the
// working directory.
basalt::base::string_new<char> buildLogFileName(const char* name);

// A new, unregistered logger of the kind "log.type" selects, initialised from
// the process-wide properties.
basalt::base::GRefPtr<ALogger> createLogger(const char* name);

// A new null logger.
basalt::base::GRefPtr<ALogger> createNullLogger();

// The process's log manager, created and registered on first use; null once
// the object registry is released.
LogManager* getLogManager();

// The factory lock "GILF_%06lX" (re-entrant; null at the very end of the
// process). Code that creates, under the object registry's lock, an object
// whose constructor calls getLogger takes this lock first: the factory lock
// always comes before the registry's.
basalt::base::GMutex* getLoggerFactoryLock();

} // namespace basalt::logger
