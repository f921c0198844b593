// The exchange of the Castles driver with the local pin-pad server NLKSRV,
// the journal file and the start of the server program.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "framework/config/AProperties.h"
#include "framework/io/DevFactory.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_append.h"
#include "platform/pv_fs.h"
#include "platform/pv_process.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/castles/KPrDezoMain.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::impl::ecr::EcrDataRequest;
using String = prot::base::AProtObj::String;
namespace pb = prot::base;

namespace {

// Levels for LogHelper, rising with severity. KPrDezoBase.cpp passes the same levels as plain
// numbers, such as 3 and 7.
constexpr int LV_DEBUG = 3;
constexpr int LV_INFO = 4;
constexpr int LV_WARN = 5;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

// Property that names the program doRestartVipSrv starts.
constexpr const char SRV_PATH_KEY[] = "srvvip.path";
// The SM value doConnectToHost sends when the message has no amount field.
constexpr const char DEFAULT_AMOUNT[] = "10002";
constexpr int LINE_ANSWER_MAX = 1024;

// Copies by size, so a zero byte inside the buffer does not shorten the string. An empty buffer
// returns early, before its data pointer is used.
std::string bytesText(const GCharBuffer& buf) {
    if (buf.getSize() <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize()));
}

} // namespace

// Joins host and port for ConnectN: host "pp" with port 5000 gives "pp:5000". An empty string
// means that no address is configured, and both callers test for it before they connect.
String KPrDezoMain::serverAddress(basalt::logger::ILogger* logger) {
    prot::io::tcpip::ProtAddrTcpip* addr = m_pHostParams.get() != nullptr ? m_pHostParams->getAddressTcpip() : nullptr;
    if (addr == nullptr || addr->getAddrTcpip() == nullptr)
        return String();
    const String host = addr->getAddrTcpip()->getHost();
    const int port = addr->getAddrTcpip()->getPort();
    LogHelper lh(logger, "KPrDezoMain::serverAddress", false, false);
    lh.trace(LV_INFO, "NLKSRV ip=%s:nPort=%d!", host.c_str(), port);
    const String joined = String::format("%s:%d", host.c_str(), port);
    lh.trace(LV_INFO, "NLKSRV connect adr = %s", joined.c_str());
    return joined;
}

