// Command-line parser: declared options write their values into the
// process-wide properties store.
#pragma once

#include <cstdint>
#include <map>

#include "framework/base/GBaseObj.h"
#include "framework/base/GErrorHandler.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/sys/IWriter.h"

namespace basalt::utils::cmdline {

class IGCmdLineConst {
protected:
    ~IGCmdLineConst() = default;
};

class GCmdLineOption : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "GCmdLineOption";

    // needsValue 1: the option takes a value; anything else: a switch.
    GCmdLineOption(const String& name, const String& propertyName, const String& help, int32_t needsValue,
                   bool required);
    GCmdLineOption(const String& name, const String& shortName, const String& propertyName, const String& help,
                   int32_t needsValue, bool required);
    const char* getClassName() const override;

    // "<name>=[<value>];<name>=<help>" to the writer and, at level 2, the logger.
    void printOption(basalt::io::IWriter* out, basalt::logger::ILogger* logger);
    // "<short>=[<value>];<short>=" likewise.
    void printShortOption(basalt::io::IWriter* out, basalt::logger::ILogger* logger);

    const String& getName() const { return m_sName; }
    const String& getShortName() const { return m_sShortName; }
    const String& getPropertyName() const { return m_sPropName; }
    const String& getHelp() const { return m_sHelp; }
    int32_t getNeedsValue() const { return m_iNeedsValue; }
    bool needsValue() const { return m_iNeedsValue == 1; }
    bool isRequired() const { return m_bRequired; }
    bool isSeen() const { return m_bSeen; }
    void setSeen() { m_bSeen = true; }

private:
    String m_sName;
    String m_sShortName;
    String m_sPropName;
    int32_t m_iNeedsValue;
    String m_sHelp;
    bool m_bRequired;
    bool m_bSeen;
};

class GCmdLineParser : public basalt::base::GBaseObj, public IGCmdLineConst {
public:
    using String = basalt::base::string_new<char>;
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;
    using PropsRef = basalt::base::GRefPtr<basalt::utils::prop::AProperties>;
    using OptionRef = basalt::base::GRefPtr<GCmdLineOption>;
    static constexpr const char CLASS_NAME[] = "GCmdLineParser";

    explicit GCmdLineParser(const LoggerRef& logger);
    ~GCmdLineParser() override;
    GCmdLineParser(const GCmdLineParser&) = delete;
    GCmdLineParser& operator=(const GCmdLineParser&) = delete;
    const char* getClassName() const override;

    // Prints 'Error=<code>,<text>' and the help listing on the console; answers the code.
    virtual int handleError(int code, const String& text);

    // Enters the option under its name and, when it has one, its short name
    // (an entry under the same key is replaced).
    void addOption(const OptionRef& option);
    void addOption(const String& name, const String& propertyName, const String& help, int32_t needsValue,
                   bool required);
    void addOption(const String& name, const String& shortName, const String& propertyName, const String& help,
                   int32_t needsValue, bool required);

    // The process-wide store on success, an empty reference on a parse error.
    PropsRef parse(int argc, const char* const* argv, bool ignoreUnknown);
    PropsRef parse1(const LoggerRef& logger, int argc, const char* const* argv, bool ignoreUnknown);
    PropsRef parseAndMerge(const PropsRef& props, int argc, const char* const* argv, bool ignoreUnknown);

    void printHelp(basalt::io::IWriter* out);
    // The error line and the help listing to a writer (what handleError prints).
    void printError(basalt::io::IWriter* out, int code, const String& text);

    // Argument i of argv as a log may show it: the value of an option whose
    // setting is secret ("-pwd=***", or "***" for the argument after "-pwd")
    // is hidden.
    String argForLog(int argc, const char* const* argv, int i) const;

    // Table entries (an option with a short name counts twice).
    int getOptionCount() const;
    // Walks the table with one cursor shared by all parsers of the process.
    GCmdLineOption* getNextOption(bool fromStart);

    void setHelpHeader(const String& text) { m_sHelpHeader = text; }
    void setHelpFooter(const String& text) { m_sHelpFooter = text; }
    void setTrailer(const String& text) { m_sTrailer = text; }
    const String& getHelpHeader() const { return m_sHelpHeader; }
    const String& getHelpFooter() const { return m_sHelpFooter; }

private:
    PropsRef doParse(int argc, const char* const* argv, bool ignoreUnknown);
    // The option entered under the name, or null.
    GCmdLineOption* findOption(const String& name) const;
    // True when the value given for the name goes to a secret setting.
    bool isSecretOption(const String& name) const;
    void log(int level, const char* format, ...);

    LoggerRef m_rpLogger;
    basalt::base::GRefPtr<basalt::base::GErrorHandler> m_rpErrHandler;
    std::map<String, OptionRef> m_options;
    String m_sTrailer;
    PropsRef m_rpProps;
    String m_sHelpHeader;
    String m_sHelpFooter;
};

}  // namespace basalt::utils::cmdline
