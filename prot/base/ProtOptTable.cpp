/*
 * Maps option keys to their defaults and reads option values from a property source with those
 * defaults applied. Every read goes through one lookup, which accepts a key that stands in the
 * table or an indexed form such as "<base>.3" of a row marked as indexed. The integer and indexed
 * readers only wrap the text reader, so all of them share the same rules for missing values. The
 * table is constant, so no set-up call is needed before a lookup.
 */
#include "prot/base/ProtOptTable.h"

#include <cctype>
#include <cstring>

#include "framework/config/AProperties.h"

namespace prot::base {

using String = basalt::base::string_new<char>;
using basalt::utils::prop::IProperties;

namespace {

// Every key in the fixed order of the table, by area: pin-pad link and
// identity, operation handling, card names, security module, cash-register
// keyboard, receipts and answers, host links, protocol and files, library
// file names, then the keys that their readers name directly.
const StProtOptDscr s_arrProtOpts[] = {
    {OPT_BASALT_CFG_FILENAME, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_LINE_TYPE, "rs232", false, {"usb", "ip"}},
    {OPT_VANTOR_PINPAD_LINE_IP, "127.0.0.1", false, {}},
    {OPT_VANTOR_PINPAD_LINE_PORT, "7979", false, {}},
    {OPT_VANTOR_PINPAD_USB_VID, "1234", false, {}},
    {OPT_VANTOR_PINPAD_USB_PID, "0101", false, {}},
    {OPT_VANTOR_PINPAD_USB_SERID, "0", false, {}},
    {OPT_VANTOR_PINPAD_PORT, "999", false, {}},
    {OPT_VANTOR_PINPAD_BAUDRATE, "9600", false, {}},
    {OPT_VANTOR_PINPAD_TIMEOUT, "30000", false, {}},
    {OPT_VANTOR_PINPAD_RECV_TMOUT, "3000", false, {}},
    {OPT_VANTOR_PINPAD_SKIP_EMPTY_FIELD, "1", false, {}},
    {OPT_VANTOR_PINPAD_TID, "", true, {}},
    {OPT_VANTOR_PINPAD_TID_ASDEPART, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_TYPE, "hypercom", false, {"emul", "verifone", "ipp320", "YarusP2100", "unipos", "nlkvip", "castles", "nlkbase", "orvena"}},
    {OPT_VANTOR_PINPAD_VER, "VELT2PA.08S", false, {"VELT4P.08Y"}},
    {OPT_VANTOR_PINPAD_VERIFONE_MODE, "hyper", false, {}},
    {OPT_VANTOR_PINPAD_VERIFONE_DEBUG, "off", false, {}},
    {OPT_VANTOR_PINPAD_PROT, "smart", false, {}},
    {OPT_VANTOR_PINPAD_ECHOTEST, "1", false, {}},
    {OPT_VANTOR_PINPAD_TEST_ID, "", false, {}},
    {OPT_VANTOR_PINPAD_READ_RT1, "0", false, {"2"}},
    {OPT_VANTOR_PINPAD_READ_RT2, "0", false, {"1"}},
    {OPT_VANTOR_PINPAD_READ_RT2_CHIPNAME, "CHIPCARD", false, {}},
    {OPT_VANTOR_PINPAD_READ_RT2_OLD, "0", false, {"1"}},
    {OPT_VANTOR_PINPAD_READ_TM, "0,0,0,0,0,0", false, {}},
    {OPT_VANTOR_PINPAD_READ_SL, "0,0,0,0,0,0", false, {}},
    {OPT_VANTOR_PINPAD_RESP, "50", false, {}},
    {OPT_VANTOR_PINPAD_TMOUT_START, "29000", false, {}},
    {OPT_VANTOR_PINPAD_1S_TMSID, "100000000999", false, {}},
    {OPT_VANTOR_PINPAD_1S_STANDART, "4000", false, {}},
    {OPT_VANTOR_PINPAD_PROG, "stand", false, {"kym", "rovesta"}},
    {OPT_VANTOR_PINPAD_AUTH, "0", false, {"1"}},
    {OPT_VANTOR_PINPAD_TMSID, nullptr, false, {"000000000000"}},
    {OPT_VANTOR_PINPAD_TYMESYNC, "1", false, {}},
    {OPT_VANTOR_PINPAD_UNIPOS_MODE, "undlg_off", false, {"undlg_on", "undlgmsg_on", "undlgmsg_off"}},
    {OPT_VANTOR_PINPAD_UNIPOS_MSG_ERR_1, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_UNIPOS_AUTOSETTL, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_OP_VOID, "invnmb", false, {"ecrnmb", "rrn", "any"}},
    {OPT_VANTOR_PINPAD_OP_VOID_AS_REFUND, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_OP_REFUND_AS_VOID, nullptr, false, {}},
    {OPT_VANTOR_PINPAD_OP_SBP_VOID, nullptr, false, {"pp"}},
    {OPT_VANTOR_PINPAD_OP_TECHVOID, "simple", false, {"comb"}},
    {OPT_VANTOR_PINPAD_OP_VOID_KYM, nullptr, false, {"getcr"}},
    {OPT_VANTOR_PINPAD_OP_WRKKEY, "recon", false, {"recoff"}},
    {OPT_VANTOR_PINPAD_NLK_EMAIL, "client@example.com", false, {}},
    {OPT_VANTOR_PINPAD_NLK_MOBILE, "+79000000000", false, {}},
    {OPT_VANTOR_CARD_ID, "000000.notdef", true, {}},
    {OPT_VANTOR_CARD_RD_MODE, "es", false, {"simple"}},
    {OPT_MIFARE_TMOUT_DETECT, "30", false, {}},
    {OPT_VANTOR_SA_IP, "127.0.0.1", false, {}},
    {OPT_VANTOR_SA_PORT, "9000", false, {}},
    {OPT_VANTOR_SA_TIMEOUT, "60000", false, {}},
    {OPT_VANTOR_SA_ISCONFORM, "0", false, {}},
    {OPT_VANTOR_SA_WRKKEY, "C07D1A93F2B6E840A5D39C1F62E07B58", false, {}},
    {OPT_VANTOR_SA_FILENAME_WRKKEY, "WorkKey", false, {}},
    {OPT_VANTOR_ECR_KEY_NOTDEF, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_0, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_1, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_2, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_3, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_4, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_5, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_6, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_7, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_8, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_9, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_ENTER, nullptr, false, {}},
    {OPT_VANTOR_ECR_KEY_ESC, nullptr, false, {}},
    {OPT_VANTOR_ECR_TIMEOUT, nullptr, false, {}},
    {OPT_VANTOR_REC_COUNTER, nullptr, false, {"1"}},
    {OPT_VANTOR_REC_CONNECTOR, "\n\n", false, {}},
    {OPT_VANTOR_REC_WIDTH, "37", false, {}},
    {OPT_VANTOR_REC_LINE_ADDLF, "1", false, {}},
    {OPT_VANTOR_REC_LINE_EOL, "crlf", false, {"lf"}},
    {OPT_VANTOR_REC_CONV_SRC, nullptr, false, {"WINDOWS-1251", "UTF-8"}},
    {OPT_VANTOR_REC_CONV_DST, nullptr, false, {"WINDOWS-1251", "UTF-8"}},
    {OPT_VANTOR_REC_NARROW, "0", false, {}},
    {OPT_VANTOR_REC_ORIG, "1", false, {"0"}},
    {OPT_VANTOR_REC_CODE, "ansi", false, {}},
    {OPT_VANTOR_REC_PARAMS_TRIM, "0", false, {}},
    {OPT_VANTOR_RET_CODE, "ansi", false, {}},
    {OPT_VANTOR_REC_IMG, "brief", false, {}},
    {OPT_VANTOR_REC_TITLE_FEE, "КОМИССИЯ БРОВА(АО):", false, {}},
    {OPT_VANTOR_REC_PINENTRY, "img_img", false, {"img_off", "tag_img"}},
    {OPT_VANTOR_REC_SETTL_AMOUNT, "calc", false, {"orig"}},
    {OPT_VANTOR_REC_HDR_LINE_1, "", false, {}},
    {OPT_VANTOR_REC_HDR_LINE_2, "", false, {}},
    {OPT_VANTOR_REC_HDR_LINE_3, "", false, {}},
    {OPT_VANTOR_REC_HDR_LINE_4, "", false, {}},
    {OPT_VANTOR_REC_PATH, nullptr, false, {}},
    {OPT_VANTOR_RESP_PREFSTR_LEN, nullptr, false, {}},
    {OPT_HOST_PROT, "simple", false, {"ssl", "alone"}},
    {OPT_HOST_IP, "127.0.0.1", false, {}},
    {OPT_HOST_PORT, "1430", false, {}},
    {OPT_HOST_TMS_IP, "127.0.0.1", false, {}},
    {OPT_HOST_TMS_PORT, "52000", false, {}},
    {OPT_HOST_ADR, "cfg", false, {"pp"}},
    {OPT_HOST_SSL_KEYFILE, nullptr, false, {}},
    {OPT_HOST_SSL_TMS_KEYFILE, nullptr, false, {}},
    {OPT_HOST_SSL_CAFILE, nullptr, false, {}},
    {OPT_HOST_SSL_PWD, nullptr, false, {}},
    {OPT_HOST_TIMEOUT, "60000", false, {}},
    {OPT_TMS_TIMEOUT, "600", false, {}},
    {OPT_HOST_CONNECT_TIMEOUT, "60000", false, {}},
    {OPT_HOST_MODE, "ien", false, {}},
    {OPT_HOST_THREAD, "0", false, {"1"}},
    {OPT_HOST_TEST_SPACE, "0", false, {"1"}},
    {OPT_PROT_ECR_REQUEST_NODEL, "0", false, {"1"}},
    {OPT_PROT_ECR_DIR, "0", false, {}},
    {OPT_PROT_ECR_FL_CANCEL, "0", false, {}},
    {OPT_PROT_ECR_CANCEL_ASYNC, "0", false, {"1"}},
    {OPT_PROT_OPER_MODE_ASYNC, "0", false, {"1"}},
    {OPT_PROT_DB_DSN, "", false, {}},
    {OPT_PROT_DB_TABLE_TRANS, "trans.dat", false, {}},
    {OPT_PROT_PP_JOURN, "appjrn.dat", false, {}},
    {OPT_PROT_DB_REP_SETTL_FLNAME, "sss", false, {}},
    {OPT_PROT_REP_SETTL_FLNAME, "repsettl.dat", false, {}},
    {OPT_PROT_STATE_FLNAME, "astate.dat", false, {}},
    {OPT_PROT_STATE_FLAG, "1", false, {}},
    {OPT_PROT_SESS_TMOUT_TOTAL, "130000", false, {}},
    {OPT_PROT_SESS_TMOUT_ECHOTEST, nullptr, false, {"5000"}},
    {OPT_PROT_SESS_TMOUT_BTCANCEL_OFF, "0", false, {}},
    {OPT_PROT_SERDEV_ISNOBLK, "0", false, {}},
    {OPT_PROT_COUNT_SEND, "0", false, {}},
    {OPT_PROT_SLEEP_SEND, "0", false, {}},
    {OPT_PROT_ASYNC_MSG_ANGL, "0", false, {"1"}},
    {OPT_PROT_COUT, "0", false, {"1"}},
    {OPT_PROT_PINPAD_ORVENA_DLL, nullptr, false, {}},
    {OPT_PROT_PINPAD_ORVENA_CFG, nullptr, false, {}},
    {OPT_PROT_PINPAD_YARUS_HOST, "127.0.0.1", false, {}},
    {OPT_PROT_PINPAD_YARUS_PORT, "62501", false, {}},
    {OPT_SRVVIP_PATH, nullptr, false, {}},
    {OPT_SRVVIP_MODE, nullptr, false, {}},
    {OPT_VANTOR_DLL_FNAME, nullptr, false, {"./Cashe/Lib/libpayvantor.so", "payvantor.dll", "payvantord.dll", "libpayvantor.so", "libpayvantord.so"}},
    {OPT_VANTOR_ECR_ID, "1", false, {}},
    {OPT_VANTOR_CFG_FILE, nullptr, false, {"payvantor.cfg"}},
    {OPT_UI_DLL_DOP, nullptr, false, {}},
    {OPT_UI_PATH_DLG_EXT, nullptr, false, {}},
    {OPT_UI_DLL_DLG_RECID, "c:/tbx/payvtls/tallyask.dll", false, {}},
    {OPT_UI_DLG_PINPAD, "1", false, {}},
    {OPT_UI_DLG_BT_CANCEL, "0", false, {}},
    {OPT_UI_TYPE_TOPMOST, "1", false, {}},
};

// Derived from the array, so an added or removed row needs no second edit. The cast matches the
// int that getProtOptTable hands out.
constexpr int PROT_OPT_COUNT = static_cast<int>(sizeof(s_arrProtOpts) / sizeof(s_arrProtOpts[0]));

// Takes an explicit length so that findProtOpt can search for the front part of a longer key
// without copying it; the key need not end at that length. The scan is linear and case-sensitive,
// and the first matching row wins.
const StProtOptDscr* findExact(const char* key, size_t length) {
    for (const StProtOptDscr& row : s_arrProtOpts) {
        // The length test is what makes the match exact. With strncmp alone, a search for the 3
        // characters "abc" would also accept a row whose key is "abcdef".
        if (std::strlen(row.sKey) == length && std::strncmp(row.sKey, key, length) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

// The table has no end row, so a caller that walks it needs the count; one that wants only the
// first row may pass null. The rows are static and must not be freed.
const StProtOptDscr* getProtOptTable(int* count) {
    if (count != nullptr)
        *count = PROT_OPT_COUNT;
    return s_arrProtOpts;
}

// Tries the whole key first, and only then treats trailing digits as an index. That order lets a
// row whose own key ends in a dot and digits win over an indexed base. The row returned for an
// indexed key is the base row, so its sKey lacks the index.
const StProtOptDscr* findProtOpt(const char* key) {
    if (key == nullptr)
        return nullptr;
    const size_t length = std::strlen(key);
    if (const StProtOptDscr* row = findExact(key, length))
        return row;
    // "<base>.<digits>" of an indexed base key.
    size_t end = length;
    // Walks back over the trailing digits. For "a.b.12" the length is 6 and end stops at 4, just
    // after the last dot. The cast matters because isdigit is undefined for negative char values,
    // which non-ASCII bytes can give.
    while (end > 0 && std::isdigit(static_cast<unsigned char>(key[end - 1])))
        --end;
    // Rejects keys with no trailing digits, with no room for a base before the dot, or with no dot
    // before the digits. The end < 2 test must precede the character test: for "12" end is 0, and
    // key[end - 1] would read before the string. For ".5" end is 1, so the base would be empty.
    if (end == length || end < 2 || key[end - 1] != '.')
        return nullptr;
    // Drops the dot as well: with end at 4 in "a.b.12", the 3 characters "a.b" are searched.
    const StProtOptDscr* base = findExact(key, end - 1);
    // A row without the flag is refused, so "<base>.3" of a plain option counts as unknown and
    // does not inherit its default.
    return base != nullptr && base->bIndexed ? base : nullptr;
}

// An empty text counts as a default; only a null one, or an unknown key, gives false.
bool hasOptDefault(const char* key) {
    const StProtOptDscr* row = findProtOpt(key);
    return row != nullptr && row->sDefault != nullptr;
}

// Never returns null. An empty result can mean an unknown key, a row without a default or an empty
// default; hasOptDefault separates the last case from the other two.
const char* getOptDefault(const char* key) {
    const StProtOptDscr* row = findProtOpt(key);
    return row != nullptr && row->sDefault != nullptr ? row->sDefault : "";
}

// Produces the form that findProtOpt takes apart again. A negative index gives "<key>.-1", which
// finds no base row, because a minus sign and not a dot precedes the digit.
String makeIndexedKey(const char* key, int index) {
    return String::format("%s.%d", key != nullptr ? key : "", index);
}

// The default comes from the row found, but the property is requested under the full key. An
// indexed card id thus asks for "<key>.3" with the base row's "000000.notdef" as default; the
// value set for the bare base key is not consulted here.
String readOption(IProperties* props, const char* key) {
    const StProtOptDscr* row = findProtOpt(key);
    const char* def = row != nullptr ? row->sDefault : nullptr;
    // Without a property source the table default is the answer. A null key has found no row by
    // now, so it gives an empty text.
    if (props == nullptr || key == nullptr)
        return String(def != nullptr ? def : "");
    if (def != nullptr)
        return props->getProperty(String(key), String(def));
    // With no default to offer, the one-argument call leaves the result for a missing property to
    // the source.
    return props->getProperty(String(key));
}

// The temporary key text lives until the end of the full expression, so its c_str() stays valid
// during the nested call.
String readOption(IProperties* props, const char* key, int index) {
    return readOption(props, makeIndexedKey(key, index).c_str());
}

// Defaults are stored as text and take the same conversion as configured values, so an unset
// option with the default "9600" passes through toInt too.
int32_t readOptionInt(IProperties* props, const char* key) {
    return String::toInt(readOption(props, key));
}

// Replaces a null value with an empty text before handing it on; the key is passed unchanged, even
// when null.
const char* shownOptValue(const char* key, const char* value) {
    return basalt::utils::prop::shownValue(key, value != nullptr ? value : "");
}

} // namespace prot::base
