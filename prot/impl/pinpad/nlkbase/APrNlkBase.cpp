/*
 * Exchanges nlk messages with a pin pad over m_pDevice: a message's buffer goes out as it is, and
 * the answer comes back as a header name, a length and a JSON body. initInstance has to run first,
 * since it creates the state object and finds the receipt that later takes the result codes. The
 * receive loop reads past status messages and ends on an operation message, a failure or the end
 * of the allowed time, leaving the message in m_pMsgIn and its end state in m_nLastRecvState. The
 * request type from the session data picks the answer deadline, and the waits for input are cut to
 * the session's remaining time. Sending, receiving, the address lookup and the port restart catch
 * exceptions and report through the log scope and the return value.
 */
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>

#include "framework/base/GCardMask.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/GThread.h"
#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ATimer.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/common/PpStaleInput.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::impl::ecr::EcrDataParams;
using prot::impl::pinpad::ProtPpConnHelper;
using String = basalt::base::string_new<char>;

namespace {

using namespace basalt::logger::levels;

// The length comes from count, not from a zero byte, so the text may hold zero bytes. count must
// not be negative, because the cast to size_t would turn it into a huge length, and it must lie
// within the buffer.
String textOf(const GCharBuffer& buf, int32_t count) {
    return String(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(count));
}

} // namespace

// m_pMsgOut holds a message of undefined kind from the start, so it is not null before the first
// request is built.
APrNlkBase::APrNlkBase(int32_t protId)
    : AProtObj(protId), m_pMsgOut(new MsgNlkObj(enNlkMsgIdNotDef)) {
    ensureNlkTablesRegistered();
}

APrNlkBase::~APrNlkBase() = default;

