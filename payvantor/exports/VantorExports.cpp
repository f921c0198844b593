// Start, stop, version, error, settings and receipt-number exports of the
// payment library, and the contactless-card placeholders.
#include "payvantor/include/payvantor.h"

#include <cstring>
#include <string>

#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/IGSystem.h"
#include "payvantor/app/VantorConfigManager.h"
#include "payvantor/app/VantorDriverSlots.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/exports/VantorDllMain.h"
#include "payvantor/req/AuthThread.h"
#include "payvantor/req/CallerTexts.h"
#include "platform/pv_dl.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"

using basalt::base::string_new;
using basalt::logger::LogHelper;
using vantor::impl::VantorRtFactory;
using vantor::impl::emv::app::VantorRtInstEmv;
using String = string_new<char>;

namespace {

// Passed to runtimeErrorHandler when initInstance fails; vaInitInstance itself still answers 0 in
// that case.
constexpr int RC_CFG_ERROR = 956;
constexpr const char ENV_HOME[] = "VESPRAHOME";
constexpr const char PROP_CFG_FILE[] = "vantor.cfg.file";
constexpr const char PROP_APP_VERSION[] = "basalt.app.version";

// vaGetErrorDescription hands out at most 255 characters, vaDlgGetRecNumber
// at most 15.
constexpr size_t ERR_DESCR_MAX = 255;
// Counts the terminating zero, so a text of 15 characters just fits.
constexpr size_t REC_NUMBER_SIZE = 16;

// Lets callers hold a null runtime, as the catch blocks do when the exception came before rt was
// set. The result may be null too, so test it before tracing.
basalt::logger::ALogger* loggerOf(VantorRtInstEmv* rt) {
    return rt != nullptr ? rt->getRtLogger() : nullptr;
}

// Cuts only the blank character at both ends; tabs and line ends stay. With "  a b " b stops at 2
// and e at 5, giving "a b". A text of blanks alone ends with b equal to e and comes back empty.
String trimBlanks(const String& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    return String(text.substr(b, e - b));
}

// The settings text as a log may show it: values of secret keys as "***".
String shownSettings(const char* text) {
    // Keeps the separators and the blanks as they were given. If K is a secret key, "A=1;K=2;"
    // becomes "A=1;K=***;", the last token being empty. The key is trimmed only for the check, and
    // everything after the first '=' is hidden, further '=' signs included. A token without '=' is
    // copied unchanged.
    String out;
    const String all(text);
    size_t from = 0;
    for (;;) {
        const size_t semi = all.find(';', from);
        const String token(all.substr(from, semi == String::npos ? String::npos : semi - from));
        const size_t eq = token.find('=');
        if (eq != String::npos && basalt::utils::prop::isSecretKey(trimBlanks(String(token.substr(0, eq))).c_str()))
            out += String(token.substr(0, eq + 1)) + "***";
        else
            out += token;
        if (semi == String::npos)
            break;
        out += ";";
        from = semi + 1;
    }
    return out;
}

}  // namespace