// True says only that the exchange was attempted. Whether it brought an answer shows in
// m_pMsgAnswer, which doExecPpTrans leaves empty whenever it fails.
bool KPrDezoMain::doSendRecvHost1() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doSendRecvHost1");
    try {
        // The exchange needs the server's address and a Castles receipt.
        if (m_pHostParams.get() == nullptr || m_pReceipt == nullptr) {
            lh.trace(LV_ERROR, "Error,%s!", m_pHostParams.get() == nullptr ? "No host params" : "No Castles receipt");
            report(981, "KPrDezoMain::doSendRecvHost1,No host params or receipt!");
            lh.setError(-1);
            return false;
        }
        m_pMsgReq = new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND);
        m_pMsgReq->createEcrRequest(m_pRequest.get());
        doExecPpTrans(m_pRequest.get());
        return true;
    } catch (...) {
        lh.setError(-2);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Runs one exchange on its own connection: sends a single framed request, then reads frames until
// one with nMsgBlk 0 arrives. Frames with another block number carry journal text and go to the
// journal file. On true m_pMsgAnswer holds the final frame; on false it is empty.
bool KPrDezoMain::doExecPpTrans(EcrDataRequest* request) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doExecPpTrans");
    // Declared outside the try block so that the handler at the end can still close the link.
    GRefPtr<basalt::io::IDevice> device;
    try {
        // Dropped before anything can fail, so that an early return does not leave the answer of
        // the previous operation behind.
        m_pMsgAnswer.reset();
        m_pMsgReq = new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND);
        m_pMsgReq->createEcrRequest(request);
        if (m_pReceipt != nullptr && request != nullptr)
            m_pReceipt->setParam(pb::F_OPER, String(prot::impl::ecr::getEcrOperName(request->getReqType())));

        device = basalt::io::createDevice(m_pLogger, basalt::io::enDevTypeTcpCli);
        if (device.isNull()) {
            lh.setError(-2);
            return false;
        }
        const String address = serverAddress(getLoggerPtr());
        // An empty address skips ConnectN and is treated like a refused connection. The server
        // start serves a later request; this one fails without a second try.
        if (address.empty() || !device->ConnectN(address.c_str(), CONNECT_TMOUT_MS)) {
            doRestartVipSrv();
            lh.setError(-1);
            return false;
        }

        const std::string body = bytesText(m_pMsgReq->getMsgBuf());
        GRefPtr<KPrDezoMsg> out(new KPrDezoMsg(KPrDezoMsg::KIND_TO_SEND));
        // The body is passed as a C string, so it must not contain a zero byte.
        KPrDezoMsg::BufRef frame = out->createMsgToSend("P", 0, body.c_str());
        lh.dumpMaskedLevel(LV_DEBUG, "pBfToPos:", frame->getData(), frame->getSize(), 0);
        const int32_t sent = device->Send(frame->getData(), frame->getSize(), SEND_TMOUT_MS);
        lh.trace(LV_DEBUG, "nRet=%d!", static_cast<int>(sent));

        pb::ProtOptions* opts = getProtOptions();
        // The 60000 applies only when there are no options at all; doConnectToHost uses the same
        // rule.
        const int tmOutHost = opts != nullptr ? String::toInt(opts->m_sTmOutHost) : 60000;
        lh.trace(LV_DEBUG, "nTmOutHost =%d!", tmOutHost);

        prot::sess::ASessObj* sess = getSess();
        // Set by the final frame alone. The other ways out of the loop leave it false and share
        // the cleanup after it.
        bool answered = false;
        bool journalCleared = false;
        for (;;) {
            // The session's time limit holds between frames too.
            if (sess != nullptr && !sess->isContinue()) {
                lh.setError(-4);
                break;
            }
            // The session's total bounds every Castles operation.
            const int32_t wait = sessBoundWait(sess, true, tmOutHost);
            m_pMsgAnswer = KPrDezoMsg::recevieMsg(device.get(), wait, getLoggerPtr());
            // No message object came back at all. A frame that arrived but does not parse is the
            // separate case below, with -5 in place of -3.
            if (m_pMsgAnswer.get() == nullptr) {
                lh.setError(-3);
                break;
            }
            lh.trace(LV_DEBUG, "nMsgLen=%d,nMsgId=%d!", m_pMsgAnswer->getMsgBodyLen(), m_pMsgAnswer->getMsgKind());
            if (m_pMsgAnswer->getMsgRetCode() != enDezoMsgRetOk) {
                // A frame that does not parse ends the exchange without an answer.
                lh.trace(LV_ERROR, "Error,frame not parsed=%d(%s)!", m_pMsgAnswer->getMsgRetCode(),
                         getDezoMsgRetName(m_pMsgAnswer->getMsgRetCode()));
                m_pMsgAnswer.reset();
                lh.setError(-5);
                break;
            }
            if (m_pMsgAnswer->nMsgBlk == 0) {
                answered = true;
                break;
            }
            // The old journal is removed only once new journal text arrives, so an exchange
            // without any leaves the previous file in place. With frames of block 2, 1 and 0, the
            // first clears the file and is appended, the second is appended, and the third ends
            // the loop as the answer.
            if (!journalCleared) {
                clearStJournal();
                journalCleared = true;
            }
            // The result is not used: a journal that cannot be written does not stop the exchange.
            saveStPpJourn(m_pMsgAnswer->sMsgBody.c_str());
        }
        // When the session's time runs out between frames, m_pMsgAnswer still holds the last
        // journal frame. Dropping it keeps the caller from taking that frame for the answer.
        if (!answered)
            m_pMsgAnswer.reset();
        device->Disconnect();
        return answered;
    } catch (...) {
        lh.setError(-6);
        lh.trace(LV_FATAL, "Unhandled exception!");
        if (!device.isNull())
            device->Disconnect();
        m_pMsgAnswer.reset();
        return false;
    }
}

