/*
 * Speaks a framed protocol with a pin pad over an IDevice: frames go out whole, single control
 * bytes acknowledge or refuse, and incoming frames are checked and turned into message objects.
 * initInstance comes first, as it makes the state object and the receive timer. recvMPack is the
 * full receive, a step machine that joins messages sent in several blocks, while rcv is a plainer
 * loop for one frame. Both shorten their waits to what the session allows and ask it between reads
 * whether to go on. The step and the count of ACKs in a row are members, so they outlast a single
 * call.
 */
#include "prot/impl/pinpad/unipos/AProtUniposBase.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ATimer.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::KPrObjHelper;

namespace {

constexpr int kHeadLen = 3;  // start byte and LEN
constexpr int kCrcLen = 2;

// The bytes that may open an item. While recvMPack hunts for a start, everything else is junk.
bool isStartOrCtrl(unsigned char c) {
    return c == UNI_STX || c == UNI_SOH || c == UNI_ACK || c == UNI_NAK || c == UNI_EOT;
}

// A block-header entry as a whole decimal number (blanks around it
// allowed); -1 when it is none or does not fit.
int32_t digitsToInt(const unsigned char* p, int32_t n) {
    // An empty entry gives -1 as well, so it cannot be taken for a real 0, which in the second
    // header entry marks the last block.
    if (p == nullptr || n <= 0)
        return -1;
    return basalt::base::readStrictCount(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)))
        .value_or(-1);
}

// What a byte read of the receive answers for bytes read as a chunk.
constexpr int CHUNK_STORED = 0x100;

// How many bytes the receive step waits for before it acts: the offset it
// acts at less the offset reached (at least 1; 1 while hunting).
int32_t bytesAwaited(int32_t step, int32_t offset, int32_t msgLen, int32_t blkHeaderLen) {
    // Example: after the start byte the offset is 1 and the length step acts at 4, so 3 bytes are
    // awaited. With a length of 20 the whole frame is 20 + 3 + 2 = 25 bytes, so from offset 4
    // another 21 are.
    int32_t at = 0;
    switch (step) {
        case enMpStepSTX:
        case enMpStepSOH:
            at = kHeadLen + 1;
            break;
        case enMpStepOneBlockModeWaitEnd:
        case enMpStepBlkNextDataBody:
            at = msgLen + kHeadLen + kCrcLen;
            break;
        case enMpStepBlkHeader:
            at = kHeadLen + 2;
            break;
        case enMpStepFirstBlkBody:
            at = blkHeaderLen + 9;
            break;
        default:
            break;
    }
    return at - offset > 1 ? at - offset : 1;
}

// Low byte first: the bytes 0x34 0x12 give 0x1234. The caller makes sure that both bytes are
// there.
uint32_t le16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

} // namespace

// The index keeps pointers into the table rather than copies, so the table must stay in place as
// long as the object lives. Of two rows with the same id the later one wins.
AProtUniposBase::AProtUniposBase(int32_t protId) : AProtObj(protId) {
    int count = 0;
    const UniFldDescr* table = getUniFldTable(&count);
    for (int i = 0; i < count; ++i)
        m_fldIndex[table[i].nFldId] = &table[i];
    resetPairs();
}

AProtUniposBase::~AProtUniposBase() = default;

void AProtUniposBase::resetPairs() {
    m_out.msg = new MsgUniObj(enMsgIdFData);
    m_out.buf = new GCharBuffer();
    m_in.msg = new MsgUniObj(enMsgIdFData);
    m_in.buf = new GCharBuffer();
}

// Without a request the operation is 0, which takes the default period in isRecvTimeOver.
int32_t AProtUniposBase::getOper() const {
    return m_pRequest.get() != nullptr ? m_pRequest->getReqType() : 0;
}

