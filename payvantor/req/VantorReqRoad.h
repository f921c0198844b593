// The request road between the request exports and the runtime's request
// procedure: by the configured pin-pad type straight through authRequest,
// through the Ingenico loop (Ingenico and Castles pin pads) or through the
// Unipos branch.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace vantor::impl::emv::app {
class VantorRtInstEmv;
}

namespace vantor::req {

inline constexpr const char ROAD_FALLBACK[] = "981 SYSTEM ERROR";
// The loops read at most this much of a request for its operation code.
inline constexpr int ROAD_PARSE_MAX = 512;
// Pauses of the loops.
inline constexpr int ING_LOAD_PAUSE_MS = 3000;
inline constexpr int UNI_SETTL_PAUSE_MS = 5000;

// Operation codes the loops look at.
enum EnRoadOper : int32_t {
    enOperVoid = 2,
    enOperRefund = 3,
    enOperSettlement = 4,
    enOperEchoTest = 24,
    enOperTechVoid = 27,
    enOperParamLoad = 35,
    enOperSoftLoad = 36,
    enOperTmsId = 39,
    enOperAutoVoidUpload = 40,
};
// Answer code of a Unipos pin pad that needs a settlement.
inline constexpr int UNI_RC_SETTL_REQUIRED = 241;

using RoadString = basalt::base::string_new<char>;

// One request along the road; the answer line. Never throws.
RoadString lockAuthRequestSync(vantor::impl::emv::app::VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId,
                               const char* request);
// The Ingenico loop.
RoadString lockIngAuthReqSync(vantor::impl::emv::app::VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId,
                              const char* request);
// The Unipos branch.
RoadString lockUniposAuthReqSync(vantor::impl::emv::app::VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId,
                                 const char* request, bool hadReceipt);

// The number at the start of an answer line (0 when there is none).
int32_t answerCode(const char* answer);

} // namespace vantor::req
