#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"

#include <cstdint>
#include <string>

#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_dl.h"
#include "platform/pv_fs.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::logger::LogHelper;

namespace {

using namespace basalt::logger::levels;

template <class Fn>
Fn bindFn(void* library, const char* name) {
    return reinterpret_cast<Fn>(pv::libSymbol(library, name));
}

} // namespace

PrOrvenaTerm::PrOrvenaTerm() : m_pLogger(basalt::logger::getLogger()) {}

PrOrvenaTerm::~PrOrvenaTerm() {
    if (m_hOrvenaLib != nullptr)
        doUnloadOrvenaDll();
}

bool PrOrvenaTerm::doLoadOrvenaDll(const String& dllPath, const String& cfgPath) {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doLoadOrvenaDll");
    try {
        m_sFullFileNameDll = dllPath;
        m_sFullFileNameCfg = cfgPath;
        scope.trace(LOG_INFO, "m_sFullFileNameDll=%s", m_sFullFileNameDll.c_str());
        scope.trace(LOG_INFO, "m_sFullFileNameCfg=%s", m_sFullFileNameCfg.c_str());
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        if (sys != nullptr)
            scope.trace(LOG_INFO, "sPathExe=%s", sys->getModulePath().c_str());
        scope.trace(LOG_INFO, "sCurrDir=%s", pv::currentDir().c_str());
        if (sys == nullptr || dllPath.empty() || !sys->isFile(dllPath.c_str())) {
            scope.trace(LOG_ERROR, "The file %s does not exist!", dllPath.c_str());
            scope.setError(-2);
            return false;
        }
        // The file that the test found, by its absolute path: never the
        // system's library search path.
        std::string error;
        m_hOrvenaLib = pv::libOpen(std::string(dllPath.c_str()), std::string(), &error);
        scope.trace(LOG_INFO, "m_hOrvenaLib=0x%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_hOrvenaLib)));
        if (m_hOrvenaLib == nullptr) {
            scope.trace(LOG_ERROR, "%s", error.c_str());
            scope.setError(-3);
            return false;
        }
        m_pInit = bindFn<FnInit>(m_hOrvenaLib, "KOLVA_Init");
        if (m_pInit == nullptr) {
            scope.setError(-4);
            return false;
        }
        m_pClose = bindFn<FnClose>(m_hOrvenaLib, "KOLVA_Close");
        if (m_pClose == nullptr) {
            scope.setError(-5);
            return false;
        }
        m_pProc = bindFn<FnProc>(m_hOrvenaLib, "KOLVA_Proc");
        if (m_pProc == nullptr) {
            scope.setError(-6);
            return false;
        }
        m_pGetRsp = bindFn<FnGetRsp>(m_hOrvenaLib, "KOLVA_GetRsp");
        if (m_pGetRsp == nullptr) {
            scope.setError(-7);
            return false;
        }
        const int rc = m_pInit(m_sFullFileNameCfg.c_str());
        scope.trace(LOG_INFO, "KOLVA_Init=%d", rc);
        if (rc != 0) {
            scope.setError(-8);
            return false;
        }
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrOrvenaTerm::doUnloadOrvenaDll() {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doUnloadOrvenaDll");
    try {
        if (m_pClose != nullptr)
            scope.trace(LOG_INFO, "KOLVA_Close=%d", m_pClose());
        if (m_hOrvenaLib != nullptr)
            pv::libClose(m_hOrvenaLib);
        m_hOrvenaLib = nullptr;
        m_pInit = nullptr;
        m_pClose = nullptr;
        m_pProc = nullptr;
        m_pGetRsp = nullptr;
        return true;
    } catch (...) {
        m_hOrvenaLib = nullptr;
        m_pInit = nullptr;
        m_pClose = nullptr;
        m_pProc = nullptr;
        m_pGetRsp = nullptr;
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

int PrOrvenaTerm::doOrvenaProc(const char* request, int* paramsLen, int* receiptLen) {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doOrvenaProc");
    try {
        if (m_pProc == nullptr) {
            scope.setError(-2);
            return -1;
        }
        return m_pProc(request, paramsLen, receiptLen);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return -1;
    }
}

int PrOrvenaTerm::doOrvenaGetRsp(char* params, char* receipt) {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doOrvenaGetRsp");
    try {
        if (m_pGetRsp == nullptr) {
            scope.setError(-2);
            return -1;
        }
        return m_pGetRsp(params, receipt);
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return -1;
    }
}

} // namespace prot::impl::pinpad::orvena
