/*
 * Carries the byte link between the driver and the pin pad: it opens and closes the serial device,
 * frames and sends messages, and cuts the incoming bytes into frames that parse into commands.
 * initInstance binds the session and loads the state object, host channel and link parameters that
 * later steps share. receiveMsg returns the command without storing it; setLastCmd does that, and
 * getCmdId and isCmdEndTr judge the stored one. An empty result from receiveMsg is explained by
 * m_eRecvEnd, which the next receive overwrites.
 */
#include "prot/impl/pinpad/ingenico/AProtIngBase.h"

#include "platform/pv_clock.h"

#include <cstdlib>

#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"
#include "framework/io/DevFactory.h"
#include "framework/io/rs232/DevParRs232.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "prot/io/APrAddr.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;

// Shared by all driver objects and used for logging alone: receiveMsg traces the time-out only
// when it differs from this value.
std::atomic<int32_t> AProtIngBase::s_nLastRecvTmOut{0};

// The last command and the answer exist from construction on, so getCmdId and getAnswer have an
// object to work with before the first frame arrives.
AProtIngBase::AProtIngBase(int32_t protId)
    : AProtObj(protId),
      m_mapTags(makeIngBerTagDict()),
      m_mapTagsExt(makeIngBerTagDictExt()),
      m_pLastCmd(new MsgIngFromPos(m_pLogger)),
      m_pAnswer(new MsgIngToPos(m_pLogger)) {
    setCancel(false);
}

// During destruction the virtual call resolves to this class's own disconnect, not to an override
// in a derived class. The catch is needed because an exception leaving a destructor terminates the
// process.
AProtIngBase::~AProtIngBase() {
    try {
        disconnect();
    } catch (...) {
    }
}

// Runs under the protocol mutex from start to end, and an exception at any step turns into false.
bool AProtIngBase::initInstance(prot::sess::ASessObj* sess) {
    GSynchAutoLock guard(getProtMutex());
    try {
        setCancel(false);
        AProtObj::initInstance(sess);
        LogHelper lh(getLoggerPtr(), "APIB::initInstance()");
        if (sess == nullptr) {
            lh.setError(-1);
            lh.trace(6, "Exit,1,false!");
            return false;
        }
        ProtOptions* opts = getProtOptions();

        const String flName = getStateFilePath(m_pSystem.get());
        m_pState = new prot::base::ProtIngState(m_pLogger, flName.c_str());
        // Without options, or with a flag that converts to 0, saving is switched off; a flag of
        // "1" leaves the state object's own setting alone.
        if (opts == nullptr || String::toInt(opts->m_sStateFlag) == 0)
            m_pState->setSaveEnabled(false);

        basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(sess);
        // Only the exact text "simple" selects channel 4; any other value leaves the field as it
        // was, 3 on a new object.
        const String hostProt = prot::base::readOption(props, prot::base::OPT_HOST_PROT);
        if (hostProt == "simple")
            m_nHostChannel = HOST_CHANNEL_SIMPLE;

        // An object of another type under this key casts to null and is then treated like an
        // absent one. The new reference is taken while the temporary one from the session is still
        // alive.
        m_pEcrParams = GRefPtr<prot::impl::ecr::EcrDataParams>(
            dynamic_cast<prot::impl::ecr::EcrDataParams*>(sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get()));

        // Must follow the lookup above, since the time-outs take the link parameters as input.
        // Missing parameters are passed on as null and do not fail the initialisation.
        prot::impl::pinpad::setSessTimeOuts(*sess, opts, m_pEcrParams.get());
        if (m_pEcrParams.get() == nullptr) {
            // The main loop reports the missing link parameters.
            lh.trace(5, "No EcrDataParams in the session!");
        }
        lh.trace(4, "Exit,Ok!");
        return true;
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "APIB::initInstance(),Unhandled exception!");
        return false;
    }
}