bool AProtUniposBase::initInstance(prot::sess::ASessObj* sess) {
    // Taken before the base is initialised, so that the handler below can still log when the base
    // throws before it has a logger of its own.
    basalt::logger::ALogger* earlyLog = sess != nullptr ? sess->getLoggerPtr() : nullptr;
    try {
        // Runs even for a null session, which is refused only afterwards, when the error can be
        // logged.
        AProtObj::initInstance(sess);
        LogHelper lh(getLoggerPtr(), "APUBase::initInstance");
        if (sess == nullptr) {
            lh.setError(-3);
            return false;
        }
        prot::base::ProtOptions* opts = getProtOptions();
        const String flName = getStateFilePath(m_pSystem.get());
        // The state object is made in any case; without options, or with a flag that reads as 0,
        // only its saving is switched off.
        m_pState = new ProtUniposState(m_pLogger, flName.c_str());
        if (opts == nullptr || String::toInt(opts->m_sStateFlag) == 0)
            m_pState->setSaveEnabled(false);

        // A missing entry, or one of another type, leaves the pointer null and does not fail the
        // initialisation. The receipt below is treated the same way, so both must be tested before
        // use.
        m_pHostParams = dynamic_cast<prot::impl::host::svhyper::ProtHyperHostParams*>(
            sess->getSessData(prot::sess::SESS_KEY_HOST_PARAMS).get());
        prot::base::AReceipt* receipt = sess->getSessReceipt();
        m_pReceipt = receipt != nullptr
                         ? dynamic_cast<ProtUniposReceipt*>(receipt->getInterface(ProtUniposReceipt::CLASS_NAME))
                         : nullptr;
        // Without a system there is no timer, and recvMayGoOn and isRecvTimeOver then see no time
        // limit of their own.
        if (m_pSystem.get() != nullptr)
            pTmRecvLimit = m_pSystem->createTimer();
        return true;
    } catch (...) {
        basalt::logger::ALogger* log = getLoggerPtr() != nullptr ? getLoggerPtr() : earlyLog;
        if (log != nullptr)
            log->trace(7, "APUBase::initInstance:Unhandled exception!");
        return false;
    }
}

// No link is opened here. The answer is false either way, and the error code alone tells a given
// address (-2) from a null one (-1).
bool AProtUniposBase::connect(prot::base::APrAddr* addr, int32_t) {
    LogHelper lh(getLoggerPtr(), "APUBase::connect");
    lh.setError(addr != nullptr ? -2 : -1);
    return false;
}

bool AProtUniposBase::disconnect() {
    return false;
}

// One step back is remembered, and enMpStepAckBack returns to it. Setting a step twice in a row
// therefore loses the one before.
void AProtUniposBase::setMpStep(int32_t step) {
    m_enMpStepPrev = m_enMpStepAct;
    m_enMpStepAct = step;
}

// Counts the ACKs sent in a row; any other byte sets the count back to 0. The count moves before
// the send and whatever its result, but not when there is no device. The wrong-CRC step of
// recvMPack reads it to tell a silent pin pad.
int AProtUniposBase::sendAckNak(unsigned char byte) {
    LogHelper lh(getLoggerPtr(), "APUBase::sendAckNak", false, false);
    lh.trace(4, "Send:0x%02X", byte);
    IDevice* dev = m_pDevice.get();
    if (dev == nullptr) {
        lh.setError(-1);
        return -1;
    }
    if (byte == UNI_ACK)
        ++m_nAckCnt;
    else
        m_nAckCnt = 0;
    return dev->SendByte(byte, SEND_TMOUT);
}

// Answers the number of bytes sent, or 0 for a missing device or message, an empty frame or an
// exception, so a caller need only test for 0.
int AProtUniposBase::snd(int32_t step, MsgUniObj* msg, int32_t) {
    LogHelper lh(getLoggerPtr(), "APUBase::snd", false, false);
    try {
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr || msg == nullptr) {
            lh.setError(-2);
            return 0;
        }
        // An error left from an earlier exchange must not be taken for one of this send.
        dev->clearError();
        msg->getFields().traceList();
        const GCharBuffer& frame = msg->getRawBuffer();
        const int n = frame.getSize();
        const int sent = n > 0 ? dev->Send(frame.getData(), n, SEND_TMOUT) : 0;
        if (sent == 0) {
            lh.setError(-1);
            return 0;
        }
        // Card numbers, cryptograms and transaction data are starred.
        std::string shown = maskUniFrame(frame.getData(), n);
        // For these two steps up to ten more characters of the logged text are starred, positions
        // 20 to 29: a text of 25 characters loses 20 to 24. The frame has already been sent and is
        // not touched.
        if ((step == 2 || step == 3) && shown.size() > 20) {
            for (size_t i = 20; i < shown.size() && i < 30; ++i)
                shown[i] = '*';
        }
        lh.dumpMaskedLevel(4, "SendMsgToPp :", shown.data(), static_cast<int>(shown.size()), 0);
        return sent;
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return 0;
    }
}

int AProtUniposBase::recvAckNak(int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "APUBase::recvAckNak", false, false);
    IDevice* dev = m_pDevice.get();
    if (dev == nullptr) {
        lh.setError(-1);
        return -1;
    }
    // A negative answer goes back to the caller as it is. The log shows only its low eight bits,
    // so -1 appears there as 0xFF.
    const int b = dev->RecvByte(sessWait(tmOut));
    lh.trace(4, "Recv:0x%02X", b & 0xFF);
    return b;
}

