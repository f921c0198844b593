// The library's numeric vocabularies: response codes with their receipt
// texts, error sources, currencies, protocol levels, the tables of the nlk
// link, the field tables that driver families register, and the result line.
// Every table is a constant array searched linearly; no lookup fails.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace prot::base {

// ---------------------------------------------------------------- response codes

enum EnRespCode : int32_t {
    RC_SV_OK = 0,
    RC_SV_APPROVE_WITH_ID = 1,
    RC_SV_SUCCESS_TRANS = 3,
    RC_SV_004 = 4,
    RC_SV_SYSTEM_ERR = 5,
    RC_SV_010 = 10,
    RC_SV_NEGBAL_SUCSESS_TRANS = 20,
    RC_SV_095 = 95,
    RC_SV_096 = 96,
    RC_SV_DONOT_HONOR = 100,
    RC_SV_EXPIRED_CARD = 101,
    RC_SV_CALL_ISSUER1 = 103,
    RC_SV_CARD_IS_RESTRICTED = 104,
    RC_SV_CALL_SECURITY1 = 105,
    RC_SV_EXCESSIVE_PIN_FAILUR = 106,
    RC_SV_CALL_ISSUER2 = 107,
    RC_SV_INVALID_MERCHANT_ID = 109,
    RC_SV_CANNOT_PROCESS_AMOUNT = 110,
    RC_SV_INVALID_ACCOUNT = 111,
    RC_SV_INSUFFICIENT_FUNDS = 116,
    RC_SV_INCORRECT_PIN = 117,
    RC_SV_FORCED_POST = 118,
    RC_SV_NOT_PERMITTED_BY_LOW = 119,
    RC_SV_NOT_PERMITTED = 120,
    RC_SV_WITHDR_LIMIT_EXC = 121,
    RC_SV_LIMIT_REACHED_TOTAL = 123,
    RC_SV_BAD_CARD = 125,
    RC_SV_PIN_PROCESSING_ERROR1 = 126,
    RC_SV_PIN_PROCESS_ERR_CVV = 127,
    RC_SV_PIN_PROCESSING_ERROR3 = 128,
    RC_SV_INVALID_CARD1 = 200,
    RC_SV_CARD_EXPIRED = 201,
    RC_SV_INVALID_CARD2 = 202,
    RC_SV_CALL_SECURITY2 = 203,
    RC_SV_ACCOUNT_RESTRICTED = 204,
    RC_SV_CALL_SECURITY3 = 205,
    RC_SV_INVALID_PIN = 206,
    RC_SV_207 = 207,
    RC_SV_LOST_CARD = 208,
    RC_SV_STOLEN_CARD = 209,
    RC_SV_ERR_210 = 210,
    RC_SV_ERR_211 = 211,
    RC_SV_ERR_212 = 212,
    RC_SV_ERR_213 = 213,
    RC_SV_ERR_214 = 214,
    RC_SV_ERR_215 = 215,
    RC_SV_ERR_OPER_ENTER = 216,
    RC_SV_ERR_217 = 217,
    RC_SV_ERR_218 = 218,
    RC_SV_ERR_219 = 219,
    RC_SV_ERR_220 = 220,
    RC_SV_ERR_RECNMB = 221,
    RC_SV_ERR_FIND_TRANS = 222,
    RC_SV_ERR_ENTER_AMOUNT = 223,
    RC_SV_ERR_ENTER_REC_AMOUNT = 224,
    RC_SV_ERR_225 = 225,
    RC_SV_ERR_RRN = 226,
    RC_SV_ERR_AUTHCODE = 227,
    RC_SV_ERR_ENTER_CVV2 = 228,
    RC_SV_ERR_229 = 229,
    RC_SV_ERR_ENTER_AUTHCODE = 230,
    RC_SV_ERR_ENTER_PIN = 231,
    RC_SV_ERR_ENTER_CARD = 232,
    RC_SV_ERR_ENTER_COMM_CARD = 233,
    RC_SV_ERR_234 = 234,
    RC_SV_ERR_SUMMA_VOID = 235,
    RC_SV_ERR_LAST_VOID = 236,
    RC_SV_ERR_OPER_VOID = 237,
    RC_SV_ERR_ENTER_TYPE_CARD = 238,
    RC_SV_ERR_VOID_SOMEONE = 239,
    RC_SV_ERR_240 = 240,
    RC_SV_ERR_241 = 241,
    RC_SV_ERR_242 = 242,
    RC_SV_ERR_243 = 243,
    RC_SV_ERR_244 = 244,
    RC_SV_ERR_250 = 250,
    RC_SV_ERR_TID = 301,
    RC_SV_ERR_VOID_TRANS = 302,
    RC_SV_ERR_SESS_NMB = 303,
    RC_SV_ERR_TYPE_CURR = 304,
    RC_SV_ERR_INV_CARD = 305,
    RC_SV_ERR_CONF_NOT_LOAD = 306,
    RC_SV_ERR_313 = 313,
    RC_SV_ERR_320 = 320,
    RC_SV_ERR_321 = 321,
    RC_SV_ERR_322 = 322,
    RC_SV_ERR_323 = 323,
    RC_SV_ERR_324 = 324,
    RC_SV_ERR_325 = 325,
    RC_SV_ERR_326 = 326,
    RC_SV_ERR_330 = 330,
    RC_SV_ERR_331 = 331,
    RC_SV_ERR_CARD_READ = 401,
    RC_SV_ERR_402 = 402,
    RC_SV_ERR_403 = 403,
    RC_SV_ERR_EXCHANGE = 404,
    RC_SV_ERR_405 = 405,
    RC_SV_ERR_LOAD_WRKKEY = 410,
    RC_SV_ERR_TMOUT_READ_CARD = 411,
    RC_SV_ERR_500 = 500,
    RC_SV_ERR_600 = 600,
    RC_SV_ERR_700 = 700,
    RC_SV_ERR_701 = 701,
    RC_SV_ERR_702 = 702,
    RC_SV_ERR_703 = 703,
    RC_SV_ERR_704 = 704,
    RC_SV_ERR_705 = 705,
    RC_SV_ERR_706 = 706,
    RC_SV_ERR_707 = 707,
    RC_SV_ERR_708 = 708,
    RC_SV_ERR_709 = 709,
    RC_SV_ERR_710 = 710,
    RC_SV_ERR_711 = 711,
    RC_SV_ERR_712 = 712,
    RC_SV_ERR_713 = 713,
    RC_SV_ERR_714 = 714,
    RC_SV_ERR_715 = 715,
    RC_SV_ERR_716 = 716,
    RC_SV_ERR_717 = 717,
    RC_SV_ERR_718 = 718,
    RC_SV_ERR_719 = 719,
    RC_SV_ERR_720 = 720,
    RC_SV_ERR_721 = 721,
    RC_SV_ERR_722 = 722,
    RC_SV_ERR_723 = 723,
    RC_SV_ERR_724 = 724,
    RC_SV_ERR_725 = 725,
    RC_SV_ERR_726 = 726,
    RC_SV_ERR_727 = 727,
    RC_SV_ERR_728 = 728,
    RC_SV_ERR_729 = 729,
    RC_SV_ERR_730 = 730,
    RC_SV_ERR_731 = 731,
    RC_SV_ERR_732 = 732,
    RC_SV_ERR_733 = 733,
    RC_SV_ERR_734 = 734,
    RC_SV_ERR_735 = 735,
    RC_SV_ERR_736 = 736,
    RC_SV_ERR_737 = 737,
    RC_SV_ERR_738 = 738,
    RC_SV_ERR_739 = 739,
    RC_SV_ERR_740 = 740,
    RC_SV_ERR_900 = 900,
    RC_SV_INVALID_TRANSACTION = 902,
    RC_SV_ENTER_AGAIN = 903,
    RC_SV_NOT_WITHIN_STANDARDS = 904,
    RC_SV_ISSUING_INSTITUTION1 = 905,
    RC_SV_ISSUER_INOPERATIVE1 = 907,
    RC_SV_ISSUING_INSTITUTION2 = 908,
    RC_SV_SYSTEM_MALFUNCTION = 909,
    RC_SV_ISSUER_INOPERATIVE2 = 910,
    RC_SV_TPII_HAS_NO_KNOWLEDGE = 911,
    RC_SV_TMEOUT_WAIT_RESPONSE = 912,
    RC_SV_DUPLICATE_TR_RECEIVED = 913,
    RC_SV_NOTFIND_ORIG_TRANS = 914,
    RC_SV_AMOUNT_REV_IS_GREATER = 915,
    RC_SV_PIN_PROCESSING_ERROR = 920,
    RC_SV_REQUEST_IN_PROGRESS = 923,
    RC_SV_PICK_UP_CARD = 940,
    RC_SV_PINPAD_BUSY = 941,
    RC_SV_MIFARE_END = 942,
    RC_SV_START_ASYNCH = 949,
    RC_SV_ERR_ANY = 950,
    RC_SV_MF_START = 951,
    RC_SV_RECONCILE_ERR = 952,
    RC_SV_POS_953 = 953,
    RC_SV_POS_954 = 954,
    RC_SV_POS_955 = 955,
    RC_SV_POS_956 = 956,
    RC_SV_POS_957 = 957,
    RC_SV_POS_958 = 958,
    RC_SV_POS_959 = 959,
    RC_SV_POS_960 = 960,
    RC_SV_POS_961 = 961,
    RC_SV_POS_962 = 962,
    RC_SV_POS_963 = 963,
    RC_SV_POS_964 = 964,
    RC_SV_POS_REFUSE = 965,
    RC_SV_POS_BREAK = 966,
    RC_SV_ERR_SEND = 967,
    RC_SV_ERR_RECEIVE = 968,
    RC_SV_TIMEOUT_ERR = 969,
    RC_SV_COM_OPEN_ERR = 970,
    RC_SV_WRKKEY_ERR = 971,
    RC_SV_RECEIPT_ERR = 972,
    RC_SV_PINBLK_ERR = 973,
    RC_SV_MCR_ERR = 974,
    RC_SV_SESS_IS_CLOSED = 975,
    RC_SV_SESS_IS_OPENED = 976,
    RC_SV_USER_CANCEL = 977,
    RC_SV_PH_CONNECTION = 978,
    RC_SV_SUSPEND_TRANSACTION = 979,
    RC_SV_POS_NOT_CONFORM = 980,
    RC_SV_POS_SYSTEM_ERROR = 981,
    RC_SV_ZRT_LRC = 982,
    RC_SV_MISTIMING_RESPONSE = 983,
    RC_SV_CARD_ERR_FSYS_ERR = 984,
    RC_SV_CARD_ERR_FORM_REQ = 985,
    RC_SV_CARD_ERR_BIN = 986,
    RC_SV_CARD_ERR_SRVCOD = 987,
    RC_SV_CURR_ERR = 988,
    RC_SV_CARD_ERR_MANUAL = 989,
    RC_SV_CARD_ERR_LENGTH = 990,
    RC_SV_REG_REC_VOIDRETRY = 991,
    RC_SV_REG_REC_ABSENT = 992,
    RC_SV_REG_JOUR_ABSENT = 993,
    RC_SV_REG_NOT_RESP = 994,
    RC_SV_X25CONN_ERR = 995,
    RC_SV_NOT_RESP = 996,
    RC_SV_BINRANGE_ERR = 997,
    RC_SV_TERM_ERR = 998,
    RC_SV_CONN_ERR = 999,
};

