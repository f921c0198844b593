#include "framework/logger/LogManager.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "framework/base/GObjManager.h"
#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "framework/config/GPropertiesSimple.h"
#include "framework/logger/GLoggerNull.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"

namespace basalt::logger {

using basalt::base::GBaseObj;
using basalt::base::GMutex;
using basalt::base::GObjManager;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::impl::simple::logger::GLoggerSimple;
using String = basalt::base::string_new<char>;

namespace {

std::atomic<bool> g_factoryLockGone{false};
std::atomic<LogManager*> g_manager{nullptr};

struct FactoryLock {
    GMutex mutex;
    explicit FactoryLock(const char* name) : mutex(name, GMutex::Scope::Process) {}
    ~FactoryLock() { g_factoryLockGone.store(true); }
};

String factoryLockName() {
    char name[32];
    std::snprintf(name, sizeof name, "GILF_%06lX", static_cast<long>(getpid()));
    return String(name);
}

// The file of the code that runs: the shared library this framework copy is
// linked into, or the program itself.
String findModulePath(basalt::sys::IGSystem* system) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&findModulePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0' && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        const String full = basalt::utils::getFullPathName(info.dli_fname);
        if (!full.empty())
            return full;
    }
    return system != nullptr ? system->getModulePath() : String();
}

// The module's file does not change while the process runs: look it up once
// (every data object asks for its logger, and the lookup costs a readlink).
// Kept in plain storage, valid to the end of the process (loggers are still
// asked for at exit) and gone with the module when it is unloaded, without
// anything to destroy or free.
constinit std::mutex g_modulePathLock;
char g_modulePath[4096];
size_t g_modulePathLen = 0;

String modulePath(basalt::sys::IGSystem* system) {
    std::lock_guard<std::mutex> guard(g_modulePathLock);
    if (g_modulePathLen == 0) {
        const String found = findModulePath(system);
        if (!found.empty() && found.size() < sizeof g_modulePath) {
            std::memcpy(g_modulePath, found.data(), found.size());
            g_modulePathLen = found.size();
        } else {
            return found;
        }
    }
    return String(g_modulePath, g_modulePathLen);
}

} // namespace

// ---- LogManager ----

// The registry lives in the process's memory: its lock is the process's own.
LogManager::LogManager() : m_mutex(CLASS_NAME, basalt::base::GMutex::Scope::Process) {}

LogManager::~LogManager() {
    LogManager* self = this;
    g_manager.compare_exchange_strong(self, nullptr);
    // The loggers are released after the map is emptied and the lock is given
    // back: their back ends take the line lock as they write the stop banner.
    std::map<String, GRefPtr<ALogger>, std::less<>> gone;
    try {
        GSynchAutoLock lock(m_mutex);
        gone.swap(m_loggers);
    } catch (...) {
    }
    gone.clear();
}

const char* LogManager::getClassName() const {
    return CLASS_NAME;
}

ALogger* LogManager::find(const char* name) {
    if (name == nullptr || *name == '\0')
        return nullptr;
    try {
        GSynchAutoLock lock(m_mutex);
        auto it = m_loggers.find(std::string_view(name));
        return it == m_loggers.end() ? nullptr : it->second.get();
    } catch (...) {
        return nullptr;
    }
}

int LogManager::add(const GRefPtr<ALogger>& logger) {
    if (logger.isNull())
        return -1;
    try {
        const String name = logger->getName();
        GSynchAutoLock lock(m_mutex);
        if (m_loggers.find(name) != m_loggers.end())
            return ERR_DUPLICATE;
        m_loggers.emplace(name, logger);
        return 0;
    } catch (...) {
        return -1;
    }
}

int32_t LogManager::size() {
    GSynchAutoLock lock(m_mutex);
    return static_cast<int32_t>(m_loggers.size());
}

// ---- factory ----

GMutex* getLoggerFactoryLock() {
    if (g_factoryLockGone.load())
        return nullptr;
    static FactoryLock lock(factoryLockName().c_str());
    return &lock.mutex;
}

namespace {
// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] const bool g_factoryLockAtLoad = getLoggerFactoryLock() != nullptr;
} // namespace

