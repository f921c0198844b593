/*
 * Copies the session's configuration out of the store into text members and hands it to readers as
 * text or as numbers. initInstance fills the members through readOption, so an absent key arrives
 * as its table default, and derives a few members instead of copying them. findCardLabel,
 * traceData and the free functions optionText and optionInt then work on those copies only, so a
 * later change in the store stays unseen until initInstance runs again. The free functions also
 * accept a null options object and then fall back to the option table.
 */
#include "prot/base/ProtOptions.h"

#include <cstring>

#include "framework/base/GStringUtils.h"
#include "framework/base/GTokenizer.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"

namespace prot::base {

using basalt::base::IGUnk;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;
using basalt::utils::prop::IProperties;

namespace {

constexpr int LEVEL_INFO = 4;
constexpr int LEVEL_FATAL = 7;
constexpr const char LINE_47[] = "-----------------------------------------------";

// A directory with a separator at its end: '/' is appended when the text is
// not empty and ends in neither '\' nor '/'; the rest stays as it is.
ProtOptions::String completePath(const ProtOptions::String& path) {
    // Emptiness is tested first because an empty text has no last character, and because adding
    // '/' to it would turn "no directory" into the root directory. "data" becomes "data/", while
    // "data\" is returned unchanged.
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return path;
    return path + "/";
}

} // namespace

// Leaves the texts empty until initInstance runs. An object that was never loaded therefore
// differs from null options, for which optionText and optionInt use the table's defaults.
ProtOptions::ProtOptions() = default;

ProtOptions::~ProtOptions() = default;

// Answers the class's own name, compared by content, and passes other names, null included, to the
// base class. This branch adds no reference to the object.
IGUnk* ProtOptions::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

bool ProtOptions::initInstance(IProperties* props) {
    LogHelper log(getLogger(), "ProtOptions::initInstance");
    try {
        // A null store is refused before any member changes. readOption alone would accept it and
        // return defaults, so without this check the session would start unconfigured and report
        // success.
        if (props == nullptr) {
            log.trace(6, "no configuration store!");
            log.setError(-1);
            return false;
        }
        auto rd = [props](const char* key) { return readOption(props, key); };

        m_sCfgFileName = rd(OPT_BASALT_CFG_FILENAME);
        m_sHostMode = rd(OPT_HOST_MODE);
        m_sPosDebug = rd(OPT_VANTOR_PINPAD_VERIFONE_DEBUG);
        m_sPosProt = rd(OPT_VANTOR_PINPAD_PROT);
        m_sPosType = rd(OPT_VANTOR_PINPAD_TYPE);
        m_sHostProt = rd(OPT_HOST_PROT);
        // Derived from m_sHostProt, so that member must be read first. "alone" gives "ingalone";
        // any other text, an empty one included, gives "ingen". isStandAlone tests this result and
        // not the host protocol itself.
        m_sPosMode = m_sHostProt == "alone" ? "ingalone" : "ingen";
        m_sPosVers = rd(OPT_VANTOR_PINPAD_VER);
        m_sPosRequestNoDel = rd(OPT_PROT_ECR_REQUEST_NODEL);
        m_sHostThread = rd(OPT_HOST_THREAD);
        m_sDbDsn = completePath(rd(OPT_PROT_DB_DSN));
        m_sFlNameTrStorage = rd(OPT_PROT_DB_TABLE_TRANS);
        m_sFlNameRepSett = rd(OPT_PROT_REP_SETTL_FLNAME);
        m_sFlNmPosJourn = rd(OPT_PROT_PP_JOURN);
        m_sFlNameDbSett = rd(OPT_PROT_DB_REP_SETTL_FLNAME);
        m_sFlNameState = rd(OPT_PROT_STATE_FLNAME);
        // State saving stays off whatever "prot.state.flag" says.
        m_sStateFlag = "0";
        m_sTmOutPinPad = rd(OPT_VANTOR_PINPAD_TIMEOUT);
        m_sTmOutPinPadForReceive = rd(OPT_VANTOR_PINPAD_RECV_TMOUT);
        m_sTmOutHostConnect = rd(OPT_HOST_CONNECT_TIMEOUT);
        m_sTmOutHost = rd(OPT_HOST_TIMEOUT);
        m_sTmOutTms = rd(OPT_TMS_TIMEOUT);
        m_sTmOutTotalSession = rd(OPT_PROT_SESS_TMOUT_TOTAL);
        m_sPinpadTmOutResp = rd(OPT_VANTOR_PINPAD_RESP);
        m_sPinPadTmOutStart = rd(OPT_VANTOR_PINPAD_TMOUT_START);
        m_sSessTmBtCanceOff = rd(OPT_PROT_SESS_TMOUT_BTCANCEL_OFF);
        m_sTmOutEchoTest = rd(OPT_PROT_SESS_TMOUT_ECHOTEST);
        m_sIsReadTrack1 = rd(OPT_VANTOR_PINPAD_READ_RT1);
        m_sIsReadTrack2Chip = rd(OPT_VANTOR_PINPAD_READ_RT2);
        m_sIsReadTrack2Old = rd(OPT_VANTOR_PINPAD_READ_RT2_OLD);
        m_sTrack2ChipName = rd(OPT_VANTOR_PINPAD_READ_RT2_CHIPNAME);
        m_sTestId = rd(OPT_VANTOR_PINPAD_TEST_ID);
        m_sUiDlgPinpad = rd(OPT_UI_DLG_PINPAD);
        m_sUiDlgBtCancel = rd(OPT_UI_DLG_BT_CANCEL);
        m_sUiTypeTopmost = rd(OPT_UI_TYPE_TOPMOST);
        // Reads "vantor.pinpad.tid.0" to "vantor.pinpad.tid.9". An absent index takes the default
        // of the base key, so the position in the array stays equal to the index in the key.
        for (int i = 0; i < TID_COUNT; ++i)
            m_arrTid[i] = readOption(props, OPT_VANTOR_PINPAD_TID, i);
        m_sIsSerDevNoBlk = rd(OPT_PROT_SERDEV_ISNOBLK);
        m_sOpParWrkKey = rd(OPT_VANTOR_PINPAD_OP_WRKKEY);
        m_sOpParVoid = rd(OPT_VANTOR_PINPAD_OP_VOID);
        m_sOpParSbpVoid = rd(OPT_VANTOR_PINPAD_OP_SBP_VOID);
        m_sMfTmDetect = rd(OPT_MIFARE_TMOUT_DETECT);
        m_sAsyncMsgAngl = rd(OPT_PROT_ASYNC_MSG_ANGL);
        m_sProtCout = rd(OPT_PROT_COUT);
        m_sTymeSync = rd(OPT_VANTOR_PINPAD_TYMESYNC);
        for (int i = 0; i < CARD_ID_COUNT; ++i) {
            // "<application id>,<card name>,<label>": three blank-trimmed texts.
            basalt::utils::GTokenizer tokens(readOption(props, OPT_VANTOR_CARD_ID, i), String(","));
            String parts[3];
            // Trimming follows the split, so blanks beside a comma do not count: "A1 , CARD ONE,
            // My card" gives "A1", "CARD ONE" and "My card". findCardLabel compares the texts
            // exactly, and a blank left here would prevent a match.
            for (String& part : parts)
                part = basalt::base::GStringUtils::trim(tokens.nextToken().c_str(), ' ');
            m_arrCardId[i].sAppId = parts[0];
            m_arrCardId[i].sCardName = parts[1];
            m_arrCardId[i].sLabel = parts[2];
        }
        m_sEcrDir = rd(OPT_PROT_ECR_DIR);
        m_sEcrFlCancel = rd(OPT_PROT_ECR_FL_CANCEL);
        m_sOrvenaPathDll = rd(OPT_PROT_PINPAD_ORVENA_DLL);
        m_sOrvenaPathCfg = rd(OPT_PROT_PINPAD_ORVENA_CFG);
        m_sYarusHost = rd(OPT_PROT_PINPAD_YARUS_HOST);
        m_sYarusPort = rd(OPT_PROT_PINPAD_YARUS_PORT);
        m_sCardReaddMode = rd(OPT_VANTOR_CARD_RD_MODE);
        m_sDlgMode = rd(OPT_VANTOR_PINPAD_UNIPOS_MODE);
        m_sDlgErrMsg01 = rd(OPT_VANTOR_PINPAD_UNIPOS_MSG_ERR_1);
        m_sIsAutoSettl = rd(OPT_VANTOR_PINPAD_UNIPOS_AUTOSETTL);
        m_sVoidAsRefund = rd(OPT_VANTOR_PINPAD_OP_VOID_AS_REFUND);
        m_sRefundAsVoid = rd(OPT_VANTOR_PINPAD_OP_REFUND_AS_VOID);
        m_sIdAsDepart = rd(OPT_VANTOR_PINPAD_TID_ASDEPART);
        m_sRespPrefStrLen = rd(OPT_VANTOR_RESP_PREFSTR_LEN);
        m_sPosProg = rd(OPT_VANTOR_PINPAD_PROG);
        m_sNlkEmail = rd(OPT_VANTOR_PINPAD_NLK_EMAIL);
        m_sNlkMobile = rd(OPT_VANTOR_PINPAD_NLK_MOBILE);
        return true;
    } catch (...) {
        // An exception ends the loading at the member being read. Members after it keep what they
        // held before, so after a false result the object may mix new and old values and should
        // not be used as a complete set.
        log.trace(LEVEL_FATAL, "Unhandled exception!");
        log.setError(-1);
        return false;
    }
}

// Either text is enough for a record to match, and the identifier has no priority across records.
// If record 2 matches by identifier and record 5 by card name, the label of record 5 is returned.
bool ProtOptions::findCardLabel(const String& appId, const String& cardName, String& label) const {
    bool found = false;
    // The loop has no early exit because a later match must overwrite an earlier one; stopping at
    // the first hit would change which label wins.
    for (const StCardIdRec& rec : m_arrCardId) {
        if (rec.sAppId == appId || rec.sCardName == cardName) {
            label = rec.sLabel;
            found = true;
        }
    }
    return found;
}

ProtOptions::String ProtOptions::toString() {
    return String();
}

void ProtOptions::trace(ILogger* logger) {
    traceData(logger);
}

// Options come from the configuration store and not from a message, so any input is refused with
// return code -1 and the members stay as they are. parseDop does the same.
bool ProtOptions::parse(const char*, int, int) {
    m_nRetCode = -1;
    return false;
}

bool ProtOptions::parseDop(const char*, int, int) {
    m_nRetCode = -1;
    return false;
}

// Writes a selection of the members, labelled with member names instead of configuration keys. The
// card-name records, the Yarus address and the nlk contact data, for example, are not written, so
// a value missing from the log may still be set.
void ProtOptions::traceData(ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        LogHelper log(logger, "ProtOptions::traceData");
        // The value goes in as an argument of a fixed format, so a '%' inside a configured text is
        // printed as it stands and not taken as a conversion.
        auto line = [logger](const char* name, const String& value) {
            logger->trace(LEVEL_INFO, "%s=%s", name, value.c_str());
        };
        logger->trace(LEVEL_INFO, "%s", LINE_47);
        line("m_sHostMode", m_sHostMode);
        line("m_sPosDebug", m_sPosDebug);
        line("m_sPosProt", m_sPosProt);
        line("m_sPosType", m_sPosType);
        line("m_sPosMode", m_sPosMode);
        line("m_sPosVers", m_sPosVers);
        line("m_sPosRequestNoDel", m_sPosRequestNoDel);
        line("m_sHostThread", m_sHostThread);
        line("m_sHostProt", m_sHostProt);
        line("m_sDbDsn", m_sDbDsn);
        line("m_sFlNameTrStorage", m_sFlNameTrStorage);
        line("m_sFlNameRepSett", m_sFlNameRepSett);
        line("m_sFlNameDbSett", m_sFlNameDbSett);
        line("m_sFlNameState", m_sFlNameState);
        line("m_sFlNmPosJourn", m_sFlNmPosJourn);
        line("m_sStateFlag", m_sStateFlag);
        logger->trace(LEVEL_INFO, "%s", "vvvvvvvvvvvvvvv TIMEOUTS vvvvvvvvvvvvvvv");
        line("m_sTmOutPinPad", m_sTmOutPinPad);
        line("m_sTmOutPinPadForReceive", m_sTmOutPinPadForReceive);
        line("m_sTmOutHostConnect", m_sTmOutHostConnect);
        line("m_sTmOutHost", m_sTmOutHost);
        line("m_sTmOutTotalSession", m_sTmOutTotalSession);
        line("m_sSessTmBtCanceOff", m_sSessTmBtCanceOff);
        line("m_sPinpadTmOutResp", m_sPinpadTmOutResp);
        line("m_sPinPadTmOutStart", m_sPinPadTmOutStart);
        logger->trace(LEVEL_INFO, "%s", "^^^^^^^^^^^^^^^ TIMEOUTS ^^^^^^^^^^^^^^^");
        line("m_sIsReadTrack1", m_sIsReadTrack1);
        line("m_sIsReadTrack2Chip", m_sIsReadTrack2Chip);
        line("m_sTrack2ChipName", m_sTrack2ChipName);
        line("m_sIsReadTrack2Old", m_sIsReadTrack2Old);
        line("m_sTestId", m_sTestId);
        for (int i = 0; i < TID_COUNT; ++i)
            logger->trace(LEVEL_INFO, "m_arrTid[%d]=%s", i, m_arrTid[i].c_str());
        line("m_sIsSerDevNoBlk", m_sIsSerDevNoBlk);
        line("m_sOpParWrkKey", m_sOpParWrkKey);
        line("m_sOpParVoid", m_sOpParVoid);
        line("m_sOpParSbpVoid", m_sOpParSbpVoid);
        line("m_sMfTmDetect", m_sMfTmDetect);
        line("m_sOrvenaPathDll", m_sOrvenaPathDll);
        line("m_sOrvenaPathCfg", m_sOrvenaPathCfg);
        line("m_sCardReaddMode", m_sCardReaddMode);
        line("m_sDlgMode", m_sDlgMode);
        line("m_sDlgErrMsg01", m_sDlgErrMsg01);
        line("m_sIsAutoSettl", m_sIsAutoSettl);
        line("m_sVoidAsRefund", m_sVoidAsRefund);
        line("m_sIdAsDepart", m_sIdAsDepart);
        logger->trace(LEVEL_INFO, "%s", LINE_47);
    } catch (...) {
    }
}

