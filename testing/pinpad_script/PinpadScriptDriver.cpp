/*
 * Runs one operation with a pin pad over a text protocol: one REQ line goes out, then answer lines
 * are read until END. The exchange loop connects by the link in the session's exchange parameters,
 * cuts the received bytes into lines and hands each to the line handler, which passes its content
 * to the session's receipt, the session data or the state observers. Link failures go to the
 * session's error handler and end the exchange with false. The print count and the cancel mark are
 * members that outlive one exchange, so both are reset before connecting.
 */
#include "testing/pinpad_script/PinpadScriptDriver.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/base/AReceipt.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/io/APrAddr.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "prot/sess/ASessObj.h"

namespace pvtest {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;

namespace {

using Clock = std::chrono::steady_clock;

// The first word of the text and the rest after one blank.
void splitWord(const std::string& text, std::string& word, std::string& rest) {
    // Only the first blank splits, so the rest keeps its own: "FIELD 12 A B" gives "FIELD" and "12
    // A B", and a second call on that gives "12" and "A B".
    const size_t at = text.find(' ');
    if (at == std::string::npos) {
        word = text;
        rest.clear();
    } else {
        word = text.substr(0, at);
        rest = text.substr(at + 1);
    }
}

// Returns -1 for a character that is no hex digit; the caller tests for a negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a hex text; false for an odd length or a non-hex character.
bool fromHex(const std::string& text, std::vector<unsigned char>& out) {
    // The even length also keeps text[i + 1] inside the text in the loop below.
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        // On this exit the output already holds the pairs decoded so far, so callers must use it
        // only after true.
        if (hi < 0 || lo < 0)
            return false;
        // For example, "9F" gives 9 * 16 + 15 = 159.
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// The protocol address of the exchange parameters' link, or null.
GRefPtr<prot::base::APrAddr> addressOf(EcrDataParams* params) {
    GRefPtr<prot::base::APrAddr> addr;
    if (params == nullptr)
        return addr;
    // A link type without a case here, or one whose address is not set, leaves the result null.
    switch (params->m_nLinkType) {
        case EcrDataParams::enLinkRs232:
            if (params->getAddrRs232() != nullptr)
                addr = new prot::io::rs232::PrAddrRs232(GRefPtr<basalt::io::AAddr>(params->getAddrRs232()));
            break;
        case EcrDataParams::enLinkTcpip:
            if (basalt::io::tcpip::AddrTcpip* tcp = params->getAddrTcpip())
                addr = new prot::io::tcpip::ProtAddrTcpip(tcp->getHost().c_str(), tcp->getPort());
            break;
        case EcrDataParams::enLinkUsb:
            if (params->getAddrUsb() != nullptr && !params->getAddrUsb()->getAddr().isNull())
                addr = new prot::base::PrAddrBase(params->getAddrUsb()->getAddr().get());
            break;
        default:
            break;
    }
    return addr;
}

} // namespace

PinpadScriptDriver::PinpadScriptDriver(int32_t protId) : AProtObj(protId) {}

PinpadScriptDriver::~PinpadScriptDriver() = default;

bool PinpadScriptDriver::initInstance(prot::sess::ASessObj* sess) {
    AProtObj::initInstance(sess);
    return sess != nullptr;
}

// Without a session nothing is reported; the caller's error code and false still mark the failure.
void PinpadScriptDriver::reportLinkFailure(const char* text) {
    if (prot::sess::ASessObj* sess = getSess())
        sess->sessErrHandler(ERR_LINK_GROUP, ERR_LINK_CODE, text);
}

bool PinpadScriptDriver::sendLine(const std::string& line) {
    if (m_pDevice.isNull())
        return false;
    const std::string bytes = line + "\n";
    const int32_t sent = m_pDevice->Send(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int32_t>(bytes.size()), m_nTmOutMsg);
    // A partial send counts as a failure, since the pin pad would be left with an unfinished line.
    return sent == static_cast<int32_t>(bytes.size());
}

// Returns true only for END, which stops the read loop. Without a receipt the lines are still
// parsed, but what they would store there is dropped.
bool PinpadScriptDriver::applyLine(const std::string& line) {
    LogHelper lh(getLoggerPtr(), "PSD::applyLine", false, false);
    prot::sess::ASessObj* sess = getSess();
    prot::base::AReceipt* receipt = sess != nullptr ? sess->getSessReceipt() : nullptr;
    std::string cmd;
    std::string rest;
    splitWord(line, cmd, rest);
    // Card track data must stay out of the log, so only the command word is traced here; other
    // lines go through the masking trace.
    if (cmd == "TRACK2")
        lh.trace(4, "<< TRACK2 ***");
    else
        lh.traceMasked(4, "<< %s", line.c_str());
    if (cmd == "END") {
        if (receipt != nullptr)
            receipt->setEndTrFlag(true);
        return true;
    }
    if (cmd == "STATUS") {
        std::string level;
        std::string text;
        splitWord(rest, level, text);
        sendToSubjNewState(std::atoi(level.c_str()), text.c_str());
    } else if (cmd == "PRINT") {
        // Counted even without a receipt. The receipt gets true as its second argument only for
        // the first PRINT of an exchange.
        ++m_nPrintCount;
        if (receipt != nullptr) {
            receipt->appendRecImageLine(rest.c_str(), m_nPrintCount == 1);
            receipt->setPrintCount(m_nPrintCount);
        }
    } else if (cmd == "RC") {
        const int32_t code = std::atoi(rest.c_str());
        if (receipt != nullptr) {
            receipt->pushRetCode(code);
            receipt->setResultCode(code, "");
        }
    } else if (cmd == "FIELD") {
        std::string id;
        std::string value;
        splitWord(rest, id, value);
        if (receipt != nullptr)
            receipt->setParam(std::atoi(id.c_str()), basalt::base::string_new<char>(value.c_str()));
    } else if (cmd == "TRACK2") {
        GRefPtr<prot::base::PrDataTrack2> track(new prot::base::PrDataTrack2());
        if (track->parse(rest.c_str(), static_cast<int>(rest.size()), getLoggerPtr()) && sess != nullptr)
            sess->putSessData(prot::base::PrDataTrack2::CLASS_NAME, GRefPtr<basalt::base::GBaseObj>(track.get()));
        else
            lh.trace(5, "TRACK2 not taken!");
    } else if (cmd == "TVR") {
        std::vector<unsigned char> bytes;
        if (fromHex(rest, bytes) && receipt != nullptr)
            receipt->setTvr(getLoggerPtr(), bytes.data(), static_cast<int32_t>(bytes.size()));
        else
            lh.trace(5, "TVR not taken!");
    } else {
        // An unknown command does not end the exchange; the loop goes on to the next line.
        lh.trace(5, "Unknown answer line!");
    }
    return false;
}

// True means that END arrived, not that the operation was approved: the code from RC is only
// stored in the receipt. Each failure exit sets its own error code, -1 to -7.
bool PinpadScriptDriver::execProtocol() {
    LogHelper lh(getLoggerPtr(), "PSD::execProtocol");
    try {
        prot::sess::ASessObj* sess = getSess();
        if (sess == nullptr) {
            lh.setError(-2);
            return false;
        }
        prot::base::ProtSessBinding binding(this, sess);
        // These references hold the objects while the raw pointers below are in use. A missing
        // object or one of another type gives a null pointer, handled further down.
        GRefPtr<basalt::base::GBaseObj> paramsObj = sess->getSessData(EcrDataParams::CLASS_NAME);
        GRefPtr<basalt::base::GBaseObj> requestObj = sess->getSessData(EcrDataRequest::CLASS_NAME);
        auto* params = dynamic_cast<EcrDataParams*>(paramsObj.get());
        auto* request = dynamic_cast<EcrDataRequest*>(requestObj.get());
        // Without a positive timeout in the parameters the member keeps the value it had.
        if (params != nullptr && params->getTmOutMsg() > 0)
            m_nTmOutMsg = params->getTmOutMsg();
        // Left over from an earlier run, the count would hide the first PRINT and the mark would
        // suppress CANCEL.
        m_nPrintCount = 0;
        setCancelSent(false);

        GRefPtr<prot::base::APrAddr> addr = addressOf(params);
        prot::impl::pinpad::ProtPpConnHelper conn(this, request);
        if (!conn.connToEcr(addr.get())) {
            reportLinkFailure("Pin pad not connected!");
            lh.setError(-3);
            return false;
        }
        // Type, amount and receipt number, as in "REQ 1 10150 42". An empty amount is sent as 0 so
        // that the line keeps its three values.
        std::string req = "REQ 0 0 0";
        if (request != nullptr) {
            const basalt::base::string_new<char> amount = request->getAmount();
            req = basalt::base::string_new<char>::format("REQ %d %s %d", static_cast<int>(request->getReqType()),
                                                         amount.empty() ? "0" : amount.c_str(),
                                                         static_cast<int>(request->getReceiptId()));
        }
        if (!sendLine(req)) {
            reportLinkFailure("Request not sent to the pin pad!");
            lh.setError(-4);
            return false;
        }

        // Reads need not match lines: after "RC 0\r\nEN" the line "RC 0" is applied and "EN" waits
        // here for the rest.
        std::string buf;
        std::vector<unsigned char> chunk(4096);
        auto lastLine = Clock::now();
        for (;;) {
            size_t at;
            // Complete lines are applied before the cancel check, so an END already received
            // finishes the exchange without a CANCEL being sent.
            while ((at = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, at);
                buf.erase(0, at + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lastLine = Clock::now();
                if (applyLine(line))
                    return true;
            }
            // CANCEL goes out once, and the loop keeps reading: the pin pad still closes the
            // exchange with END, or the timeout does.
            if (isCancel() && !isCancelSent()) {
                lh.trace(4, "Cancel requested,sending CANCEL!");
                setCancelSent(true);
                if (!sendLine("CANCEL")) {
                    reportLinkFailure("Cancel not sent to the pin pad!");
                    lh.setError(-5);
                    return false;
                }
            }
            // The wait is bounded by POLL_MS so that a cancel request is noticed while the pin pad
            // is silent.
            const int32_t got = m_pDevice->Recv(chunk.data(), static_cast<int32_t>(chunk.size()), POLL_MS);
            if (got > 0) {
                buf.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(got));
                // Received bytes are parsed before the link state is looked at, so last lines sent
                // just before a disconnect still count.
                continue;
            }
            if (!m_pDevice->isConnected()) {
                reportLinkFailure("Pin pad closed the link!");
                lh.setError(-6);
                return false;
            }
            // Time runs from the last complete line, or from the sent request before the first
            // one. Bytes of an unfinished line do not restart it, and neither does CANCEL.
            if (Clock::now() - lastLine > std::chrono::milliseconds(m_nTmOutMsg)) {
                reportLinkFailure("No answer from the pin pad!");
                lh.setError(-7);
                return false;
            }
        }
    } catch (...) {
        // An exception ends the exchange as a failure without a report to the session's error
        // handler.
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace pvtest