// The new device stays local until its connection stands, and only then becomes the driver's
// device. A missing device address or a failed connect therefore closes it here, as disconnect
// would not know of it.
bool AProtIngBase::connect(prot::base::APrAddr* addr, int32_t) {
    LogHelper lh(getLoggerPtr(), "APIB::connect()");
    try {
        if (addr == nullptr) {
            lh.setError(-1);
            lh.trace(6, "Exit,1,false");
            return false;
        }
        ProtOptions* opts = getProtOptions();
        // Missing options or the value "0" choose the blocking device type; any other value
        // chooses the alternative one.
        const bool block = opts == nullptr || opts->m_sIsSerDevNoBlk == "0";
        GRefPtr<IDevice> dev =
            basalt::io::createDevice(m_pLogger, block ? basalt::io::enDevTypeRs232 : basalt::io::enDevTypeRs232Alt);
        if (dev.isNull() || !dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::rs232::DevParRs232()))) {
            lh.setError(-2);
            lh.trace(6, "Exit,2,false");
            return false;
        }
        GRefPtr<basalt::io::AAddr> devAddr = addr->getAddr();
        if (devAddr.isNull()) {
            dev->Close();
            lh.setError(-3);
            lh.trace(7, "Unhandled exception!");
            return false;
        }
        if (!dev->Connect(devAddr, SERIAL_CONNECT_TMOUT)) {
            dev->Close();
            lh.setError(-4);
            return false;
        }
        setDevice(dev);
        lh.trace(4, "Exit,Ok!");
        return true;
    } catch (...) {
        lh.setError(-5);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// The member is reset after closing, so a second call finds no device and does nothing; the
// destructor can therefore follow an explicit disconnect.
bool AProtIngBase::disconnect() {
    try {
        if (!m_pDevice.isNull()) {
            m_pDevice->Disconnect();
            m_pDevice->Close();
            m_pDevice.reset();
        }
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(7, "APIB::disconnect(),Unhandled exception!");
    }
    return false;
}

// The level only rises within an object's use of this method. At level 30 a call with 20 is
// ignored, while a call with 40 stores 30 as the previous level and 40 as the current one.
void AProtIngBase::setState(int32_t level) {
    if (level <= m_nProgLevelAct)
        return;
    m_nProgLevelPrev = m_nProgLevelAct;
    m_nProgLevelAct = level;
    if (getLoggerPtr() != nullptr)
        getLoggerPtr()->trace(4, "========>Vireo state=%s!", prot::base::findIngPrLevelDescr(level)->sName);
}

// The frame is built before the pause and before the dump, so a message that cannot be framed
// costs no delay and puts nothing on the line.
bool AProtIngBase::sendMsg(MsgIngObj* msg, int32_t tmOutMs, bool logFrame) {
    LogHelper lh(getLoggerPtr(), "APIB::sendMsg()", false, false);
    try {
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr || msg == nullptr) {
            lh.setError(-1);
            return false;
        }
        if (!msg->createBufferToSend()) {
            lh.setError(-2);
            lh.trace(6, "Error,the message was not framed!");
            return false;
        }
        // Only stand-alone mode waits before sending. A negative delay is raised to 0 first,
        // because the cast to unsigned would turn it into a very long sleep.
        ProtOptions* opts = getProtOptions();
        if (opts != nullptr && opts->isStandAlone())
            basalt::base::sleepMs(static_cast<uint32_t>(m_nSendDelay > 0 ? m_nSendDelay : 0));
        const GCharBuffer& frame = msg->getFrame();
        // An opening request can carry track 2: the dump is masked.
        if (logFrame)
            lh.dumpMaskedLevel(4, "MSG_PP1:", frame.getData(), frame.getSize(), 0);
        return dev->Send(frame.getData(), frame.getSize(), tmOutMs) != -1;
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Collects partial reads until n bytes are in: for 300 bytes, a first read of 120 makes the next
// one ask for 180 at offset 120. The timer belongs to the caller and is not restarted, so the
// length and the body of a frame share one time allowance.
bool AProtIngBase::recvExact(IDevice* dev, unsigned char* buf, int n, basalt::sys::ATimer* timer, int32_t tmOutMs) {
    int got = 0;
    while (got < n) {
        const uint32_t left = timer->getTimeLeft();
        if (left == 0)
            return false;
        // Each read waits for the smaller of the time left and the caller's limit, so a slow
        // trickle of bytes cannot stretch the total.
        const int32_t wait = static_cast<int32_t>(left) < tmOutMs ? static_cast<int32_t>(left) : tmOutMs;
        const int32_t r = dev->Recv(buf + got, n - got, wait);
        if (r < 0)
            return false;
        got += r;
    }
    return true;
}

// Reads byte by byte until SOH, then the two length bytes, then the body, all against one timer.
// Every way out sets or keeps m_eRecvEnd, so callers can tell silence from a lost line or an
// unreadable frame.
GRefPtr<MsgIngFromPos> AProtIngBase::receiveMsg(int32_t tmOutMs) {
    LogHelper lh(getLoggerPtr(), "APIB::receiveMsg()", false, false);
    // Preset for the early returns below, such as a missing system object or device, which do not
    // set an outcome themselves.
    m_eRecvEnd = RecvEnd::LineLost;
    try {
        if (tmOutMs != s_nLastRecvTmOut.load()) {
            lh.trace(4, "Pinpad read timeout (nTimeout=%d)", static_cast<int>(tmOutMs));
            s_nLastRecvTmOut.store(tmOutMs);
        }
        // Replaces the caller's time-out after it was logged, so the remembered value stays the
        // caller's. It comes before the session bound, which can still shorten the 3000 ms.
        if (m_pRequest.get() != nullptr && m_pRequest->getReqType() == OPER_TERMINFO) {
            lh.trace(5, "WARNING! nReqType == ECR_REQUEST_GET_TERMINFO, nTimeout=%d", static_cast<int>(TERMINFO_TMOUT));
            tmOutMs = TERMINFO_TMOUT;
        }
        if (m_pSystem.get() == nullptr)
            return {};
        // No read of a command outlasts the session where its total bounds
        // the operation (at least 1 ms: the read asks for one).
        prot::sess::ASessObj* sess = getSess();
        const int32_t op = m_pRequest.get() != nullptr ? m_pRequest->getReqType() : 0;
        if (tmOutMs > 0) {
            const int32_t bound = sessBoundWait(sess, sess != nullptr && !sess->isUnLimitedOper(op), tmOutMs);
            tmOutMs = bound > 0 ? bound : 1;
        }
        GRefPtr<basalt::sys::ATimer> timer = m_pSystem->createTimer();
        timer->start(tmOutMs > 0 ? static_cast<uint32_t>(tmOutMs) : 0u);
        IDevice* dev = m_pDevice.get();
        if (dev == nullptr) {
            lh.setError(-1);
            return {};
        }
        int stray = 0;
        while (timer->getTimeLeft() > 0) {
            const uint32_t left = timer->getTimeLeft();
            const int32_t wait = static_cast<int32_t>(left) < tmOutMs ? static_cast<int32_t>(left) : tmOutMs;
            unsigned char byte = 0;
            const int64_t asked = pv::monotonicMillis();
            const int32_t r = dev->Recv(&byte, 1, wait > 0 ? wait : 1);
            if (r == 1) {
                // Anything but SOH here is noise between frames. Once SOH is seen the read is
                // committed: a failure in the length or body ends the call and does not resume the
                // search.
                if (byte == MsgIngObj::SOH) {
                    unsigned char len[2] = {0, 0};
                    if (!recvExact(dev, len, 2, timer.get(), tmOutMs)) {
                        m_eRecvEnd = timer->getTimeLeft() == 0 ? RecvEnd::TimedOut : RecvEnd::LineLost;
                        lh.setError(-2);
                        lh.trace(6, "Error,the frame length did not arrive!");
                        return {};
                    }
                    // High byte first: 0x01 0x2C gives 1 * 256 + 44 = 300 body bytes. Two bytes
                    // limit a body to 65535.
                    const int n = (len[0] << 8) | len[1];
                    // The frame is received into the command, which parses it there.
                    GRefPtr<MsgIngFromPos> cmd(new MsgIngFromPos(m_pLogger));
                    // The three bytes already read are put back in front, so the parser sees the
                    // frame as it came over the line.
                    unsigned char* p = cmd->frameSpace(n + MsgIngObj::HEADER_LEN);
                    p[0] = MsgIngObj::SOH;
                    p[1] = len[0];
                    p[2] = len[1];
                    if (n > 0 && !recvExact(dev, p + MsgIngObj::HEADER_LEN, n, timer.get(), tmOutMs)) {
                        // recvExact answers false for both causes; a timer with no time left tells
                        // a time-out from a broken link.
                        m_eRecvEnd = timer->getTimeLeft() == 0 ? RecvEnd::TimedOut : RecvEnd::LineLost;
                        lh.setError(-3);
                        lh.trace(6, "Error,the frame body of %d bytes did not arrive whole!", n);
                        return {};
                    }
                    cmd->parseFrame();
                    // The whole frame has been consumed by now, so the outcome is Unreadable and
                    // not a line fault.
                    if (cmd->isParseError()) {
                        m_eRecvEnd = RecvEnd::Unreadable;
                        lh.setError(-4);
                        return {};
                    }
                    m_eRecvEnd = RecvEnd::Command;
                    return cmd;
                }
                // 2500 stray bytes are skipped; the next one that is not SOH ends the read, so a
                // device sending endless noise cannot hold the loop until the time-out.
                if (stray >= STRAY_BYTES_MAX) {
                    m_eRecvEnd = RecvEnd::Unreadable;
                    lh.setError(-5);
                    lh.trace(6, "nLengthToReceived==1,i=%d", stray);
                    return {};
                }
                ++stray;
                lh.trace(3, "nLengthToReceived==1!");
            } else if (r == -1) {
                // A read that waited its time found nothing; one that
                // failed before (the line closed, an I/O error) lost the line.
                const bool waited = dev->isConnected() && pv::monotonicMillis() - asked >= (wait > 1 ? wait - 1 : 0);
                // One millisecond of tolerance covers clock rounding: with a wait of 3000 ms, a
                // failure after 2999 ms on a connected device is a time-out, one after 40 ms is a
                // lost line.
                m_eRecvEnd = waited ? RecvEnd::TimedOut : RecvEnd::LineLost;
                lh.trace(3, "nLengthToReceived==-1!Error");
                return {};
            }
        }
        m_eRecvEnd = RecvEnd::TimedOut;
        return {};
    } catch (...) {
        m_eRecvEnd = RecvEnd::Unreadable;
        lh.setError(-6);
        lh.trace(7, "Unhandled exception!");
        return {};
    }
}

// An empty reference is replaced by a blank command, which keeps the stored one non-null.
void AProtIngBase::setLastCmd(const GRefPtr<MsgIngFromPos>& cmd) {
    m_pLastCmd = cmd.isNull() ? GRefPtr<MsgIngFromPos>(new MsgIngFromPos(m_pLogger)) : cmd;
}

int32_t AProtIngBase::getCmdId() {
    return m_pLastCmd.isNull() ? CmdIdNotDef : m_pLastCmd->getCmdId();
}

// More than a query: a match also marks the receipt, if one is set, as having its transaction
// ended. With no command received yet the id matches nothing and the answer is false.
bool AProtIngBase::isCmdEndTr() {
    LogHelper lh(getLoggerPtr(), "APIB::isCmdEndTr()", false, false);
    try {
        const int32_t id = getCmdId();
        if (id == CmdIdEnDTR) {
            // ENDTR alone resets the protocol level and records the end in the state object; the
            // MF commands below touch only the receipt.
            m_nProtLevel.store(prot::base::enLev00Initial);
            if (m_pState.get() != nullptr)
                m_pState->setState(prot::base::enLev30EndTrans);
            if (m_pReceipt != nullptr)
                m_pReceipt->setEndTrFlag(true);
            lh.trace(4, "return,1,Ok!");
            return true;
        }
        if (id == enCmdIdMfStart || id == enCmdIdMfOk) {
            if (m_pReceipt != nullptr)
                m_pReceipt->setEndTrFlag(true);
            lh.trace(4, "return,RC_SV_MF_START,Ok!");
            return true;
        }
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

const BerTagRow* AProtIngBase::findTag(const BerTagDict& dict, const char* tag) {
    if (tag == nullptr)
        return nullptr;
    auto it = dict.find(tag);
    return it != dict.end() ? it->second : nullptr;
}

// The dictionary is keyed by tag text, so an id needs a linear scan. Null rows are skipped, and
// where ids repeat the first match wins.
const BerTagRow* AProtIngBase::findTagById(const BerTagDict& dict, int32_t id) {
    for (const auto& entry : dict)
        if (entry.second != nullptr && entry.second->id == id)
            return entry.second;
    return nullptr;
}

} // namespace prot::impl::pinpad::ingenico
