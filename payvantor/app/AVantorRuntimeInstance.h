// The session layer of the payment runtime: the session dispatcher with the
// main session, and the opening and closing of sessions. The request road
// and the queries are in VantorRtInstEmv.
#pragma once

#include <cstdint>

#include "framework/app/ARtInst.h"
#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "prot/sess/ASessObj.h"
#include "prot/sess/ISessRuntime.h"
#include "prot/sess/SessionDispatcher.h"

namespace vantor::app {

class AVantorRuntimeInstance : public basalt::app::ARtInst, public prot::sess::ISessRuntime {
public:
    using String = basalt::base::string_new<char>;
    template <class T>
    using Ref = basalt::base::GRefPtr<T>;

    static constexpr const char CLASS_NAME[] = "AVantorRuntimeInstance";
    // Subject id of the runtime (its framework base).
    static constexpr int32_t SUBJECT_TAG = 10001;
    // Result codes of the session operations.
    static constexpr int RC_SV_SESS_IS_CLOSED = 975;
    static constexpr int RC_SV_SESS_IS_OPENED = 976;
    static constexpr int RC_SV_SYSTEM_ERROR = 981;

    AVantorRuntimeInstance();
    ~AVantorRuntimeInstance() override;
    AVantorRuntimeInstance(const AVantorRuntimeInstance&) = delete;
    AVantorRuntimeInstance& operator=(const AVantorRuntimeInstance&) = delete;

    const char* getClassName() const override { return CLASS_NAME; }

    // ---- what a session asks of its runtime (one slot for both bases)
    int runtimeErrorHandler(int code, const char* text, bool bIsInitial) override = 0;
    const char* getVersionDescription() override = 0;
    int getRtResultCode() override;
    String getRtResultText() override;
    basalt::utils::prop::AProperties* getRtProperties() override { return getProperties(); }

    // ---- sessions
    // A new session of the configured pin-pad family on this runtime,
    // registered in the dispatcher (as main session when isMain: the
    // previous main entry is removed). Null when none could be made (981).
    Ref<prot::sess::ASessObj> createNewSession(bool isMain);
    // The new main session; null when one is registered already or none
    // could be made (976).
    prot::sess::ASessObj* openMainSession();
    // The main session (id 0), or null. Borrowed.
    prot::sess::ASessObj* getMainSession();
    // The session under the id (0: the main session), or null. Borrowed.
    prot::sess::ASessObj* getSession(int32_t nId);
    // Removes the session registered under nId when its own id is nId
    // (0 therefore always refuses); false and 975 otherwise.
    bool closeMainSession(int32_t nId);
    // The same check and removal for any session.
    bool closeSessionById(int32_t nId);

    prot::sess::SessionDispatcher* getDispatcher() const { return m_pSessions.get(); }

protected:
    Ref<prot::sess::SessionDispatcher> m_pSessions;
};

} // namespace vantor::app
