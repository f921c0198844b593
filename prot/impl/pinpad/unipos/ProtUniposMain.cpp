/*
 * Runs one pin pad transaction over a serial, USB or TCP line, from reading the session's
 * parameters to closing the line. execProtocol walks the outer levels: doGetParams fetches the
 * request and parameters, doInitial checks them, connect opens the device, and doPpTr talks to the
 * pin pad. doPpTr passes a step to makePpExchange until a final step comes back; there a message
 * lands in m_in.msg and makeCmdFromPp picks the next step and fills m_out.msg, which the following
 * call sends. Outcomes travel in the receipt and the session's result code, while the boolean
 * results mostly steer the levels.
 */
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"

#include <memory>
#include <mutex>

#include "framework/base/GThread.h"
#include "framework/io/DevFactory.h"
#include "framework/io/rs232/DevParRs232.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ASystemTime.h"
#include "prot/base/ProtCancelThread.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/impl/pinpad/common/PpRequestCheck.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GRefPtr;
using basalt::io::ADevPar;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::APrAddr;
using prot::base::ProtOptions;
using prot::base::optionInt;
using prot::sess::ASessObj;
using prot::impl::pinpad::PpRequestCheck;
using prot::impl::pinpad::PpRequestRefusal;
using prot::impl::pinpad::PpRequestRules;

namespace {

// When connecting fails, execProtocol reports RC_PORT_ERR for a serial address and RC_CONN_ERR for
// every other kind. RC_BAD_OPER goes through setRetCode instead of the session's error handler.
constexpr int32_t RC_PORT_ERR = 970;
constexpr int32_t RC_CONN_ERR = 958;
constexpr int32_t RC_SYS_ERR = 981;
constexpr int32_t RC_BAD_OPER = 964;
// Used twice: as the limit for enPrUniStepWait itself, and as the value makeCmdFromPp stores in
// the session, which lengthens later receives too.
constexpr int32_t RECV_WAIT_TMOUT = 47000;
// The flush before a request ends once no byte has come for this long.
constexpr int32_t FLUSH_BYTE_TMOUT = 200;
// Replaces the step's own receive limit while a cancel is pending, so that the exchange gets back
// to the send state, where the cancel goes out, without sitting through a limit such as 65000.
constexpr int32_t CANCEL_RECV_TMOUT = 1000;
// conRs234 connects with this fixed limit; the configured connect timeout that connect() hands
// over has no effect on a serial line.
constexpr int32_t SERIAL_CONNECT_TMOUT = 5000;
// An approved transaction whose end did not reach the pin pad.
constexpr int32_t RC_NOT_ENDED = 996;
// The runtime's reset code: nothing was reported yet.
constexpr int32_t RC_NO_ANSWER_CODE = 950;
// At most this many bytes are read off the line before the closing EOT.
constexpr int CLOSE_PROBE_BYTES_MAX = 4096;

const char* boolText(bool on) {
    return on ? "true" : "false";
}

} // namespace

// Describes the sub-states inside makePpExchange (flush, send, receive, handle). The steps that
// doPpTr loops over have a separate lookup, getUniStepDescr.
const UniStepDescr* getExchStepDescr(int32_t step) {
    return prot::impl::ecr::getPpExchStepDescr(step);
}

namespace {

// The lock lives beside the address it guards; both accessors below must take it before touching
// addr.
struct HostAddrStore {
    std::mutex lock;
    UniposHostAddr addr;
};

// A function-local static is built on first use, and the language makes that thread-safe, so the
// accessors need no start-up order. The one store is shared by all protocol objects of the
// process.
HostAddrStore& hostAddrStore() {
    static HostAddrStore store;
    return store;
}

} // namespace

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new address.
UniposHostAddr getUniposHostAddr() {
    HostAddrStore& st = hostAddrStore();
    std::lock_guard<std::mutex> g(st.lock);
    return st.addr;
}

void setUniposHostAddr(const UniposHostAddr& addr) {
    HostAddrStore& st = hostAddrStore();
    std::lock_guard<std::mutex> g(st.lock);
    st.addr = addr;
}

ProtUniposMain::ProtUniposMain(int32_t protId) : AProtUniposBase(protId) {}

// The worker thread was given a pointer to this object, so it has to be joined before the members
// go. An exception must not leave a destructor, where it would end the process, hence the empty
// handler.
ProtUniposMain::~ProtUniposMain() {
    try {
        joinWorkerThread();
    } catch (...) {
    }
}

