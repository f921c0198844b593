// The asynchronous request thread of the exported interface and what goes
// with it: the library-wide request thread, its cancelling and ending, the
// cancel-requested byte and the four named mutexes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"
#include "framework/base/string_new.h"
#include "payvantor/req/RequestGate.h"
#include "platform/pv_module.h"

namespace basalt::logger {
class ALogger;
class ILogger;
}
namespace vantor::impl::emv::app {
class VantorRtInstEmv;
}

namespace vantor::req {

// Names of the mutexes. What they guard (the request thread, its cancel, the
// status texts) is the process's own, so they are the process's alone: no
// register waits on another register's process for them.
inline constexpr const char MT_API[] = "vantorapi";
inline constexpr const char MT_CANCEL[] = "m_mtCancel";
inline constexpr const char MT_GET_OP_ST[] = "cMtGetOpSt";
inline constexpr const char MT_REQUEST[] = "cMtRequest";

// Built on first use; createApiMutexes builds all four (the load hook calls
// it); releaseApiMutexes closes them (the last step of the unload hook; a
// later use builds them again).
basalt::base::GMutex& apiMutex();
basalt::base::GMutex& cancelMutex();
basalt::base::GMutex& getOpStMutex();
basalt::base::GMutex& requestMutex();
void createApiMutexes();
void releaseApiMutexes();

// The library-wide byte set by the first cancelling poll of a request.
void clearCancelRequested();
void setCancelRequested();
bool isCancelRequested();

class AuthThread : public basalt::base::GThread {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "AuthThread";
    const char* getClassName() const override { return CLASS_NAME; }

    // Takes a counted reference to the runtime's logger; not busy. The
    // request turn, when given, is the thread's until its run has answered.
    AuthThread(vantor::impl::emv::app::VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request,
               std::unique_ptr<RequestTurn> turn = nullptr);
    ~AuthThread() override;

    // The request on this thread: the synchronous road, its answer posted
    // as the final status through the main session. The turn is given up
    // before the answer is posted (a poller that sees it may start the next
    // request at once), and the library is kept loaded until run ends.
    void run() override;

    // Starts the operating-system thread; false when it cannot be started.
    bool startThread();
    // Started and its run not yet ended.
    bool isRunning() const { return m_bStarted.load() && !m_bEnded.load(); }
    bool isBusy() const { return m_bIsBusy.load(); }

private:
    vantor::impl::emv::app::VantorRtInstEmv* m_pRt;
    int32_t m_nIdInst;
    int32_t m_nProtId;
    String m_sRequest;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    std::atomic<bool> m_bIsBusy{false};
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bEnded{false};
    std::unique_ptr<RequestTurn> m_pTurn;
    std::unique_ptr<pv::ModuleHold> m_pHold;
};

// Whether a request thread exists (started by the last asynchronous request
// and not yet ended by termAuthThread).
bool hasAuthThread();
// The request thread, or an empty reference.
basalt::base::GRefPtr<AuthThread> getAuthThread();

// Posts a cancel to the running request; with wait, waits (up to 30000 ms)
// for the thread's end while the protocol object has taken the cancel.
// Holds "m_mtCancel".
void setCancelToThread(bool wait);
// Ends the request thread, if any: cancels it, joins it, drops it. Holds
// "vantorapi" (and "m_mtCancel" while it drops the thread).
void termAuthThread(basalt::logger::ILogger* logger);
// Joins and drops a request thread that has given up its turn (it only
// posts its answer and ends), without a cancel. Only for a caller that
// holds this process's part of the turn, so that no thread still runs a
// request.
void joinEndedAuthThread(basalt::logger::ILogger* logger);

// Text of vaAuthRequestAsync: "530 START", "&981 SYSTEM ERROR 1" for the
// session id 0, or "&" and the 941 answer line while another request runs
// (asynchronous or synchronous, of this process or another): the running
// request is left alone, never cancelled or waited for, and the poll goes
// on reading its status. When the running request is another process's,
// the refusal replaces this process's last answer: the final status, the
// result and the receipt are the refusal's.
basalt::base::string_new<char> authRequestAsync(int32_t nIdInst, int32_t nProtId, const char* request);
// Text of vaGetOpStatus (at most 255 characters).
basalt::base::string_new<char> getOpStatus(int32_t nIdInst, bool bCancel);

inline constexpr const char ASYNC_START[] = "530 START";
inline constexpr const char ASYNC_REFUSED[] = "&981 SYSTEM ERROR 1";
inline constexpr const char ASYNC_EXCEPTION[] = "&981 UNHANDLED EXCEPTION";
inline constexpr const char ASYNC_PROGRESS[] = "ОБРАБОТКА ЗАПРОСА";
// Longest status text handed out.
inline constexpr size_t OP_STATUS_MAX = 255;
// Longest wait of a cancelling poll for the thread's end.
inline constexpr int CANCEL_WAIT_MS = 30000;

} // namespace vantor::req