extern "C" {

// Returns the new instance's id, or 0 on failure. The steps depend on their order: the properties
// are emptied first, then filled, then the runtime loads its settings, and only then is an
// instance made.
int32_t PV_STDCALL vaInitInstance(const char* cfgPath) {
    VantorRtInstEmv* rt = nullptr;
    try {
        // 1. to 4.
        vantor::req::clearCancelRequested();
        String path(cfgPath != nullptr ? cfgPath : "");
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        if (props == nullptr)
            return 0;
        // Drops every global setting left from an earlier start, so whatever is to be found there
        // later has to be stored after this call.
        props->clear();
        (void)basalt::sys::getSystem();
        // 5.
        if (path.empty()) {
            // Reached only for a null or empty path; a path from the caller goes straight to
            // initInstance and is not stored under this key here.
            props->setProperty(PROP_CFG_FILE,
                               vantor::impl::emv::app::IEmvConst::PAYVANTOR_PRVALUE_CFG_FILE_NAME_DEF);
            path = props->getProperty(PROP_CFG_FILE);
        }
        // 6.
        props->setProperty(PROP_APP_VERSION, vantor::exports::libVersion().getDescription());
        // 7. The markers again: the properties were cleared above.
        rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return 0;
        VantorRtFactory::setSslMarkers();
        vantor::impl::VantorDriverSlots::fillBuildDrivers();
        // 8.
        if (!rt->initInstance(ENV_HOME, path.c_str())) {
            rt->runtimeErrorHandler(RC_CFG_ERROR, "Error load cfg!", true);
            return 0;
        }
        // 9.
        props->setProperty(prot::base::OPT_VANTOR_PINPAD_READ_RT1, "2");
        props->setProperty(prot::base::OPT_VANTOR_PINPAD_READ_RT2, "1");
        // 10. and 11.
        const int32_t id = rt->initRtInstance();
        rt->getRtLogger()->trace(4, "FUNCTION vaInitInstance <OK> (ID = %d)", id);
        return id;
    } catch (...) {
        // The trace can throw as well, and no exception may cross into the C caller, hence the
        // second try inside the handler.
        try {
            if (loggerOf(rt) != nullptr)
                loggerOf(rt)->trace(7, "vaInitInstance(),Unhandled exception!");
        } catch (...) {
        }
        return 0;
    }
}

// Ends the request thread before the instance goes, so the thread cannot work on an instance being
// released. The thread is ended whatever id is passed, even if releaseRtInstance then answers
// false.
bool PV_STDCALL vaReleaseInstance(int32_t nIdInst) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return false;
        vantor::req::termAuthThread(rt->getRtLogger());
        return rt->releaseRtInstance(nIdInst);
    } catch (...) {
        return false;
    }
}

// The instance id is not used: the result code is kept by the runtime, not looked up per instance.
// NO_RESULT_CODE stands for a missing runtime as well as for an exception.
int32_t PV_STDCALL vaGetLastError(int32_t) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        return rt != nullptr ? rt->getRtResultCode() : basalt::app::ARtInst::NO_RESULT_CODE;
    } catch (...) {
        return basalt::app::ARtInst::NO_RESULT_CODE;
    }
}

// Serves two lookups: VA_DESCR_PINPAD_TYPE gives the configured pin pad type, any other value the
// text of a response code. The API mutex is held from the lookup until the text has been handed
// out.
const char* PV_STDCALL vaGetErrorDescription(int32_t nCode) {
    VantorRtInstEmv* rt = nullptr;
    try {
        rt = VantorRtFactory::getRtEmv();
        basalt::base::GSynchAutoLock guard(vantor::req::apiMutex());
        String text;
        if (nCode == VA_DESCR_PINPAD_TYPE) {
            basalt::utils::prop::AProperties* props = rt != nullptr ? rt->getProperties() : nullptr;
            text = props != nullptr ? props->getProperty(prot::base::OPT_VANTOR_PINPAD_TYPE) : String();
        } else {
            text = prot::base::getRespCodeText(nCode);
        }
        // At most 255 characters, up to the first zero.
        const size_t len = std::strlen(text.c_str());
        // A text of 300 characters is handed out as its first 255; a shorter one goes out whole.
        return vantor::req::handOut(vantor::req::CallerText::ErrorDescr, text.c_str(),
                                    len < ERR_DESCR_MAX ? len : ERR_DESCR_MAX);
    } catch (...) {
        try {
            if (loggerOf(rt) != nullptr)
                loggerOf(rt)->trace(7, "vaGetErrorDescription(),Unhandled exception!");
            return vantor::req::handOut(vantor::req::CallerText::ErrorDescr, "", 0);
        } catch (...) {
        }
    }
    // Reached only when the handler above threw too; a literal needs no storage that could fail.
    return "";
}

// Needs no runtime: libVersion makes its object on first use under its own lock, so this works
// before vaInitInstance.
int32_t PV_STDCALL vaGetVersion() {
    return vantor::exports::libVersion().getPackedDecimal();
}

// Comes straight from the version object, without handOut. The caller must not free it, nor use it
// after the library's unload, which deletes that object.
const char* PV_STDCALL vaGetVersionDescription() {
    return vantor::exports::libVersion().getDescription();
}

// False has three causes the caller cannot tell apart: no runtime, an exception, or the runtime's
// own answer.
bool PV_STDCALL vaIsAuthorizationSupport(int32_t nIdInst) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return false;
        LogHelper scope(rt->getRtLogger(), "vaIsAuthorizationSupport()");
        return rt->isAuthorizationSupport(nIdInst);
    } catch (...) {
        return false;
    }
}