// One response code: the receipt text is the code's description everywhere.
struct StRespCode {
    int32_t nCode;
    const char* sRecText;
    const char* sDispText;
    const char* sName;
};

// Number of rows of the response-code table (the end row not counted).
constexpr int RESP_CODE_COUNT = 212;
// The table: RESP_CODE_COUNT rows in order, then an end row {0, "", "", ""}.
const StRespCode* getRespCodeTable();
// The first row with the code, or null.
const StRespCode* findRespCode(int32_t code);
// The receipt text of the code, or "DESCR.NOT AVAILABLE!".
const char* getRespCodeText(int32_t code);
constexpr const char RESP_CODE_NO_DESCR[] = "DESCR.NOT AVAILABLE!";

// ---------------------------------------------------------------- error sources

// First argument of a session's error handler.
enum EnErrSource : int32_t {
    ERR_SRC_NOT_DEF = 0,
    ERR_SRC_SVBROVA = 901,
    ERR_SRC_TRSYS = 902,
    ERR_SRC_SVHYPER = 903,
    ERR_SRC_SVVERIF = 904,
    ERR_SRC_I3070 = 905,
    ERR_SRC_IPP320 = 906,
    ERR_SRC_TBXCLI = 907,
};

struct StErrSource {
    int32_t nCode;
    const char* sName;
};

