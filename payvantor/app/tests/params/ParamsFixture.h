// A runtime double with a dispatcher, a main and a second session, each with
// protocol options pointing at a temporary transaction-record file, and the
// parameter builders over them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "payvantor/app/VantorReqParams.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/sess/SessionDispatcher.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/sess_runtime/StRecLines.h"
#include "testing/support/TempFiles.h"

namespace pvtest {

// Tests derive from this to run the builders on prepared sessions, then look at the session data
// and at the error codes the runtime double recorded.
class ParamsFixture : public ::testing::Test {
protected:
    using GBaseObj = basalt::base::GBaseObj;
    template <class T>
    using Ref = basalt::base::GRefPtr<T>;

    void SetUp() override {
        log = captureDefaultLogger();
        disp = new prot::sess::SessionDispatcher();
        mainSess = addSession(true);
        other = addSession(false);
        params.reset(new payvantor::app::VantorReqParams(&rt, disp.get()));
    }

    // Every session made here gets the same directory and file name, so records from writeTrans
    // are there for the main and the second session alike.
    Ref<SessDouble> addSession(bool isMain) {
        Ref<SessDouble> s(new SessDouble(&rt));
        Ref<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->m_sDbDsn = dir.path + "/";
        opts->m_sFlNameTrStorage = "trans.dat";
        s->putSessData("ProtOptions", Ref<GBaseObj>(opts.get()));
        disp->addSession(Ref<prot::sess::ASessObj>(s.get()), isMain);
        return s;
    }

    // A request of the operation put into the session's data map.
    Ref<prot::impl::ecr::EcrDataRequest> putRequest(prot::sess::ASessObj* s, int32_t op, const char* rrn = "",
                                                    int32_t receiptId = 0, const char* amount = "",
                                                    int32_t ecrId = 0) {
        Ref<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
        req->setReqType(op);
        req->setRrn(rrn);
        req->setReceiptId(receiptId);
        req->setAmount(amount);
        req->setReqEcrId(ecrId);
        s->putSessData("EcrDataRequest", Ref<GBaseObj>(req.get()));
        return req;
    }

    // Writes to the file name that addSession puts into the options, so the two must change
    // together. Each record ends in CR LF; an empty list gives empty content.
    void writeTrans(const std::vector<std::map<int, std::string>>& records) {
        std::string all;
        for (const auto& r : records)
            all += makeStRecLine(r) + "\r\n";
        putFile(dir.at("trans.dat"), all);
    }

    // Keeps the order and the repeats of the recorded calls, so a test can compare the whole
    // sequence.
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const RtErrorCall& c : rt.calls())
            out.push_back(c.code);
        return out;
    }

    // The cast gives null for an object of another type and for a null one. The local reference
    // ends on return, so the pointer is good only while something else, such as the session, holds
    // the object.
    template <class T>
    T* data(prot::sess::ASessObj* s, const char* key) {
        Ref<GBaseObj> obj = s->getSessData(key);
        return dynamic_cast<T*>(obj.get());
    }

    Ref<CaptureLogger> log;
    TempDir dir{"pv_params"};
    // Members are destroyed from last to first, so params goes before the dispatcher and the
    // runtime double whose raw pointers it was given. Keep rt above the sessions too, as they are
    // built with its address.
    SessRuntimeDouble rt;
    Ref<prot::sess::SessionDispatcher> disp;
    Ref<SessDouble> mainSess;
    Ref<SessDouble> other;
    std::unique_ptr<payvantor::app::VantorReqParams> params;
};

} // namespace pvtest