LogManager* getLogManager() {
    try {
        GSynchAutoLock factory(getLoggerFactoryLock());
        LogManager* manager = g_manager.load();
        if (manager != nullptr)
            return manager;
        GObjManager* registry = GObjManager::getInstance();
        if (registry == nullptr)
            return nullptr;
        GBaseObj* obj = registry->getOrCreate(LogManager::CLASS_NAME, []() -> GBaseObj* { return new LogManager(); });
        manager = dynamic_cast<LogManager*>(obj);
        g_manager.store(manager);
        return manager;
    } catch (...) {
        return nullptr;
    }
}

String getLogFileName() {
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    const String configured = props != nullptr ? props->getProperty("log.file.name") : String();
    if (!configured.empty())
        return configured;
    basalt::sys::AGSystem* system = basalt::sys::getSystem();
    if (system == nullptr)
        return String();
    GRefPtr<basalt::sys::ASysPath> path = system->createPath(modulePath(system).c_str());
    if (path.isNull())
        return String();
    path->setExt("log");
    return path->getFullPath();
}

namespace {

String buildLogFileNameNow(const char* name) {
    String text = name != nullptr ? name : "";
    if (text.empty())
        text = getLogFileName();
    basalt::sys::AGSystem* system = basalt::sys::getSystem();
    if (system == nullptr)
        return text;
    GRefPtr<basalt::sys::ASysPath> path = system->createPath(text.c_str());
    if (path.isNull())
        return text;
    if (basalt::base::GStringUtils::toLower(path->getParts().ext) != ".log")
        path->setExt("log");
    if (path->getDrive().empty() && path->getDir().empty()) {
        // Names keep their case here; only the separator is added.
        return String(basalt::utils::addPathSeparator(basalt::utils::getCurrentDir()) + path->getFileName());
    }
    return path->getFullPath();
}

} // namespace

namespace {

// Without a name or a configured one the log name follows from the module's
// file alone: built once (every data object asks for its logger). Plain
// storage, as the module path above: nothing to free at unload. The length
// is published after the text, which never changes again (and is followed
// by a zero byte), so a reader that sees it set reads the text without the lock.
constinit std::mutex g_moduleLogNameLock;
char g_moduleLogName[4096];
constinit std::atomic<size_t> g_moduleLogNameLen{0};

// No name given and none configured.
bool followsModule(const char* name) {
    if (name != nullptr && *name != '\0')
        return false;
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    return props == nullptr || props->getProperty("log.file.name").empty();
}

} // namespace

String buildLogFileName(const char* name) {
    if (!followsModule(name))
        return buildLogFileNameNow(name);
    if (const size_t len = g_moduleLogNameLen.load(std::memory_order_acquire); len != 0)
        return String(g_moduleLogName, len);
    std::lock_guard<std::mutex> guard(g_moduleLogNameLock);
    if (const size_t len = g_moduleLogNameLen.load(std::memory_order_acquire); len != 0)
        return String(g_moduleLogName, len);
    const String built = buildLogFileNameNow(name);
    if (!built.empty() && built[0] == '/' && built.size() < sizeof g_moduleLogName) {
        std::memcpy(g_moduleLogName, built.data(), built.size());
        g_moduleLogNameLen.store(built.size(), std::memory_order_release);
    }
    return built;
}

GRefPtr<ALogger> createNullLogger() {
    return GRefPtr<ALogger>(new GLoggerNull());
}

GRefPtr<ALogger> createLogger(const char* name) {
    const String file = buildLogFileName(name);
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    const String type = props != nullptr ? props->getProperty("log.type", "simple") : String("simple");
    GRefPtr<ALogger> logger;
    if (type == "simple" || type == "mmdd")
        logger = new GLoggerSimple(GLoggerSimple::KIND_DAILY_FILE, file.c_str());
    else if (type == "cons" || type == "Log4Cxx")
        logger = new GLoggerSimple(GLoggerSimple::KIND_CONSOLE, file.c_str());
    else
        logger = new GLoggerNull();
    // A back end that fails to initialise writes under its defaults.
    logger->initInstance(GRefPtr<basalt::utils::prop::AProperties>(props));
    return logger;
}