// Without a session the base is still set up and the answer is true, but no cancel watcher is
// created.
bool ProtUniposMain::initInstance(ASessObj* sess) {
    // Taken before the base class is initialised, so that the handler below still has a logger to
    // write to if the failure comes before this object has one of its own.
    basalt::logger::ALogger* earlyLog = sess != nullptr ? sess->getLoggerPtr() : nullptr;
    try {
        AProtUniposBase::initInstance(sess);
        LogHelper lh(getLoggerPtr(), "PUV::initInstance");
        if (sess == nullptr)
            return true;
        GRefPtr<prot::base::ProtCancelThread> watcher(new prot::base::ProtCancelThread(this));
        // The watcher is registered before it may start, so the destructor's join covers it from
        // its first moment. It runs only when the cancel directory exists; otherwise it stays
        // registered but idle.
        setWorkerThread(GRefPtr<basalt::base::GThread>(watcher.get()));
        if (watcher->isCancelDirExist())
            watcher->start();
        return true;
    } catch (...) {
        basalt::logger::ALogger* log = getLoggerPtr() != nullptr ? getLoggerPtr() : earlyLog;
        if (log != nullptr)
            log->trace(7, "PUV::initInstance:Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- outer state machine

bool ProtUniposMain::execProtocol() {
    // The straight path is level 00, 01, 04, 10, 20, 21, 30; a failed step goes to 19, which ends
    // the loop by itself. A session that may not continue leaves the loop at whatever level it has
    // reached. Each of these ways passes the clean-up after the loop and answers true, so callers
    // must take the outcome from the session and the receipt. False means only that there was no
    // session.
    LogHelper lh(getLoggerPtr(), "PUV::exeVA");
    ASessObj* sess = getSess();
    if (sess == nullptr) {
        lh.setError(-1);
        return false;
    }
    // Declared outside the try block so that the handler can close the dialog before it
    // disconnects. The binding is declared inside and is already undone when the handler runs.
    std::unique_ptr<ProtPpDlgHelper> dlg;
    try {
        m_nUniCntRead = 0;
        m_nAckCnt = 0;
        prot::base::ProtSessBinding binding(this, sess);
        ProtOptions* opts = getProtOptions();
        const int32_t total =
            optionInt(opts, &ProtOptions::m_sTmOutTotalSession, prot::base::OPT_PROT_SESS_TMOUT_TOTAL);
        // A negative total is passed as 0, because the cast to unsigned would otherwise turn -1
        // into 4294967295.
        GRefPtr<basalt::sys::ASystemTime> started = sess->startSessTimer(static_cast<uint32_t>(total > 0 ? total : 0));
        if (!started.isNull())
            sess->setTmOut(prot::sess::enSessTmStartSess, started->getMillis());
        const bool show = optionInt(opts, &ProtOptions::m_sUiDlgPinpad, prot::base::OPT_UI_DLG_PINPAD) != 0;
        const bool topMost = optionInt(opts, &ProtOptions::m_sUiTypeTopmost, prot::base::OPT_UI_TYPE_TOPMOST) != 0;
        lh.trace(4, "bIsDlgShow=%s,bIsDlgShow=%s!", boolText(show), boolText(topMost));

        m_nTrStatus = -1;
        int32_t lev = prot::base::enLev00Initial;
        if (m_pState.get() != nullptr)
            m_pState->setState(lev);
        sendToSubjNewState(0, "ОБРАБОТКА ЗАПРОСА");
        dlg = std::make_unique<ProtPpDlgHelper>(sess, show, topMost);

        // A run that ends before the line opens sent nothing: no record.
        bool opened = false;
        bool done = false;
        while (!done) {
            if (!sess->isContinue())
                break;
            int32_t next = lev;
            switch (lev) {
                case prot::base::enLev00Initial:
                    next = doGetParams() ? prot::base::enLev01GetParms : prot::base::enLev19RcErr;
                    break;
                case prot::base::enLev01GetParms:
                    // doInitial depends on m_pRequest and m_pEcrParams, which doGetParams set one
                    // level earlier. Even after it succeeds, a set m_bFlag in the ECR parameters
                    // sends the run to the error level before any device is opened.
                    if (!doInitial())
                        next = prot::base::enLev19RcErr;
                    else if (m_pEcrParams.get() != nullptr && m_pEcrParams->m_bFlag)
                        next = prot::base::enLev19RcErr;
                    else
                        next = prot::base::enLev04NeedCardInsert;
                    break;
                case prot::base::enLev04NeedCardInsert: {
                    if (getOper() == 1)
                        sendToSubjNewState(4, "ВСТАВЬТЕ КАРТУ В ПИН-ПАД");
                    GRefPtr<APrAddr> addr = getDevParams();
                    if (!addr.isNull() && connect(addr.get(), 0)) {
                        opened = true;
                        next = prot::base::enLev10CardInserted;
                    } else {
                        // Only a failed connection is reported here. With no address at all the
                        // level changes without a report, and level 19 decides what the session
                        // ends with.
                        if (!addr.isNull()) {
                            if (addr->getKind() == APrAddr::enAddrKindRs232)
                                sess->sessErrHandler(ERR_GROUP, RC_PORT_ERR, "Error,1,Connet to PP!");
                            else
                                sess->sessErrHandler(ERR_GROUP, RC_CONN_ERR, "Error,2,Connet to PP!");
                        }
                        next = prot::base::enLev19RcErr;
                    }
                    break;
                }
                case prot::base::enLev10CardInserted:
                    // The result is not looked at: a declined or broken transaction also goes on
                    // through levels 20, 21 and 30 as long as the session continues. What happened
                    // is told by the codes doPpTr and its helpers left behind.
                    doPpTr();
                    if (getOper() == 1) {
                        sendToSubjNewState(10, "КАРТА ОБНАРУЖЕНА 3");
                        sendToSubjNewState(10, "СОЕДИНЕНИЕ");
                    }
                    next = prot::base::enLev20RcOk;
                    break;
                case prot::base::enLev19RcErr: {
                    // A code that the failed step already reported is kept and only traced.
                    // RC_SYS_ERR is put in only when the code is 0, so that the error level cannot
                    // end as a success.
                    const int rc = sess->getRtResultCode();
                    if (rc != 0)
                        lh.trace(6, "EmvSessCastles::isContinue,Error=%d", rc);
                    else
                        sess->sessErrHandler(ERR_GROUP, RC_SYS_ERR, "PUV::exeVA,Prot error!");
                    next = prot::base::enLev30EndTrans;
                    done = true;
                    break;
                }
                case prot::base::enLev20RcOk:
                    sendToSubjNewState(18, "АВТОРИЗАЦИЯ");
                    sendToSubjNewState(20, "КОД ОТВЕТА");
                    next = prot::base::enLev21PrintOk;
                    break;
                case prot::base::enLev21PrintOk:
                    next = prot::base::enLev30EndTrans;
                    break;
                case prot::base::enLev30EndTrans:
                    sendToSubjNewState(30, "ТРАНЗАКЦИЯ ЗАВЕРШЕНА");
                    done = true;
                    break;
                case 3:
                case 14:
                case 17:
                case 18:
                case 31:
                case 38:
                case 39:
                    break;
                default:
                    sess->sessErrHandler(ERR_GROUP, RC_SYS_ERR, "PUV::exeVA,Error prot state!");
                    done = true;
                    break;
            }
            lev = next;
            if (m_pState.get() != nullptr)
                m_pState->setState(lev);
        }
        if (!opened)
            prot::impl::pinpad::markSessRequestNotSent(sess);
        lh.trace(2, "vakn-20240121-tm-02");
        dlg.reset();
        disconnect();
        lh.trace(2, "vakn-20240121-tm-03");
        return true;
    } catch (...) {
        // Reported, then passed on to the caller.
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        sess->sessErrHandler(ERR_GROUP, RC_SYS_ERR, "Unhandled exception!");
        dlg.reset();
        disconnect();
        throw;
    }
}

// ---------------------------------------------------------------- opening steps

bool ProtUniposMain::doGetParams() {
    // Each missing piece stops the run with its own code: the pin pad type, the ECR parameters,
    // the request, then the options. m_pRequest and m_pEcrParams set here are used by the later
    // steps, so this has to come first.
    LogHelper lh(getLoggerPtr(), "PUV::doGetParams");
    ASessObj* sess = getSess();
    if (sess == nullptr) {
        lh.setError(-1);
        return false;
    }
    try {
        basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(sess);
        const String type = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_TYPE);
        if (type != "unipos") {
            sess->sessErrHandler(ERR_GROUP, 985, "PUV::doGetParams,Get pinpad type!");
            lh.setError(-1);
            return false;
        }
        // The cast gives null both when the session has no object under the key and when the
        // object is of another class, so the check below covers the two cases alike. The same
        // holds for the request.
        m_pEcrParams = GRefPtr<EcrDataParams>(
            dynamic_cast<EcrDataParams*>(sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get()));
        if (m_pEcrParams.isNull()) {
            sess->sessErrHandler(ERR_GROUP, 956, "PUV::doGetParams,Get EcrDataParams!");
            lh.setError(-2);
            return false;
        }
        m_pRequest = GRefPtr<EcrDataRequest>(
            dynamic_cast<EcrDataRequest*>(sess->getSessData(prot::sess::SESS_KEY_REQUEST).get()));
        if (m_pRequest.isNull()) {
            sess->sessErrHandler(ERR_GROUP, 985, "PUV::doGetParams,Get EcrDataRequest!");
            lh.setError(-3);
            return false;
        }
        ProtOptions* opts = getProtOptions();
        if (opts == nullptr) {
            sess->sessErrHandler(ERR_GROUP, 981, "PUV::doGetParams,Get ProtOptions!");
            lh.setError(-4);
            return false;
        }
        opts->traceData(getLoggerPtr());
        // Must come before the two getTmOut calls, which read back the session's limits; 60000 is
        // only their fallback.
        prot::impl::pinpad::setSessTimeOuts(*sess, opts, m_pEcrParams.get());
        m_nCfgTmOutPinPad = static_cast<int32_t>(sess->getTmOut(prot::sess::enSessTmOutPinPad, 60000));
        m_nCfgTmOutByte = static_cast<int32_t>(sess->getTmOut(prot::sess::enSessTmOutRecByteFromPP, 60000));

        const int32_t ecrId = m_pRequest->getReqEcrId();
        lh.trace(3, "nEcrId=%d!", static_cast<int>(ecrId));
        // The entry with index 0 wins for every ECR. Only when it is empty is the ECR's own entry
        // tried, for ids 1 to 9. With ecrId 3, an empty entry 0 and a filled entry 3, the request
        // gets entry 3; with ecrId 12 and an empty entry 0 it keeps the terminal id it came with.
        const String tid0 = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_TID, 0);
        if (!tid0.empty()) {
            lh.trace(4, "1.sTrmId for ecr(0) = %s!", tid0.c_str());
            m_pRequest->setTrmId(tid0.c_str());
        } else if (ecrId >= 1 && ecrId <= 9) {
            const String tid = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_TID, ecrId);
            if (!tid.empty()) {
                lh.trace(4, "2.sTrmId for ecr%d = %s", static_cast<int>(ecrId), tid.c_str());
                m_pRequest->setTrmId(tid.c_str());
            }
        }
        return true;
    } catch (...) {
        lh.setError(-5);
        lh.trace(7, "Unhandled exception!");
        sess->sessErrHandler(ERR_GROUP, 981, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::doInitial() {
    // The answer is the opposite of doVerifInitiateTrans, where true means that the request was
    // refused. By then the refusal has been reported to the session, so the caller only has to
    // change the level.
    LogHelper lh(getLoggerPtr(), "PUV::doInitial");
    ASessObj* sess = getSess();
    try {
        const int32_t op = getOper();
        const int32_t hostId = prot::impl::ecr::EcrDataRequest::isTmsOper(op) ? PROT_ID_HOST_TMS
                                                                               : PROT_ID_HOST_SV8583;
        // Only bound here: the relay opens a host link of its own when the
        // pin pad asks for its host.
        if (hostId == PROT_ID_HOST_TMS)
            m_pPrepHost = GRefPtr<prot::base::AProtObj>(new prot::impl::host::tms::PrHostTms(hostId));
        else
            m_pPrepHost = GRefPtr<prot::base::AProtObj>(new prot::impl::host::sv8583::ProtHostSv8583(hostId));
        m_pPrepHost->initInstance(sess);
        // A request the driver cannot run ends before the pin pad.
        return !doVerifInitiateTrans();
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        if (sess != nullptr)
            sess->sessErrHandler(ERR_GROUP, 981, "Unhandled exception!");
        return false;
    }
}

// Fills the receipt from the request and checks whether the request can be run. True means
// refused, with the reason already given to the session's error handler.
bool ProtUniposMain::doVerifInitiateTrans() {
    LogHelper lh(getLoggerPtr(), "PUV::doVerifInitiateTrans:");
    try {
        EcrDataRequest* req = m_pRequest.get();
        if (req == nullptr)
            return false;
        if (m_pReceipt != nullptr)
            m_pReceipt->traceReceipt(getLoggerPtr());
        const int32_t op = req->getReqType();
        // Done before the amount is read below, so F_AMOUNT and F_TOTAL of the receipt show 0 for
        // this operation, whatever amount the request carried.
        if (op == 11)
            req->setAmount("0");
        const String amount = req->getAmount();
        // Filled before the check, so a refused request also leaves a receipt with its ids, amount
        // and operation name. The fee is fixed at 0, which is why the total equals the amount.
        if (m_pReceipt != nullptr) {
            using namespace prot::base;
            m_pReceipt->setParam(F_ECRID, req->getReqEcrIdStr());
            m_pReceipt->setParam(F_ECRRNMB, req->getReceiptIdStr());
            m_pReceipt->setParam(F_CURR, String(getCurrCode(2)));
            m_pReceipt->setParam(F_AMOUNT, amount);
            m_pReceipt->setParam(F_TRANSACTIONFEE, String("0"));
            m_pReceipt->setParam(F_TOTAL, amount);
            m_pReceipt->setParam(F_OPER, String(prot::impl::ecr::getEcrOperName(op)));
            m_pReceipt->setParam(F_REQID, String::setInt(req->getReceiptId()));
        }
        PpRequestRules rules;
        // Row 0 of the table stands for every code it has no row for.
        rules.hasOper = [](int32_t code) { return code != 0 && findUniOpDescr(code)->nEcrOpId == code; };
        const std::optional<PpRequestRefusal> refusal = PpRequestCheck::check(*req, rules);
        if (refusal) {
            lh.trace(5, "nOper=%d,%s", static_cast<int>(op), refusal->pszText);
            if (getSess() != nullptr)
                getSess()->sessErrHandler(ERR_GROUP, refusal->nCode, refusal->pszText);
            return true;
        }
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::connect(APrAddr* addr, int32_t) {
    LogHelper lh(getLoggerPtr(), "PUV::connect");
    try {
        if (addr == nullptr) {
            lh.setError(-1);
            return false;
        }
        // Only conIp makes use of this limit; the serial and USB variants ignore the argument.
        const int32_t tmOut =
            optionInt(getProtOptions(), &ProtOptions::m_sTmOutHostConnect, prot::base::OPT_HOST_CONNECT_TIMEOUT);
        switch (addr->getKind()) {
            case APrAddr::enAddrKindDevice:
                return conUsb(addr, tmOut);
            case APrAddr::enAddrKindTcpip:
                return conIp(addr, tmOut);
            default:
                return conRs234(addr, tmOut);
        }
    } catch (...) {
        lh.setError(-5);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Opens the serial device and sets it as the protocol's device only after Connect succeeded, so a
// failed attempt leaves no half-open device behind in this object.
bool ProtUniposMain::conRs234(APrAddr* addr, int32_t) {
    LogHelper lh(getLoggerPtr(), "PUV::conRs234");
    try {
        if (addr == nullptr) {
            lh.setError(-2);
            return false;
        }
        ProtOptions* opts = getProtOptions();
        // Any text other than "0" selects the alternative device type, and that includes an empty
        // option. Without options the plain type is used.
        const bool noBlock = opts != nullptr && opts->m_sIsSerDevNoBlk != "0";
        GRefPtr<IDevice> dev = basalt::io::createDevice(
            getLogger(), noBlock ? basalt::io::enDevTypeRs232Alt : basalt::io::enDevTypeRs232);
        addr->trace(getLoggerPtr());
        if (dev.isNull() || !dev->Open(GRefPtr<ADevPar>(new basalt::io::rs232::DevParRs232()))) {
            lh.setError(-3);
            return false;
        }
        if (dev->Connect(addr->getAddr(), SERIAL_CONNECT_TMOUT)) {
            setDevice(dev);
            return true;
        }
        const int32_t echo = opts != nullptr ? static_cast<int32_t>(String::toInt(opts->m_sTmOutEchoTest)) : 0;
        const int32_t op = getOper();
        // After a failed connect the pin pad is restarted, except for operations 24 and 58 when
        // the echo test timeout is not 0. For example, operation 24 with a timeout of 3000 skips
        // the restart, while with 0, or for operation 1, it takes place.
        if (!(echo != 0 && (op == 24 || op == 58)))
            devRestart();
        lh.setError(-2);
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::conUsb(APrAddr* addr, int32_t) {
    LogHelper lh(getLoggerPtr(), "PUV::conUsb");
    try {
        if (getSess() == nullptr || addr == nullptr) {
            lh.setError(-2);
            return false;
        }
        GRefPtr<IDevice> dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeUsb);
        if (dev.isNull()) {
            lh.setError(-3);
            return false;
        }
        // A USB device has no separate connect step here: opening it is the whole connection, so
        // isOpened() decides about success.
        dev->Open(ProtPpConnHelper::usbDevPar(addr));
        if (dev->isOpened()) {
            setDevice(dev);
            return true;
        }
        lh.setError(-3);
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Tries up to three times on the same device object, doubling the limit after each failure, and
// sets the device only once a connection stands.
bool ProtUniposMain::conIp(APrAddr* addr, int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "PUV::conIp");
    try {
        if (addr == nullptr) {
            lh.setError(-6);
            return false;
        }
        addr->trace(getLoggerPtr());
        GRefPtr<IDevice> dev;
        if (addr->getKind() == APrAddr::enAddrKindTcpipSsl) {
            dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeTcpCliSsl);
            if (dev.isNull()) {
                lh.setError(-3);
                return false;
            }
        } else {
            dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeTcpCli);
            if (dev.isNull()) {
                lh.setError(-5);
                return false;
            }
            dev->Open(GRefPtr<ADevPar>(new basalt::io::tcpip::DevParTcpip()));
            if (!dev->isOpened()) {
                lh.setError(-4);
                return false;
            }
        }
        GRefPtr<basalt::io::AAddr> target = addr->getAddr();
        // Kept in 64 bits so that the doubling cannot overflow before it is capped at 0x7FFFFFFF.
        // A configured 10000 gives attempts with 10000, 20000 and 40000, so an unreachable pin pad
        // can hold the caller for about 70000 in all.
        int64_t t = tmOut;
        for (int i = 0; i < 3; ++i) {
            lh.trace(4, "Connetion %d timeout=%d", i, static_cast<int>(t));
            if (dev->Connect(target, static_cast<int32_t>(t))) {
                lh.trace(4, "------Connection established!-----");
                setDevice(dev);
                return true;
            }
            t = t * 2 > 0x7FFFFFFF ? 0x7FFFFFFF : t * 2;
            lh.trace(6, "Connetion error, i=%d", i);
            lh.setError(-2);
        }
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::disconnect() {
    LogHelper lh(getLoggerPtr(), "PUV::disconnect()", false, false);
    try {
        // The connect methods set the device only after success, so a run that failed earlier
        // usually ends here with nothing to close. The reference held here keeps the device alive
        // through both calls.
        const GRefPtr<IDevice> dev = getDevice();
        if (dev.isNull()) {
            lh.setError(-1);
            return false;
        }
        dev->Disconnect();
        dev->Close();
        return dev->isOpened();
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- transaction

bool ProtUniposMain::doPpTr() {
    // Starts with the ECR request and feeds each step returned by makePpExchange back into it.
    // Whichever way the loop ends, by a final step, a cancel or a stopped session, the closing EOT
    // is sent and the host link is dropped afterwards; only an exception skips that.
    LogHelper lh(getLoggerPtr(), "PUV::doPpTr");
    ASessObj* sess = getSess();
    try {
        lh.trace(2, "vakn-20240121-tm-01-START");
        resetPairs();
        int32_t step = enPrUniStepEcrReq;
        // Differs from the first step so that the first pass is traced; after that a step is
        // traced only when it changes.
        int32_t prev = enPrUniStepNotDef;
        for (;;) {
            if (sess != nullptr && !sess->isContinue())
                break;
            if (step != prev) {
                const UniStepDescr* row = getUniStepDescr(step);
                lh.trace(4, "###############################");
                lh.trace(4, "### SA STEP = %d[%s]", step, row != nullptr ? row->sText : "?");
                lh.trace(4, "###############################");
                prev = step;
            }
            // Relies on the order of the step values: the result and the error steps have to be
            // numbered from enPrUniStepTrResult upwards. A new step placed below it would be
            // passed to makePpExchange again instead of ending the loop.
            if (step >= enPrUniStepTrResult) {
                if (step == enPrUniStepErrRecvEOT) {
                    lh.trace(4, "1.1");
                    if (getOper() == 35)
                        lh.trace(4, "1.2");
                }
                lh.trace(4, "2.1");
                break;
            }
            step = makePpExchange(step);
            if (isCancelSent())
                break;
        }
        lh.trace(2, "vakn-20240121-tm-01-STOP");
        basalt::base::sleepMs(100);
        // The receipt counts as ended only when the EOT went out on a line that still stands.
        // Otherwise an approval already stored is turned into a refusal, since the pin pad may not
        // know that the transaction was completed.
        if (sendClosingEot()) {
            if (m_pReceipt != nullptr)
                m_pReceipt->setEndTrFlag(true);
        } else {
            refuseUnendedApproval();
        }
        disconHost();
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// True only when the EOT was sent and the device still reports a connection afterwards. Without a
// device the answer is false.
bool ProtUniposMain::sendClosingEot() {
    IDevice* dev = m_pDevice.get();
    if (dev == nullptr) {
        sendAckNak(UNI_EOT);
        return false;
    }
    // Bytes still waiting are read without a pause and dropped. The upper bound keeps a pin pad
    // that sends without end from holding the close forever.
    for (int i = 0; i < CLOSE_PROBE_BYTES_MAX && dev->RecvByte(0) >= 0; ++i) {
    }
    // The drain normally stops on a failed RecvByte, so the device's error is cleared before the
    // send and the connection check that follow.
    dev->clearError();
    const int sent = sendAckNak(UNI_EOT);
    return sent >= 0 && dev->isConnected();
}

void ProtUniposMain::refuseUnendedApproval() {
    LogHelper lh(getLoggerPtr(), "PUV::refuseUnendedApproval", false, false);
    // Only a stored approval is changed: with no receipt, no code or a result other than 0, the
    // existing outcome stands. The count is tested before the index count - 1 is used below, which
    // would be -1 for an empty list.
    if (m_pReceipt == nullptr || m_pReceipt->getRetCodeCount() == 0 || m_pReceipt->getResultCode() != 0)
        return;
    const int32_t stored = m_pReceipt->getRetCode(m_pReceipt->getRetCodeCount() - 1);
    lh.trace(5, "The transaction did not end: the pin pad's code %d is no approval, nRc=%d!", static_cast<int>(stored),
             RC_NOT_ENDED);
    // Keeps the pin pad's last code visible beside the new one: a stored 0 gives the text "КОД
    // ПИНПАДА=0" under code 996.
    const String detail = String::format("КОД ПИНПАДА=%d", static_cast<int>(stored));
    setRetCode(RC_NOT_ENDED, detail.c_str());
}

int32_t ProtUniposMain::getTmOutPpRecv(int32_t step) {
    LogHelper lh(getLoggerPtr(), "PUV::getTmOutPpRecv", false, false);
    ASessObj* sess = getSess();
    // The figures handed in are fallbacks; a limit set in the session takes their place. After a
    // wait command has stored RECV_WAIT_TMOUT, the host connect step therefore uses 47000 and not
    // 5000.
    const auto recByte = [&](int64_t def) {
        return sess != nullptr ? sess->getTmOut(prot::sess::enSessTmOutRecByteFromPP, def) : def;
    };
    int64_t t = 0;
    switch (step) {
        case enPrUniStepEcrReq: {
            const int32_t op = getOper();
            if (op == 1 || op == 2 || op == 3 || op == 4 || op == 20 || op == 27)
                t = recByte(65000);
            else if (op == 35)
                t = recByte(47000);
            else
                t = recByte(6000);
            break;
        }
        case enPrUniStepConnToHost:
        case enPrUniStepDisconHost:
            t = recByte(5000);
            break;
        // Fixed at 3000 and independent of the session, so the longer limit stored by a wait
        // command does not reach these two steps.
        case enPrUniStepHostPpCrypt:
        case enPrUniStepPpHostCrypt:
            t = 3000;
            break;
        case enPrUniStepWait:
            t = RECV_WAIT_TMOUT;
            break;
        default:
            t = sess != nullptr ? sess->getTmOut(prot::sess::enSessTmOutPinPad, 60000) : 60000;
            break;
    }
    lh.trace(4, "TmOutPp=%d", static_cast<int>(t));
    return static_cast<int32_t>(t);
}

// One call makes one exchange: optional flush, send, receive, handle. The sub-state is local and
// chosen afresh per call: the first step builds the request, enPrUniStepRecvFromPp starts with the
// receive, and the other steps start by sending what makeCmdFromPp put into m_out.msg during the
// previous call. The answer is the step to go on with.
int32_t ProtUniposMain::makePpExchange(int32_t step) {
    LogHelper lh(getLoggerPtr(), "PUV::makePpExchange", false, false);
    int32_t answer = step;
    try {
        ++m_nExchangeCntIter;
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr) {
            lh.setError(-1);
            return step;
        }
        ASessObj* sess = getSess();
        int32_t sub = enPrExchSendMsgToPp;
        if (step == enPrUniStepEcrReq) {
            basalt::sys::AGSystem* sys = getSystem() != nullptr ? getSystem() : basalt::sys::getSystem();
            if (sys != nullptr && m_pRequest.get() != nullptr) {
                // The request gets its own time just before it is turned into a message, as 14
                // digits with zero-padded parts: 9:05:02 ends in "090502". A repeated first step
                // stamps it anew.
                GRefPtr<basalt::sys::ASystemTime> now = sys->createSystemTime();
                if (!now.isNull()) {
                    now->setNow();
                    const String text = String::format("%04d%02d%02d%02d%02d%02d", now->getYear(), now->getMonth(),
                                                       now->getDay(), now->getHour(), now->getMinute(),
                                                       now->getSecond());
                    m_pRequest->setDtTmOrig(text.c_str());
                }
            }
            if (m_out.msg->createEcrRequest(m_pRequest.get(), getProtOptions())) {
                setSentRequest(*m_out.msg);
                const int32_t kind = m_pEcrParams.get() != nullptr ? m_pEcrParams->m_nLinkType : 0;
                // The link type comes from the ECR parameters. USB and TCP send at once; other
                // links first empty the line, so that leftover bytes are not taken for the answer
                // to this request.
                sub = kind == EcrDataParams::enLinkUsb || kind == EcrDataParams::enLinkTcpip ? enPrExchSendMsgToPp
                                                                                           : enPrExchFlush;
            } else {
                // No case handles this value, so the switch falls to its default and the call ends
                // with enPrUniStepErrAny without sending anything.
                sub = enPrExchStepMax;
                setRetCode(RC_BAD_OPER, "Error,Invalid operation for this device!");
            }
        } else if (step == enPrUniStepRecvFromPp) {
            sub = enPrExchRecvMsgFromPp;
        }

        bool again = true;
        while (again) {
            again = false;
            int32_t tmOutPpRecv = getTmOutPpRecv(step);
            // A stopped session ends the exchange only up to the receive. A message already
            // received and acknowledged is still handled, which relies on the handling sub-state
            // being numbered after the receive.
            if (sess != nullptr && !sess->isContinue() && sub <= enPrExchRecvMsgFromPp) {
                lh.trace(6, "Error,Further continuation!");
                return enPrUniStepErrContinue;
            }
            // Read once per pass under the protocol mutex, and the copy is used for the whole
            // pass, so a cancel arriving midway takes effect on the next one.
            bool cancel = false;
            {
                basalt::base::GSynchAutoLock guard(getProtMutex());
                cancel = isCancel();
            }
            if (cancel)
                tmOutPpRecv = CANCEL_RECV_TMOUT;
            if (isCancelSent())
                return answer;
            lh.trace(4, "----------------------------------------------");
            lh.trace(4, "----------->[%s],m_nExchangeCntIter=%d", getExchStepDescr(sub)->sText, m_nExchangeCntIter);
            lh.trace(4, "----------------------------------------------");
            switch (sub) {
                case enPrExchFlush:
                    // There is no limit on the number of bytes, only the quiet period; a stopped
                    // session is the other way out. The error left by the last failed read is then
                    // cleared.
                    while (dev->RecvByte(FLUSH_BYTE_TMOUT) >= 0) {
                        if (sess != nullptr && !sess->isContinue())
                            break;
                    }
                    dev->clearError();
                    sub = enPrExchSendMsgToPp;
                    again = true;
                    break;
                case enPrExchSendMsgToPp: {
                    lh.trace(4, "pTmPinPad--->START!,m_nCfgTmOutPinPad=%d", m_nCfgTmOutPinPad);
                    if (!pTmPinPad.isNull())
                        pTmPinPad->start(static_cast<uint32_t>(m_nCfgTmOutPinPad > 0 ? m_nCfgTmOutPinPad : 0));
                    // A pending cancel sends EOT in place of the message. The flag set here makes
                    // doPpTr leave its loop as soon as this call returns.
                    if (cancel) {
                        sendAckNak(UNI_EOT);
                        lh.trace(5, "The CANCEL signal has been transmitted to the device!");
                        setCancelSent(true);
                        break;
                    }
                    // The same message object is refilled for each reply, so the frame has to be
                    // built after the fields are complete and again for every send.
                    m_out.msg->createMsgBufToSend();
                    const int sent = snd(step, m_out.msg.get(), tmOutPpRecv);
                    lh.trace(4, "sendMsgToPp,nRet=%d", sent);
                    if (sent < 0) {
                        lh.trace(6, "Error,1");
                        lh.setError(-1);
                        return enPrUniStepErrAny;
                    }
                    sub = enPrExchRecvMsgFromPp;
                    again = true;
                    break;
                }
                case enPrExchRecvMsgFromPp: {
                    const int32_t prevKind = m_in.msg.isNull() ? enMsgIdNotDef : m_in.msg->getKind();
                    MsgRef item = recvMPack(step, tmOutPpRecv);
                    if (item.isNull()) {
                        // Under a pending cancel an empty receive is expected. The call returns
                        // its step unchanged, and the next call for a sending step reaches the
                        // send state, where the EOT goes out.
                        if (cancel)
                            break;
                        const int32_t op = getOper();
                        // For these two operations silence from the pin pad is not an error: the
                        // result is stored as 0 and the transaction ends at enPrUniStepTrResult,
                        // without passing through doResultHndl.
                        if (op == 35 || op == 36) {
                            setRetCode(0, "Загр.пар!");
                            return enPrUniStepTrResult;
                        }
                        lh.trace(6, "Error,2");
                        // Nothing came within the receive's limits: without a
                        // result of its own the request ends as unanswered.
                        // A lost line stops the session with a code of its own;
                        // a stopped session keeps the code it was stopped with.
                        ASessObj* sess = getSess();
                        if (m_pReceipt != nullptr && m_pReceipt->getRetCodeCount() == 0 && sess != nullptr &&
                            sess->getRtResultCode() == RC_NO_ANSWER_CODE && !m_pDevice.isNull() &&
                            m_pDevice->isConnected())
                            setRetCode(RC_NOT_ENDED, "Error,2,the pin pad did not answer!");
                        return enPrUniStepErrAny;
                    }
                    m_in.msg = item;
                    lh.trace(4, "===enPrevMId=%s,enActMId=%s===", getUniMsgIdName(prevKind),
                             getUniMsgIdName(item->getKind()));
                    switch (item->getKind()) {
                        // Both data kinds are acknowledged before they are handled, so that a slow
                        // host call in makeCmdFromPp does not delay the ACK the pin pad is waiting
                        // for.
                        case enMsgIdFData:
                            lh.trace(4, "Received MSG NB DATA");
                            sendAckNak(UNI_ACK);
                            sub = enPrExchHandlMsgFromPp;
                            again = true;
                            break;
                        case enMsgIdVData:
                            lh.trace(4, "Received MSG MB DATA");
                            sendAckNak(UNI_ACK);
                            sub = enPrExchHandlMsgFromPp;
                            again = true;
                            break;
                        // An ACK only confirms our frame. The sub-state stays at the receive, so
                        // the loop waits for the data message that follows; an EOT is passed over
                        // in the same way.
                        case enMsgIdACK: {
                            lh.trace(4, "Received ACK");
                            const int32_t noted =
                                sess != nullptr
                                    ? static_cast<int32_t>(sess->getTmOut(prot::sess::enSessTmOutRecByteFromPP, 3000))
                                    : 3000;
                            lh.trace(5, "Changing the timeout for waiting for a response from the pinpad!");
                            lh.trace(5, "nTmOutPpRecv(prev=%d, new=%d)", tmOutPpRecv, noted);
                            again = true;
                            break;
                        }
                        // The flag again stays false, so this call returns its step as it was. The
                        // repeat comes from doPpTr calling once more: a step that begins by
                        // sending frames m_out.msg again, and the first step rebuilds the request.
                        case enMsgIdNAK:
                            lh.trace(4, "Received NAK");
                            sub = enPrExchSendMsgToPp;
                            break;
                        case enMsgIdEOT:
                            lh.trace(4, "Received EOT");
                            again = true;
                            break;
                        default:
                            break;
                    }
                    break;
                }
                case enPrExchHandlMsgFromPp:
                    answer = makeCmdFromPp(answer);
                    if (answer == enPrUniStepRecvFromPp || answer == enPrUniStepDlgCash) {
                        // These steps end the call. For enPrUniStepDlgCash the reply is ready in
                        // m_out.msg and goes out at the start of the next call.
                        sub = enPrExchRecvMsgFromPp;
                    } else if (answer == enPrUniStepWait) {
                        // A wait command gets no reply beyond the ACK, so the receive goes on
                        // within this call. The limit is worked out anew on each pass and picks up
                        // the value makeCmdFromPp has just stored.
                        sub = enPrExchRecvMsgFromPp;
                        again = true;
                    }
                    break;
                default:
                    return enPrUniStepErrAny;
            }
        }
        return answer;
    } catch (...) {
        lh.setError(-4);
        lh.trace(6, "Error,4");
        lh.trace(7, "Unhandled exception!");
        return enPrUniStepErrException;
    }
}

// Answers field 39 as a number, or -1 when there is no message or no such field, so -1 must not be
// read as a status from the pin pad.
int32_t ProtUniposMain::PP_STATUS(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PP_STATUS", false, false);
    if (received == nullptr || !received->isFld(enUniFldId39TrStatus)) {
        lh.setError(-1);
        return -1;
    }
    const int32_t v = received->getFldInt(enUniFldId39TrStatus);
    lh.trace(4, "%d(%s)", v, findUniFldStValDescr(v)->pszName);
    return v;
}

// Chooses the next step from the fields of the received message alone. A command it does not know
// returns the step passed in.
int32_t ProtUniposMain::GET_NEW_STEP(int32_t step, MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "GET_NEW_STEP", false, false);
    int32_t answer = step;
    if (received != nullptr && received->isFld(enUniFldId25OpCode)) {
        lh.trace(3, "1");
        const int32_t code = received->getFldInt(enUniFldId25OpCode);
        // Tested before field 39, so a wait command never ends the transaction, even if it carries
        // a status.
        if (code == 21) {
            lh.trace(3, "1.1");
            answer = enPrUniStepWait;
        } else if (received->isFld(enUniFldId39TrStatus)) {
            lh.trace(3, "1.2");
            answer = PP_STATUS(received) == enFldStVal01Ok ? enPrUniStepTrResult : enPrUniStepErrTrans;
        } else {
            switch (code) {
                case 63:
                    lh.trace(3, "1.3");
                    // Field 65 picks the subject and field 64 the direction. With 16 the host link
                    // is opened (1) or closed (0); with 17 data goes from host to pin pad (1) or
                    // from pin pad to host (0). For example, 25=63, 64=1, 65=16 becomes
                    // enPrUniStepConnToHost. A missing field or another pair leaves the step as it
                    // was.
                    if (received->isFld(enUniFldId64UserCmdMode1) && received->isFld(enUniFldId65UserCmdMode2)) {
                        const int32_t m1 = received->getFldInt(enUniFldId64UserCmdMode1);
                        const int32_t m2 = received->getFldInt(enUniFldId65UserCmdMode2);
                        if (m1 == 1 && m2 == 16) {
                            lh.trace(3, "1.3.1 nMode1==1 nMode2==16");
                            answer = enPrUniStepConnToHost;
                        } else if (m1 == 0 && m2 == 16) {
                            lh.trace(3, "1.3.2 nMode1==0 nMode2==16");
                            answer = enPrUniStepDisconHost;
                        } else if (m1 == 0 && m2 == 17) {
                            lh.trace(3, "1.3.3 nMode1==0 nMode2==17");
                            answer = enPrUniStepPpHostCrypt;
                        } else if (m1 == 1 && m2 == 17) {
                            lh.trace(3, "1.3.4 nMode1==1 nMode2==17");
                            answer = enPrUniStepHostPpCrypt;
                        }
                    }
                    break;
                case 26:
                    lh.trace(3, "1.4");
                    answer = enPrUniStepConnToHost;
                    break;
                case 32:
                    lh.trace(3, "1.5");
                    answer = enPrUniStepConnToHost;
                    break;
                case 33:
                    lh.trace(3, "1.6");
                    answer = enPrUniStepConnToHost;
                    break;
                case 41:
                    lh.trace(3, "1.7");
                    // Ends the transaction as a result although the message carries no status
                    // field.
                    answer = enPrUniStepTrResult;
                    break;
                case 52:
                    lh.trace(3, "1.7");
                    answer = enPrUniStepDlgCash;
                    break;
                default:
                    lh.trace(3, "1.9");
                    break;
            }
        }
    } else {
        // Without field 25 the kind decides. A message of kind enMsgIdVData becomes a transaction
        // error, which makeCmdFromPp still passes to doResultHndl; anything else, no message
        // included, becomes enPrUniStepErrAny, for which no result is handled.
        if (received != nullptr && received->getKind() == enMsgIdVData) {
            lh.trace(3, "2.1");
            lh.trace(3, "2.1.2");
            answer = enPrUniStepErrTrans;
        } else {
            answer = enPrUniStepErrAny;
        }
        lh.trace(3, "2.2");
    }
    const UniStepDescr* row = getUniStepDescr(answer);
    lh.trace(4, "[Next step==============>%s]", row != nullptr ? row->sText : "?");
    return answer;
}

// Carries out the pin pad's command and prepares the reply in m_out.msg, but does not send it: the
// next makePpExchange call does. In the replies 0 stands for done and 1 for failed. For a connect
// command a successful doConnectToHost gives result 0, and the reply waits for the call with
// enPrUniStepConnToHost.
int32_t ProtUniposMain::makeCmdFromPp(int32_t step) {
    LogHelper lh(getLoggerPtr(), "PUV::makeCmdFromPp", false, false);
    MsgUniObj* received = m_in.msg.get();
    const int32_t hostTmOut =
        m_pHostParams != nullptr ? m_pHostParams->getTmOut() : prot::impl::host::svhyper::ProtHyperHostParams::TMOUT_DEFAULT;
    step = GET_NEW_STEP(step, received);
    MsgUniObj* out = m_out.msg.get();
    switch (step) {
        case enPrUniStepConnToHost:
            out->createMsgEcrPpCryptEcr(received, doConnectToHost(received) ? 0 : 1, nullptr, 0);
            break;
        case enPrUniStepHostPpCrypt: {
            // Kept in m_out.buf, which owns the block while the reply is built from it. A null or
            // empty block is answered with result 1 instead of a data field, so the pin pad still
            // gets a reply.
            m_out.buf = doRecvDataFromHost(received, hostTmOut);
            if (!m_out.buf.isNull() && m_out.buf->getSize() > 0)
                out->createMsgEcrPpCryptHost(received, 0, m_out.buf.get());
            else
                out->createMsgEcrPpResult(received, 1);
            break;
        }
        case enPrUniStepPpHostCrypt:
            out->createMsgEcrPpResult(received, doSendDataToHost(received) ? 0 : 1);
            break;
        case enPrUniStepDisconHost:
            out->createMsgEcrPpCryptEcr(received, doDisconnectHost(received) ? 0 : 1, nullptr, 0);
            break;
        case enPrUniStepWait:
            // Stored in the session and not put back here, so it also lengthens the receives of
            // later steps that read this limit.
            if (getSess() != nullptr)
                getSess()->setTmOut(prot::sess::enSessTmOutRecByteFromPP, RECV_WAIT_TMOUT);
            break;
        case enPrUniStepRecvFromPp:
            break;
        case enPrUniStepDlgCash: {
            ASessObj* sess = getSess();
            basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(sess);
            // The option selects a dialog or a message; with any other text nothing is shown. The
            // pin pad is answered with 0 in all of these cases, so the choice does not alter the
            // exchange.
            const String mode = prot::base::readOption(props, prot::base::OPT_VANTOR_PINPAD_UNIPOS_MODE);
            if (mode == "undlg_on")
                doCashDlg(received);
            else if (mode == "undlgmsg_on" || mode == "undlgmsg_off")
                doCashMessage(received);
            out->createMsgEcrPpResult(received, 0);
            break;
        }
        case enPrUniStepTrResult:
        case enPrUniStepErrTrans:
            // Approved and failed transactions share this handler, which takes the outcome from
            // the message itself. No reply is built, since both steps end the loop in doPpTr.
            doResultHndl(received);
            break;
        default:
            break;
    }
    return step;
}

} // namespace prot::impl::pinpad::unipos