// The member pointer selects the field and the key is used only when opts is null. Nothing ties
// the two together, so the caller must pass a matching pair, such as m_sTmOutHost with
// OPT_HOST_TIMEOUT. An empty member is returned empty, without a look at the table.
basalt::base::string_new<char> optionText(const ProtOptions* opts,
                                          const basalt::base::string_new<char> ProtOptions::*member, const char* key) {
    using String = basalt::base::string_new<char>;
    if (opts != nullptr)
        return opts->*member;
    return String(getOptDefault(key));
}

// With options present the member is converted even when empty, which gives 0; the table's default
// was already applied when initInstance read the key.
int32_t optionInt(const ProtOptions* opts, const basalt::base::string_new<char> ProtOptions::*member, const char* key) {
    using String = basalt::base::string_new<char>;
    if (opts != nullptr)
        return static_cast<int32_t>(String::toInt(opts->*member));
    return static_cast<int32_t>(String::toInt(String(getOptDefault(key))));
}

// Tries three sources in order. With dflt "5", a member "30" gives 30 and an empty member gives 5.
// With null options, a table default "60" gives 60, and dflt is used only when the table has none.
int32_t optionInt(const ProtOptions* opts, const basalt::base::string_new<char> ProtOptions::*member, const char* key,
                  const char* dflt) {
    using String = basalt::base::string_new<char>;
    if (opts != nullptr && !(opts->*member).empty())
        return static_cast<int32_t>(String::toInt(opts->*member));
    // getOptDefault returns "" and not null for a key without a default, so its first character
    // can be read directly. The table is skipped when options exist, since an empty member means
    // that loading found no default either or that the store held an empty text.
    if (opts == nullptr && *getOptDefault(key) != '\0')
        return static_cast<int32_t>(String::toInt(String(getOptDefault(key))));
    // A null dflt is replaced by an empty text, so the result is then 0.
    return static_cast<int32_t>(String::toInt(String(dflt != nullptr ? dflt : "")));
}

} // namespace prot::base
