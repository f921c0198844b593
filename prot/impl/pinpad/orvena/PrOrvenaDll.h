// The Orvena bridge (protocol id 341): runs one cash-register operation
// through a library with the KOLVA function interface. One run opens the
// operator display, checks the request and the options, sets the session
// time-outs, loads the library, hands it one request text of key=value lines
// and turns the answer lines and the receipt text into parameters, a result
// code and the image of the family receipt; the library is unloaded at the
// end of every run.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base/string_new.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"
#include "prot/impl/pinpad/common/PpRunSteps.h"
#include "prot/impl/pinpad/orvena/APrOrvenaBase.h"
#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"

namespace prot::impl::pinpad::orvena {

class PrOrvenaDll : public APrOrvenaBase, public prot::impl::pinpad::PpRunSteps {
public:
    using String = basalt::base::string_new<char>;
    using EcrDataParams = prot::impl::ecr::EcrDataParams;
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;

    static constexpr const char CLASS_NAME[] = "PrOrvenaDll";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 341;
    // Lengths that the library may report for its answer (zero included).
    static constexpr int MAX_ANSWER_LEN = 1024 * 1024;

    // Result codes and texts of the run.
    static constexpr const char TEXT_PP_TYPE[] = "Error,PNBM::doGetParams,Get pinpad type!";
    static constexpr const char TEXT_NO_ECR_PARAMS[] = "PNBM::doGetParams,Get EcrDataParams!";
    static constexpr const char TEXT_NO_REQUEST[] = "PNBM::doGetParams,Get EcrDataRequest!";
    static constexpr const char TEXT_NO_OPTIONS[] = "PNBM::doGetParams,Get ProtOptions!";
    static constexpr int32_t CODE_LOAD_DLL = 958;
    static constexpr const char TEXT_LOAD_DLL[] = "Error,1,Load DLL!";
    // A completed card operation whose answer carries no usable response code.
    static constexpr int32_t CODE_NO_RESP_CODE = 996;
    // An answer whose Approve says the terminal did not approve, while its
    // response code reads as an approval.
    static constexpr int32_t CODE_DECLINED = 955;
    static constexpr const char APPROVE_NO[] = "N";
    // The marks of an approval: Approve is "Y", Success (where given) "1" or "Y".
    static constexpr const char APPROVE_YES[] = "Y";
    // A library call that did not return within the session's total.
    static constexpr int32_t CODE_TMOUT = 969;
    // A library call of an earlier request that has still not returned.
    static constexpr int32_t CODE_BUSY = 941;
    static constexpr const char TEXT_BUSY[] = "Error,KOLVA library busy with an earlier request!";
    // KOLVA_Proc of the Tamso client library: the terminal's serial line is
    // held by another process and nothing was sent (answered with CODE_BUSY
    // and the code's own text).
    static constexpr int KOLVA_LINE_HELD = 2;

    // The answer record: the texts of these keys of the last answer read,
    // and which of them it carried.
    struct StOrvenaAnswer {
        String sMessageID;
        String sApprove;
        String sPOSEntryMode;
        String sProcessingCode;
        String sResponseCode;
        String sSRVsubfunction;
        String sSuccess;
        String sEcrNumber;
        String sEcrReceiptNumber;
        bool bResponseCode = false;
        bool bMessageID = false;
        bool bApprove = false;
        bool bSuccess = false;
        bool bEcrNumber = false;
        bool bEcrReceiptNumber = false;
        // A key given twice, a line of a key swallowed by a continued one,
        // or a last line cut before its line feed.
        bool bUnreadable = false;
    };

    explicit PrOrvenaDll(int32_t protId = PROT_ID);
    ~PrOrvenaDll() override;

    // The base's binding; false whatever it answered.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // The run of one request.
    bool execProtocol() override;
    // Records the response code of the answer record; false.
    bool doHndlResult() override;

    // The parameters step; false at the first failing check.
    bool doOrvenaDllGetParams();
    // False, with the result recorded, for a request the bridge cannot run:
    // an operation other than purchase, cancel, refund and settlement, or a
    // missing, zero or oversized amount where the operation carries one.
    bool doOrvenaDllInitial();
    // Loads the configured library.
    bool doOrvenaLoadDll();
    // Builds the request text, hands it to the library and reads its answer;
    // true whatever the library answered.
    bool doOrvenaDllTransaction();
    // Takes the answer lines into the receipt and the answer record, then
    // records the result; true.
    bool parseResPar(const char* text);
    // The receipt image from the receipt text (pieces split at the escaped
    // "\r\n", each ended by CR LF); false.
    bool parseResRec(const char* text);
    bool doOrvenaUnLoadDll();

    // The request text of the request's operation (empty for operations the
    // bridge does not serve).
    String buildRequestText() const;
    // The MessageID of the request text of the operation; null for one the
    // bridge does not serve.
    static const char* messageIdOf(int32_t oper);
    // The table of the answer keys the check weighs, and its row count.
    static const prot::impl::pinpad::PpAnswerField* getAnswerKeys(size_t& count);

    const StOrvenaAnswer& getAnswer() const { return m_answer; }
    PrOrvenaTerm& getTerm() { return m_term; }
    EcrDataRequest* getRequest() const { return m_pRequest.get(); }
    void setRequest(EcrDataRequest* request) { m_pRequest = request; }

private:
    int32_t getReqOper() const;
    void setRunState(int32_t state);
    int32_t getRunState() const;
    // The steps of the shared run.
    void setRunStep(int32_t step) override { setRunState(step); }
    int32_t getRunStep() const override { return getRunState(); }
    int32_t getRunOper() override { return getReqOper(); }
    bool runGetParams() override { return doOrvenaDllGetParams(); }
    bool runInitial() override { return doOrvenaDllInitial(); }
    // Loads the library; 958 when it cannot be loaded.
    bool runOpenLine() override;
    void runTransaction() override { doOrvenaDllTransaction(); }
    void runCloseLine(basalt::logger::LogHelper& scope) override;
    bool runOtherStep(basalt::logger::LogHelper& scope, int32_t step) override;
    void runRecordResult(int32_t code, const char* text) override { setTrRetCode(code, text); }
    // Records the time-out of the library call that was given up; false when
    // none was.
    bool recordGivenUpCall();
    // What the request text asked, for the answer check.
    prot::impl::pinpad::PpAnswerRequest answerRequest() const;
    // The request's own numbers and amount in the receipt before the library
    // runs: the record keeps them where the answer does not repeat them.
    void setRequestParams();

    PrOrvenaTerm m_term;
    basalt::base::GRefPtr<EcrDataParams> m_pEcrParams;
    basalt::base::GRefPtr<EcrDataRequest> m_pRequest;
    StOrvenaAnswer m_answer;
    // The keys of the last answer read, by the family's table of them.
    std::unique_ptr<prot::impl::pinpad::PpAnswerFields> m_pFound;
    int32_t m_nRunState = 0;
};

} // namespace prot::impl::pinpad::orvena
