// The nlk pin-pad driver (protocol id 330). One run serves one cash-register
// request: it checks the configuration, writes the request's data into the
// family receipt, opens the pin-pad device for the address kind (serial, USB
// or TCP), sends one JSON request, waits for the answer, takes it into the
// receipt, reports its progress as status texts and closes the device.
#pragma once

#include <cstdint>

#include "prot/impl/pinpad/common/PpRunSteps.h"
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"

namespace prot::impl::pinpad::nlkbase {

class PrNlkMain : public APrNlkBase, public prot::impl::pinpad::PpRunSteps {
public:
    static constexpr const char CLASS_NAME[] = "PrNlkMain";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 330;
    // One serial connection attempt.
    static constexpr int32_t RS232_CONNECT_TMOUT = 5000;
    // The echo-test time-out when "prot.sess.tmout.echotest" is not set.
    static constexpr const char ECHO_TEST_TMOUT[] = "5000";

    explicit PrNlkMain(int32_t protId = PROT_ID);
    ~PrNlkMain() override;

    // Result codes and texts of the run.
    static constexpr const char TEXT_PP_TYPE[] = "Error,PNBM::doGetParams,Get pinpad type!";
    static constexpr const char TEXT_NO_ECR_PARAMS[] = "PNBM::doGetParams,Get EcrDataParams!";
    static constexpr const char TEXT_NO_REQUEST[] = "PNBM::doGetParams,Get EcrDataRequest!";
    static constexpr const char TEXT_NO_OPTIONS[] = "PNBM::doGetParams,Get ProtOptions!";
    static constexpr const char TEXT_CONN_SERIAL[] = "Error,1,Connet to PP!";
    static constexpr const char TEXT_CONN_OTHER[] = "Error,2,Connet to PP!";
    static constexpr const char TEXT_PROT_STATE[] = "PNBM::exeVA,Error prot state!";
    static constexpr int32_t CODE_CANCELLED = 977;
    // The byte time-out of a read under a cancel request.
    static constexpr int32_t CANCEL_BYTE_TMOUT = 1000;
    // The pause after the transaction.
    static constexpr int32_t TRANS_END_PAUSE_MS = 100;

    // Sets the exchange counter to 0 and binds the session (the result is
    // not used).
    bool initInstance(prot::sess::ASessObj* sess) override;
    // The run of one request.
    bool execProtocol() override;

    void doExecuteProtNlkBase();
    // Checks the configuration and takes the session's data; true when the
    // run may go on.
    bool doNlkBaseGetParams();
    // Writes the request data into the receipt; false when the request
    // cannot run (its result is in the receipt then).
    bool doNlkBaseInitial();
    // Writes the request data; true when it refused the request: no
    // operation of the driver, a missing, zero or oversized amount.
    bool doNlkBaseVerifInitiateTrans();
    // The exchanges with the pin pad until a final step; false.
    bool doProtNlkBaseTransaction();
    // One exchange; the next transaction step.
    int32_t makePpExchange(int32_t step);
    // The step after a received message, with its handling.
    int32_t makeCmdFromPp(int32_t step);
    int32_t GET_NEW_STEP(int32_t step, MsgNlkObj* message);

    int32_t getExchangeCntIter() const { return m_nExchangeCntIter; }

    // Opens and binds the device for the address; false for an empty
    // address or a failed opening. The time-out is "host.connect.timeout".
    bool doProtNlkBaseConnect(prot::base::APrAddr* addr);
    bool conRs234(prot::base::APrAddr* addr, int32_t tmout);
    bool conUsb(prot::base::APrAddr* addr, int32_t tmout);
    bool conIp(prot::base::APrAddr* addr, int32_t tmout);
    // Disconnects and closes the bound device; always false.
    bool doProtNlkBaseDisconnect();

private:
    // The run step (state object and protocol level).
    void setRunStep(int32_t step) override;
    int32_t getRunStep() const override;
    // The steps of the shared run.
    int32_t getRunOper() override { return getReqOper(); }
    bool runGetParams() override;
    bool runInitial() override;
    // The pin-pad address and the device; 970 for a serial address, 958
    // otherwise when it cannot be opened.
    bool runOpenLine() override;
    void runTransaction() override;
    void runCloseLine(basalt::logger::LogHelper& scope) override;
    bool runOtherStep(basalt::logger::LogHelper& scope, int32_t step) override;
    void runRecordResult(int32_t code, const char* text) override;

    int32_t m_nExchangeCntIter = 0;
    // The link parameters of the session (a prot::impl::ecr::EcrDataParams).
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pEcrParams;
    // The run step when there is no state object.
    int32_t m_nRunStep = 0;
    // Whether the request of this run went to the pin pad.
    bool m_bReqSent = false;
    // Whether the pin pad answered that request (any message).
    bool m_bReqAcked = false;
};

} // namespace prot::impl::pinpad::nlkbase