// The wait is bounded by the session's total only if there is a session and it does not count the
// running operation as unlimited.
int32_t AProtUniposBase::sessWait(int32_t waitMs) {
    prot::sess::ASessObj* sess = getSess();
    return sessBoundWait(sess, sess != nullptr && !sess->isUnLimitedOper(getOper()), waitMs);
}

// Reads two decimal entries from a block, where data points just past LEN. The first length field
// is at 3 and its text at 5; with a first text of l1 bytes the second length is at l1 + 6 and its
// text at l1 + 8. An entry that cannot be read as a number becomes -1.
UniBlkHeader AProtUniposBase::parseBlkHeader(KPrObjHelper& helper, const unsigned char* data, int32_t length) {
    LogHelper lh(getLoggerPtr(), "APUBase::parseBlkHeader", false, false);
    UniBlkHeader ret;
    if (data == nullptr)
        return ret;
    // Every entry, its length field and its text, lies inside the block's
    // length bytes: the pin pad's own field lengths are not followed past it.
    const int64_t len = length;
    // The first length field takes the bytes 3 and 4, so a shorter block cannot even hold that.
    if (len < 5) {
        lh.trace(6, "Error,the block of %d bytes has no header entries!", length);
        return ret;
    }
    // The sum below reaches past the second length field, so that field may be read once the test
    // has passed. Example: in a block of 12 bytes with a first text of 2, the second text starts
    // at 10 and may have 2 bytes; 3 would be refused. The 64-bit type keeps the sums from
    // overflowing.
    const int64_t l1 = helper.getBlkFieldLen(data + 3);
    if (5 + l1 + 3 > len) {
        lh.trace(6, "Error,the block header entry of %d bytes runs past the block of %d bytes!", static_cast<int>(l1),
                 length);
        return ret;
    }
    ret.nFld01Data = digitsToInt(data + 5, static_cast<int32_t>(l1));
    const int64_t l2 = helper.getBlkFieldLen(data + l1 + 6);
    if (l1 + 8 + l2 > len) {
        lh.trace(6, "Error,the block header entry of %d bytes runs past the block of %d bytes!", static_cast<int>(l2),
                 length);
        // The first entry was read already; it is taken back so that the caller does not get half
        // a header.
        ret.nFld01Data = -1;
        return ret;
    }
    ret.nFld02Data = digitsToInt(data + l1 + 8, static_cast<int32_t>(l2));
    lh.trace(4, "stRet.nFld01Data=%d, stRet.nFld02Data=%d", ret.nFld01Data, ret.nFld02Data);
    return ret;
}

// The receive limit counts only while hunting for a start byte, so an item that has begun is not
// cut off here. Inside an item it is asked only after a failed read, through handleRecvError. The
// session's stop counts in both cases.
bool AProtUniposBase::recvMayGoOn(bool hunting) {
    prot::sess::ASessObj* sess = getSess();
    if (sess != nullptr && !sess->isContinue())
        return false;
    return !hunting || pTmRecvLimit.isNull() || !pTmRecvLimit->isStarted() || pTmRecvLimit->getTimeLeft() > 0;
}

// The first call starts the timer and answers false, so in recvMPack the period runs from the
// first silence handled, not from the start of the receive. recvMPack does not stop the timer, so
// a further receive goes on with the time left as long as it runs.
bool AProtUniposBase::isRecvTimeOver(int32_t) {
    prot::sess::ASessObj* sess = getSess();
    if (sess != nullptr && !sess->isContinue())
        return true;
    if (pTmRecvLimit.isNull())
        return false;
    if (pTmRecvLimit->isStarted())
        return pTmRecvLimit->getTimeLeft() == 0;
    // Milliseconds. The operation picks the period: the session's pin-pad time-out, or 6000
    // without a session, for the first group, 90 seconds for the second, 3 seconds for operation
    // 24 and 45 seconds for the rest.
    int64_t period = 45000;
    switch (getOper()) {
        case 4:
        case 6:
        case 29:
        case 31:
        case 35:
        case 36:
            period = sess != nullptr ? sess->getTmOut(prot::sess::enSessTmOutPinPad, 6000) : 6000;
            break;
        case 20:
        case 70:
        case 71:
            period = 90000;
            break;
        case 24:
            period = 3000;
            break;
        default:
            break;
    }
    pTmRecvLimit->start(static_cast<uint32_t>(period));
    return false;
}

