// The Castles pin-pad driver (protocol id 320). It runs one request as a
// series of steps (parameters, initial, the exchange with the local pin-pad
// server NLKSRV, the result), asking the session's continue test before each
// one; the exchange sends the request line, appends the server's journal
// blocks to the journal file and takes the final answer, whose values
// become the receipt parameters and the operation's response code. When the
// server cannot be reached the configured server program is started (once,
// detached) for the next request to find it.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "framework/config/AProperties.h"
#include "prot/impl/pinpad/castles/KPrDezoBase.h"
#include "prot/impl/pinpad/common/PpAnswerCheck.h"

namespace prot::impl::pinpad::castles {

class KPrDezoMain : public KPrDezoBase {
public:
    static constexpr const char CLASS_NAME[] = "KPrDezoMain";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 320;
    // The driver's states.
    static constexpr int32_t ST_PARAMS = 0;
    static constexpr int32_t ST_INITIAL = 1;
    static constexpr int32_t ST_EXCHANGE = 18;
    static constexpr int32_t ST_PROT_ERROR = 19;
    static constexpr int32_t ST_RESULT = 20;
    // Pause before the operator dialog closes at the end of a run.
    static constexpr int END_PAUSE_MS = 2000;
    static constexpr int CONNECT_TMOUT_MS = 3000;
    static constexpr int SEND_TMOUT_MS = 5000;
    // Longest wait for a started server program to show up as running.
    static constexpr int SERVER_START_WAIT_MS = 1000;

    explicit KPrDezoMain(int32_t protId = PROT_ID);
    ~KPrDezoMain() override;

    // The base's binding; true whatever it answered.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // The steps of one request on the calling thread.
    bool execProtocol() override;
    // Events of the session are taken and dropped: a cancel changes nothing.
    void update(basalt::signals::IGSubject* subject) override;

    // ---- steps
    bool doGetParams();
    // False, with the code reported, for a request the local server is not
    // handed: no operation code of the cash register, a missing, zero or
    // oversized amount where the operation carries one.
    bool doInitial();
    bool doSendRecvHost1();
    bool doHndlResult();
    // An answer that is no approval of this request: the code and text on
    // the receipt and to the session.
    // What the request asked, for the answer check.
    prot::impl::pinpad::PpAnswerRequest answerRequest() const;
    // The table of the final answer's values the check weighs, and its row
    // count.
    static const prot::impl::pinpad::PpAnswerField* getAnswerValues(size_t& count);
    void refuseAnswer(int32_t code, const char* text);

    // ---- exchange with NLKSRV and the journal
    // One exchange; true when a final answer arrived.
    bool doExecPpTrans(prot::impl::ecr::EcrDataRequest* request);
    // Starts the server program when it is installed and not running;
    // always false (and "Error,Connect to NLKSRV!" logged).
    bool doRestartVipSrv();
    String getStJournFullFileName();
    bool clearStJournal();
    // Appends the text and a line end to the journal file; false without a
    // text or when the file did not open.
    bool saveStPpJourn(const char* text);
    // One text line "OP:<field 25>;SM:<field 0, or 10002>" sent to the server
    // and its answer (up to 1024 bytes); empty on any failure.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> doConnectToHost(KPrDezoMsgNew& message);
    // Field 25 "26" cut to the field's table length.
    bool createMsgToPpHostData(KPrDezoMsgNew& message);

    // ---- result operations for field-structured answers
    bool doResultHndl(KPrDezoMsgNew& message);
    bool setTrResult(int32_t status, KPrDezoMsgNew& message);
    bool setTrReceipt(int32_t status, const KPrDezoFld& printField);
    bool doPrintResult(KPrDezoMsgNew& message);
    int32_t PP_STATUS(KPrDezoMsgNew& message);

    // The last answer received from the server (empty after a failed exchange).
    KPrDezoMsg* getAnswer() const { return m_pMsgAnswer.get(); }

private:
    void exeVA();
    // The server address "host:port" of the host parameters; empty without them.
    String serverAddress(basalt::logger::ILogger* logger);
    // The properties of the session's runtime, else the process-wide store.
    basalt::utils::prop::AProperties* rtProperties();
};

} // namespace prot::impl::pinpad::castles
