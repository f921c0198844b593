// Run-time binding of a library with the KOLVA function interface: loads it
// from the checked file, binds KOLVA_Init, KOLVA_Close, KOLVA_Proc and
// KOLVA_GetRsp, initialises it, forwards one operation and its answer fetch,
// and closes and unloads it. Used by one request thread at a time.
//
// Every call into the library runs on the library's own thread
// (KolvaCallThread) while the request thread waits for it within the wait
// bound: a library that does not return, or returns late, never holds the
// request past its bound. A call given up so goes on by itself with its own
// copies of the request and the answer buffers; when it returns, its answer
// is logged and never taken, and the library is closed and unloaded by its
// thread. Until then no library is loaded for a later request
// (isEarlierCallRunning).
#pragma once

#include <functional>
#include <memory>

#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::pinpad::orvena {

class KolvaCallThread;

class PrOrvenaTerm {
public:
    using String = basalt::base::string_new<char>;
    using FnInit = int (*)(const char* cfgPath);
    using FnClose = int (*)();
    using FnProc = int (*)(const char* request, int* paramsLen, int* receiptLen);
    using FnGetRsp = int (*)(char* params, char* receipt);

    // True while the caller may go on waiting for a call of the library.
    using WaitBound = std::function<bool()>;

    static constexpr const char CLASS_NAME[] = "PrOrvenaTerm";
    // Lengths of an answer text that the binding fetches (zero included).
    static constexpr int MAX_TEXT_LEN = 1024 * 1024;
    // The close and unload of a library that answered its calls may take
    // this long even when the wait bound has run out.
    static constexpr int CLOSE_GRACE_MS = 500;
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
    // KOLVA_Proc's result; -1 when it is not bound or did not return within
    // the wait bound (isGivenUp).
    int doOrvenaProc(const char* request, int* paramsLen, int* receiptLen);
    // KOLVA_GetRsp's result, the texts copied into buffers of at least the
    // lengths the last KOLVA_Proc reported; -1 when it is not bound, when no
    // KOLVA_Proc reported lengths of 0 to MAX_TEXT_LEN, or when it did not
    // return within the wait bound.
    int doOrvenaGetRsp(char* params, char* receipt);

    // The bound of every wait for a call; none set: the wait has no end.
    void setWaitBound(WaitBound bound) { m_waitBound = std::move(bound); }
    // True when a call of this load did not return within its bound.
    bool isGivenUp() const;
    // The function of the call that was given up (empty when none was).
    const String& getGivenUpCall() const { return m_sGivenUpCall; }
    // True while a call given up by an earlier request has not returned: its
    // library is still loaded and is not to be loaded again until then.
    static bool isEarlierCallRunning();

    bool isLoaded() const { return m_hOrvenaLib != nullptr; }
    const String& getFullFileNameDll() const { return m_sFullFileNameDll; }
    const String& getFullFileNameCfg() const { return m_sFullFileNameCfg; }

private:
    struct ProcCall;
    // Runs the call on the library's thread within the wait bound; false
    // when it was given up (logged with the function's name).
    bool callBounded(const char* name, const std::function<int()>& call, int* rc);

    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    std::shared_ptr<KolvaCallThread> m_pCalls;
    WaitBound m_waitBound;
    String m_sGivenUpCall;
    // The operation call given up, for the log of its late answer.
    std::shared_ptr<ProcCall> m_pLateProc;
    // The lengths of the last operation's answer (-1: no answer).
    int m_nParamsLen = -1;
    int m_nReceiptLen = -1;
    void* m_hOrvenaLib = nullptr;
    FnInit m_pInit = nullptr;
    FnClose m_pClose = nullptr;
    FnProc m_pProc = nullptr;
    FnGetRsp m_pGetRsp = nullptr;
    String m_sFullFileNameDll;
    String m_sFullFileNameCfg;
};

} // namespace prot::impl::pinpad::orvena