// Answers what ended the wait: 1 a broken device, 2 the time limit, 3 the pin-pad timer, 4 the
// byte timer, 0 nothing yet. The order is the rank, so a broken device is reported even when time
// has run out too. Only 1 and 2 change the step; 3 and 4 leave it to the caller.
int AProtUniposBase::handleRecvError(KPrObjHelper& helper, UniMpBlkInfo&, IDevice* device) {
    LogHelper lh(getLoggerPtr(), "APUBase::handleRecvError", false, false);
    if (helper.handleDevError(device)) {
        lh.trace(6, "Error,The device is broken!");
        setMpStep(enMpStepErrDevice);
        return 1;
    }
    if (isRecvTimeOver(getMpStep())) {
        lh.trace(6, "Error,The timeout is over!");
        setMpStep(enMpStepEnd);
        return 2;
    }
    // While the timer started after a NAK runs, it stands in for the byte timer, which is then not
    // asked.
    if (!pTmPinPad.isNull() && pTmPinPad->isStarted()) {
        if (pTmPinPad->getTimeLeft() == 0) {
            lh.trace(4, "pTmPinPad--->STOP!");
            return 3;
        }
        return 0;
    }
    if (!pTmByte.isNull() && pTmByte->getTimeLeft() == 0)
        return 4;
    return 0;
}

