/*
 * Takes a dynamically loaded library from load to unload: open and bind, initialise, run an
 * operation, fetch its answer, close. Calls into the library go as lambdas to a helper thread
 * while the request waits within its bound. These lambdas capture only values and shared pointers,
 * because they may outlive the request and this object. The operation leaves two answer lengths in
 * members and the fetch sizes its buffers from them, so the fetch must come second. A failed load
 * keeps what it opened until the unload or the destructor. After a given-up call, the unload
 * leaves closing and freeing to the helper thread.
 */
#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_dl.h"
#include "platform/pv_fs.h"
#include "prot/impl/pinpad/orvena/KolvaCallThread.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::logger::LogHelper;

namespace {

using namespace basalt::logger::levels;

// Zero bytes kept behind each answer buffer of the library.
constexpr size_t TEXT_SPARE_BYTES = 16;

// The cast is unchecked, so Fn must match the exported function's real signature. The load tests
// each result for null before it goes on to the next name.
template <class Fn>
Fn bindFn(void* library, const char* name) {
    return reinterpret_cast<Fn>(pv::libSymbol(library, name));
}

// Both ends are included: 0 and 1048576 pass, 1048577 does not. The preset -1 fails too, so the
// same test also catches "no operation has answered yet".
bool isTextLen(int len) {
    return len >= 0 && len <= PrOrvenaTerm::MAX_TEXT_LEN;
}

// The answer lines of a late answer, each value masked by its name.
void traceLateLines(LogHelper& scope, const char* text) {
    // The text must end with a zero byte, since its length is found by scanning for one.
    const std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        // A last line without a line feed still counts; pos then becomes size + 1 and the loop
        // ends.
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        // Without '=' the find gives npos, so the whole line becomes the key and the value stays
        // empty: "A=1\nB" logs A with 1, then B with nothing.
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        scope.trace(LOG_WARN, "Late answer, not taken: %s = %s", key.c_str(),
                    basalt::base::maskNamedValue(key, value).c_str());
    }
}

} // namespace

// The arguments of one KOLVA_Proc and what it wrote, owned by the call.
struct PrOrvenaTerm::ProcCall {
    // Shared between the lambda on the library's thread and, once the call is given up,
    // m_pLateProc. Until the call returns only that thread may touch the lengths and rc, so the
    // request side reads them only after a wait that succeeded.
    std::string request;
    int paramsLen = 0;
    int receiptLen = 0;
    int rc = -1;
};

PrOrvenaTerm::PrOrvenaTerm() : m_pLogger(basalt::logger::getLogger()) {}

// False before a load and again after an unload, because the unload drops the thread object. A
// caller that needs this answer must ask before it unloads; the name from getGivenUpCall stays
// until the next load.
bool PrOrvenaTerm::isGivenUp() const {
    return m_pCalls != nullptr && m_pCalls->isGivenUp();
}

// The count is static, so it also covers calls left behind by other PrOrvenaTerm objects. The load
// does not ask this itself; the caller has to do so first.
bool PrOrvenaTerm::isEarlierCallRunning() {
    return KolvaCallThread::givenUpRunning() > 0;
}

bool PrOrvenaTerm::callBounded(const char* name, const std::function<int()>& call, int* rc) {
    // No thread means no load got far enough; this is a plain failure and records no given-up
    // name.
    if (m_pCalls == nullptr)
        return false;
    if (m_pCalls->run(call, m_waitBound, rc))
        return true;
    // Keeps the first name only. The thread refuses further calls after a given-up one, and those
    // refusals also arrive here; overwriting would blame a function that never ran.
    if (m_sGivenUpCall.empty())
        m_sGivenUpCall = name;
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::callBounded", false, false);
    scope.trace(LOG_ERROR, "Error, %s did not return within the request's time: it is left to end by itself!", name);
    return false;
}

// The unload clears the handle, so an object that was unloaded explicitly is not closed a second
// time here.
PrOrvenaTerm::~PrOrvenaTerm() {
    if (m_hOrvenaLib != nullptr)
        doUnloadOrvenaDll();
}