namespace {

GRefPtr<ALogger> findOrCreateLogger(const char* name) {
    // A logger once registered stays in the manager's map as long as the
    // manager lives, so one found without the factory lock is the one the
    // locked look-up would answer: only a miss takes the lock (and looks
    // again under it before it creates one).
    LogManager* seen = g_manager.load();
    String file;
    if (seen != nullptr) {
        const bool module = followsModule(name);
        const size_t builtLen = module ? g_moduleLogNameLen.load(std::memory_order_acquire) : 0;
        if (builtLen != 0) {
            // The name built already: looked up as it is stored.
            if (ALogger* found = seen->find(g_moduleLogName))
                return GRefPtr<ALogger>(found);
            file = String(g_moduleLogName, builtLen);
        } else {
            file = module ? buildLogFileName(name) : buildLogFileNameNow(name);
            if (ALogger* found = seen->find(file.c_str()))
                return GRefPtr<ALogger>(found);
        }
    }
    GSynchAutoLock factory(getLoggerFactoryLock());
    // Under the factory lock a registered manager is the one getLogManager
    // would answer.
    LogManager* manager = g_manager.load();
    if (manager == nullptr)
        manager = getLogManager();
    if (manager == nullptr)
        return GRefPtr<ALogger>();
    if (manager != seen)
        file = buildLogFileName(name);
    if (ALogger* found = manager->find(file.c_str()))
        return GRefPtr<ALogger>(found);
    GRefPtr<ALogger> logger = createLogger(file.c_str());
    manager->add(logger);
    return logger;
}

// The default logger (no name given, none configured) as this thread last
// found it: every data object asks for it. It stays the answer while the
// registry's generation is the same (the log manager, which keeps every
// logger it registered, is still there) and the property store has not
// changed (no name configured since); the module's log name never changes.
struct FoundDefault {
    uint64_t generation = 0;
    basalt::impl::simple::utils::prop::GPropertiesSimple* store = nullptr;
    uint64_t storeChanges = 0;
    ALogger* logger = nullptr;
};
thread_local FoundDefault t_foundDefault;

basalt::impl::simple::utils::prop::GPropertiesSimple* simpleStore() {
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    using basalt::impl::simple::utils::prop::GPropertiesSimple;
    return props != nullptr && typeid(*props) == typeid(GPropertiesSimple) ? static_cast<GPropertiesSimple*>(props)
                                                                            : nullptr;
}

// The default logger when this thread's last look-up still holds, else null.
ALogger* foundDefaultLogger() {
    const FoundDefault& found = t_foundDefault;
    if (found.logger == nullptr || found.generation != GObjManager::getGeneration())
        return nullptr;
    basalt::impl::simple::utils::prop::GPropertiesSimple* store = simpleStore();
    if (store != found.store || store->getChangeCount() != found.storeChanges)
        return nullptr;
    return found.logger;
}

// Keeps the default logger just looked up when it is the registered one of
// the module's log name. The generation and the store's count are read
// before the look-up, so a change during it makes the next call look again.
void keepDefaultLogger(uint64_t generation, basalt::impl::simple::utils::prop::GPropertiesSimple* store,
                       uint64_t storeChanges, ALogger* logger) {
    t_foundDefault = FoundDefault();
    const size_t builtLen = g_moduleLogNameLen.load(std::memory_order_acquire);
    LogManager* manager = g_manager.load();
    if (logger == nullptr || store == nullptr || builtLen == 0 || manager == nullptr ||
        manager->find(g_moduleLogName) != logger)
        return;
    t_foundDefault = FoundDefault{generation, store, storeChanges, logger};
}

} // namespace

GRefPtr<ALogger> getLogger(const char* name) {
    try {
        const bool byDefault = name == nullptr || *name == '\0';
        if (byDefault) {
            if (ALogger* found = foundDefaultLogger()) {
                return GRefPtr<ALogger>(found);
            }
        }
        const uint64_t generation = GObjManager::getGeneration();
        basalt::impl::simple::utils::prop::GPropertiesSimple* store = byDefault ? simpleStore() : nullptr;
        const uint64_t storeChanges = store != nullptr ? store->getChangeCount() : 0;
        GRefPtr<ALogger> logger = findOrCreateLogger(name);
        if (byDefault && store != nullptr && followsModule(name))
            keepDefaultLogger(generation, store, storeChanges, logger.get());
        return logger;
    } catch (...) {
        return GRefPtr<ALogger>();
    }
}

} // namespace basalt::logger