// Each turn reads what the current step still needs and then acts on the step, until the step
// reaches enMpStepEnd or beyond. The item is made as soon as a start byte is seen, so after a
// time-out or a device error it can be non-null and still unfilled. The step tells a complete
// message from a broken one.
AProtUniposBase::MsgRef AProtUniposBase::recvMPack(int32_t step, int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "APUBase::recvMPack", false, false);
    MsgRef item;
    IDevice* dev = m_pDevice.get();
    if (dev == nullptr) {
        lh.setError(-2);
        return item;
    }
    int32_t offset = 0;
    int32_t msgLen = 0;
    try {
        dev->clearError();
        KPrObjHelper helper(this, tmOut);
        lh.trace(4, "nTmOutOrig = %d", tmOut);
        setMpStep(enMpStepWaitStart);
        unsigned char* buf = helper.getRecvBuf();
        const int32_t cap = helper.getRecvBufSize();
        const bool mask = step >= 1 && step <= 3;
        // Terminal information has its own time-out for each read; the helper above still gets the
        // caller's.
        const int32_t readTm = getOper() == OPER_TERMINFO ? TERMINFO_BYTE_TMOUT : tmOut;
        // Every read, of a byte or of several, waits no longer than the
        // session has left where its total bounds the operation: a serial
        // read holds on until its time-out, and a TCP read of one byte as
        // well. A read the session's end cut short is no silence of the pin
        // pad's: the loop's top asks the session.
        // Whole milliseconds, as the devices count their waits.
        using Clock = std::chrono::steady_clock;
        const auto msNow = [] { return std::chrono::floor<std::chrono::milliseconds>(Clock::now()); };
        int64_t loopCounter = 0;
        UniMpBlkInfo blk;
        UniBlkHeader hdr;
        std::vector<unsigned char> payload;
        bool havePayload = false;

        // Bytes that are no start byte count as silence: a pin pad that
        // only sends junk stalls the receive like one that sends nothing.
        Clock::time_point huntFrom = Clock::now();
        // Counted over this one call and not kept in the object, unlike the count of ACKs.
        int32_t badFrames = 0;
        bool silenceAfterChunk = false;

        for (;;) {
            const int32_t st = getMpStep();
            if (st >= enMpStepEnd)
                break;
            if (!recvMayGoOn(st == enMpStepWaitStart)) {
                lh.trace(6, "Error,The session does not go on!");
                setMpStep(enMpStepErrTmOut);
                break;
            }
            // The step for a wrong CRC is acted on below without reading another byte.
            if (st < enMpStepErrCrc) {
                // Restarted before each read, so it measures the silence since the last read and
                // not the length of the item. A negative setting counts as 0.
                if (!pTmByte.isNull())
                    pTmByte->start(static_cast<uint32_t>(m_nCfgTmOutByte > 0 ? m_nCfgTmOutByte : 0));
                // Inside an item the bytes up to where the step acts are read
                // together: what the device has, the first waited for as long
                // as one byte, never a byte past the item.
                const int32_t awaited = bytesAwaited(st, offset, msgLen, blk.nBlkHeaderLen);
                const int32_t wait = sessWait(readTm);
                // The session's end, not the pin pad, ended the read.
                const auto cutAt = [&](const auto& readFrom) {
                    // Example: with 1000 ms wanted and 300 left to the session the wait is 300. A
                    // read that comes back after 300 ms was cut by the session; one that fails
                    // after 5 ms was not, and is handled as the device's.
                    return wait < readTm && msNow() - readFrom >= std::chrono::milliseconds(wait);
                };
                int b = -1;
                if (awaited > 1) {
                    int32_t got = -1;
                    bool cut = false;
                    if (silenceAfterChunk) {
                        // The last read ended with a silence of the byte
                        // time-out: that was this read's time-out.
                        silenceAfterChunk = false;
                    } else {
                        dev->clearError();
                        const auto readFrom = msNow();
                        // The count is held to the room left in the buffer, so a large LEN cannot
                        // make the read run past its end.
                        got = dev->Recv(buf + offset, awaited < cap - offset ? awaited : cap - offset, wait);
                        cut = cutAt(readFrom);
                    }
                    if (got > 0) {
                        offset += got;
                        // The device has already waited out its time-out behind these bytes. The
                        // next turn then skips its read and handles the silence at once, instead
                        // of waiting a second time.
                        silenceAfterChunk = !cut && got < awaited && dev->getError() == basalt::io::enDevErrTmOut;
                        // The value 0x100 lies just above the byte values 0 to 255, so it cannot
                        // be mistaken for a byte that was read.
                        b = CHUNK_STORED;
                    } else if (cut) {
                        continue;
                    }
                } else {
                    const auto readFrom = msNow();
                    b = dev->RecvByte(wait);
                    if (b < 0 && cutAt(readFrom))
                        continue;
                }
                if (b >= 0 && st == enMpStepWaitStart && !isStartOrCtrl(static_cast<unsigned char>(b))) {
                    // With a read time-out of 1000 ms, junk that comes 400 ms into the hunt is
                    // dropped without a trace; from 1000 ms on, a junk byte is handled as a
                    // silence, which lets the time limits be asked.
                    if (Clock::now() - huntFrom < std::chrono::milliseconds(readTm > 0 ? readTm : 0))
                        continue;
                    b = -1;
                }
                if (st == enMpStepWaitStart)
                    huntFrom = Clock::now();
                if (b == CHUNK_STORED) {
                    // The bytes stand in the buffer already.
                } else if (b >= 0) {
                    const unsigned char c = static_cast<unsigned char>(b);
                    // A start byte goes to the front of the buffer, so the offsets in the steps
                    // below count from it. What is left of an earlier item is overwritten.
                    if (st == enMpStepWaitStart)
                        offset = 0;
                    if (offset >= cap) {
                        lh.trace(6, "Error,The receive buffer is full (%d bytes)!", cap);
                        setMpStep(enMpStepErrDevice);
                        continue;
                    }
                    buf[offset++] = c;
                } else {
                    // An offset other than the helper's means that bytes have come in which had no
                    // answer yet: the pin pad gets a NAK. With no new bytes the turn counts as a
                    // quiet one, and the time limits are asked.
                    if (offset != helper.getOffset()) {
                        sendAckNak(UNI_NAK);
                        lh.trace(4, "===>(Uni5),Error, Recv2: MsgLeng=%d,nOffset(MsgLeng+4)=%d,nDiff=%d", msgLen,
                                 offset, offset - helper.getOffset());
                        helper.setOffset(offset);
                        // Allows three byte time-outs for the pin pad to react to the NAK: a
                        // setting of 200 gives 600 ms.
                        if (!pTmPinPad.isNull())
                            pTmPinPad->start(static_cast<uint32_t>(3 * (m_nCfgTmOutByte > 0 ? m_nCfgTmOutByte : 0)));
                    } else {
                        ++loopCounter;
                        // The counter is looked at only at multiples of 10000, where it is above
                        // 3000 already, so the 10000th quiet turn ends the receive if no time
                        // limit has done so before.
                        if (loopCounter % 10000 == 0) {
                            lh.trace(4, "nLoopCounter=%d", static_cast<int>(loopCounter));
                            if (loopCounter > 3000)
                                setMpStep(enMpStepErrDevice);
                        }
                        // handleRecvError sets enMpStepEnd for a time-out, the same step as a
                        // complete message. It is replaced here so that the two can be told apart.
                        // The step is tested first so that an end set by the counter above stands.
                        if (getMpStep() < enMpStepEnd && handleRecvError(helper, blk, dev) == 2)
                            setMpStep(enMpStepErrTmOut);
                    }
                    continue;
                }
            }

            switch (getMpStep()) {
                case enMpStepWaitStart: {
                    const unsigned char c = buf[0];
                    if (c == UNI_STX) {
                        lh.trace(2, "Found STX,nOffset=%d", offset - 1);
                        helper.setMultiBlock(false);
                        // A single-block message replaces whatever was being collected, and blocks
                        // gathered for an earlier message are dropped.
                        item = new MsgUniObj(enMsgIdFData);
                        payload.clear();
                        havePayload = false;
                        setMpStep(enMpStepSTX);
                    } else if (c == UNI_SOH) {
                        lh.trace(2, "Found SOH,nOffset=%d", offset - 1);
                        helper.setMultiBlock(true);
                        // Each further block of a message begins with SOH too, so an item already
                        // made for blocks is kept; one of another kind gives way to a new one.
                        if (item.isNull() || item->getKind() != enMsgIdVData)
                            item = new MsgUniObj(enMsgIdVData);
                        setMpStep(enMpStepSOH);
                    } else {
                        const int32_t kind = c == UNI_ACK ? enMsgIdACK : c == UNI_EOT ? enMsgIdEOT : enMsgIdNAK;
                        // A control byte is a whole answer by itself: it becomes an item without a
                        // body and ends the receive.
                        item = new MsgUniObj(kind);
                        lh.trace(2, c == UNI_ACK   ? "Found ACK,nOffset=%d"
                                    : c == UNI_EOT ? "Found EOT,nOffset=%d"
                                                   : "Found NAK,nOffset=%d",
                                 offset - 1);
                        setMpStep(enMpStepEnd);
                    }
                    break;
                }
                case enMpStepSTX:
                case enMpStepSOH:
                    if (offset == kHeadLen + 1) {
                        // The length field takes the bytes 1 and 2. A length below the minimum
                        // cannot be a message, so the hunt for a start byte begins again.
                        msgLen = static_cast<int32_t>(helper.getBlkFieldLen(buf + 1));
                        if (msgLen >= UNI_MIN_MSG_LEN) {
                            setMpStep(getMpStep() == enMpStepSTX ? enMpStepOneBlockModeWaitEnd : enMpStepBlkHeader);
                        } else {
                            lh.trace(6, getMpStep() == enMpStepSTX ? "Error,1,nMsgLength!" : "Error,2,nMsgLength!");
                            setMpStep(enMpStepWaitStart);
                        }
                    }
                    break;
                case enMpStepOneBlockModeWaitEnd:
                    if (offset == msgLen + kHeadLen + kCrcLen) {
                        if (helper.isMatchingChecksums(buf, msgLen + kHeadLen, msgLen + kHeadLen)) {
                            // Only the bytes between LEN and the CRC go into the message. For a
                            // length of 20 those are the offsets 3 to 22, with the CRC at 23 and
                            // 24.
                            item->assignMsgPpEcr(reinterpret_cast<const char*>(buf + kHeadLen), msgLen, mask);
                            setMpStep(enMpStepEnd);
                        } else {
                            setMpStep(enMpStepErrCrc);
                        }
                    }
                    break;
                case enMpStepBlkHeader:
                    if (offset == kHeadLen + 2) {
                        blk.nBlkHeaderLen = static_cast<int32_t>(le16(buf + kHeadLen));
                        lh.trace(4, "nOffset=%d, nOffsetBlkHeaderLen=%d", offset, blk.nOffsetBlkHeaderLen);
                        // Before the payload stand the 3 bytes of start and LEN and the 2 of the
                        // header length, which does not count itself: a header of 10 puts the
                        // payload at offset 15. The least header is 6, two entries of an id byte
                        // and a two-byte length with no text.
                        blk.nOffsetBlkData = blk.nBlkHeaderLen + 5;
                        // The header must hold its two entries, and a payload
                        // of at least two bytes must follow it.
                        if (blk.nBlkHeaderLen < 6 || blk.nBlkHeaderLen + 4 > msgLen) {
                            lh.trace(6, "Error,block header %d does not fit the block of %d bytes!",
                                     blk.nBlkHeaderLen, msgLen);
                            sendAckNak(UNI_NAK);
                            helper.setOffset(offset);
                            helper.setOffset(offset);
                            setMpStep(enMpStepWaitStart);
                        } else {
                            setMpStep(enMpStepFirstBlkBody);
                        }
                    }
                    break;
                case enMpStepFirstBlkBody:
                    if (offset == blk.nBlkHeaderLen + 9) {
                        // The first length must be checked before the second is read, because it
                        // says where the second stands. Example: in a header of 10 bytes a first
                        // text of 2 puts the second length at offset 11, and 2 + 2 + 6 = 10 just
                        // fits; a second text of 3 would be refused.
                        const int32_t l1 = static_cast<int32_t>(le16(buf + 6));
                        const int32_t l2 = l1 <= blk.nBlkHeaderLen - 6 ? static_cast<int32_t>(le16(buf + 9 + l1)) : -1;
                        if (l2 < 0 || l1 + l2 + 6 > blk.nBlkHeaderLen) {
                            lh.trace(6, "Error,block header entries (%d, %d) run past the header of %d bytes!", l1,
                                     l2, blk.nBlkHeaderLen);
                            sendAckNak(UNI_NAK);
                            helper.setOffset(offset);
                            helper.setOffset(offset);
                            setMpStep(enMpStepWaitStart);
                        } else {
                            // The entries are now known to lie inside the header, so the parser
                            // can read their text from the bytes received so far.
                            hdr = parseBlkHeader(helper, buf + kHeadLen, msgLen);
                            setMpStep(enMpStepBlkNextDataBody);
                        }
                    }
                    break;
                case enMpStepBlkNextDataBody:
                    if (offset == msgLen + kHeadLen + kCrcLen) {
                        sendAckNak(UNI_ACK);
                        const int32_t from = blk.nBlkHeaderLen + 5;
                        // The payload runs from behind the header to the CRC. A block length of 30
                        // with a header of 10 gives 30 + 3 - 15 = 18 bytes, at the offsets 15 to
                        // 32.
                        const int32_t chunk = msgLen + kHeadLen - from;
                        ++blk.nBlkCount;
                        lh.trace(4, "nOffsetBlkData=%d", blk.nOffsetBlkData + 1);
                        // The limit is on the joined message, not on this block: many small blocks
                        // must not grow the payload without bound.
                        if (static_cast<int64_t>(payload.size()) + chunk > cap) {
                            lh.trace(6, "Error,The message of %d bytes does not fit the receive buffer!",
                                     static_cast<int>(payload.size()) + chunk);
                            setMpStep(enMpStepErrDevice);
                            break;
                        }
                        if (payload.empty()) {
                            // Room for this chunk and as many again for each
                            // block still to come, never more than the buffer.
                            const int64_t more = hdr.nFld02Data > 0 ? hdr.nFld02Data : 0;
                            // A chunk of 1000 bytes with 3 blocks to come asks for 4000. The count
                            // comes from the pin pad, so it serves only as a hint for the
                            // reservation and is capped; the payload still grows by what arrives.
                            const int64_t want = static_cast<int64_t>(chunk) * (1 + more);
                            payload.reserve(static_cast<size_t>(want < cap ? want : cap));
                        }
                        payload.insert(payload.end(), buf + from, buf + from + chunk);
                        havePayload = true;
                        // A chunk may cut a card-data field anywhere: only its
                        // size reaches the log (the whole message is traced
                        // masked once it is complete).
                        lh.trace(4, "D2-%d BkC-%d :[%d bytes]", hdr.nFld02Data, blk.nBlkCount, chunk);
                        // The block is taken: a silence now is no silence
                        // inside a block.
                        helper.setOffset(offset);
                        helper.setOffset(offset);
                        // Only a 0 in the second entry completes the message. Any other value, the
                        // -1 of an unreadable entry included, sends the receive back to hunt for
                        // the next block, with item and payload kept.
                        if (hdr.nFld02Data != 0) {
                            setMpStep(enMpStepWaitStart);
                        } else {
                            item->assignMsgPpEcr(std::move(payload), false);
                            payload.clear();
                            setMpStep(enMpStepEnd);
                        }
                    }
                    break;
                case enMpStepErrCrc:
                    ++badFrames;
                    if (badFrames > BAD_FRAME_LIMIT) {
                        // The pin pad had its NAKs: this frame ends the receive unanswered.
                        lh.trace(6, "Error,%d frames with a wrong CRC in a row!", static_cast<int>(badFrames));
                        setMpStep(enMpStepErrDevice);
                        break;
                    }
                    // The count has to be tested before the NAK below, which sets it back to 0.
                    // That NAK is sent in both cases.
                    if (m_nAckCnt > ACK_SILENT_LIMIT) {
                        lh.trace(6, "Error,The device is silent!");
                        setMpStep(enMpStepErrDevice);
                    } else {
                        setMpStep(enMpStepWaitStart);
                    }
                    sendAckNak(UNI_NAK);
                    // Those bytes have had their NAK.
                    helper.setOffset(offset);
                    helper.setOffset(offset);
                    break;
                case enMpStepAckBack: {
                    sendAckNak(UNI_ACK);
                    const int32_t prev = getMpStepPrev();
                    setMpStep(prev);
                    break;
                }
                default:
                    break;
            }
        }
        (void)havePayload;
        lh.trace(4, "END RECV.MSG: nMsgLength=%d, nOffset=%d, diff=%d", msgLen, offset, offset - msgLen);
        return item;
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return item;
    }
}

