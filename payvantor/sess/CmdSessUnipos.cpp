#include "payvantor/sess/CmdSessUnipos.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/CmdSessIng.h"
#include "payvantor/sess/EmvSessUnipos.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"

namespace vantor::impl::emv::sess {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::impl::ecr::EcrDataRequest;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

constexpr int RC_NO_ANSWER = 950;
constexpr int RC_CARD_READ_ERROR = 974;
// Result codes of a refused telephone number: by its first digit, otherwise.
constexpr int RC_TEL_PREFIX = 985;
constexpr int RC_TEL_OTHER = 331;

int operationOf(ASessObj* session) {
    GRefPtr<GBaseObj> keep;
    EcrDataRequest* req = getSessRequest(session, keep);
    return req != nullptr ? req->getReqType() : 0;
}

void setRtLine(ASessObj* session, const String& line) {
    if (session->getRtInst() != nullptr)
        session->getRtInst()->setRtResultText(line.c_str());
}

// The receipt's result line, a blank and the text.
String lineWith(AReceipt* receipt, basalt::logger::ILogger* logger, const String& text) {
    return String::format("%s %s", receipt->getResultText(logger, 0).c_str(), text.c_str());
}

} // namespace

// ---------------------------------------------------------------- CmdSessUniposSetRespCode

basalt::base::IGUnk* CmdSessUniposSetRespCode::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return ACmdObj::getInterface(name);
}

bool CmdSessUniposSetRespCode::execute(ASessObj* session) {
    if (session == nullptr)
        return false;
    m_pLogger = session->getLogger();
    LogHelper lh(m_pLogger.get(), "CmdSessUniposSetRespCode");
    try {
        AReceipt* receipt = session->getSessReceipt();
        if (receipt == nullptr) {
            lh.trace(LV_ERROR, "No session receipt!");
            return true;
        }
        const int rtc = session->getRtResultCode();
        const int rc = receipt->getResCodeNumber();
        lh.trace(LV_DEBUG, "nRtc=%d,nRc=%d", rtc, rc);
        if (rc != RC_NO_ANSWER && receipt->getRetCodeCount() > 0 && !receipt->isEndTrFlag()) {
            // The pin pad gave a code, the transaction's end never reached it:
            // the line keeps the pin pad's code for reconciliation.
            const String detail =
                String::format("КОД ПИНПАДА=%d", receipt->getRetCode(receipt->getRetCodeCount() - 1));
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, detail.c_str());
        } else if (rc != RC_NO_ANSWER) {
            session->sessErrHandler(pb::ERR_SRC_SVBROVA, rc, nullptr);
        }
        else if (rtc != RC_NO_ANSWER)
            receipt->setResultCode(rtc, nullptr);
        return true;
    } catch (...) {
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- CmdSessUniposSetTr

basalt::base::IGUnk* CmdSessUniposSetTr::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return ACmdObj::getInterface(name);
}

bool CmdSessUniposSetTr::execute(ASessObj* session) {
    if (session == nullptr)
        return false;
    m_pLogger = session->getLogger();
    LogHelper lh(m_pLogger.get(), "CmdSessUniposSetTr:");
    try {
        if (session->getRtResultCode() != 0)
            return true;
        AReceipt* receipt = session->getSessReceipt();
        switch (operationOf(session)) {
        case 43:
            if (receipt != nullptr)
                setRtLine(session, lineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
            break;
        case 20:
            if (receipt != nullptr)
                setRtLine(session, lineWith(receipt, m_pLogger.get(), receipt->getParam(pb::F_CRYPTOGRAM)));
            else
                setRtLine(session, pb::formatResultLine(RC_CARD_READ_ERROR, ""));
            break;
        case 78: {
            if (receipt == nullptr)
                break;
            const String entered = receipt->getParam(pb::F_CRYPTOGRAM);
            const int check = session->validateTelNmb(entered);
            lh.trace(LV_DEBUG, "validateTelNmb=%d", check);
            receipt->setResultCode(check == 0 ? 0 : (check == 1 ? RC_TEL_PREFIX : RC_TEL_OTHER), nullptr);
            setRtLine(session, lineWith(receipt, m_pLogger.get(), entered));
            break;
        }
        default:
            break;
        }
        return true;
    } catch (...) {
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- CmdSessUniposCrEcrRespData

basalt::base::IGUnk* CmdSessUniposCrEcrRespData::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return ACmdObj::getInterface(name);
}

bool CmdSessUniposCrEcrRespData::execute(ASessObj* session) {
    if (session == nullptr)
        return false;
    m_pLogger = session->getLogger();
    basalt::logger::ILogger* log = m_pLogger.get();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "CmdSessUniposCrEcrRespData::execute(),enter");
        GRefPtr<GBaseObj> keep;
        EcrDataRequest* req = getSessRequest(session, keep);
        AReceipt* receipt = session->getSessReceipt();
        if (req != nullptr && receipt != nullptr) {
            const int operation = req->getReqType();
            // A settlement of a session that may not go on (cancelled, out of
            // time) leaves the stored records alone.
            const bool settle = operation == 4 && session->isContinue();
            storeEcrRespData(session, receipt, operation, settle, log);
        }
        if (log != nullptr)
            log->trace(LV_DEBUG, "CmdSessUniposCrEcrRespData::execute(),exit,Ok!");
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LV_FATAL, "CmdSessUniposCrEcrRespData::execute(),Unhandled exception!");
            log->trace(LV_ERROR, "CmdSessUniposCrEcrRespData::execute(),exit,error!");
        }
        return false;
    }
}

} // namespace vantor::impl::emv::sess