bool PV_STDCALL vaIsTestSpace(int32_t nIdInst) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return false;
        LogHelper scope(rt->getRtLogger(), "vaIsTestSpace()");
        return rt->isTestSpace(nIdInst);
    } catch (...) {
        return false;
    }
}

bool PV_STDCALL vaIsCodeSucessfull(int32_t nCode) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return false;
        LogHelper scope(rt->getRtLogger(), "vaIsCodeSucessfull()");
        return rt->isCodeSucessfull(nCode);
    } catch (...) {
        return false;
    }
}

// Writes "key=value;key=value" pairs into the runtime's properties. The id is ignored, so a change
// is not tied to one instance, and the answer is true even when nothing was stored.
bool PV_STDCALL vaUpdateInstance(int32_t, const char* pszSettings) {
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return true;
        LogHelper scope(rt->getRtLogger(), "vaUpdateInstance()");
        basalt::utils::prop::AProperties* props = rt->getProperties();
        const String text(pszSettings != nullptr ? pszSettings : "");
        scope.traceMasked(4, "%s", shownSettings(text.c_str()).c_str());
        // One token more than there are ';'; an empty text has none.
        int count = 0;
        // "A=1;B=2;" has two separators and so counts three tokens; the third is empty and is
        // skipped in the loop.
        if (!text.empty()) {
            count = 1;
            for (char c : text)
                count += c == ';' ? 1 : 0;
        }
        scope.trace(3, "countTokens = %d", count);
        size_t from = 0;
        for (int n = 1; n <= count; ++n) {
            const size_t semi = text.find(';', from);
            const String raw(text.substr(from, semi == String::npos ? String::npos : semi - from));
            from = semi == String::npos ? text.size() : semi + 1;
            const String token = trimBlanks(raw);
            scope.traceMasked(3, "%d token = %s", n, shownSettings(token.c_str()).c_str());
            if (token.empty())
                continue;
            // Without a '=' the whole token becomes the key and the value stays empty, so the
            // token is logged but stores nothing.
            const size_t eq = token.find('=');
            String key = String(token.substr(0, eq));
            String value;
            if (eq != String::npos) {
                // The value ends at a second '='. For "K=a=b" eq is 1 and next is 3, so one
                // character from position 2 is taken: "a".
                const size_t next = token.find('=', eq + 1);
                value = String(token.substr(eq + 1, next == String::npos ? String::npos : next - eq - 1));
            }
            key = trimBlanks(key);
            value = trimBlanks(value);
            // May point into key or value, so neither string should change until the last trace
            // that uses it.
            const char* shown = basalt::utils::prop::shownValue(key.c_str(), value.c_str());
            scope.traceMasked(3, "opt token = %s", key.c_str());
            scope.traceMasked(3, "val token = %s", shown);
            // An empty value does not erase a setting: "K=" leaves the old value of K in place.
            if (key.empty() || value.empty() || props == nullptr)
                continue;
            const String old = props->getProperty(key);
            scope.traceMasked(4, "!!! UPDATE %s !!! from %s to %s", key.c_str(),
                              basalt::utils::prop::shownValue(key.c_str(), old.c_str()), shown);
            props->setProperty(key, value);
        }
    } catch (...) {
    }
    return true;
}

