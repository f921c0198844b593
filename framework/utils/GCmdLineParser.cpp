/*
 * Matches program arguments against a table of declared options and writes their values into the
 * process-wide properties store. Options are entered first through addOption, and one option
 * object may sit in the table under two keys. doParse then walks the arguments, stores each value
 * as it is met and checks the required options last, while parse wraps it and turns exceptions
 * into an empty reference. Errors go through the virtual handleError, which prints the message and
 * a help listing built from the same table. argForLog repeats doParse's walk so that the trace of
 * an argument can mask a secret value.
 */
#include "framework/utils/GCmdLineParser.h"

#include <atomic>
#include <cstdarg>

#include "framework/base/GException.h"
#include "framework/sys/IGSystem.h"

namespace basalt::utils::cmdline {

using basalt::base::GRefPtr;
using String = GCmdLineParser::String;

namespace {

// The position of getNextOption's walk, shared by every parser of the process.
std::atomic<size_t> g_optionCursor{0};

}  // namespace

// ---- GCmdLineOption

GCmdLineOption::GCmdLineOption(const String& name, const String& propertyName, const String& help,
                               int32_t needsValue, bool required)
    : GCmdLineOption(name, String(), propertyName, help, needsValue, required) {}

// The form without a short name arrives here with an empty one, which addOption takes to mean that
// there is no second key. doParse sets the seen mark once the value is stored, and no method here
// clears it.
GCmdLineOption::GCmdLineOption(const String& name, const String& shortName, const String& propertyName,
                               const String& help, int32_t needsValue, bool required)
    : m_sName(name),
      m_sShortName(shortName),
      m_sPropName(propertyName),
      m_iNeedsValue(needsValue),
      m_sHelp(help),
      m_bRequired(required),
      m_bSeen(false) {}

const char* GCmdLineOption::getClassName() const {
    return CLASS_NAME;
}

// For the name "-cfg", the help "file" and a needed value, the text is "-cfg=<value>;-cfg=file"; a
// switch leaves out "<value>". No line end is written, because printHelp puts the indent and the
// newline around the call. The logger may be null.
void GCmdLineOption::printOption(basalt::io::IWriter* out, basalt::logger::ILogger* logger) {
    if (out == nullptr) {
        if (logger != nullptr)
            logger->trace(3, "GCmdLineOption::printOption(),exit,error,pOut=0!");
        return;
    }
    String text = m_sName + "=";
    if (needsValue())
        text += "<value>";
    text += ";" + m_sName + "=" + m_sHelp;
    out->write(text.c_str());
    if (logger != nullptr)
        logger->trace(2, "%s", text.c_str());
}

// The part after the last '=' stays empty, as in "-m=<value>;-m=", since the help text belongs to
// the line of the full name.
void GCmdLineOption::printShortOption(basalt::io::IWriter* out, basalt::logger::ILogger* logger) {
    if (out == nullptr) {
        if (logger != nullptr)
            logger->trace(3, "GCmdLineOption::printShortOption(),exit,error,pOut=0!");
        return;
    }
    String text = m_sShortName + "=";
    if (needsValue())
        text += "<value>";
    text += ";" + m_sShortName + "=";
    out->write(text.c_str());
    if (logger != nullptr)
        logger->trace(2, "%s", text.c_str());
}

// ---- GCmdLineParser

GCmdLineParser::GCmdLineParser(const LoggerRef& logger)
    : m_rpLogger(logger),
      m_rpErrHandler(new basalt::base::GErrorHandler()),
      m_rpProps(basalt::utils::prop::getGlobalProperties()) {}

GCmdLineParser::~GCmdLineParser() {
    m_options.clear();
}

const char* GCmdLineParser::getClassName() const {
    return CLASS_NAME;
}

void GCmdLineParser::log(int level, const char* format, ...) {
    if (m_rpLogger.isNull())
        return;
    va_list args;
    va_start(args, format);
    const String text = String::formatDop(format, args);
    va_end(args);
    // The finished text is passed through "%s", so a percent sign inside an argument is not read
    // as a format a second time.
    m_rpLogger->trace(level, "%s", text.c_str());
}

void GCmdLineParser::addOption(const OptionRef& option) {
    if (option.isNull())
        return;
    // Both keys refer to the same object, so a seen mark set through the short name also counts
    // for the full name.
    m_options[option->getName()] = option;
    // An empty short name must not become a key, or an argument such as "=x", whose key part is
    // empty, would match this option.
    if (!option->getShortName().empty())
        m_options[option->getShortName()] = option;
}

void GCmdLineParser::addOption(const String& name, const String& propertyName, const String& help,
                               int32_t needsValue, bool required) {
    addOption(OptionRef(new GCmdLineOption(name, propertyName, help, needsValue, required)));
}

void GCmdLineParser::addOption(const String& name, const String& shortName, const String& propertyName,
                               const String& help, int32_t needsValue, bool required) {
    addOption(OptionRef(new GCmdLineOption(name, shortName, propertyName, help, needsValue, required)));
}

GCmdLineParser::PropsRef GCmdLineParser::parse(int argc, const char* const* argv, bool ignoreUnknown) {
    try {
        return doParse(argc, argv, ignoreUnknown);
    } catch (...) {
        // handleError can throw as well, for instance when there is no output writer. The inner
        // catch keeps that from leaving parse, so the caller still gets the empty reference.
        try {
            handleError(0, "\nGCmdLineParser::parse:Unknown exception!");
        } catch (...) {
        }
        log(6, "GCmdLineParser::parse(),exit,error,3!");
        return PropsRef();
    }
}

// Values are stored during the walk and not rolled back: after an error return, the options before
// the faulty one keep their new settings.
GCmdLineParser::PropsRef GCmdLineParser::doParse(int argc, const char* const* argv, bool ignoreUnknown) {
    log(2, "GCmdLineParser::parse(),enter");
    if (m_rpProps.isNull())
        throw basalt::io::IOException("no properties store");
    String prevProperty;
    // Argument 0 is the program name and is skipped.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv != nullptr ? argv[i] : nullptr;
        String key(arg != nullptr ? arg : "");
        String value;
        log(2, "sKey=%s", argForLog(argc, argv, i).c_str());
        const size_t eq = key.find('=');
        // Only the first '=' splits, so "-a=b=c" gives the key "-a" and the value "b=c".
        if (eq != String::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        }
        // For an unknown key this lookup enters an empty reference, which is why the loops over
        // the table test for null.
        OptionRef& entry = m_options[key];
        if (entry.isNull()) {
            const String previous = prevProperty.empty() ? String() : m_rpProps->getProperty(prevProperty);
            if (!previous.empty()) {
                // A word that is no option continues the last option's value: "-cfg a.cfg b.cfg"
                // stores "a.cfg b.cfg". Only the part before '=' is joined.
                m_rpProps->setProperty(prevProperty, previous + " " + key);
            } else if (!ignoreUnknown && key.find('-') != String::npos && key.find('/') != String::npos) {
                const String message = String::format("\nUnknown option:%s\n", key.c_str());
                log(6, "Unknown option:%s=%s", key.c_str(), isSecretOption(key) ? "***" : value.c_str());
                handleError(0, message);
                log(6, "GCmdLineParser::parse(),exit,error,1!");
                return PropsRef();
            }
            continue;
        }
        OptionRef option = entry;
        // Without a property name the setting is named after the key as typed, so "-v" sets "-v".
        const String property = option->getPropertyName().empty() ? key : option->getPropertyName();
        if (option->needsValue()) {
            // "-cfg=" counts as having no value, just like "-cfg", and both take the next argument
            // even if it looks like an option.
            if (value.empty()) {
                if (i + 1 >= argc) {
                    handleError(0, String::format("\nOption expects value:%s\n", option->getName().c_str()));
                    return PropsRef();
                }
                // Stepping over the argument here keeps the loop from reading it again as a key.
                ++i;
                value = (argv[i] != nullptr) ? argv[i] : "";
            }
            m_rpProps->setProperty(property, value);
        } else {
            m_rpProps->setProperty(property, value.empty() ? String("on") : value);
        }
        // Unknown words leave this unchanged, so several words in a row all join the same setting.
        prevProperty = property;
        option->setSeen();
    }
    // The check has to wait for the end of the walk, as options may come in any order. The map is
    // sorted, so an option with two keys is reported under the one that sorts first.
    for (const auto& entry : m_options) {
        if (!entry.second.isNull() && entry.second->isRequired() && !entry.second->isSeen()) {
            handleError(0, String::format("\nOption is required:%s", entry.first.c_str()));
            log(6, "GCmdLineParser::parse(),exit,error,2!");
            return PropsRef();
        }
    }
    log(2, "GCmdLineParser::parse(),exit,Ok!");
    return m_rpProps;
}

