#include "payvantor/req/VantorAuthApi.h"

#include <cstring>
#include <mutex>

#include "framework/base/GCardMask.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogHelper.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/AuthThread.h"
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

// "strlen=%d, pszRet=%s" with card data starred in the text.
void traceRet(LogHelper& lh, const char* text, size_t len) {
    if (!lh.writes(4))
        return;
    const std::string shown = basalt::base::maskCardData(std::string_view(text, len));
    lh.trace(4, "strlen=%d, pszRet=%s", static_cast<int>(len), shown.c_str());
}

// The synchronous road with the answer files around it.
String syncRequest(const char* scope, int32_t nIdInst, int32_t nProtId, const char* request) {
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return String(ROAD_FALLBACK);
    basalt::logger::ALogger* logger = rt->getRtLogger();
    LogHelper lh(logger, scope);
    String answer(ROAD_FALLBACK);
    try {
        VantorAnswerFiles files(rt->getSystem(), logger,
                                prot::base::readOption(rt->getProperties(), prot::base::OPT_VANTOR_REC_PATH));
        files.prepare();
        const String text(request != nullptr ? request : "");
        clearCancelRequested();
        // A cancel of an earlier request does not reach this one.
        if (prot::sess::ASessObj* sess = rt->getMainSession())
            sess->setCancelRequest(false);
        answer = lockAuthRequestSync(rt, nIdInst, nProtId, text.c_str());
        if (files.isDirectory())
            files.write(answer, String(exportGetAuthReceipt(nIdInst)), String(exportGetAuthResult(nIdInst)));
        else
            files.write(answer, String(), String());
        traceRet(lh, answer.data(), answer.size());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return answer;
}

} // namespace

const char* exportAuthRequest(int32_t nIdInst, int32_t nProtId, const char* request) {
    static String s_sAnswer;
    s_sAnswer = syncRequest("FUNCTION vaAuthRequest()", nIdInst, nProtId, request);
    return s_sAnswer.c_str();
}

int32_t exportAuthRequestFl(int32_t nIdInst, int32_t nProtId, const char* request) {
    const String answer = syncRequest("FUNCTION vaAuthRequestFl()", nIdInst, nProtId, request);
    return answerCode(answer.c_str());
}

const char* exportAuthRequestAsync(int32_t nIdInst, int32_t nProtId, const char* request) {
    static String s_sStart;
    s_sStart = authRequestAsync(nIdInst, nProtId, request);
    return s_sStart.c_str();
}

const char* exportGetOpStatus(int32_t nIdInst, bool bCancel) {
    static char s_buf[OP_STATUS_MAX + 1];
    std::memset(s_buf, 0, sizeof s_buf);
    const String status = getOpStatus(nIdInst, bCancel);
    std::memcpy(s_buf, status.data(), status.size() < OP_STATUS_MAX ? status.size() : OP_STATUS_MAX);
    return s_buf;
}

const char* exportGetAuthResult(int32_t nIdInst) {
    static String s_sResult;
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr) {
        s_sResult.clear();
        return s_sResult.c_str();
    }
    LogHelper lh(rt->getRtLogger(), "FUNCTION vaGetAuthResult()");
    try {
        s_sResult = rt->getAuthResult(nIdInst);
        if (lh.writes(4))
            lh.trace(4, "strlen=%d, pszRet=%s", static_cast<int>(s_sResult.size()),
                     resultForLog(s_sResult.data(), s_sResult.size()).c_str());
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return s_sResult.c_str();
}

const char* exportGetAuthReceipt(int32_t nIdInst) {
    static char s_buf[REC_BUF_SIZE];
    std::memset(s_buf, 0, REC_BUF_SIZE);
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return s_buf;
    basalt::logger::ALogger* logger = rt->getRtLogger();
    try {
        const String shaped = shapeReceipt(logger, rt->getProperties(), rt->getAuthReceipt(nIdInst));
        const size_t len = shaped.size() < REC_MAX_LEN ? shaped.size() : REC_MAX_LEN;
        std::memcpy(s_buf, shaped.data(), len);
        LogHelper lh(logger, "vaGetAuthReceipt", false, false);
        traceRet(lh, s_buf, len);
        lh.dumpMasked("pszGetAuthReceipt:", s_buf, static_cast<int>(len), 0);
    } catch (...) {
        LogHelper lh(logger, "vaGetAuthReceipt", false, false);
        lh.trace(7, "Unhandled exception!");
    }
    return s_buf;
}

const char* exportGetInfo(int32_t nIdInst) {
    static String s_sInfo;
    VantorRtInstEmv* rt = runtime();
    if (rt == nullptr)
        return s_sInfo.c_str();
    LogHelper lh(rt->getRtLogger(), "vaGetInfo()");
    try {
        const char* info = rt->getInfo(nIdInst);
        s_sInfo = info != nullptr ? info : "";
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return s_sInfo.c_str();
}

} // namespace vantor::req
