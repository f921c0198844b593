#include "payvantor/req/VantorAuthApi.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "framework/base/GCardMask.h"
#include "framework/base/GKeptText.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/AuthThread.h"
#include "payvantor/req/CallerTexts.h"
#include "payvantor/req/RequestGate.h"
#include "payvantor/req/VantorAnswerFiles.h"
#include "payvantor/req/VantorRecShape.h"
#include "payvantor/req/VantorReqRoad.h"
#include "prot/base/ProtOptTable.h"
#include "prot/sess/ASessObj.h"

namespace vantor::req {

using basalt::logger::LogHelper;
using vantor::impl::emv::app::VantorRtInstEmv;
using String = basalt::base::string_new<char>;

namespace {

VantorRtInstEmv* runtime() {
    return vantor::impl::VantorRtFactory::getRtEmv();
}

// The starred copy of a receipt for its log line, kept for its room: a
// large receipt costs no fresh memory at every call.
basalt::base::GKeptText g_shown;

// "strlen=%d, pszRet=%s" with card data starred in the text.
void traceRet(LogHelper& lh, const char* text, size_t len) {
    if (!lh.writes(4))
        return;
    basalt::base::GKeptText::Lease lease(g_shown);
    std::string& shown = lease.text();
    // Built by hand: a large text through the formatter costs a pass of its own.
    shown.assign("strlen=");
    shown.append(std::to_string(static_cast<int>(len)));
    shown.append(", pszRet=");
    const size_t head = shown.size();
    shown.append(text, len);
    basalt::base::maskCardDataInPlace(shown.data() + head, len);
    lh.trace(4, "%s", shown.c_str());
}

// The answer files that "vantor.rec.path" names.
VantorAnswerFiles answerFilesOf(VantorRtInstEmv* rt, basalt::logger::ILogger* logger) {
    return VantorAnswerFiles(rt->getSystem(), logger,
                             prot::base::readOption(rt->getProperties(), prot::base::OPT_VANTOR_REC_PATH));
}

// The answer files of a request that has answered: the answer line, the
// receipt and the result parameters as the exports hand them out.
void writeAnswerFiles(VantorAnswerFiles& files, int32_t nIdInst, const String& answer) {
    if (files.isDirectory())
        files.write(answer, String(exportGetAuthReceipt(nIdInst)), String(exportGetAuthResult(nIdInst)));
    else
        files.write(answer, String(), String());
}

// The synchronous road with the answer files around it.
String syncRequest(const char* scope, int32_t nIdInst, int32_t nProtId, const char* request) {
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return String(ROAD_FALLBACK);
    basalt::logger::ALogger* logger = rt->getRtLogger();
    LogHelper lh(logger, scope);
    // An instance id that no session carries is answered without the turn,
    // so that it never keeps a request of a valid one out.
    if (rt->getSession(nIdInst) == nullptr) {
        const String none = prot::base::formatResultLine(VantorRtInstEmv::RC_SV_SYSTEM_ERROR, "");
        lh.trace(6, "There is no session with the id=%d: %s", nIdInst, none.c_str());
        return none;
    }
    // A request of another thread or process runs on the pin pad: refused
    // before anything of it is touched.
    String refusal;
    std::unique_ptr<RequestTurn> own;
    const std::unique_ptr<RequestTurn> turn = RequestTurn::tryTake(logger, refusal, &own);
    if (!turn) {
        lh.trace(5, "The request is refused: %s", refusal.c_str());
        // A request of this process holds the turn: the status, the result
        // and the receipt are that request's. So are the answer files of a
        // synchronous one, which writes them when it ends; the request
        // thread writes none, so that the files of an earlier request give
        // way to the refusal's line. A request of another process holds it:
        // every answer here is the last request's and gives way to the
        // refusal.
        if (!own) {
            const basalt::base::GRefPtr<AuthThread> thread = getAuthThread();
            if (!thread.isNull() && thread->isRunning()) {
                try {
                    VantorAnswerFiles files = answerFilesOf(rt, logger);
                    files.prepare();
                    files.write(refusal, String(), String());
                } catch (...) {
                    lh.trace(7, "Unhandled exception!");
                }
            }
        } else {
            try {
                joinEndedAuthThread(logger);
                VantorAnswerFiles files = answerFilesOf(rt, logger);
                files.prepare();
                const String answer(rt->answerRefused(nIdInst, answerCode(refusal.c_str())));
                writeAnswerFiles(files, nIdInst, answer);
                traceRet(lh, answer.data(), answer.size());
                return answer;
            } catch (...) {
                lh.trace(7, "Unhandled exception!");
            }
        }
        return refusal;
    }
    String answer(ROAD_FALLBACK);
    try {
        VantorAnswerFiles files = answerFilesOf(rt, logger);
        if (!files.prepare()) {
            // The earlier answer would stand for this one: nothing reaches
            // the pin pad.
            lh.trace(6, "The request is refused: an answer file of an earlier request cannot be removed");
            answer = rt->answerRefused(nIdInst, VantorRtInstEmv::RC_SV_SYSTEM_ERROR);
            traceRet(lh, answer.data(), answer.size());
            return answer;
        }
        const String text(request != nullptr ? request : "");
        clearCancelRequested();
        // A cancel of an earlier request does not reach this one.
        if (prot::sess::ASessObj* sess = rt->getMainSession())
            sess->setCancelRequest(false);
        answer = lockAuthRequestSync(rt, nIdInst, nProtId, text.c_str());
        writeAnswerFiles(files, nIdInst, answer);
        traceRet(lh, answer.data(), answer.size());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return answer;
}

} // namespace

const char* exportAuthRequest(int32_t nIdInst, int32_t nProtId, const char* request) {
    return handOut(CallerText::AuthAnswer, syncRequest("FUNCTION vaAuthRequest()", nIdInst, nProtId, request));
}

int32_t exportAuthRequestFl(int32_t nIdInst, int32_t nProtId, const char* request) {
    const String answer = syncRequest("FUNCTION vaAuthRequestFl()", nIdInst, nProtId, request);
    return answerCode(answer.c_str());
}

const char* exportAuthRequestAsync(int32_t nIdInst, int32_t nProtId, const char* request) {
    return handOut(CallerText::AsyncStart, authRequestAsync(nIdInst, nProtId, request));
}

const char* exportGetOpStatus(int32_t nIdInst, bool bCancel) {
    const String status = getOpStatus(nIdInst, bCancel);
    return handOut(CallerText::OpStatus, status.data(), status.size() < OP_STATUS_MAX ? status.size() : OP_STATUS_MAX);
}

const char* exportGetAuthResult(int32_t nIdInst) {
    String result;
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return handOut(CallerText::AuthResult, result);
    LogHelper lh(rt->getRtLogger(), "FUNCTION vaGetAuthResult()");
    try {
        result = rt->getAuthResult(nIdInst);
        if (lh.writes(4))
            lh.trace(4, "strlen=%d, pszRet=%s", static_cast<int>(result.size()),
                     resultForLog(result.data(), result.size()).c_str());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return handOut(CallerText::AuthResult, result);
}

const char* exportGetAuthReceipt(int32_t nIdInst) {
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return handOut(CallerText::AuthReceipt, "", 0);
    basalt::logger::ALogger* logger = rt->getRtLogger();
    try {
        const String shaped = shapeReceipt(logger, rt->getProperties(), rt->getAuthReceipt(nIdInst));
        const size_t len = shaped.size() < REC_MAX_LEN ? shaped.size() : REC_MAX_LEN;
        // The text ends at its first zero, as the fixed buffer had it.
        const char* text = handOut(CallerText::AuthReceipt, shaped.data(), len);
        const size_t shown = std::strlen(text);
        LogHelper lh(logger, "vaGetAuthReceipt", false, false);
        traceRet(lh, text, shown);
        // The masked dump copies the text: only when its debug lines are written.
        if (lh.writes(3))
            lh.dumpMasked("pszGetAuthReceipt:", text, static_cast<int>(shown), 0);
        return text;
    } catch (...) {
        LogHelper lh(logger, "vaGetAuthReceipt", false, false);
        lh.trace(7, "Unhandled exception!");
    }
    return handOut(CallerText::AuthReceipt, "", 0);
}

const char* exportGetInfo(int32_t nIdInst) {
    String info;
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return handOut(CallerText::Info, info);
    LogHelper lh(rt->getRtLogger(), "vaGetInfo()");
    try {
        const char* text = rt->getInfo(nIdInst);
        info = text != nullptr ? text : "";
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return handOut(CallerText::Info, info);
}

} // namespace vantor::req
