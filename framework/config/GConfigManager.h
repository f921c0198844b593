// The configuration manager: finds the application's configuration file,
// loads it into the process-wide properties store and records where it was
// found; feeds a command line into the same store; edits single settings of
// a configuration file.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/utils/GCmdLineParser.h"

namespace basalt::config {

class GConfigManager : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;
    using PropsRef = basalt::base::GRefPtr<basalt::utils::prop::AProperties>;
    static constexpr const char CLASS_NAME[] = "GConfigManager";

    // Keys of the process-wide store.
    static constexpr const char KEY_ENV_HOMEDIR[] = "basalt.env.homedir";
    static constexpr const char KEY_CFG_FILENAME[] = "basalt.cfg.filename";
    static constexpr const char KEY_CFG_PATH[] = "path.payvantor.cfg";
    static constexpr const char DEFAULT_ENV_HOMEDIR[] = "BASALTHOME";
    static constexpr const char DEFAULT_CFG_FILENAME[] = "basalt.cfg";

    explicit GConfigManager(const LoggerRef& logger);
    ~GConfigManager() override;
    GConfigManager(const GConfigManager&) = delete;
    GConfigManager& operator=(const GConfigManager&) = delete;
    const char* getClassName() const override;

    // Sets "basalt.env.homedir" to "BASALTHOME" when it is shorter than 2
    // characters. Answers false (the result carries no meaning).
    virtual bool initDefaults();
    // Feeds the command line to the parser; false on a parse error or when
    // the store is empty afterwards.
    virtual bool initInstance(int argc, const char* const* argv, void* reserved1, void* reserved2);
    // Finds and loads the configuration file; either argument may be null.
    virtual bool setCfgData(const char* envName, const char* cfgPath);

    // The path of the file found (valid while the manager lives), or null.
    const char* findConfigFile(const char* envName, const char* fileName);
    // The value of the variable (null: the one "basalt.env.homedir" names).
    String getDirFromEnviron(const char* envName);
    String getCurrDir();
    PropsRef getProperties() { return m_rpProps; }
    const String& getCfgPath() const { return m_sCfgPath; }

    void addOption(const String& name, const String& shortName, const String& propertyName, const String& help,
                   int32_t needsValue, bool required);
    void setHelpHeader(const char* text);
    void setHelpFooter(const char* text);
    basalt::utils::cmdline::GCmdLineParser* getCmdLineParser() { return m_rpCmdLnParser.get(); }

    // Single-setting edits of a configuration file (the store is not changed).
    // add: appends "key = value" on a line of its own; false for a missing file.
    bool add(const char* filePath, const String& key, const String& value);
    // upd: the setting lines of exactly that key get the value.
    bool upd(const char* filePath, const String& key, const String& value);
    // del: the setting lines of exactly that key are commented out with "#".
    bool del(const char* filePath, const String& key);

private:
    void log(int level, const char* format, ...);

    String m_sCfgPath;
    LoggerRef m_rpLogger;
    PropsRef m_rpProps;
    basalt::base::GRefPtr<basalt::utils::cmdline::GCmdLineParser> m_rpCmdLnParser;
};

}  // namespace basalt::config