// The name of an error source ("ERR_TBXCLI!" for 907), "ERR_NOT DEF!" for any other code.
const char* getErrSourceName(int32_t code);

// ---------------------------------------------------------------- currencies

struct StCurrency {
    int32_t nIndex;
    const char* sCode;  // numeric code, three digits
    const char* sName;
};

constexpr int CURRENCY_COUNT = 8;
// Index of the rouble with code 643, the request's default.
constexpr int32_t CURR_INDEX_DEFAULT = 2;

// Code text of an index 0..7; "000" for any other index.
const char* getCurrCode(int32_t index);
// Name of an index 0..7; "NDEF" for any other index.
const char* getCurrName(int32_t index);
// Index of the row whose code equals the first three characters of the
// text; 0 for a null text or no match.
int32_t getCurrIndex(const char* code);

// ---------------------------------------------------------------- protocol levels

// The level that accompanies every status text.
enum EnIngProtLevel : int32_t {
    enLevNotDef = -1,
    enLev00Initial = 0,
    enLev01GetParms = 1,
    enLev03NeedCardRemove = 3,
    enLev04NeedCardInsert = 4,
    enLev10CardInserted = 10,
    enLev14RepeadCardInsert = 14,
    enLev17PinEnter = 17,
    enLev18StartTrans = 18,
    enLev19RcErr = 19,
    enLev20RcOk = 20,
    enLev21PrintOk = 21,
    enLev30EndTrans = 30,
    enLev31Warning = 31,
    enLev38RespCode = 38,
    enLev39NotDef = 39,
    enIngPrLevelMax = 40,
};