// Reads byte by byte until a message, a control byte, a device error or the session's stop. It has
// no time limit of its own and sends neither ACK nor NAK, which leaves the answer to the caller.
AProtUniposBase::MsgRef AProtUniposBase::rcv(int32_t step, int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "APUBase::rcv", false, false);
    MsgRef item;
    IDevice* dev = m_pDevice.get();
    prot::sess::ASessObj* sess = getSess();
    if (dev == nullptr) {
        lh.setError(-2);
        return item;
    }
    try {
        // Holds a frame with a LEN of up to 65530, as 5 bytes go to the start byte, LEN and CRC.
        std::vector<unsigned char> buf(65535);
        int32_t offset = 0;
        int32_t lastLogged = -1;
        int32_t msgLen = 0;
        bool started = false;
        const bool mask = step >= 1 && step <= 3;
        KPrObjHelper helper(this, tmOut);
        lh.trace(4, "TmOut = %d", tmOut);
        for (;;) {
            if (sess != nullptr && !sess->isContinue()) {
                lh.trace(6, "Error,Continue!");
                return MsgRef();
            }
            const int b = dev->RecvByte(sessWait(tmOut));
            if (b < 0) {
                if (helper.handleDevError(dev))
                    return MsgRef();
                // A silent line comes by here again and again; the log gets a line only when the
                // offset has changed since the last one.
                if (offset != lastLogged) {
                    lh.trace(4, "=============>(Uni1),Error Recv1: MsgLeng=%d,nOffset(MsgLeng+4)=%d", msgLen, offset);
                    lastLogged = offset;
                }
                // For operation 6 a silence after more than 10000 bytes ends the message without
                // waiting for the CRC: at an offset of 10503 the 10500 bytes behind LEN are handed
                // over.
                if (getOper() == 6 && offset > 10000 && !item.isNull()) {
                    item->assignMsgPpEcr(reinterpret_cast<const char*>(buf.data() + 3), offset - 3, mask);
                    return item;
                }
                // For the other operations a silence drops the partial frame. Operation 6 keeps it
                // and goes on at the same offset.
                if (getOper() != 6) {
                    item = MsgRef();
                    started = false;
                    offset = 0;
                }
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(b);
            if (!started) {
                // Tested only before a frame has started, because inside one these values are
                // ordinary data.
                if (c == UNI_ACK || c == UNI_NAK || c == UNI_EOT)
                    return MsgRef(new MsgUniObj(c == UNI_ACK ? enMsgIdACK : c == UNI_NAK ? enMsgIdNAK : enMsgIdEOT));
                if (c != UNI_STX && c != UNI_SOH)
                    continue;
                started = true;
                offset = 0;
                item = new MsgUniObj(c == UNI_STX ? enMsgIdFData : enMsgIdVData);
            }
            // A frame that outgrows the buffer is dropped, along with the byte in hand, and the
            // hunt for a start byte begins again.
            if (offset >= static_cast<int32_t>(buf.size())) {
                started = false;
                item = MsgRef();
                continue;
            }
            buf[offset++] = c;
            if (offset == kHeadLen) {
                // LEN is complete at the third byte and decides where the frame ends. A length too
                // small for a message drops the frame before any of its body is stored.
                msgLen = static_cast<int32_t>(le16(buf.data() + 1));
                if (msgLen < UNI_MIN_MSG_LEN) {
                    lh.trace(6, "Error,nMsgLength");
                    started = false;
                    item = MsgRef();
                }
            } else if (offset > kHeadLen && offset == msgLen + kHeadLen + kCrcLen) {
                if (helper.isMatchingChecksums(buf.data(), static_cast<int32_t>(buf.size()), msgLen + kHeadLen,
                                               msgLen + kHeadLen)) {
                    item->assignMsgPpEcr(reinterpret_cast<const char*>(buf.data() + kHeadLen), msgLen, mask);
                    return item;
                }
                lh.trace(6, "Error,Checksum!");
                if (sess != nullptr)
                    sess->sessErrHandler(ERR_GROUP, 996, nullptr);
                return MsgRef();
            }
        }
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return item;
    }
}

// Answers the address of the link to the pin pad, or null. Where there is a session, missing or
// foreign parameters are reported to it as 981, and parameters that give no address as 956, so the
// caller need not report them again.
GRefPtr<prot::base::APrAddr> AProtUniposBase::getDevParams() {
    LogHelper lh(getLoggerPtr(), "APUBase::getDevParams", false, false);
    GRefPtr<prot::base::APrAddr> addr;
    prot::sess::ASessObj* sess = getSess();
    if (sess == nullptr)
        return addr;
    try {
        auto* params = dynamic_cast<EcrDataParams*>(sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get());
        if (params == nullptr) {
            sess->sessErrHandler(ERR_GROUP, 981, nullptr);
            return addr;
        }
        addr = ProtPpConnHelper::linkAddress(params);
        if (addr.isNull())
            sess->sessErrHandler(ERR_GROUP, 956, nullptr);
        return addr;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        // A new empty reference, so that an address half made before the exception does not get
        // out.
        return GRefPtr<prot::base::APrAddr>();
    }
}

} // namespace prot::impl::pinpad::unipos
