#include "payvantor/req/VantorReqRoad.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/base/GThread.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/sess/EmvSessIng.h"
#include "prot/base/AReceipt.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrRequestOfProtocol.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/sess/ASessObj.h"

namespace vantor::req {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::readOption;
using prot::impl::ecr::EcrDataRequest;
using vantor::impl::emv::app::VantorRtInstEmv;

namespace {

// The loops' own rules hold for the request lines of protocols 15 to 17.
bool isLoopProtocol(int32_t protId) {
    return protId >= 15 && protId <= 17;
}

// The request read with the parser of protocol 15, from at most its first
// ROAD_PARSE_MAX characters. The reading is traced for a line of protocol 15
// only: read so, a line of another protocol has its PIN block in the RRN,
// which the trace shows in clear (the session traces the request as its own
// protocol reads it).
GRefPtr<EcrDataRequest> readAs15(const char* request, int32_t protId, basalt::logger::ILogger* logger) {
    GRefPtr<EcrDataRequest> req(new prot::impl::ecr::simple::EcrDataRequest15());
    const size_t len = request != nullptr ? std::strlen(request) : 0;
    std::string head(request != nullptr ? request : "", len > ROAD_PARSE_MAX ? ROAD_PARSE_MAX : len);
    req->parse(head.c_str(), static_cast<int>(head.size()), protId == 15 ? logger : nullptr);
    return req;
}

// An empty request object of the class that reads lines of the protocol id.
GRefPtr<EcrDataRequest> requestOfProtocol(int32_t protId, basalt::utils::prop::IProperties* props) {
    const int32_t ecrId = basalt::base::string_new<char>::toInt(
        props != nullptr ? props->getProperty("vantor.ecr.id", "1") : RoadString("1"));
    return prot::impl::ecr::simple::createEcrRequestOfProtocol(protId, ecrId);
}

// Whether the session and the Ingenico driver refuse the caller's line before
// the pin pad: the line as the runtime hands it on, read as the session reads
// it with the parser of its protocol, then the driver's checks.
bool ingRefusesLine(VantorRtInstEmv* rt, int32_t protId, const char* request) {
    GRefPtr<EcrDataRequest> own = requestOfProtocol(protId, rt->getProperties());
    if (own.isNull() ||
        !vantor::impl::emv::sess::EmvSessIng::readRequestLine(*own, VantorRtInstEmv::requestLineOf(request), nullptr) ||
        prot::impl::pinpad::PpRequestCheck::checkLine(*own).has_value())
        return true;
    prot::sess::ASessObj* main = rt->getMainSession();
    const prot::base::ProtOptions* opts = main != nullptr ? main->getProtOptions() : nullptr;
    const bool alone = opts != nullptr && opts->isStandAlone();
    return prot::impl::pinpad::PpRequestCheck::check(
               *own, prot::impl::pinpad::ingenico::ProtIngNIpp320::requestRules(alone))
        .has_value();
}

// Whether the last request of the session reached no pin pad: refused by the
// session or the driver, or its line never opened.
bool sentNothing(VantorRtInstEmv* rt, int32_t nIdInst) {
    prot::sess::ASessObj* sess = rt->getSession(nIdInst);
    if (sess == nullptr)
        return true;
    if (auto* ing = dynamic_cast<vantor::impl::emv::sess::EmvSessIng*>(sess); ing != nullptr && ing->isRequestRefused())
        return true;
    const GRefPtr<basalt::base::GBaseObj> keep = sess->getSessData(prot::sess::SESS_KEY_REQUEST);
    const auto* req = dynamic_cast<const EcrDataRequest*>(keep.get());
    return req == nullptr || req->isRefusedBeforePinPad();
}

RoadString auxLine(int32_t ecrId, int32_t oper, const char* tail) {
    return RoadString::format("%d %d %s", static_cast<int>(ecrId), static_cast<int>(oper), tail);
}

RoadString run(VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request, bool dlg) {
    const char* answer = rt->authRequest(nIdInst, nProtId, request, dlg);
    return RoadString(answer != nullptr ? answer : "");
}

} // namespace

int32_t answerCode(const char* answer) {
    if (answer == nullptr)
        return 0;
    return static_cast<int32_t>(std::strtol(answer, nullptr, 10));
}

RoadString lockAuthRequestSync(VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request) {
    basalt::logger::ILogger* logger = rt != nullptr ? rt->getRtLogger() : nullptr;
    LogHelper lh(logger, "lockAuthRequestSync:");
    RoadString answer;
    bool answered = false;
    try {
        if (rt == nullptr)
            return RoadString(ROAD_FALLBACK);
        const char* text = request != nullptr ? request : "";
        bool hadReceipt = false;
        if (prot::sess::ASessObj* main = rt->getMainSession()) {
            if (prot::base::AReceipt* receipt = main->getSessReceipt()) {
                receipt->clearReceipt(logger);
                hadReceipt = true;
            }
        }
        // The request can carry card data: the dump is masked (a track by
        // the dump's rule, a PIN block before).
        const RoadString shown = prot::impl::ecr::hidePinBlockPieces(RoadString(text));
        lh.dumpMaskedLevel(4, "vaAuthRequest:", shown.c_str(), static_cast<int>(shown.size()), 0);

        const RoadString type = readOption(rt->getProperties(), prot::base::OPT_VANTOR_PINPAD_TYPE);
        if (type == "ipp320" || type == "castles") {
            answer = lockIngAuthReqSync(rt, nIdInst, nProtId, text);
        } else if (type == "unipos") {
            answer = lockUniposAuthReqSync(rt, nIdInst, nProtId, text, hadReceipt);
        } else {
            answer = run(rt, nIdInst, nProtId, text, true);
        }
        answered = true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return answered ? answer : RoadString(ROAD_FALLBACK);
}

RoadString lockUniposAuthReqSync(VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request,
                                 bool hadReceipt) {
    basalt::logger::ILogger* logger = rt->getRtLogger();
    LogHelper lh(logger, "lockUniposAuthReqSync:");
    basalt::utils::prop::AProperties* props = rt->getProperties();
    if (!isLoopProtocol(nProtId))
        return run(rt, nIdInst, nProtId, request, true);

    if (prot::base::readOptionInt(props, prot::base::OPT_VANTOR_PINPAD_OP_REFUND_AS_VOID) == 1) {
        GRefPtr<EcrDataRequest> req15 = readAs15(request, nProtId, logger);
        if (req15->getReqType() == enOperRefund) {
            // The refund goes to the pin pad as a void, in the line form of
            // the request's own protocol.
            GRefPtr<EcrDataRequest> own = requestOfProtocol(nProtId, props);
            RoadString line;
            if (!own.isNull() && own->parse(request, static_cast<int>(std::strlen(request)), logger)) {
                own->setReqType(enOperVoid);
                line = own->getRequestString();
            }
            if (line.empty()) {
                req15->setReqType(enOperVoid);
                line = req15->getRequestString();
            }
            lh.trace(4, "Refund sent as a void!");
            return run(rt, nIdInst, nProtId, line.c_str(), true);
        }
    }

    const RoadString answer = run(rt, nIdInst, nProtId, request, true);
    if (answerCode(answer.c_str()) == UNI_RC_SETTL_REQUIRED) {
        basalt::base::sleepMs(UNI_SETTL_PAUSE_MS);
        if (prot::base::readOptionInt(props, prot::base::OPT_VANTOR_PINPAD_UNIPOS_AUTOSETTL) == 1) {
            GRefPtr<EcrDataRequest> req15 = readAs15(request, nProtId, logger);
            const RoadString settl = auxLine(req15->getReqEcrId(), enOperSettlement, "5 5");
            lh.trace(4, "Settlement required: %s", settl.c_str());
            run(rt, nIdInst, nProtId, settl.c_str(), true);
            prot::sess::ASessObj* main = rt->getMainSession();
            prot::base::AReceipt* receipt = main != nullptr ? main->getSessReceipt() : nullptr;
            if (hadReceipt && receipt != nullptr) {
                const RoadString msg = readOption(props, prot::base::OPT_VANTOR_PINPAD_UNIPOS_MSG_ERR_1);
                receipt->clearReceipt(logger, UNI_RC_SETTL_REQUIRED, msg.c_str());
                rt->getAsynchStateAct()->setResultStr(receipt->getReceiptParams(logger).c_str());
            }
        }
    }
    // The caller's answer, not the settlement's.
    return answer;
}

RoadString lockIngAuthReqSync(VantorRtInstEmv* rt, int32_t nIdInst, int32_t nProtId, const char* request) {
    basalt::logger::ILogger* logger = rt != nullptr ? rt->getRtLogger() : nullptr;
    LogHelper lh(logger, "lockIngAuthReqSync:");
    RoadString answer(ROAD_FALLBACK);
    try {
        basalt::utils::prop::AProperties* props = rt->getProperties();
        bool dlg = prot::base::readOptionInt(props, prot::base::OPT_UI_DLG_PINPAD) != 0;
        if (!isLoopProtocol(nProtId)) {
            answer = run(rt, nIdInst, nProtId, request, dlg);
            return answer;
        }
        GRefPtr<EcrDataRequest> req15 = readAs15(request, nProtId, logger);
        const int32_t oper = req15->getReqType();
        const int32_t ecrId = req15->getReqEcrId();

        if (nProtId == 15 && oper == enOperEchoTest) {
            const RoadString type = props != nullptr ? props->getProperty(prot::base::OPT_VANTOR_PINPAD_TYPE)
                                                     : RoadString();
            if (type == "ipp320" || type == "castles")
                dlg = false;
        }

        if (oper == enOperParamLoad || oper == enOperSoftLoad) {
            // The terminal-management id goes only before a line the normal
            // road takes: a line it refuses runs as it stands, so that it is
            // refused there with its own answer and nothing reaches the pin pad.
            if (ingRefusesLine(rt, nProtId, request)) {
                lh.trace(4, "The request is refused: no terminal-management id is asked for");
                answer = run(rt, nIdInst, nProtId, request, dlg);
                return answer;
            }
            const RoadString tms = auxLine(ecrId, enOperTmsId, "0 1");
            lh.trace(4, "Terminal-management id first: %s", tms.c_str());
            answer = run(rt, nIdInst, nProtId, tms.c_str(), false);
            if (answerCode(answer.c_str()) != 0)
                return answer;
            basalt::base::sleepMs(ING_LOAD_PAUSE_MS);
            answer = run(rt, nIdInst, nProtId, request, dlg);
            return answer;
        }

        if (oper == enOperTechVoid) {
            answer = run(rt, nIdInst, nProtId, request, dlg);
            // The upload completes a technical cancel that went to the pin
            // pad, never one refused before it.
            if (readOption(props, prot::base::OPT_VANTOR_PINPAD_OP_TECHVOID) == "comb" &&
                !sentNothing(rt, nIdInst)) {
                const RoadString voidResult = rt->getRtResult();
                GRefPtr<prot::sess::ASessObj> extra = rt->createNewSession(false);
                if (!extra.isNull()) {
                    extra->initInstance();
                    const RoadString upload = auxLine(ecrId, enOperAutoVoidUpload, "0 1");
                    lh.trace(4, "Technical cancel completed by %s", upload.c_str());
                    run(rt, extra->getSessId(), nProtId, upload.c_str(), dlg);
                    rt->closeSessionById(extra->getSessId());
                    rt->setActStatePrev();
                    // The technical cancel's result stands, as its answer does.
                    rt->setRtResultStr(voidResult.c_str());
                } else {
                    lh.trace(6, "No further session for the upload!");
                }
            }
            return answer;
        }

        answer = run(rt, nIdInst, nProtId, request, dlg);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return answer;
}

} // namespace vantor::req
