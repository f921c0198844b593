// The Unipos pin-pad driver (protocol id 300, pin-pad type "unipos"). One
// run is one cash-register operation: parameters, preparation, opening the
// pin-pad link, the transaction and the end. The transaction is a loop of
// exchanges: the library sends the request and then follows the pin pad's
// messages, each naming the next step (host connection, cash-register
// dialog, wait, result).
#pragma once

#include <cstdint>

#include "prot/impl/ecr/EcrUniSteps.h"
#include "prot/impl/pinpad/unipos/AProtUniposBase.h"

namespace prot::impl::pinpad::unipos {

// Steps of the exchange loop: the cash-register side's Unipos step table.
using prot::impl::ecr::EnPrUniStep;
using enum prot::impl::ecr::EnPrUniStep;
using UniStepDescr = prot::impl::ecr::StPrUniStepDescr;
// The row of a step; null when there is none.
using prot::impl::ecr::getUniStepDescr;

// Sub-steps of one exchange.
enum EnPrExchStep : int32_t {
    enPrExchStepNotDef = 0,
    enPrExchFlush = 1,
    enPrExchSendMsgToPp = 2,
    enPrExchRecvMsgFromPp = 3,
    enPrExchHandlMsgFromPp = 4,
    enPrExchStepMax = prot::impl::ecr::PP_EXCH_STEP_MAX,
};

// The row of a sub-step (the numbering above); the first row when none
// matches.
const UniStepDescr* getExchStepDescr(int32_t step);

// The pin pad's host address of its last connect command, kept for the
// whole process (also across requests); reads and writes take a lock.
struct UniposHostAddr {
    basalt::base::string_new<char> sAddr;
    basalt::base::string_new<char> sPort;
};
UniposHostAddr getUniposHostAddr();
void setUniposHostAddr(const UniposHostAddr& addr);

class ProtUniposMain : public AProtUniposBase {
public:
    static constexpr const char CLASS_NAME[] = "ProtUniposMain";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 300;
    // Protocol ids of the preparation host link.
    static constexpr int32_t PROT_ID_HOST_SV8583 = 211;
    static constexpr int32_t PROT_ID_HOST_TMS = 214;

    explicit ProtUniposMain(int32_t protId = PROT_ID);
    ~ProtUniposMain() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    bool execProtocol() override;
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut = 0) override;
    bool disconnect() override;

    // ---- opening steps
    bool doGetParams();
    // False when the request cannot run (reported by doVerifInitiateTrans).
    bool doInitial();
    // Fills the receipt from the request; true when it reported a request
    // the driver cannot run (no operation of its own, a missing, zero or
    // oversized amount).
    bool doVerifInitiateTrans();
    bool conRs234(prot::base::APrAddr* addr, int32_t tmOut);
    bool conUsb(prot::base::APrAddr* addr, int32_t tmOut);
    bool conIp(prot::base::APrAddr* addr, int32_t tmOut);

    // ---- transaction
    bool doPpTr();
    // The EOT that ends the transaction; false when the line to the pin pad
    // is gone before it (the pin pad closed): the bytes that came since the
    // last item are read first, so a close shows on the line.
    bool sendClosingEot();
    // An approved result whose closing EOT did not reach the pin pad is no
    // approval: the result becomes 996, the pin pad's code kept in its text.
    void refuseUnendedApproval();
    int32_t makePpExchange(int32_t step);
    int32_t makeCmdFromPp(int32_t step);
    int32_t GET_NEW_STEP(int32_t step, MsgUniObj* received);
    int32_t PP_STATUS(MsgUniObj* received);
    int32_t getTmOutPpRecv(int32_t step);

    // ---- host relay commands of the pin pad
    bool doConnectToHost(MsgUniObj* received);
    // Fills the process-wide host address from a field 70 ("ip;port").
    bool parseHostAddr(const KPrUniFld& fld);
    bool doDisconnectHost(MsgUniObj* received);
    bool doSendDataToHost(MsgUniObj* received);
    basalt::base::GRefPtr<basalt::base::GCharBuffer> doRecvDataFromHost(MsgUniObj* received, int32_t tmOut);
    // Connects to the address already held; the texts are not read.
    bool doConnectToHostAlt(const char* ip, const char* port);
    // Replaces the message's fields by field 25 "26".
    bool createMsgToPpHostData(MsgUniObj* msg);

    // ---- cash-register dialogs
    void doCashDlg(MsgUniObj* received);
    bool doCashMessage(MsgUniObj* received);
    bool doPrintResult(MsgUniObj* received);

    int32_t getExchangeCount() const { return m_nExchangeCntIter; }

private:
    int32_t m_nExchangeCntIter = 0;
};

} // namespace prot::impl::pinpad::unipos
