// Run-time binding of a library with the KOLVA function interface: loads it
// from the checked file, binds KOLVA_Init, KOLVA_Close, KOLVA_Proc and
// KOLVA_GetRsp, initialises it, forwards one operation and its answer fetch,
// and closes and unloads it. Used by one request thread at a time.
#pragma once

#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::pinpad::orvena {

class PrOrvenaTerm {
public:
    using String = basalt::base::string_new<char>;
    using FnInit = int (*)(const char* cfgPath);
    using FnClose = int (*)();
    using FnProc = int (*)(const char* request, int* paramsLen, int* receiptLen);
    using FnGetRsp = int (*)(char* params, char* receipt);

    static constexpr const char CLASS_NAME[] = "PrOrvenaTerm";
    virtual const char* getClassName() const { return CLASS_NAME; }

    PrOrvenaTerm();
    // Closes and unloads a library that is still loaded.
    virtual ~PrOrvenaTerm();
    PrOrvenaTerm(const PrOrvenaTerm&) = delete;
    PrOrvenaTerm& operator=(const PrOrvenaTerm&) = delete;

    // True when the library file exists and was loaded by its absolute path,
    // the four functions are bound and KOLVA_Init answered 0. A library that
    // was loaded stays loaded after a later failure (doUnloadOrvenaDll).
    bool doLoadOrvenaDll(const String& dllPath, const String& cfgPath);
    // KOLVA_Close when bound, then the library is freed; true.
    bool doUnloadOrvenaDll();
    // KOLVA_Proc's result; -1 when it is not bound.
    int doOrvenaProc(const char* request, int* paramsLen, int* receiptLen);
    // KOLVA_GetRsp's result; -1 when it is not bound.
    int doOrvenaGetRsp(char* params, char* receipt);

    bool isLoaded() const { return m_hOrvenaLib != nullptr; }
    const String& getFullFileNameDll() const { return m_sFullFileNameDll; }
    const String& getFullFileNameCfg() const { return m_sFullFileNameCfg; }

private:
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    void* m_hOrvenaLib = nullptr;
    FnInit m_pInit = nullptr;
    FnClose m_pClose = nullptr;
    FnProc m_pProc = nullptr;
    FnGetRsp m_pGetRsp = nullptr;
    String m_sFullFileNameDll;
    String m_sFullFileNameCfg;
};

} // namespace prot::impl::pinpad::orvena
