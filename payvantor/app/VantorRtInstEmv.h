// The payment runtime instance: one per library, reached through
// VantorRtFactory::getRtEmv. Runs one request through a session's steps,
// forms the answer line, keeps the status of the current and the previous
// request and answers the configuration queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/base/string_new.h"
#include "payvantor/app/AVantorRuntimeInstance.h"
#include "payvantor/app/VantorVersionEmv.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/ProtLockKeeper.h"

namespace payvantor::app {
class VantorReqParams;
}

namespace vantor::impl::emv::app {

class VantorRtInstEmv : public vantor::app::AVantorRuntimeInstance {
public:
    using String = basalt::base::string_new<char>;

    // The key under which the runtime is registered in the object registry.
    static constexpr const char CLASS_NAME[] = "VantorRtInstEmv";
    // Result codes of the request road.
    static constexpr int RC_NO_ANSWER = 950;
    static constexpr int RC_EMPTY_REQUEST = 985;
    static constexpr int RC_POS_NOT_SUPPORTED = 998;
    // Size of the answer-line buffer (264 characters and the terminator).
    static constexpr size_t ANSWER_BUFFER_SIZE = 265;
    // Level of a final status (the request thread posts its answer so).
    static constexpr int32_t REFUSED_STATUS_LEVEL = 30;

    VantorRtInstEmv();
    ~VantorRtInstEmv() override;

    const char* getClassName() const override { return CLASS_NAME; }
    // The observer slot does nothing.
    void update(basalt::signals::IGSubject* subject) override;

    // ---- result line
    // Sets the result text "<code> \"<description>[:<text>]\"" and returns
    // the code; bIsInitial is only logged.
    int runtimeErrorHandler(int code, const char* text, bool bIsInitial) override;
    int executeApp() override;  // -1
    uint32_t getVersion() override;
    const char* getVersionDescription() override;

    // Loads the configuration (ARtInst) and rebinds the parameter builders
    // to the logger it opened.
    bool initInstance(const char* envName, const char* cfgPath) override;

    // ---- start and stop
    // The main session id, or 1 (already initialised, or no session).
    int32_t initRtInstance();
    // Closes the main session when nIdInst is its id.
    bool releaseRtInstance(int32_t nIdInst);

    // ---- one request
    // The answer line (the 265-byte buffer, valid until the next call).
    const char* authRequest(int32_t nIdInst, int32_t nProtId, const char* pszRequest, bool bDlgEnabled);
    // The answer of a request refused before it ran (another process holds
    // the pin pad's turn): it replaces the last request's answer as a
    // request that ends at once with the code would. The answer line of the
    // code, the result parameters of the session's receipt cleared with the
    // code, no receipt image, and the answer line as the final status.
    const char* answerRefused(int32_t nIdInst, int32_t code);
    // The request line as authRequest hands it to the session: without the
    // line feeds, then the carriage returns, at its end.
    static String requestLineOf(const char* pszRequest);
    // The answer line of the last request of the session; also fixes the
    // receipt image and the result parameters of the current status.
    using basalt::app::ARtInst::getRtResultStr;
    const char* getRtResultStr(int32_t nIdInst, bool bUnused);

    // ---- results of the current request (session id not used)
    String getAuthReceipt(int32_t nIdInst);
    String getAuthResult(int32_t nIdInst);
    // Copies the previous status back into the current one.
    void setActStatePrev();
    prot::base::GAsynchState* getAsynchStateAct() override;
    prot::base::GAsynchState* getAsynchStatePrev() override;

    // ---- queries
    // "<tms id>,<#tid#tid...|tms id chars 7-12>,<standard>," (valid until the
    // next call); the previous text when no session has the id.
    const char* getInfo(int32_t nIdInst);
    // A terminal id of getInfo: one run of decimal digits with optional
    // blanks before and after it (blanks alone count).
    static bool isTidText(const String& value);
    bool isCodeSucessfull(int nCode);
    bool isTestSpace(int32_t nIdInst);
    bool isAuthorizationSupport(int32_t nIdInst);

    // ---- library-wide state
    // The current and previous status, made on first use.
    static prot::base::GAsynchState& getTrDataAct();
    static prot::base::GAsynchState& getTrDataPrev();
    // Frees both; the library's unload calls it after the runtime is gone.
    static void releaseStatusObjects();
    static bool isInitialized() { return g_bIsInitialized.load(); }
    static bool isReleazed() { return g_bIsReleazed.load(); }

    // The receipt image of a session (narrowed and in the retail edition as
    // configured); the previous text when no session has the id.
    String getAuthReceiptIntern(int32_t nIdInst);
    // The result parameters of a session; false when there are none.
    bool getAuthResultIntern(int32_t nIdInst, String& result);

private:
    // Steps 1 to 3 of a request: the reset answer, the status queue
    // emptied, the status kept as the previous one, no result and receipt.
    void prepareStatus();
    static std::atomic<bool> g_bIsInitialized;
    static std::atomic<bool> g_bIsReleazed;

    // The drivers' named locks stay open while the runtime lives.
    prot::base::ProtLockKeeper m_protLocks;
    VantorVersionEmv m_version;
    std::unique_ptr<payvantor::app::VantorReqParams> m_pParams;
    String m_sKeptReceipt;
    String m_sKeptInfo;
};

} // namespace vantor::impl::emv::app