// Uses find and not [], so a lookup never adds an entry. The table keeps ownership of the option
// returned.
GCmdLineOption* GCmdLineParser::findOption(const String& name) const {
    const auto it = m_options.find(name);
    return it == m_options.end() ? nullptr : it->second.get();
}

// The name is tested first and then the property it writes to, so a harmless-looking option is
// masked when its setting is secret.
bool GCmdLineParser::isSecretOption(const String& name) const {
    if (basalt::utils::prop::isSecretKey(name.c_str()))
        return true;
    const GCmdLineOption* option = findOption(name);
    return option != nullptr && basalt::utils::prop::isSecretKey(option->getPropertyName().c_str());
}

String GCmdLineParser::argForLog(int argc, const char* const* argv, int i) const {
    if (argv == nullptr || i < 0 || i >= argc || argv[i] == nullptr)
        return String();
    const String arg(argv[i]);
    // Walks the arguments as doParse does, up to argument i.
    bool prevSecret = false;
    // Whether argument i is a key, a value or a continuation depends on those before it, so the
    // walk starts from 1 on each call. The splitting and value-taking rules must stay the same as
    // in doParse, or a secret could be taken for a plain word.
    for (int j = 1; j <= i; ++j) {
        String key(argv[j] != nullptr ? argv[j] : "");
        String value;
        const size_t eq = key.find('=');
        if (eq != String::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        }
        const GCmdLineOption* option = findOption(key);
        if (option == nullptr) {
            // An unknown word continues the value of the previous option.
            if (j == i && (prevSecret || (eq != String::npos && isSecretOption(key))))
                return eq != String::npos && !prevSecret ? String(key + "=***") : String("***");
            continue;
        }
        const bool secret = isSecretOption(key);
        // "-pwd=abc" becomes "-pwd=***", while a bare "-pwd" holds no value and is shown as it is.
        if (j == i)
            return secret && eq != String::npos ? String(key + "=***") : arg;
        if (option->needsValue() && value.empty() && j + 1 < argc) {
            ++j;  // "-opt value"
            if (j == i)
                return secret ? String("***") : arg;
        }
        prevSecret = secret;
    }
    return arg;
}

