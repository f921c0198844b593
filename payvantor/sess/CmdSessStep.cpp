/*
 * Gives the result commands one way to reach the current request and to write the runtime's result
 * text. Both operation lookups go through getSessRequest, so a request the session refused counts
 * as none for them too.
 */
#include "payvantor/sess/CmdSessStep.h"

#include "payvantor/sess/EmvSessIng.h"

namespace vantor::impl::emv::sess {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataRequest;
using prot::sess::ASessObj;

// The pointer returned is borrowed from keep, so the caller must hold keep for as long as it uses
// the request.
EcrDataRequest* getSessRequest(ASessObj* session, GRefPtr<GBaseObj>& keep) {
    if (session == nullptr)
        return nullptr;
    // Tested before the session data is read, so keep is left as it was passed in.
    if (auto* ing = dynamic_cast<EmvSessIng*>(session); ing != nullptr && ing->isRequestRefused())
        return nullptr;
    keep = session->getSessData(prot::sess::SESS_KEY_REQUEST);
    return dynamic_cast<EcrDataRequest*>(keep.get());
}

void setRtResultLine(ASessObj* session, const basalt::base::string_new<char>& line) {
    if (session->getRtInst() != nullptr)
        session->getRtInst()->setRtResultText(line.c_str());
}

basalt::base::string_new<char> receiptLineWith(prot::base::AReceipt* receipt, basalt::logger::ILogger* logger,
                                               const basalt::base::string_new<char>& text) {
    return basalt::base::string_new<char>::format("%s %s", receipt->getResultText(logger, 0).c_str(), text.c_str());
}

bool findSessOperation(ASessObj* session, int& operation) {
    GRefPtr<GBaseObj> keep;
    EcrDataRequest* req = getSessRequest(session, keep);
    if (req == nullptr)
        return false;
    operation = req->getReqType();
    return true;
}

// A 0 can also be a request's own type; use findSessOperation where the two must be told apart.
int sessOperation(ASessObj* session) {
    int operation = 0;
    return findSessOperation(session, operation) ? operation : 0;
}

} // namespace vantor::impl::emv::sess