// Returns false for a missing session or an exception only. A session without a fitting receipt
// still counts as initialised; its result codes are then dropped by setReceiptResult.
bool APrNlkBase::initInstance(prot::sess::ASessObj* sess) {
    LogHelper scope(getLoggerPtr(), "PNB::initInstance");
    try {
        // The base class is initialised before the null check, so it sees a null session too. The
        // options, logger and system used below are asked for only after this call.
        AProtObj::initInstance(sess);
        if (sess == nullptr) {
            scope.trace(LOG_ERROR, "No session bound!");
            scope.setError(-2);
            return false;
        }
        prot::base::ProtOptions* opts = getProtOptions();
        // The system bound to this object goes first; the global one only fills in when none is
        // bound. The same choice is made for the timer and for the port restart.
        const String fileName =
            getStateFilePath(getSystem() != nullptr ? getSystem() : basalt::sys::getSystem());
        scope.trace(LOG_INFO, "sFlNameState=%s", fileName.c_str());
        // Saving is switched off only when options exist and their state flag converts to 0.
        // Without options the state object keeps its own setting.
        m_pState = new ProtNlkState(getLogger(), fileName.c_str());
        if (opts != nullptr && String::toInt(opts->m_sStateFlag) == 0)
            m_pState->setSaveEnabled(false);
        prot::base::AReceipt* receipt = sess->getSessReceipt();
        // Cleared first so that a second initialisation with a session that has no receipt does
        // not keep the pointer of the earlier one.
        m_pReceipt = nullptr;
        if (receipt != nullptr)
            m_pReceipt = dynamic_cast<PrNlkReceipt*>(receipt->getInterface(PrNlkReceipt::CLASS_NAME));
        if (m_pReceipt == nullptr)
            scope.trace(LOG_WARN, "The session receipt is no PrNlkReceipt!");
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// Reports false without touching m_pDevice, so false here says nothing about the state of the
// line. Sending and receiving test m_pDevice themselves.
bool APrNlkBase::connect(prot::base::APrAddr*, int32_t) {
    LogHelper scope(getLoggerPtr(), "PNB::connect", false, false);
    scope.trace(LOG_DEBUG, "Not connected here!");
    return false;
}

// Like connect, leaves m_pDevice as it is; a caller must not take the false for a line that failed
// to close.
bool APrNlkBase::disconnect() {
    LogHelper scope(getLoggerPtr(), "PNB::disconnect", false, false);
    scope.trace(LOG_DEBUG, "Not disconnected here!");
    return false;
}

// Without a receipt the result is silently dropped, so callers can report an outcome without
// testing m_pReceipt first.
void APrNlkBase::setReceiptResult(int32_t code, const char* text) {
    if (m_pReceipt != nullptr)
        m_pReceipt->setResultCode(code, text);
}

// The session is asked only while m_pRequest is null, and the request found is kept. To serve
// another request, m_pRequest has to be cleared or replaced first. With no session or no request
// the type is 0, which getOperDeadline maps to its default.
int32_t APrNlkBase::getReqOper() {
    if (m_pRequest.isNull()) {
        if (prot::sess::ASessObj* sess = getSess()) {
            GRefPtr<basalt::base::GBaseObj> obj = sess->getSessData(EcrDataRequest::CLASS_NAME);
            m_pRequest = dynamic_cast<EcrDataRequest*>(obj.get());
        }
    }
    return m_pRequest.isNull() ? 0 : m_pRequest->getReqType();
}

// Gives the time the receive loop grants after its first failed read, by request type. Type 24
// gets 3000 and type 20 gets 90000; a type without its own case, the 0 of a missing request
// included, gets 45000.
int32_t APrNlkBase::getOperDeadline(int32_t ecrOper) {
    switch (ecrOper) {
        case 4:
        case 6:
            return 15000;
        case 20:
        case 70:
        case 71:
            return 90000;
        case 24:
            return 3000;
        case 29:
        case 31:
        case 35:
        case 36:
            return 49000;
        default:
            return 45000;
    }
}

// A null address means failure, and the receipt tells the two causes apart by code, though both
// carry the same text: CODE_NO_PARAMS when the session holds no usable parameters, CODE_NO_ADDRESS
// when the parameters yield no address.
APrNlkBase::AddrRef APrNlkBase::getPpNlkAddress() {
    LogHelper scope(getLoggerPtr(), "PNB::getPpNlkAddress");
    try {
        prot::sess::ASessObj* sess = getSess();
        // Declared outside the if so that it still holds the session object while the plain
        // pointer params is in use below.
        GRefPtr<basalt::base::GBaseObj> obj;
        if (sess != nullptr)
            obj = sess->getSessData(EcrDataParams::CLASS_NAME);
        auto* params = dynamic_cast<EcrDataParams*>(obj.get());
        if (params == nullptr) {
            setReceiptResult(CODE_NO_PARAMS, TEXT_NO_ADDRESS);
            scope.setError(-2);
            return AddrRef();
        }
        scope.trace(LOG_INFO, "nLinkType=%d", static_cast<int>(params->m_nLinkType));
        AddrRef addr = ProtPpConnHelper::linkAddress(params);
        if (addr.isNull()) {
            setReceiptResult(CODE_NO_ADDRESS, TEXT_NO_ADDRESS);
            scope.setError(-3);
        }
        return addr;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return AddrRef();
    }
}

// Returns what the device's Send gave, negative on failure. 0 covers a missing device, an empty
// message, an exception and a Send that returned 0, so only a result above 0 tells that something
// went out.
int32_t APrNlkBase::sendNlkMsgToPp(int32_t, MsgNlkObj* message, int32_t) {
    LogHelper scope(getLoggerPtr(), "PNB::sendNlkMsgToPp");
    try {
        if (m_pDevice.isNull()) {
            scope.setError(-2);
            return 0;
        }
        // Clears what an earlier exchange left behind, so that an error read after this call
        // belongs to this send.
        m_pDevice->clearError();
        if (message == nullptr || message->getMsgBuffer().getSize() <= 0) {
            scope.trace(LOG_WARN, "Nothing to send!");
            return 0;
        }
        const GCharBuffer& buf = message->getMsgBuffer();
        scope.trace(LOG_DEBUG, "pBfEcrPp=%s", reinterpret_cast<const char*>(buf.getData()));
        const int32_t sent = m_pDevice->Send(buf.getData(), buf.getSize(), SEND_TMOUT);
        // A negative result is passed on unchanged after the scope error is set, so a caller has
        // to test the sign and not just for non-zero.
        if (sent != 0) {
            scope.dumpLevel(LOG_INFO, "SendMsgToPp :", buf.getData(), buf.getSize(), 0);
            if (sent < 0)
                scope.setError(-3);
            return sent;
        }
        return 0;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return 0;
    }
}

// Has to run before the request is sent: run afterwards, it would read off the answer as well.
// Returns 0 at once when there is no device or the session has no time left.
int32_t APrNlkBase::dropStaleInput() {
    // The line opens for each request, and a pin pad sends what it held at
    // once: what comes until the line is quiet is read off, within the
    // session's time.
    const int32_t quiet = sessBoundWait(getSess(), true, STALE_QUIET_MS);
    if (m_pDevice.isNull() || quiet <= 0)
        return 0;
    return prot::impl::pinpad::PpStaleInput::drop(m_pDevice.get(), getLoggerPtr(), "The request to the pin pad", quiet,
                                                  sessBoundWait(getSess(), true, STALE_DRAIN_MAX_MS));
}

// Reads until an operation message arrives or reading fails. The returned pointer alone does not
// prove success: after a broken body it is a message object with no content assigned, so
// m_nLastRecvState must be looked at too. It is null after a give-up, without a device, on an
// exception, or when reading ends before any "{" was seen.
APrNlkBase::MsgRef APrNlkBase::recvNlkMsgFromPp(int32_t, int32_t byteTmOut) {
    LogHelper scope(getLoggerPtr(), "PNB::recvNlkMsgFromPp");
    try {
        if (m_pDevice.isNull()) {
            scope.setError(-2);
            return MsgRef();
        }
        basalt::io::IDevice* dev = m_pDevice.get();
        // The device error decides below between waiting on and ending as a lost line, so an old
        // error must not survive into this call.
        dev->clearError();
        scope.trace(LOG_INFO, "TmOut = %d", static_cast<int>(byteTmOut));
        GCharBuffer hdr(HDR_BUF_SIZE, 0);
        GCharBuffer val(HDR_VAL_BUF_SIZE, 0);
        GCharBuffer body(BODY_BUF_SIZE, 0);
        basalt::sys::AGSystem* sys = getSystem() != nullptr ? getSystem() : basalt::sys::getSystem();
        GRefPtr<basalt::sys::ATimer> timer;
        if (sys != nullptr)
            timer = sys->createTimer();
        // Every read ends at the session's total, which bounds every nlk
        // operation: the answer comes when the total runs out, not one byte
        // time-out later. A header byte waits at least 1 ms: the session's
        // own check may lag its timer by a millisecond, and the loop must
        // not spin meanwhile.
        prot::sess::ASessObj* sess = getSess();
        // Worked out anew for each header byte, because the session's time left shrinks during the
        // loop. With byteTmOut 500 and a session bound of 0 the wait is 1; with byteTmOut 0 the
        // bound value is used as it is.
        const auto headerByteWait = [sess, byteTmOut] {
            const int32_t wait = sessBoundWait(sess, true, byteTmOut);
            return wait > 0 || byteTmOut <= 0 ? wait : 1;
        };
        const uint32_t deadline = static_cast<uint32_t>(getOperDeadline(getReqOper()));

        int32_t pos = 0;
        int32_t total = 0;
        // Set by the first read that brings nothing and not cleared again in this call. The
        // deadline timer therefore starts once, and bytes or status messages that come later do
        // not extend it.
        bool readFailed = false;
        int32_t bodyLen = 0;
        int32_t leadingWhite = 0;
        int32_t state = enRecvStart;
        MsgRef result;
        bool gaveUp = false;

        // Each round first decides whether reading may go on, then does one step of the state
        // machine. The loop stops only because the end states are numbered from enRecvEndOperation
        // upwards; a new reading state must get a lower value than that.
        while (state < enRecvEndOperation) {
            // May reading go on?
            if (sess != nullptr && !sess->isContinue()) {
                gaveUp = true;
            } else if (!readFailed) {
                if (!timer.isNull() && timer->isStarted())
                    timer->stop();
            } else if (!timer.isNull() && timer->isStarted()) {
                if (timer->getTimeLeft() == 0)
                    gaveUp = true;
            } else if (!timer.isNull()) {
                // Starts in the round after the first failed read; later rounds give up once no
                // time is left. Without a system object there is no timer, and this deadline does
                // not apply.
                timer->start(deadline);
            }
            if (gaveUp) {
                // Drops a status message kept from an earlier round, so that a time-out does not
                // hand it out as the answer.
                result.reset();
                setReceiptResult(CODE_RESP_TMOUT, TEXT_RESP_TMOUT);
                scope.trace(LOG_ERROR, "%s", TEXT_RESP_TMOUT);
                break;
            }

            switch (state) {
                case enRecvStart:
                    pos = 0;
                    total = 0;
                    state = enRecvHdrName;
                    break;

                case enRecvHdrName: {
                    const int32_t b = dev->RecvByte(headerByteWait());
                    if (b >= 0) {
                        // Tested before the write, so the last index used is HDR_BUF_SIZE - 1, the
                        // ":" included. A longer name ends the call as an overflow.
                        if (pos >= HDR_BUF_SIZE) {
                            scope.trace(LOG_ERROR, "Error2, Received bytes=%d > rpBufJsonHdrPref->getSize()=%d",
                                        static_cast<int>(pos), static_cast<int>(HDR_BUF_SIZE));
                            state = enRecvEndOverflow;
                            break;
                        }
                        hdr.getData()[pos] = static_cast<unsigned char>(b);
                        // The name is logged but compared with nothing: whatever stands before the
                        // first ":" passes as the name. Line ends left over after a previous body
                        // thus simply land in front of the next name.
                        if (b == ':') {
                            scope.dumpLevel(LOG_INFO, "============>Json Header:", hdr.getData(), pos + 1, 0);
                            pos = 0;
                            state = enRecvHdrValue;
                        } else {
                            ++pos;
                            ++total;
                        }
                    } else {
                        readFailed = true;
                        const int32_t err = dev->getError();
                        // Error 0 or a time-out means only that no byte has come yet: the state
                        // stays, and the top of the loop checks the session and the deadline
                        // before the next try. Any other error ends the call.
                        if (err != 0 && err != basalt::io::enDevErrTmOut) {
                            scope.trace(LOG_WARN, "Device error %d while waiting for a header!", static_cast<int>(err));
                            // No byte can come any more: the request ends now, as a lost line.
                            setReceiptResult(CODE_LINE_LOST, TEXT_LINE_LOST);
                            scope.trace(LOG_ERROR, "%s!", TEXT_LINE_LOST);
                            // With the line lost there is nothing left for the session timer to
                            // limit.
                            if (sess != nullptr)
                                sess->stopSessTimer();
                            state = enRecvEndDevError;
                        } else {
                            ++pos;
                            ++total;
                        }
                    }
                    break;
                }

                case enRecvHdrValue: {
                    const int32_t b = dev->RecvByte(headerByteWait());
                    if (b >= 0) {
                        if (pos >= HDR_VAL_BUF_SIZE) {
                            scope.trace(LOG_ERROR, "Error2, Received bytes=%d > rpBufJsonHdrVal->getSize()=%d",
                                        static_cast<int>(pos), static_cast<int>(HDR_VAL_BUF_SIZE));
                            state = enRecvEndOverflow;
                            break;
                        }
                        val.getData()[pos] = static_cast<unsigned char>(b);
                        // The "{" ends the value and already belongs to the body. For the value "
                        // 27" followed by CR, LF and "{", pos is 5 here, the five characters
                        // before the brace are parsed to 27, and leadingWhite becomes 3. An
                        // unreadable length becomes -1, which the range check in the body state
                        // rejects.
                        if (b == '{') {
                            scope.dumpLevel(LOG_INFO, "============>Json Hdr Val:", val.getData(), pos + 1, 0);
                            // The length between ":" and "{", blanks and the
                            // line end around it; anything else is no length.
                            bodyLen = basalt::base::readStrictCount(
                                          std::string_view(reinterpret_cast<const char*>(val.getData()),
                                                           static_cast<size_t>(pos)))
                                          .value_or(-1);
                            scope.trace(LOG_INFO, "nLenJsonMsg = %d", static_cast<int>(bodyLen));
                            // White space before the "{", which a pin pad may
                            // count in its length.
                            leadingWhite = static_cast<int32_t>(
                                std::count_if(val.getData(), val.getData() + pos, [](unsigned char c) {
                                    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
                                }));
                            // The brace was consumed with the header value, so it is put back as
                            // the first body byte and the reads below write from offset 1.
                            // Clearing first removes the rest of a longer body from an earlier
                            // status message.
                            body.fill();
                            body.getData()[0] = '{';
                            pos = 1;
                            // Created before the body is read, so a body that fails afterwards
                            // leaves this empty object as the result, not the status message of an
                            // earlier round.
                            result = new MsgNlkObj(enNlkMsgIdNotDef);
                            state = enRecvBody;
                        } else {
                            ++pos;
                            ++total;
                        }
                    } else {
                        readFailed = true;
                        // A closed peer or a failed line gives no more bytes:
                        // waiting on for the value would only spin.
                        const int32_t err = dev->getError();
                        if (err != 0 && err != basalt::io::enDevErrTmOut) {
                            scope.trace(LOG_WARN, "Device error %d while reading a header!", static_cast<int>(err));
                            // No byte can come any more: the request ends now, as a lost line.
                            setReceiptResult(CODE_LINE_LOST, TEXT_LINE_LOST);
                            scope.trace(LOG_ERROR, "%s!", TEXT_LINE_LOST);
                            if (sess != nullptr)
                                sess->stopSessTimer();
                            state = enRecvEndDevError;
                        }
                    }
                    break;
                }

                case enRecvBody: {
                    // Has to stand before the reads, because bodyLen sets how many bytes go into
                    // the body buffer. Lengths of 0 and the -1 of an unreadable value end here as
                    // well.
                    if (bodyLen < 1 || bodyLen > MsgNlkObj::MAX_BODY_LEN) {
                        scope.trace(LOG_ERROR, "Error3, nLenJsonMsg=%d is out of 1..%d!", static_cast<int>(bodyLen),
                                    static_cast<int>(MsgNlkObj::MAX_BODY_LEN));
                        readFailed = true;
                        state = enRecvEndFailed;
                        break;
                    }
                    // The announced bytes after the "{", all within the byte
                    // time-out from the start of the body, as long as the
                    // session goes on.
                    const int32_t need = bodyLen - 1;
                    int32_t got = 0;
                    const auto bodyUntil =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(byteTmOut > 0 ? byteTmOut : 0);
                    // Short of the announced length by no more than the white
                    // space before the "{", the bytes read are the message
                    // once they hold one whole JSON text.
                    const auto wholeShort = [&] {
                        return got < need && need - got <= leadingWhite &&
                               MsgNlkObj::isWholeJsonText(body.getData(), got + 1);
                    };
                    bool shortWhole = false;
                    while (got < need) {
                        // Checked before each partial read, because the check at the top of the
                        // outer loop does not run while a body is being collected.
                        if (sess != nullptr && !sess->isContinue()) {
                            gaveUp = true;
                            break;
                        }
                        // The cast cuts off fractions: with 0.7 ms left the value is 0 and reading
                        // ends.
                        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 bodyUntil - std::chrono::steady_clock::now())
                                                 .count();
                        if (left <= 0)
                            break;
                        // A serial read holds on until its time-out, where a TCP
                        // read hands over each byte: the session's time left
                        // bounds it too.
                        const int32_t wait = sessBoundWait(sess, true, static_cast<int32_t>(left));
                        const int32_t n = dev->Recv(body.getData() + 1 + got, need - got, wait);
                        // Unlike in the header states, a read without bytes is not tried again,
                        // whether by time-out or by error. What has arrived is judged after the
                        // loop.
                        if (n <= 0)
                            break;
                        got += n;
                        // Tested after each read so that a body whose length counted white space
                        // ends at once, without waiting for bytes that will not come.
                        if (wholeShort()) {
                            shortWhole = true;
                            break;
                        }
                    }
                    if (gaveUp) {
                        result.reset();
                        setReceiptResult(CODE_RESP_TMOUT, TEXT_RESP_TMOUT);
                        scope.trace(LOG_ERROR, "%s", TEXT_RESP_TMOUT);
                        // This state only ends the loop. As gaveUp is set, the stored end state
                        // becomes enRecvStart, the same as for a give-up at the top of the loop.
                        state = enRecvEndFailed;
                        break;
                    }
                    scope.trace(LOG_INFO, "Warning!!! Received %d bytes", static_cast<int>(got));
                    // A short body is accepted only under the white-space rule; any other shortage
                    // is a failed read and ends the call.
                    if (got < need && (shortWhole || wholeShort())) {
                        scope.trace(LOG_INFO, "The length counts %d bytes of white space before the body!",
                                    static_cast<int>(need - got));
                    } else if (got < need) {
                        scope.trace(LOG_ERROR, "Error4, the body is incomplete: %d of %d bytes!",
                                    static_cast<int>(got + 1), static_cast<int>(bodyLen));
                        readFailed = true;
                        state = enRecvEndFailed;
                        break;
                    }
                    // Masking and recoding are done only when the level is written. They work on a
                    // copy, so the message itself is built from the bytes as received.
                    if (scope.writes(LOG_INFO)) {
                        // The body as the log shows it: card-data members masked.
                        const std::string shown = basalt::base::maskCardDataInJson(textOf(body, got + 1));
                        scope.dumpMaskedLevel(LOG_INFO, "============>Json Body:", shown.data(),
                                              static_cast<int>(shown.size()), 0);
                        // The pin pad writes UTF-8; the log is cp1251.
                        scope.trace(LOG_INFO, "sJsonBody=%s,nLen=%d",
                                    nlkUtf8ToCp1251(nullptr, shown.data(), shown.size()).c_str(),
                                    static_cast<int>(got + 1));
                    }
                    // The length is what was read plus the "{", not the announced one. In the
                    // example of 27 announced and 25 received, 25 is passed on.
                    result->assignMsgPpEcr(body.getData(), got + 1);
                    pos += got;
                    total += got;
                    const int32_t kind = result->getMsgKind();
                    // A status message is not the answer, so the next header is awaited. The state
                    // goes back to the header name and not to enRecvStart, which would reset the
                    // running total. An operation message ends the call well; any other kind ends
                    // it as failed.
                    if (kind == enNlkMsgIdStatus) {
                        pos = 0;
                        hdr.fill();
                        val.fill();
                        state = enRecvHdrName;
                    } else if (kind == enNlkMsgIdOperation) {
                        state = enRecvEndOperation;
                    } else {
                        state = enRecvEndFailed;
                    }
                    break;
                }

                default:
                    state = enRecvEndFailed;
                    break;
            }
        }
        // A give-up is stored as enRecvStart, a value the loop does not otherwise end with, so it
        // can be told from a lost line, an overflow or a bad body. The state and m_pMsgIn are
        // written only here: without a device or after an exception both keep the values of the
        // previous call.
        m_nLastRecvState = gaveUp ? enRecvStart : state;
        scope.trace(LOG_INFO, "END RECV.MSG: nOffsetTotal=%d", static_cast<int>(total));
        m_pMsgIn = result;
        return result;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return MsgRef();
    }
}

// True means that restartPort returned non-zero. With no system object at all nothing is restarted
// and the result is false.
bool APrNlkBase::devRestart() {
    LogHelper scope(getLoggerPtr(), "PNB::devRestart");
    try {
        prot::sess::ASessObj* sess = getSess();
        if (sess != nullptr)
            sess->sessUiShow(true);
        String text(RESTART_WARNING);
        prot::base::ProtOptions* opts = getProtOptions();
        // Without options the built-in default of the dialog option decides. 0 skips both the
        // message and the pause, and the port is restarted at once.
        const int32_t dlg = opts != nullptr
                                ? String::toInt(opts->m_sUiDlgPinpad)
                                : String::toInt(String(prot::base::getOptDefault(prot::base::OPT_UI_DLG_PINPAD)));
        if (dlg != 0) {
            if (sess != nullptr)
                sess->sessUiShowState(text, RESTART_SHOW_MS);
            // The pause ends at the session's total, which bounds every nlk
            // operation (as it bounds the reads).
            const int32_t pause = sessBoundWait(sess, true, RESTART_WAIT_MS);
            if (pause > 0)
                basalt::base::sleepMs(static_cast<uint32_t>(pause));
        }
        basalt::sys::AGSystem* sys = getSystem() != nullptr ? getSystem() : basalt::sys::getSystem();
        const int rc = sys != nullptr ? sys->restartPort("") : 0;
        scope.trace(LOG_INFO, "restartPort=%d", rc);
        return rc != 0;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad::nlkbase