// Starts the server program if it is configured, present and not yet running; the first check that
// fails logs its reason and nothing is started. The result is false even after a successful start,
// because the request that led here has already failed.
bool KPrDezoMain::doRestartVipSrv() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doRestartVipSrv");
    try {
        basalt::utils::prop::AProperties* props = rtProperties();
        const String path = props != nullptr ? String(props->getProperty(SRV_PATH_KEY, "")) : String();
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        // The order of the checks matters: the empty path is ruled out before its first character
        // is read, and the leading slash ensures that the search for the last slash below finds
        // one.
        if (path.empty()) {
            lh.trace(LV_INFO, "No server program configured (%s)!", SRV_PATH_KEY);
        } else if (path[0] != '/') {
            // Programs are started from an absolute path only.
            lh.trace(LV_ERROR, "Error,%s must be an absolute path: %s!", SRV_PATH_KEY, path.c_str());
        } else if (sys == nullptr || !sys->isFile(path.c_str())) {
            lh.trace(LV_ERROR, "Error,server program %s not found!", path.c_str());
        } else if (basalt::utils::isProcessRunning(path.c_str())) {
            lh.trace(LV_INFO, "Server program %s runs already!", path.c_str());
        } else {
            // Detached, without a shell, in its own directory (changed in
            // the child only); the request does not wait for it.
            const size_t slash = path.rfind('/');
            // "/opt/srv/nlk" has its last slash at 8 and gives "/opt/srv". For "/nlk" the slash is
            // at 0 and the cut would be empty, hence the separate case for the root directory.
            const std::string dir = slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
            int error = 0;
            const long pid = pv::spawnProcess({std::string(path)}, dir, &error);
            if (pid < 0) {
                lh.trace(LV_ERROR, "Error,start of %s failed=%d!", path.c_str(), error);
            } else {
                pv::adoptChild(pid);
                lh.trace(LV_INFO, "Server program %s started,pid=%ld!", path.c_str(), pid);
                // A short, bounded wait until it shows as running, so that the
                // next request does not start it twice.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_START_WAIT_MS);
                // Ends when the program shows as running, when the child has already exited, or at
                // the deadline. The steady clock keeps the limit right if the system time is
                // changed meanwhile.
                while (!basalt::utils::isProcessRunning(path.c_str()) && pv::processAlive(pid) &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
    // Logged after each of the branches above, a successful start included, since it reports the
    // failed connection and not the start.
    lh.trace(LV_ERROR, "Error,Connect to NLKSRV!");
    return false;
}

// The option default serves only when there is no session or it has no options; otherwise the name
// from the options replaces it, even if empty. Clearing and appending both resolve the file here,
// which keeps them on the same one.
String KPrDezoMain::getStJournFullFileName() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::getStJournFullFileName", false, false);
    String name = prot::base::getOptDefault(prot::base::OPT_PROT_PP_JOURN);
    if (prot::sess::ASessObj* sess = getSess()) {
        if (pb::ProtOptions* opts = sess->getProtOptions())
            name = opts->m_sFlNmPosJourn;
    }
    GRefPtr<basalt::impl::simple::sys::GSysPathSymple> path(new basalt::impl::simple::sys::GSysPathSymple(name.c_str()));
    const String full = path->getFullPath();
    lh.trace(LV_INFO, "Journal File Name=%s!", full.c_str());
    return full;
}

// True means that the file is absent afterwards, so a journal that never existed counts as
// success.
bool KPrDezoMain::clearStJournal() {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::clearStJournal");
    try {
        const String file = getStJournFullFileName();
        lh.trace(LV_DEBUG, "Удаляем файл %s!", file.c_str());
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        if (sys == nullptr)
            return false;
        // Each pass looks before it deletes. Normally pass 0 deletes and pass 1 finds the file
        // gone, logs that and leaves. The outcome of a delete in the last pass is seen only by the
        // check after the loop.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!sys->isFile(file.c_str())) {
                if (attempt > 0)
                    lh.trace(LV_DEBUG, "Файл %s удален!", file.c_str());
                break;
            }
            lh.trace(LV_DEBUG, "Файл %s существует!", file.c_str());
            if (attempt > 0)
                lh.trace(LV_DEBUG, "Повторные попытки удаленя!");
            // An exception from one delete counts as a failed attempt; without this inner block it
            // would end the method and skip the remaining tries.
            try {
                sys->deleteFile(file.c_str());
            } catch (...) {
                lh.trace(LV_DEBUG, "KPrDezoMain::clearStReceipt(),Unhandled exception1!");
            }
        }
        if (sys->isFile(file.c_str())) {
            lh.trace(LV_ERROR, "Внимание!Ошибка удаления файла %s!", file.c_str());
            return false;
        }
        lh.trace(LV_DEBUG, "Файл %s отсутствует!", file.c_str());
        lh.trace(LV_DEBUG, "KPrDezoMain::clearStReceipt(),exit,true!");
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Appends the text as one line ended by CR LF. True means that the line was written; a null text
// is refused before the file is touched.
bool KPrDezoMain::saveStPpJourn(const char* text) {
    // The scope logs under EmvSessNlkvip, so look for that name in the log.
    LogHelper lh(getLoggerPtr(), "EmvSessNlkvip::saveStPpJourn");
    try {
        if (text == nullptr)
            return false;
        const String file = getStJournFullFileName();
        // Text and line end are joined first, so that they go to the file in one append.
        const pv::AppendResult done = pv::appendWholeToFile(file, std::string(text) + "\r\n");
        if (!done.opened) {
            lh.trace(LV_ERROR, "Error open file %s!", file.c_str());
            lh.setError(-1);
            return false;
        }
        // A torn tail ended, a failed write taken back: said with the file.
        for (const std::string& line : pv::appendReports(file, done))
            lh.trace(done.written ? LV_WARN : LV_ERROR, "%s", line.c_str());
        return done.written;
    } catch (...) {
        lh.setError(-2);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

// Sends a single text line on its own connection and returns the raw answer. A missing operation
// code, device, connection or answer all give an empty buffer, so callers test its size. Unlike
// doExecPpTrans, a failed connection does not start the server program here.
GRefPtr<GCharBuffer> KPrDezoMain::doConnectToHost(KPrDezoMsgNew& message) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::doConnectToHost");
    GRefPtr<GCharBuffer> out(new GCharBuffer());
    try {
        if (!message.isFld(enDezoFldId25OpCode))
            return out;
        GRefPtr<basalt::io::IDevice> device = basalt::io::createDevice(m_pLogger, basalt::io::enDevTypeTcpCli);
        if (device.isNull()) {
            lh.trace(LV_DEBUG, "EcrProtIpSimple::connect(),exit,1,false");
            return out;
        }
        const String address = serverAddress(getLoggerPtr());
        if (address.empty() || !device->ConnectN(address.c_str(), CONNECT_TMOUT_MS)) {
            lh.trace(LV_ERROR, "Error,Connect to NLKSRV!");
            return out;
        }
        const String op = message.getFields().getFld(enDezoFldId25OpCode).getValueStr();
        lh.dumpLevel(LV_DEBUG, "rpOpCode:", op.data(), static_cast<int>(op.size()), 0);
        String amount(DEFAULT_AMOUNT);
        if (message.isFld(enDezoFldId00Amount)) {
            amount = message.getFields().getFld(enDezoFldId00Amount).getValueStr();
            lh.dumpLevel(LV_DEBUG, "rpAmount:", amount.data(), static_cast<int>(amount.size()), 0);
        }
        // Operation code "26" without an amount field gives "OP:26;SM:10002". The line is sent as
        // it is, without the KPrDezoMsg frame that doExecPpTrans puts around its request.
        const String line = String::format("OP:%s;SM:%s", op.c_str(), amount.c_str());
        const int32_t sent = device->Send(reinterpret_cast<const unsigned char*>(line.data()),
                                          static_cast<int32_t>(line.size()), SEND_TMOUT_MS);
        lh.trace(LV_DEBUG, "nRet=%d!", static_cast<int>(sent));
        lh.dumpLevel(LV_DEBUG, "PpSend:", line.data(), static_cast<int>(line.size()), 0);
        pb::ProtOptions* opts = getProtOptions();
        const int tmOutHost = opts != nullptr ? String::toInt(opts->m_sTmOutHost) : 60000;
        unsigned char buf[LINE_ANSWER_MAX];
        const int32_t got = device->Recv(buf, LINE_ANSWER_MAX, tmOutHost);
        // A timeout or a failed read leaves the buffer empty.
        if (got > 0) {
            lh.dumpMaskedLevel(LV_DEBUG, "PpRecv:", buf, got, 0);
            out->assign(buf, got);
        }
        device->Disconnect();
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
    }
    return out;
}

// Reduces the message to the operation code alone; fields it held before are lost. Passed to
// doConnectToHost, it meets the check for that field and is sent with the default amount.
bool KPrDezoMain::createMsgToPpHostData(KPrDezoMsgNew& message) {
    LogHelper lh(getLoggerPtr(), "KPrDezoMain::createMsgToPpHostData");
    try {
        message.getFields().clear();
        const int len = getFldDescr(enDezoFldId25OpCode)->nMaxLen;
        // Cuts the code to the field's length: a maximum of 2 keeps "26", 1 gives "2". A negative
        // length is raised to 0 before the cast, as it would otherwise become a huge size and cut
        // nothing.
        const std::string code = std::string("26").substr(0, static_cast<size_t>(len > 0 ? len : 0));
        return message.getFields().addNewUniFld(enDezoFldId25OpCode, code.data(), static_cast<int>(code.size())) ==
               KPrListDezoFlds::ADD_OK;
    } catch (...) {
        lh.setError(-1);
        lh.trace(LV_FATAL, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad::castles