GCmdLineParser::PropsRef GCmdLineParser::parse1(const LoggerRef& logger, int argc, const char* const* argv,
                                                bool ignoreUnknown) {
    // The new logger stays in place for later calls too.
    m_rpLogger = logger;
    log(4, "GCmdLineParser::parse1(),Enter!");
    PropsRef result = parse(argc, argv, ignoreUnknown);
    log(4, "GCmdLineParser::parse1(),exit!");
    return result;
}

GCmdLineParser::PropsRef GCmdLineParser::parseAndMerge(const PropsRef& props, int argc, const char* const* argv,
                                                       bool ignoreUnknown) {
    (void)parse(argc, argv, ignoreUnknown);
    // The merge runs even when the parse failed, and an exception from it is dropped. The caller
    // gets the store either way, so the result does not tell whether parsing succeeded.
    try {
        if (!props.isNull() && !m_rpProps.isNull() && props->size() > 0)
            m_rpProps->addFrom(props.get());
    } catch (...) {
    }
    return m_rpProps;
}

int GCmdLineParser::handleError(int code, const String& text) {
    log(2, "GCmdLineParser::handleError(),enter");
    basalt::sys::AGSystem* system = basalt::sys::getSystem();
    GRefPtr<basalt::io::AWriter> out = system != nullptr ? system->getOutWriter() : GRefPtr<basalt::io::AWriter>();
    // Without a writer the error can't be shown, so this throws; parse catches it when the call
    // comes from there.
    if (out.isNull())
        throw basalt::io::IOException("no output writer");
    printError(out.get(), code, text);
    log(2, "GCmdLineParser::handleError(),exit");
    return code;
}

void GCmdLineParser::printError(basalt::io::IWriter* out, int code, const String& text) {
    if (out == nullptr)
        return;
    out->writeLn(String::format("Error=%d,%s", code, text.c_str()).c_str());
    printHelp(out);
}

void GCmdLineParser::printHelp(basalt::io::IWriter* out) {
    log(2, "GCmdLineParser::printHelp(),enter");
    if (out == nullptr)
        return;
    basalt::logger::ILogger* logger = m_rpLogger.get();
    if (!m_sHelpHeader.empty()) {
        if (logger != nullptr)
            logger->traceLines(2, "%s", m_sHelpHeader.c_str());
        out->write(m_sHelpHeader.c_str());
    }
    for (const auto& entry : m_options) {
        if (entry.second.isNull())
            continue;
        out->write("   ");
        // The key tells which line to print, so an option with a short name gets two lines, placed
        // where each key sorts.
        if (entry.first == entry.second->getName())
            entry.second->printOption(out, logger);
        else if (entry.first == entry.second->getShortName())
            entry.second->printShortOption(out, logger);
        out->write("\n");
    }
    if (!m_sTrailer.empty()) {
        log(2, "%s", m_sTrailer.c_str());
        out->write(m_sTrailer.c_str());
    }
    if (!m_sHelpFooter.empty()) {
        if (logger != nullptr)
            logger->traceLines(2, "%s", m_sHelpFooter.c_str());
        out->write(m_sHelpFooter.c_str());
    }
    out->flush();
    log(2, "GCmdLineParser::printHelp(),exit");
}

int GCmdLineParser::getOptionCount() const {
    return static_cast<int>(m_options.size());
}

GCmdLineOption* GCmdLineParser::getNextOption(bool fromStart) {
    if (fromStart)
        g_optionCursor.store(0);
    // The cursor is a position and not an iterator, because the parsers sharing it have different
    // tables. At the end it stays put, and null comes back until a call with fromStart or a larger
    // table.
    const size_t index = g_optionCursor.load();
    if (index >= m_options.size())
        return nullptr;
    auto it = m_options.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    g_optionCursor.store(index + 1);
    return it->second.get();
}

}  // namespace basalt::utils::cmdline