struct StIngPrLevelDescr {
    EnIngProtLevel nLevel;
    const char* sName;
};

constexpr int ING_PR_LEVEL_COUNT = 17;
// The row of the level, else row 0 (enLevNotDef); never null.
const StIngPrLevelDescr* findIngPrLevelDescr(int32_t level);

// ---------------------------------------------------------------- nlk link

enum EnPrNlkStep : int32_t {
    enPrNlkStepNotDef = -1,
    enPrNlkStepErrException = 0,
    enPrNlkStepEcrReq = 1,
    enPrNlkStepWait = 2,
    enPrNlkStepRecvStatus = 3,
    enPrNlkStepTrResult = 4,
    enPrNlkStepDlgCash = 5,
    enPrNlkStepErrTrans = 6,
    enPrNlkStepErrAny = 7,
    enPrNlkStepErrContinue = 8,
    enPrNlkStepErrRecvEOT = 10,
    enPrNlkStepMax = 11,
};

enum EnPrNlkPpExchStep : int32_t {
    enPrNlkPpExchStepNotDef = 0,
    enPrNlkPpExchFlush = 1,
    enPrNlkPpExchSendMsgToPp = 2,
    enPrNlkPpExchRecvMsgFromPp = 3,
    enPrNlkPpExchHandlMsgFromPp = 4,
    enPrNlkPpExchStepMax = 5,
};

// A step row: value, enumerator name, log text.
struct StNlkStepDescr {
    int32_t nId;
    const char* sName;
    const char* sText;
};

