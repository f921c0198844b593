// A runtime for session tests: forms result lines as the payment runtime
// does (the code, a blank and the description in double quotes, the detail
// after ":"), keeps its own properties and status pair, and records every
// call of its result handler.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/AReceipt.h"
#include "prot/sess/ASessObj.h"
#include "prot/sess/ISessRuntime.h"
#include "testing/support/CaptureLogger.h"

namespace pvtest {

struct RtErrorCall {
    int code;
    std::string text;  // empty for a null text
    bool textGiven;
    bool initial;
};

class SessRuntimeDouble : public prot::sess::ISessRuntime {
public:
    // The line a new runtime holds: 0 with "Без ошибок!".
    SessRuntimeDouble();
    ~SessRuntimeDouble() override;
    SessRuntimeDouble(const SessRuntimeDouble&) = delete;
    SessRuntimeDouble& operator=(const SessRuntimeDouble&) = delete;

    int runtimeErrorHandler(int code, const char* text, bool bIsInitial) override;
    int getRtResultCode() override;
    String getRtResultText() override;
    prot::base::GAsynchState* getAsynchStateAct() override { return &m_act; }
    prot::base::GAsynchState* getAsynchStatePrev() override { return &m_prev; }
    const char* getVersionDescription() override { return m_sVersion.c_str(); }
    basalt::utils::prop::AProperties* getRtProperties() override { return m_props.get(); }

    // ---- test controls
    void setProperty(const char* key, const char* value);
    void setVersionDescription(const char* text) { m_sVersion = text ? text : ""; }
    // Replaces the result line as it is.
    void setRtResultText(const char* line);
    std::vector<RtErrorCall> calls() const;
    void clearCalls();

    // The line of a code and a detail (null: none), as runtimeErrorHandler
    // forms it.
    static String formatLine(int code, const char* text);

private:
    mutable std::mutex m_lock;
    String m_sResult;
    String m_sVersion;
    std::vector<RtErrorCall> m_calls;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_props;
    prot::base::GAsynchState m_act;
    prot::base::GAsynchState m_prev;
};

// A plain session on a runtime: initInstance true, isContinue as set (true
// by default), status and receipt image forwarded to the runtime's current
// status object (image mode 1), plain AReceipt as its family receipt.
class SessDouble : public prot::sess::ASessObj {
public:
    explicit SessDouble(prot::sess::ISessRuntime* runtime);
    ~SessDouble() override;

    bool initInstance() override { return true; }
    bool isContinue() override { return m_bContinue; }
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override;
    String setAsynchSessRecImage(const char* text) override;
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override;

    void setContinue(bool on) { m_bContinue = on; }

private:
    bool m_bContinue = true;
};

// Registers a capture logger as the process's default logger (the one that
// getLogger() without a name gives) and returns it. Call it before the
// objects under test take their logger.
basalt::base::GRefPtr<CaptureLogger> captureDefaultLogger();

} // namespace pvtest
