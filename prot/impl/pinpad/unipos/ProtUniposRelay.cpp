// The Unipos pin pad's host-relay commands (connect, send, receive,
// disconnect) and the cash-register dialogs it asks for.
#include <cstdint>
#include <vector>

#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

namespace {

// Return code that doCashMessage sets when the fourth part of a pin pad message equals the
// configured error text.
constexpr int32_t RC_AUTO_SETTLEMENT = 241;
constexpr int32_t DLG_SHOW_FLAG = 100;

// The pin pad's seconds (field 57) as milliseconds; a value whose product
// does not fit 32 bits waits the longest time there is instead of wrapping.
int32_t secondsToMs(int32_t secs) {
    // The cast comes before the multiplication so that the product is formed in 64 bits; a 32-bit
    // product would overflow before the range check could see it. 2147483 seconds still fit as
    // 2147483000 ms, while 2147484 seconds exceed INT32_MAX and are held at that limit.
    const int64_t ms = static_cast<int64_t>(secs) * 1000;
    // The lower bound matters for doCashMessage, which converts the field unchecked for its trace;
    // doCashDlg passes positive values only.
    return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : static_cast<int32_t>(ms);
}

// Values of field 64 that doCashMessage tells apart. Only the info mode can show something to the
// cashier; the other four are just traced.
enum EnUniDlgMode : int32_t {
    enUniDlgModeInfo = 1,
    enUniDlgModeValid = 2,
    enUniDlgModeSwitch = 3,
    enUniDlgModeDtInput = 4,
    enUniDlgModeDtPrint = 5,
};

// The text cut at every '^'.
std::vector<ProtUniposMain::String> splitParts(const ProtUniposMain::String& text) {
    std::vector<ProtUniposMain::String> parts;
    const char* p = text.c_str();
    const char* start = p;
    // The loop has no end condition of its own because the closing zero must also finish a part.
    // So "a^^b" gives "a", "" and "b", and an empty text gives one empty part. The break at the
    // zero keeps the pointer from running past the text.
    for (;; ++p) {
        if (*p == '^' || *p == '\0') {
            parts.emplace_back(start, static_cast<size_t>(p - start));
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    return parts;
}

} // namespace

// ---------------------------------------------------------------- host relay

bool ProtUniposMain::parseHostAddr(const KPrUniFld& fld) {
    LogHelper lh(getLoggerPtr(), "PUV::parseHostAddr");
    try {
        // A field with another id is refused before anything is stored, so a failed parse leaves
        // the previously stored host address as it was.
        if (fld.getId() != enUniFldId70DataCryptogram) {
            lh.setError(-2);
            return false;
        }
        const String text = fld.getValueStr();
        if (text.empty()) {
            lh.setError(-2);
            return false;
        }
        UniposHostAddr addr;
        // The first ';' ends the address and a second one ends the port: "host;5000;x" gives
        // address "host" and port "5000", and "x" is dropped. Without a ';' the whole text is the
        // address and the port keeps the initial value of UniposHostAddr.
        const size_t sep = std::string(text.c_str()).find(';');
        if (sep == std::string::npos) {
            addr.sAddr = text;
        } else {
            addr.sAddr = String(text.c_str(), sep);
            const char* rest = text.c_str() + sep + 1;
            const char* end = rest;
            while (*end != '\0' && *end != ';')
                ++end;
            addr.sPort = String(rest, static_cast<size_t>(end - rest));
        }
        // The parsed address is kept in the driver, not returned. doConnectToHost reads it back
        // from there, and doConnectToHostAlt can connect again without a new field 70.
        setUniposHostAddr(addr);
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Takes the address from field 70 of the pin pad's command, stores it through parseHostAddr and
// connects to the stored copy. An unusable address stops the attempt before the connect command; a
// refused connection is passed on as plain false.
bool ProtUniposMain::doConnectToHost(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PUV::doConnectToHost");
    try {
        const KPrUniFld fld = getUniMsgFld(received, enUniFldId70DataCryptogram);
        if (!parseHostAddr(fld)) {
            lh.setError(-1);
            return false;
        }
        const UniposHostAddr addr = getUniposHostAddr();
        return doCmdConnectToHost(addr.sAddr, addr.sPort);
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// Ignores both arguments and connects to the address already stored, for example by an earlier
// parseHostAddr. An address therefore has to be stored before this is called.
bool ProtUniposMain::doConnectToHostAlt(const char*, const char*) {
    LogHelper lh(getLoggerPtr(), "PUV::doConnectToHostAlt");
    try {
        const UniposHostAddr addr = getUniposHostAddr();
        if (!doCmdConnectToHost(addr.sAddr, addr.sPort)) {
            lh.setError(-2);
            return false;
        }
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// The command's own result is passed through, so false without a logged error means that the
// disconnect failed without an exception.
bool ProtUniposMain::doDisconnectHost(MsgUniObj*) {
    LogHelper lh(getLoggerPtr(), "PUV::doDisconnectHost");
    try {
        return doCmdDisconnectHost();
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::doSendDataToHost(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PUV::doSendDataToHost");
    try {
        // The presence of field 70 is tested first, so a command without data ends as an error and
        // no write to the host is started.
        if (received == nullptr || !received->isFld(enUniFldId70DataCryptogram)) {
            lh.setError(-1);
            return false;
        }
        const KPrUniFld fld = getUniMsgFld(received, enUniFldId70DataCryptogram);
        // The block is made from the bytes and their length, not from a text, because host data
        // may contain zero bytes and a text would end at the first one.
        const GCharBuffer block(fld.getBytes(), fld.getLength());
        return doCmdWriteToHost(block);
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// The message is not used; the wait is set by tmOut alone. An exception becomes an empty
// reference, so the caller must test the result before using it.
GRefPtr<GCharBuffer> ProtUniposMain::doRecvDataFromHost(MsgUniObj*, int32_t tmOut) {
    LogHelper lh(getLoggerPtr(), "PUV::doRecvDataFromHost");
    try {
        return doCmdRead(tmOut);
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return GRefPtr<GCharBuffer>();
    }
}

// Fills msg with the answer for the pin pad: field 25 with the code "26" and nothing else. Data
// received from the host is not added here. With a null msg it returns false.
bool ProtUniposMain::createMsgToPpHostData(MsgUniObj* msg) {
    LogHelper lh(getLoggerPtr(), "PUV::createMsgToPpHostData");
    try {
        if (msg == nullptr)
            return false;
        // Fields left from an earlier use of the message object would otherwise stay in it beside
        // the new one.
        msg->getFields().clear();
        // The table allows two characters for field 25, so "26" goes in whole; the cut below takes
        // effect only if that limit is lowered. An unknown id would yield the table's first row,
        // not null.
        const UniFldDescr* d = findUniFldRow(enUniFldId25OpCode);
        String code("26");
        if (d != nullptr && d->nMaxLen > 0 && static_cast<int32_t>(code.length()) > d->nMaxLen)
            code = String(code.c_str(), static_cast<size_t>(d->nMaxLen));
        msg->getFields().addNewUniFld(enUniFldId25OpCode, code.c_str(), static_cast<int>(code.length()));
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

// ---------------------------------------------------------------- cash-register dialogs

void ProtUniposMain::doCashDlg(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PUV::doCashDlg");
    try {
        prot::sess::ASessObj* sess = getSess();
        // The question can be put only through the session, so here, unlike in doCashMessage, a
        // missing session is an error.
        if (received == nullptr || sess == nullptr) {
            lh.setError(-1);
            return;
        }
        const int32_t mode = received->getFldInt(enUniFldId64UserCmdMode1);
        (void)mode;
        const int32_t secs = received->getFldInt(enUniFldId57TmOutCashResp);
        // Without a time of its own the question waits as long as the pin pad.
        const int32_t tmOut = secs > 0 ? secondsToMs(secs)
                                       : static_cast<int32_t>(sess->getTmOut(prot::sess::enSessTmOutPinPad, 60000));
        const String req = received->getFldStr(enUniFldId76ReqToCash);
        lh.trace(4, "nDlgTmOut=%d!", static_cast<int>(tmOut));
        lh.trace(4, "sReq=%s!", req.c_str());
        // The wait is in milliseconds: 30 in field 57 gives 30000, while zero or a negative value
        // takes the session's pin pad timeout.
        const int answer = sess->sessUiYesNo(req, tmOut);
        const String s = String::format("%d:", answer);
        lh.trace(3, "ProtIngNIpp320::doCmdYesNo(),s=%s!", s.c_str());
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
    }
}

// Cuts field 76 into at most four parts and works with the fourth: it may set the settlement
// return code and, in info mode, may be shown as the state text. A null session is not an error
// here, since the info case tests for it before showing anything.
bool ProtUniposMain::doCashMessage(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PUV::doCashMessage");
    try {
        prot::sess::ASessObj* sess = getSess();
        if (received == nullptr) {
            lh.setError(-1);
            return false;
        }
        const int32_t mode = received->getFldInt(enUniFldId64UserCmdMode1);
        const int32_t secs = received->getFldInt(enUniFldId57TmOutCashResp);
        const String req = received->getFldStr(enUniFldId76ReqToCash);
        lh.trace(4, "nDlgMode=%d!", static_cast<int>(mode));
        lh.trace(4, "nDlgTmOut=%d!", static_cast<int>(secondsToMs(secs)));
        lh.trace(4, "sReq=%s!", req.c_str());
        // Parts that the message lacks stay empty, and those after the fourth are ignored: "a^b"
        // leaves par[2] and par[3] empty, while "a^b^c^d^e" gives par[3] the value "d".
        String par[4];
        if (!req.empty()) {
            const std::vector<String> parts = splitParts(req);
            for (size_t i = 0; i < 4 && i < parts.size(); ++i)
                par[i] = parts[i];
        }
        lh.trace(4, "sDlgPar1=%s", par[0].c_str());
        lh.trace(4, "sDlgPar2=%s", par[1].c_str());
        lh.trace(4, "sDlgPar3=%s", par[2].c_str());
        lh.trace(4, "sDlgPar4=%s", par[3].c_str());
        // Only a configured error text asks for a settlement: an unset one
        // would match every message of fewer than four parts.
        const String errText = prot::base::readOption(prot::sess::rtPropertiesOf(sess), prot::base::OPT_VANTOR_PINPAD_UNIPOS_MSG_ERR_1);
        if (!errText.empty() && par[3] == errText)
            setRetCode(RC_AUTO_SETTLEMENT, par[3].c_str());
        // The return code is settled before this point, so the error text is recognised whatever
        // the mode says.
        switch (mode) {
            case enUniDlgModeInfo:
                lh.trace(4, "enUniDlgModeInfo, Information message!");
                // Two conditions guard the display: a session to show it in, and the mode option
                // set to exactly "undlgmsg_on".
                if (sess != nullptr &&
                    prot::base::readOption(prot::sess::rtPropertiesOf(sess), prot::base::OPT_VANTOR_PINPAD_UNIPOS_MODE) == "undlgmsg_on")
                    sess->sessUiShowState(par[3], DLG_SHOW_FLAG);
                break;
            case enUniDlgModeValid:
                lh.trace(4, "enUniDlgModeValid, Confirmation message!");
                break;
            case enUniDlgModeSwitch:
                lh.trace(4, "enUniDlgModeSwitch, Selection from the list!");
                break;
            case enUniDlgModeDtInput:
                lh.trace(4, "enUniDlgModeDtInput, Data entry!");
                break;
            case enUniDlgModeDtPrint:
                lh.trace(4, "enUniDlgModeDtPrint, Data printing!");
                break;
            // An unknown mode is passed over without an error.
            default:
                break;
        }
        return false;
    } catch (...) {
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool ProtUniposMain::doPrintResult(MsgUniObj* received) {
    LogHelper lh(getLoggerPtr(), "PUV::doPrintResult");
    try {
        if (received == nullptr || !received->isFld(enUniFldId90PrintData) || m_pReceipt == nullptr)
            return false;
        const KPrUniFld fld = getUniMsgFld(received, enUniFldId90PrintData);
        // The length is given explicitly because the field's bytes need not end in a zero.
        const String text(reinterpret_cast<const char*>(fld.getBytes()), static_cast<size_t>(fld.getLength()));
        // With false the new text replaces the stored receipt text, so when several print commands
        // arrive the last one stays.
        m_pReceipt->setPpImage(text.c_str(), false);
        return false;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace prot::impl::pinpad::unipos