// Any argument but 1 is echoed. With 1 it runs a full start on the default settings file and a
// release, which also clears the global properties set before.
int32_t PV_STDCALL vaTest(int32_t nArg) {
    try {
        if (nArg != 1)
            return nArg;
        const int32_t id = vaInitInstance(nullptr);
        return vaReleaseInstance(id) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

const char* PV_STDCALL vaDlgGetRecNumber() {
    // The answer whenever the option, the library, its function or its text cannot be used.
    char recNumber[REC_NUMBER_SIZE] = "999";
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        basalt::logger::ALogger* log = loggerOf(rt);
        LogHelper scope(log, "vaDlgGetRecNumber", false, false);
        scope.trace(3, "vaDlgGetRecNumber(),Enter!");
        const String path =
            prot::base::readOption(rt != nullptr ? rt->getProperties() : nullptr, prot::base::OPT_UI_DLL_DLG_RECID);
        if (path.empty()) {
            scope.trace(7, "vaDlgGetRecNumber(),Error,Property Key %s! not defined", prot::base::OPT_UI_DLL_DLG_RECID);
        } else {
            scope.trace(4, "vaDlgGetRecNumber(),Загружем Dll %s!", path.c_str());
            // Only from an absolute path: never through a search.
            std::string norm(path.c_str());
            // Done before the check for an absolute path: "\opt\x.so" turns into "/opt/x.so" and
            // passes, while "C:\x.dll" turns into "C:/x.dll" and is refused.
            for (char& c : norm)
                c = c == '\\' ? '/' : c;
            void* lib = nullptr;
            std::string error;
            if (norm.empty() || norm[0] != '/')
                scope.trace(6, "vaDlgGetRecNumber(),Error,the library path %s is not absolute!", path.c_str());
            else
                lib = pv::libOpen(norm, std::string(), &error);
            if (lib != nullptr) {
                scope.trace(4, "vaDlgGetRecNumber(),DLL %s загружена!", path.c_str());
                using PfnGetEcrNumber = const char*(PV_STDCALL*)();
                auto fn = reinterpret_cast<PfnGetEcrNumber>(pv::libSymbol(lib, "uinGetEcrNumber"));
                if (fn != nullptr) {
                    const char* text = fn();
                    // A text of 16 characters or more is not cut but dropped, leaving "999". The
                    // copy has to come before libClose, since the text may lie in the library's
                    // own memory.
                    if (text != nullptr && std::strlen(text) < sizeof recNumber)
                        std::strcpy(recNumber, text);
                }
                pv::libClose(lib);
                scope.trace(3, "vaDlgGetRecNumber(),exit,true");
            } else if (!error.empty()) {
                scope.trace(6, "vaDlgGetRecNumber(),Error,%s", error.c_str());
            }
        }
        scope.trace(3, "vaDlgGetRecNumber(),Exit!");
    } catch (...) {
    }
    try {
        // recNumber lives on this stack frame, so its text must go out through handOut. The
        // separate try still gives the caller a number if that fails.
        return vantor::req::handOut(vantor::req::CallerText::RecNumber, recNumber, std::strlen(recNumber));
    } catch (...) {
        return "999";
    }
}

int32_t PV_STDCALL vaMfAuthenticate(int32_t, int32_t, int32_t) {
    return 7;
}

// Never fills the buffer; it only checks the call. The order of checks decides the code: without a
// request thread it is 17 whatever the arguments, then a length of 32 with a null buffer gives 12,
// not 13.
int32_t PV_STDCALL vaMfRead(int32_t, int32_t, void* pBuffer, int32_t nBufLen) {
    try {
        if (!vantor::req::hasAuthThread())
            return 17;
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (nBufLen < 33) {
            if (loggerOf(rt) != nullptr)
                loggerOf(rt)->trace(3, "vaMfRead(),error,MFERR_PR_BUFLEN");
            return 12;
        }
        if (pBuffer == nullptr) {
            if (loggerOf(rt) != nullptr)
                loggerOf(rt)->trace(3, "vaMfRead(),error,MFERR_PR_BUFPTR");
            return 13;
        }
        return 17;
    } catch (...) {
        return 16;
    }
}

int32_t PV_STDCALL vaMfWrite(int32_t, int32_t, int32_t, int32_t) {
    return 17;
}

int32_t PV_STDCALL vaMfEndTr() {
    return 17;
}

}  // extern "C"

// The second argument is not read: the answer is the runtime's getInfo text for the instance, and
// an empty text when there is none.
const char* PV_STDCALL vaGetPropValue(int32_t nIdInst, const char*) {
    static const char kEmpty[] = "";
    try {
        VantorRtInstEmv* rt = VantorRtFactory::getRtEmv();
        if (rt == nullptr)
            return kEmpty;
        LogHelper scope(rt->getRtLogger(), "vaGetPropValue()");
        const char* info = rt->getInfo(nIdInst);
        return vantor::req::handOut(vantor::req::CallerText::PropValue, info != nullptr ? info : "",
                                    info != nullptr ? std::strlen(info) : 0);
    } catch (...) {
        return kEmpty;
    }
}