// The nlk step row of the value (12 rows), or null.
const StNlkStepDescr* findNlkStepDescr(int32_t step);
// The nlk exchange-step row of the value (6 rows; texts padded with blanks
// to 24 characters), else row 0; never null.
const StNlkStepDescr* findNlkPpExchStepDescr(int32_t step);

// The nlk pin pad's result code mapped to a response code of the library.
struct StNlkPpResCode {
    int32_t nPpCode;
    int32_t nRespCode;
    int32_t nPpCode2;
    const char* sText;
};

// The first of the twenty rows with the pin-pad code, or null (the end row
// is not searched).
const StNlkPpResCode* findPpResCode(int32_t ppCode);
// The end row {999, 996, -1, "Ошибка терминала, карты или ПО"}.
const StNlkPpResCode* getPpResCodeEndRow();

// A cash-register operation of the nlk link.
struct StNlkOperDescr {
    int32_t nEcrOper;
    const char* sName;
    int32_t nPpOper;
    int32_t nBaseOper;
};

// The first of the 24 rows with the cash-register operation, else row 0
// ("NOT DEF."); never null.
const StNlkOperDescr* findNlkOperDescr(int32_t ecrOper);

// Field status of the Castles link.
enum EnNlkFldStVal : int32_t {
    enNlkFldStValNotDef = -1,
    enNlkFldStVal00Any = 0,
    enNlkFldStVal01Ok = 1,
    enNlkFldStVal16Decline = 16,
    enNlkFldStVal34NoConnect = 34,
    enNlkFldStVal53PpBreak = 53,
    enNlkFldStValMax = 54,
};

struct StNlkFldStValDescr {
    int32_t nId;
    const char* sName;
};

// The first of the seven rows with the value, else row 0; never null.
const StNlkFldStValDescr* findNlkFldStValDescr(int32_t value);

// ---------------------------------------------------------------- tables filled by driver families

// A row of the nlk JSON key table: key id and key name.
struct StNlkJKey {
    int32_t nId;
    const char* sName;
};

// Registers the nlk JSON key table (row 0 is the "not defined" row). The
// rows are not copied: they must outlive every lookup. A null table or a
// count below 1 removes the registration.
void registerNlkJKeyTable(const StNlkJKey* rows, int count);
// The first row whose name equals the key, else row 0; null while no table
// is registered.
const StNlkJKey* findNlkJKeyDescr(const char* key);

// A field descriptor of the Castles link: five numbers, the field id first.
struct StUniFldDescr {
    int32_t nId;
    int32_t nPar1;
    int32_t nPar2;
    int32_t nPar3;
    int32_t nPar4;
};

// Registers the Castles field list (searched over its count; row 0 is the
// fallback row). The rows are not copied. A null table or a count below 1
// removes the registration.
void registerUniFldDescrTable(const StUniFldDescr* rows, int count);
// The first row with the field id, else row 0; null while no table is registered.
const StUniFldDescr* findUniFldDescr(int32_t id);

// Row helpers of the descriptor tables that driver families fill at start-up:
// an id, two texts and two numbers.
struct StPrDscrRow {
    int32_t nId;
    const char* sText1;
    const char* sText2;
    int32_t nNum1;
    int32_t nNum2;
};

// A row holding the five values in order.
StPrDscrRow makePrDscrRow(int32_t id, const char* text1, const char* text2, int32_t num1, int32_t num2);
// Copies the two texts and the two numbers of src into dst (the id stays).
void copyPrDscrRec(StPrDscrRow& dst, const StPrDscrRow& src);

// ---------------------------------------------------------------- result line

// The result line of a request: `%d "%s"`, `%d "%s" "%s"` or
// `%d "%s" "%s" "%s"`. With text1 null the first form is used whatever
// follows; null texts count as empty.
basalt::base::string_new<char> formatResultLine(int32_t code, const char* descr, const char* text1 = nullptr,
                                                const char* text2 = nullptr);

} // namespace prot::base
