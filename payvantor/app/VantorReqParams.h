// The per-request parameters of the runtime instance: the session checks and
// the link, display and host parameters stored in the session's data map, and
// the completion of the request object per pin-pad family (earlier
// transaction looked up in the session's transaction records).
//
// The runtime instance owns one VantorReqParams and calls it with the session
// id of each request. Every operation catches everything; failures reach the
// runtime's result handler as codes (984, 975, 981).
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "prot/sess/ASessObj.h"
#include "prot/sess/ISessRuntime.h"
#include "prot/sess/SessionDispatcher.h"

namespace prot::impl::ecr {
class EcrDataRequest;
}

namespace payvantor::app {

// The request-parameter builder that a pin-pad type ("vantor.pinpad.type",
// exact and case-sensitive) gets at every request; None: the type is not
// supported and the request ends with 998.
enum class ParamsKind { Hypercom, IngNew, Yarus, Unipos, Nlkvip, Additional, None };
ParamsKind paramsKindOf(const basalt::base::string_new<char>& type);

class VantorReqParams {
public:
    using String = basalt::base::string_new<char>;

    // Result codes given to the runtime's result handler.
    static constexpr int RC_SESS_NOT_OPENED = 984;
    static constexpr int RC_SESS_MISMATCH = 975;
    static constexpr int RC_SYSTEM_ERROR = 981;

    // The runtime (result handler and properties), its session dispatcher
    // and the runtime's logger (null: the process's default logger). The
    // pointers are borrowed and must outlive this object.
    VantorReqParams(prot::sess::ISessRuntime* runtime, prot::sess::SessionDispatcher* sessions,
                    basalt::logger::ALogger* logger = nullptr);
    ~VantorReqParams();
    VantorReqParams(const VantorReqParams&) = delete;
    VantorReqParams& operator=(const VantorReqParams&) = delete;

    // ---- session parameters (first session step of a request)
    // Checks the id (0: the main session), then builds the display, link and
    // host parameters for the session found.
    void createSessParams(int32_t nIdInst);
    // Builds nothing; true.
    bool createGuiParams(int32_t nIdInst);
    // The link to the pin pad from "vantor.pinpad.*", stored under
    // "EcrDataParams"; false without a session.
    bool createEcrParams(int32_t nIdInst);
    // The host record from "host.*", stored under "ProtHyperHostParams"
    // before anything else is decided; true when it holds an address.
    bool createHostParams(int32_t nIdInst);
    // Whether the last createHostParams refused a TLS host (a key, certificate
    // or CA file that does not load, a key password that is none): the
    // request ends with its 981 before the pin pad or the host is reached.
    bool isHostRefused() const { return m_bHostRefused; }

    // ---- request completion per pin-pad family (true after a normal run,
    // false after a failure, which also gives the runtime 981)
    bool createReqParamsHypercom(int32_t nIdInst);
    bool createReqParamsIngNew(int32_t nIdInst);
    bool createReqParamsYarus(int32_t nIdInst);
    bool createReqParamsUnipos(int32_t nIdInst);
    bool createReqParamsNlkvip(int32_t nIdInst);
    bool createReqParamsCastles(int32_t nIdInst);
    bool addAdditionalParametersToRequest(int32_t nIdInst);

    // Tripling of "prot.sess.tmout.total" done for a loading of parameters
    // (op 35) by the families that handle it; kept at 2147483647 at most.
    void tripleTotalTmOut();

    // The address inside this library handed to the TLS configuration
    // service, whose module file holds the key material.
    static uintptr_t getModuleHandle();

private:
    struct Ctx;
    bool findCtx(int32_t nIdInst, Ctx& ctx);
    bool simpleLookup(Ctx& ctx, const int32_t* voidOps, int nOps, bool skip27, bool tripleOn35);
    basalt::logger::ALogger* log() const;
    String prop(const char* key);
    String prop(const char* key, const char* defaultValue);
    int runtimeError(int code);

    prot::sess::ISessRuntime* m_pRt;
    prot::sess::SessionDispatcher* m_pSessions;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    bool m_bHostRefused = false;
};

} // namespace payvantor::app