// Each failure has its own error code, and the codes do not follow the order of the steps: -9 (no
// thread) comes before -4 to -7 (bindings), and -10 (KOLVA_Init not back in time) before -8
// (KOLVA_Init answered non-zero). After a failure past the opening, the handle stays set and the
// caller still has to unload.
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
        // The null test must stay first, as the file test goes through sys.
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
        // The library's calls run on a thread of their own, each within the
        // wait bound.
        m_sGivenUpCall.clear();
        // Drops what an earlier load left, so that its late operation is not logged for this one.
        // The lengths of -1 make the fetch refuse until an operation has answered.
        m_pLateProc.reset();
        m_nParamsLen = m_nReceiptLen = -1;
        m_pCalls = KolvaCallThread::start();
        if (m_pCalls == nullptr) {
            scope.trace(LOG_ERROR, "Error, no thread for the library's calls!");
            scope.setError(-9);
            return false;
        }
        m_pInit = bindFn<FnInit>(m_hOrvenaLib, "KOLVA_Init");
        if (m_pInit == nullptr) {
            scope.setError(-4);
            return false;
        }
        // Bound before the two functions below, so that the unload can still call KOLVA_Close when
        // one of them is missing, even though KOLVA_Init has not run by then.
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
        // Copies for the lambda: a KOLVA_Init that is given up may still be reading the path after
        // this object is gone.
        const FnInit init = m_pInit;
        const std::string cfg(m_sFullFileNameCfg.c_str());
        int rc = -1;
        if (!callBounded("KOLVA_Init", [init, cfg] { return init(cfg.c_str()); }, &rc)) {
            scope.setError(-10);
            return false;
        }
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
    // The members are emptied before any work, so the object reads as unloaded whatever happens
    // next, and a repeated unload finds nothing to close. From here on only the locals hold the
    // library.
    void* const library = m_hOrvenaLib;
    const FnClose close = m_pClose;
    const FnGetRsp getRsp = m_pGetRsp;
    std::shared_ptr<KolvaCallThread> calls = std::move(m_pCalls);
    m_pCalls.reset();
    m_hOrvenaLib = nullptr;
    m_pInit = nullptr;
    m_pClose = nullptr;
    m_pProc = nullptr;
    m_pGetRsp = nullptr;
    try {
        // Close and free, on the library's thread (its library is never freed
        // while a call of it runs).
        const auto closeAndFree = [close, library] {
            const int rc = close != nullptr ? close() : 0;
            if (library != nullptr)
                pv::libClose(library);
            return rc;
        };
        // Either nothing was loaded or the thread could not be started. Binding comes after the
        // thread, so close is null in that case and the library is just freed on the request's own
        // thread.
        if (calls == nullptr) {
            if (library != nullptr)
                closeAndFree();
            return true;
        }
        if (!calls->isGivenUp()) {
            // A library that answered its calls gets a short grace for its
            // close beyond the request's own bound.
            const auto start = std::chrono::steady_clock::now();
            const WaitBound outer = m_waitBound;
            // Waiting goes on while either limit allows it. If the outer bound has already run
            // out, a close of 300 ms is still waited for and one of 600 ms is given up; with no
            // outer bound the wait has no end.
            const WaitBound bound = [start, outer] {
                return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(CLOSE_GRACE_MS) ||
                       !outer || outer();
            };
            int rc = 0;
            const bool done = calls->run(closeAndFree, bound, &rc);
            // The last task is empty because closeAndFree was already handed over by run; passing
            // it again would close and free the library twice.
            calls->end([] {});
            if (done) {
                if (close != nullptr)
                    scope.trace(LOG_INFO, "KOLVA_Close=%d", rc);
            } else {
                // It closes and frees the library when it returns.
                scope.trace(LOG_ERROR, "Error, KOLVA_Close did not return: the library is freed when it does!");
                scope.setError(-2);
            }
            return true;
        }
        // A call of this load is still running: when it returns, its thread
        // logs what it answered, then closes and frees the library.
        scope.trace(LOG_WARN, "%s has not returned: the library is closed and freed when it does!",
                    m_sGivenUpCall.c_str());
        // Everything the last task needs is copied here, and it must not use this: the object may
        // be destroyed long before the call returns.
        basalt::base::GRefPtr<basalt::logger::ALogger> logger = m_pLogger;
        const std::shared_ptr<ProcCall> proc = m_pLateProc;
        const std::string name(m_sGivenUpCall.c_str());
        calls->end([logger, proc, name, getRsp, closeAndFree] {
            LogHelper late(logger.get(), "PrOrvenaTerm::lateReturn", false, false);
            late.trace(LOG_WARN, "%s returned after its request had ended: nothing of it is taken!", name.c_str());
            if (proc != nullptr) {
                late.trace(LOG_WARN, "Late KOLVA_Proc=%d,nLenParams=%d,nLenReceipt=%d", proc->rc, proc->paramsLen,
                           proc->receiptLen);
                // Stricter than doOrvenaGetRsp, which accepts a length of 0: the code below writes
                // at paramsLen - 1, so the length must be at least 1.
                if (proc->rc == 0 && getRsp != nullptr && proc->paramsLen >= 1 && isTextLen(proc->paramsLen) &&
                    proc->receiptLen >= 1 && isTextLen(proc->receiptLen)) {
                    std::vector<char> params(static_cast<size_t>(proc->paramsLen) + TEXT_SPARE_BYTES, '\0');
                    std::vector<char> receipt(static_cast<size_t>(proc->receiptLen) + TEXT_SPARE_BYTES, '\0');
                    const int rc = getRsp(params.data(), receipt.data());
                    late.trace(LOG_WARN, "Late KOLVA_GetRsp=%d", rc);
                    // Ends the text inside the reported length: for 20 the buffer has 36 bytes and
                    // byte 19 becomes zero, so at most 19 characters are logged. The receipt text
                    // is fetched but not logged.
                    params[static_cast<size_t>(proc->paramsLen) - 1] = '\0';
                    if (rc == 0)
                        traceLateLines(late, params.data());
                }
            }
            // Must stay last, since getRsp above is code of the library being freed.
            const int rc = closeAndFree();
            late.trace(LOG_INFO, "KOLVA_Close=%d", rc);
        });
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// The lengths go both ways: the caller's values are what the library sees on entry, and its own
// values come back only if the call returned in time. They are copied back for a non-zero result
// too, so the caller must check the result first.
int PrOrvenaTerm::doOrvenaProc(const char* request, int* paramsLen, int* receiptLen) {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doOrvenaProc");
    try {
        if (m_pProc == nullptr) {
            scope.setError(-2);
            return -1;
        }
        // No call after one that was given up: the thread takes none.
        if (isGivenUp()) {
            // Returning here also protects m_pLateProc: going on would replace the running
            // operation's record with one that never ran, and the late log would show its preset
            // values.
            scope.setError(-3);
            return -1;
        }
        // The call works on its own copies: a call that returns late writes
        // nothing of the caller's.
        auto call = std::make_shared<ProcCall>();
        call->request = request != nullptr ? request : "";
        call->paramsLen = paramsLen != nullptr ? *paramsLen : 0;
        call->receiptLen = receiptLen != nullptr ? *receiptLen : 0;
        const FnProc proc = m_pProc;
        // Only whether the caller passed a pointer goes into the lambda, not the pointer itself,
        // which may be invalid by the time a late call writes.
        const bool withParams = paramsLen != nullptr;
        const bool withReceipt = receiptLen != nullptr;
        int rc = -1;
        const bool done = callBounded(
            "KOLVA_Proc",
            [proc, call, withParams, withReceipt] {
                call->rc = proc(call->request.c_str(), withParams ? &call->paramsLen : nullptr,
                                withReceipt ? &call->receiptLen : nullptr);
                return call->rc;
            },
            &rc);
        if (!done) {
            // The caller's lengths and the member lengths stay as they were; the unload hands this
            // record to the late log.
            m_pLateProc = call;
            scope.setError(-3);
            return -1;
        }
        if (paramsLen != nullptr)
            *paramsLen = call->paramsLen;
        if (receiptLen != nullptr)
            *receiptLen = call->receiptLen;
        m_nParamsLen = call->paramsLen;
        m_nReceiptLen = call->receiptLen;
        return rc;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return -1;
    }
}

// Needs a doOrvenaProc that returned in time. The result is the library's own, or -1 with an error
// code set here.
int PrOrvenaTerm::doOrvenaGetRsp(char* params, char* receipt) {
    LogHelper scope(m_pLogger.get(), "PrOrvenaTerm::doOrvenaGetRsp");
    try {
        if (m_pGetRsp == nullptr) {
            scope.setError(-2);
            return -1;
        }
        if (!isTextLen(m_nParamsLen) || !isTextLen(m_nReceiptLen)) {
            scope.trace(LOG_ERROR, "Error, no answer lengths to fetch (%d, %d)!", m_nParamsLen, m_nReceiptLen);
            scope.setError(-3);
            return -1;
        }
        // The library fills buffers of the call's own; the caller's get their
        // bytes only when it returned in time.
        struct Texts {
            std::vector<char> params;
            std::vector<char> receipt;
        };
        // Held by the lambda as well, so the buffers live until the library has finished with
        // them.
        auto texts = std::make_shared<Texts>();
        // The spare bytes give the library a real buffer even for a length of 0, which gets 16
        // bytes.
        texts->params.assign(static_cast<size_t>(m_nParamsLen) + TEXT_SPARE_BYTES, '\0');
        texts->receipt.assign(static_cast<size_t>(m_nReceiptLen) + TEXT_SPARE_BYTES, '\0');
        const FnGetRsp getRsp = m_pGetRsp;
        int rc = -1;
        if (!callBounded("KOLVA_GetRsp", [getRsp, texts] { return getRsp(texts->params.data(), texts->receipt.data()); },
                         &rc)) {
            scope.setError(-4);
            return -1;
        }
        // Copies exactly the reported length, without the spare zero bytes: for 20, 20 bytes are
        // written and no terminator is added, so the caller must end the text itself. The copy is
        // made whatever rc is.
        if (params != nullptr)
            std::memcpy(params, texts->params.data(), static_cast<size_t>(m_nParamsLen));
        if (receipt != nullptr)
            std::memcpy(receipt, texts->receipt.data(), static_cast<size_t>(m_nReceiptLen));
        return rc;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return -1;
    }
}

} // namespace prot::impl::pinpad::orvena
