// The base of an application's runtime instance: the one object per process
// that owns the application's configuration, its log and its last result text.
#pragma once

#include <cstdint>
#include <mutex>

#include "framework/base/GErrorHandler.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/signals/AGSubjObs.h"
#include "framework/sys/IGSystem.h"

namespace basalt::app {

class ARtInst : public basalt::signals::AGSubjObs {
public:
    using String = basalt::base::string_new<char>;
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;
    using PropsRef = basalt::base::GRefPtr<basalt::utils::prop::AProperties>;

    // Size of the process-wide buffer of getRtResultStr (text and terminator).
    static constexpr size_t RESULT_BUFFER_SIZE = 265;
    // getRtResultCode of a result text without a code.
    static constexpr int NO_RESULT_CODE = -9999;

    // The tag goes to the subject; the logger is the default one (getLogger
    // without a name).
    explicit ARtInst(int32_t subjectTag);
    // Releases the logger, the properties, the return-code holder and the
    // result text.
    ~ARtInst() override;
    ARtInst(const ARtInst&) = delete;
    ARtInst& operator=(const ARtInst&) = delete;

    // Reserved; answers 0.
    virtual int reservedOp(int32_t value);
    // Names the log after the program (argv[0], extension "log"); false when
    // there is no argv[0]. argc and the two pointers are not read.
    virtual bool initLogger(int argc, char** argv, void* reserved1, void* reserved2);
    // Loads the configuration (either argument may be null) and opens the log
    // it describes; false when no configuration was found or loaded.
    virtual bool initInstance(const char* envName, const char* cfgPath);
    // The result text in one process-wide buffer (valid until the next call on
    // any thread); with log true it is also written at level 3.
    virtual const char* getRtResultStr(bool log);
    // The number before the first blank of the result text; -9999 when the
    // text is empty or holds no blank.
    virtual int getRtResultCode();
    virtual int runtimeErrorHandler(int code, const char* text, bool flag) = 0;
    virtual int executeApp() = 0;
    virtual uint32_t getVersion() = 0;
    virtual const char* getVersionDescription() = 0;

    basalt::utils::prop::AProperties* getProperties() const { return m_rpProps.get(); }
    void setRtResultStr(const char* text);
    String getRtResult() const;
    const char* getRetCodeText() const { return m_retCode.getText(); }
    basalt::base::GRetCodeHndl& getRetCodeHndl() { return m_retCode; }
    basalt::sys::IGSystem* getSystem() const { return m_pSystem; }
    // The runtime's current logger (no reference added).
    basalt::logger::ALogger* getRtLogger() const { return m_rpLogger.get(); }

protected:
    // Replaces the logger; an empty reference keeps a null logger in place.
    void setRtLogger(const LoggerRef& logger);

    String m_sRtResult;
    basalt::base::GRetCodeHndl m_retCode;
    basalt::sys::AGSystem* m_pSystem;
    PropsRef m_rpProps;
    LoggerRef m_rpLogger;

private:
    mutable std::mutex m_resultLock;
};

// GRtInst adds nothing; its abstract operations stay abstract.
class GRtInst : public ARtInst {
public:
    explicit GRtInst(int32_t subjectTag) : ARtInst(subjectTag) {}
};

// Texts of the logger set-up codes: 0 "Ok!", 1 "Logger:System error!",
// 2 "Logger:Config file not defined!", 3 "Logger:Config file not fined!";
// "DESCRIPTION NOT AVAILABLE!" for any other code.
const char* getLoggerResultText(int code);
// Default log names of the framework areas 0 to 8 ("Notdef", "btglobal.log",
// ... "btcustom.log"); "default" for any other area.
const char* getDefaultLogName(int area);

} // namespace basalt::app
