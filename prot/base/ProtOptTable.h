// The configuration vocabulary of the payment library: every key, its
// default and the values its readers compare with, in one constant table.
// Read configuration through readOption so that the default comes from here.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "framework/config/IProperties.h"

namespace prot::base {

// Keys (the constant is the key upper-cased with '.' and '_' as '_').
inline constexpr const char OPT_BASALT_CFG_FILENAME[] = "basalt.cfg.filename";
inline constexpr const char OPT_VANTOR_PINPAD_LINE_TYPE[] = "vantor.pinpad.line.type";
inline constexpr const char OPT_VANTOR_PINPAD_LINE_IP[] = "vantor.pinpad.line.ip";
inline constexpr const char OPT_VANTOR_PINPAD_LINE_PORT[] = "vantor.pinpad.line.port";
inline constexpr const char OPT_VANTOR_PINPAD_USB_VID[] = "vantor.pinpad.usb.vid";
inline constexpr const char OPT_VANTOR_PINPAD_USB_PID[] = "vantor.pinpad.usb.pid";
inline constexpr const char OPT_VANTOR_PINPAD_USB_SERID[] = "vantor.pinpad.usb.serid";
inline constexpr const char OPT_VANTOR_PINPAD_PORT[] = "vantor.pinpad.port";
inline constexpr const char OPT_VANTOR_PINPAD_BAUDRATE[] = "vantor.pinpad.baudrate";
inline constexpr const char OPT_VANTOR_PINPAD_TIMEOUT[] = "vantor.pinpad.timeout";
inline constexpr const char OPT_VANTOR_PINPAD_RECV_TMOUT[] = "vantor.pinpad.recv.tmout";
inline constexpr const char OPT_VANTOR_PINPAD_SKIP_EMPTY_FIELD[] = "vantor.pinpad.skip_empty_field";
inline constexpr const char OPT_VANTOR_PINPAD_TID[] = "vantor.pinpad.tid";
inline constexpr const char OPT_VANTOR_PINPAD_TID_ASDEPART[] = "vantor.pinpad.tid.asdepart";
inline constexpr const char OPT_VANTOR_PINPAD_TYPE[] = "vantor.pinpad.type";
inline constexpr const char OPT_VANTOR_PINPAD_VER[] = "vantor.pinpad.ver";
inline constexpr const char OPT_VANTOR_PINPAD_VERIFONE_MODE[] = "vantor.pinpad.verifone.mode";
inline constexpr const char OPT_VANTOR_PINPAD_VERIFONE_DEBUG[] = "vantor.pinpad.verifone.debug";
inline constexpr const char OPT_VANTOR_PINPAD_PROT[] = "vantor.pinpad.prot";
inline constexpr const char OPT_VANTOR_PINPAD_ECHOTEST[] = "vantor.pinpad.echotest";
inline constexpr const char OPT_VANTOR_PINPAD_TEST_ID[] = "vantor.pinpad.test.id";
inline constexpr const char OPT_VANTOR_PINPAD_READ_RT1[] = "vantor.pinpad.read.rt1";
inline constexpr const char OPT_VANTOR_PINPAD_READ_RT2[] = "vantor.pinpad.read.rt2";
inline constexpr const char OPT_VANTOR_PINPAD_READ_RT2_CHIPNAME[] = "vantor.pinpad.read.rt2.chipname";
inline constexpr const char OPT_VANTOR_PINPAD_READ_RT2_OLD[] = "vantor.pinpad.read.rt2.old";
inline constexpr const char OPT_VANTOR_PINPAD_READ_TM[] = "vantor.pinpad.read.tm";
inline constexpr const char OPT_VANTOR_PINPAD_READ_SL[] = "vantor.pinpad.read.sl";
inline constexpr const char OPT_VANTOR_PINPAD_RESP[] = "vantor.pinpad.resp";
inline constexpr const char OPT_VANTOR_PINPAD_TMOUT_START[] = "vantor.pinpad.tmout.start";
inline constexpr const char OPT_VANTOR_PINPAD_1S_TMSID[] = "vantor.pinpad.1s.tmsid";
inline constexpr const char OPT_VANTOR_PINPAD_1S_STANDART[] = "vantor.pinpad.1s.standart";
inline constexpr const char OPT_VANTOR_PINPAD_PROG[] = "vantor.pinpad.prog";
inline constexpr const char OPT_VANTOR_PINPAD_AUTH[] = "vantor.pinpad.auth";
inline constexpr const char OPT_VANTOR_PINPAD_TMSID[] = "vantor.pinpad.tmsid";
inline constexpr const char OPT_VANTOR_PINPAD_TYMESYNC[] = "vantor.pinpad.tymesync";
inline constexpr const char OPT_VANTOR_PINPAD_UNIPOS_MODE[] = "vantor.pinpad.unipos.mode";
inline constexpr const char OPT_VANTOR_PINPAD_UNIPOS_MSG_ERR_1[] = "vantor.pinpad.unipos.msg.err.1";
inline constexpr const char OPT_VANTOR_PINPAD_UNIPOS_AUTOSETTL[] = "vantor.pinpad.unipos.autosettl";
inline constexpr const char OPT_VANTOR_PINPAD_OP_VOID[] = "vantor.pinpad.op.void";
inline constexpr const char OPT_VANTOR_PINPAD_OP_VOID_AS_REFUND[] = "vantor.pinpad.op.void_as_refund";
inline constexpr const char OPT_VANTOR_PINPAD_OP_REFUND_AS_VOID[] = "vantor.pinpad.op.refund_as_void";
inline constexpr const char OPT_VANTOR_PINPAD_OP_SBP_VOID[] = "vantor.pinpad.op.sbp.void";
inline constexpr const char OPT_VANTOR_PINPAD_OP_TECHVOID[] = "vantor.pinpad.op.techvoid";
inline constexpr const char OPT_VANTOR_PINPAD_OP_VOID_KYM[] = "vantor.pinpad.op.void.kym";
inline constexpr const char OPT_VANTOR_PINPAD_OP_WRKKEY[] = "vantor.pinpad.op.wrkkey";
// Contact data the nlk purchase request carries (sample values by default).
inline constexpr const char OPT_VANTOR_PINPAD_NLK_EMAIL[] = "vantor.pinpad.nlk.email";
inline constexpr const char OPT_VANTOR_PINPAD_NLK_MOBILE[] = "vantor.pinpad.nlk.mobile";
inline constexpr const char OPT_VANTOR_CARD_ID[] = "vantor.card.id";
inline constexpr const char OPT_VANTOR_CARD_RD_MODE[] = "vantor.card.rd.mode";
inline constexpr const char OPT_MIFARE_TMOUT_DETECT[] = "mifare.tmout.detect";
inline constexpr const char OPT_VANTOR_SA_IP[] = "vantor.sa.ip";
inline constexpr const char OPT_VANTOR_SA_PORT[] = "vantor.sa.port";
inline constexpr const char OPT_VANTOR_SA_TIMEOUT[] = "vantor.sa.timeout";
inline constexpr const char OPT_VANTOR_SA_ISCONFORM[] = "vantor.sa.isconform";
inline constexpr const char OPT_VANTOR_SA_WRKKEY[] = "vantor.sa.wrkkey";
inline constexpr const char OPT_VANTOR_SA_FILENAME_WRKKEY[] = "vantor.sa.filename.wrkkey";
inline constexpr const char OPT_VANTOR_ECR_KEY_NOTDEF[] = "vantor.ecr.key.notdef";
inline constexpr const char OPT_VANTOR_ECR_KEY_0[] = "vantor.ecr.key.0";
inline constexpr const char OPT_VANTOR_ECR_KEY_1[] = "vantor.ecr.key.1";
inline constexpr const char OPT_VANTOR_ECR_KEY_2[] = "vantor.ecr.key.2";
inline constexpr const char OPT_VANTOR_ECR_KEY_3[] = "vantor.ecr.key.3";
inline constexpr const char OPT_VANTOR_ECR_KEY_4[] = "vantor.ecr.key.4";
inline constexpr const char OPT_VANTOR_ECR_KEY_5[] = "vantor.ecr.key.5";
inline constexpr const char OPT_VANTOR_ECR_KEY_6[] = "vantor.ecr.key.6";
inline constexpr const char OPT_VANTOR_ECR_KEY_7[] = "vantor.ecr.key.7";
inline constexpr const char OPT_VANTOR_ECR_KEY_8[] = "vantor.ecr.key.8";
inline constexpr const char OPT_VANTOR_ECR_KEY_9[] = "vantor.ecr.key.9";
inline constexpr const char OPT_VANTOR_ECR_KEY_ENTER[] = "vantor.ecr.key.enter";
inline constexpr const char OPT_VANTOR_ECR_KEY_ESC[] = "vantor.ecr.key.esc";
inline constexpr const char OPT_VANTOR_ECR_TIMEOUT[] = "vantor.ecr.timeout";
inline constexpr const char OPT_VANTOR_REC_COUNTER[] = "vantor.rec.counter";
inline constexpr const char OPT_VANTOR_REC_CONNECTOR[] = "vantor.rec.connector";
inline constexpr const char OPT_VANTOR_REC_WIDTH[] = "vantor.rec.width";
inline constexpr const char OPT_VANTOR_REC_LINE_ADDLF[] = "vantor.rec.line.addlf";
inline constexpr const char OPT_VANTOR_REC_LINE_EOL[] = "vantor.rec.line.eol";
inline constexpr const char OPT_VANTOR_REC_CONV_SRC[] = "vantor.rec.conv.src";
inline constexpr const char OPT_VANTOR_REC_CONV_DST[] = "vantor.rec.conv.dst";
inline constexpr const char OPT_VANTOR_REC_NARROW[] = "vantor.rec.narrow";
inline constexpr const char OPT_VANTOR_REC_ORIG[] = "vantor.rec.orig";
inline constexpr const char OPT_VANTOR_REC_CODE[] = "vantor.rec.code";
inline constexpr const char OPT_VANTOR_REC_PARAMS_TRIM[] = "vantor.rec.params.trim";
inline constexpr const char OPT_VANTOR_RET_CODE[] = "vantor.ret.code";
inline constexpr const char OPT_VANTOR_REC_IMG[] = "vantor.rec.img";
inline constexpr const char OPT_VANTOR_REC_TITLE_FEE[] = "vantor.rec.title.fee";
inline constexpr const char OPT_VANTOR_REC_PINENTRY[] = "vantor.rec.pinentry";
inline constexpr const char OPT_VANTOR_REC_SETTL_AMOUNT[] = "vantor.rec.settl.amount";
inline constexpr const char OPT_VANTOR_REC_HDR_LINE_1[] = "vantor.rec.hdr.line.1";
inline constexpr const char OPT_VANTOR_REC_HDR_LINE_2[] = "vantor.rec.hdr.line.2";
inline constexpr const char OPT_VANTOR_REC_HDR_LINE_3[] = "vantor.rec.hdr.line.3";
inline constexpr const char OPT_VANTOR_REC_HDR_LINE_4[] = "vantor.rec.hdr.line.4";
inline constexpr const char OPT_VANTOR_REC_PATH[] = "vantor.rec.path";
inline constexpr const char OPT_VANTOR_RESP_PREFSTR_LEN[] = "vantor.resp.prefstr.len";
inline constexpr const char OPT_HOST_PROT[] = "host.prot";
inline constexpr const char OPT_HOST_IP[] = "host.ip";
inline constexpr const char OPT_HOST_PORT[] = "host.port";
inline constexpr const char OPT_HOST_TMS_IP[] = "host.tms.ip";
inline constexpr const char OPT_HOST_TMS_PORT[] = "host.tms.port";
inline constexpr const char OPT_HOST_ADR[] = "host.adr";
inline constexpr const char OPT_HOST_SSL_KEYFILE[] = "host.ssl.keyfile";
inline constexpr const char OPT_HOST_SSL_TMS_KEYFILE[] = "host.ssl.tms.keyfile";
inline constexpr const char OPT_HOST_SSL_CAFILE[] = "host.ssl.cafile";
inline constexpr const char OPT_HOST_SSL_PWD[] = "host.ssl.pwd";
inline constexpr const char OPT_HOST_TIMEOUT[] = "host.timeout";
inline constexpr const char OPT_TMS_TIMEOUT[] = "tms.timeout";
inline constexpr const char OPT_HOST_CONNECT_TIMEOUT[] = "host.connect.timeout";
inline constexpr const char OPT_HOST_MODE[] = "host.mode";
inline constexpr const char OPT_HOST_THREAD[] = "host.thread";
inline constexpr const char OPT_HOST_TEST_SPACE[] = "host.test.space";
inline constexpr const char OPT_PROT_ECR_REQUEST_NODEL[] = "prot.ecr.request.nodel";
inline constexpr const char OPT_PROT_ECR_DIR[] = "prot.ecr.dir";
inline constexpr const char OPT_PROT_ECR_FL_CANCEL[] = "prot.ecr.fl.cancel";
inline constexpr const char OPT_PROT_ECR_CANCEL_ASYNC[] = "prot.ecr.cancel.async";
inline constexpr const char OPT_PROT_OPER_MODE_ASYNC[] = "prot.oper.mode.async";
inline constexpr const char OPT_PROT_DB_DSN[] = "prot.db.dsn";
inline constexpr const char OPT_PROT_DB_TABLE_TRANS[] = "prot.db.table.trans";
inline constexpr const char OPT_PROT_PP_JOURN[] = "prot.pp.journ";
inline constexpr const char OPT_PROT_DB_REP_SETTL_FLNAME[] = "prot.db.rep.settl.flname";
inline constexpr const char OPT_PROT_REP_SETTL_FLNAME[] = "prot.rep.settl.flname";
inline constexpr const char OPT_PROT_STATE_FLNAME[] = "prot.state.flname";
inline constexpr const char OPT_PROT_STATE_FLAG[] = "prot.state.flag";
inline constexpr const char OPT_PROT_SESS_TMOUT_TOTAL[] = "prot.sess.tmout.total";
inline constexpr const char OPT_PROT_SESS_TMOUT_ECHOTEST[] = "prot.sess.tmout.echotest";
inline constexpr const char OPT_PROT_SESS_TMOUT_BTCANCEL_OFF[] = "prot.sess.tmout.btcancel.off";
inline constexpr const char OPT_PROT_SERDEV_ISNOBLK[] = "prot.serdev.isnoblk";
inline constexpr const char OPT_PROT_COUNT_SEND[] = "prot.count.send";
inline constexpr const char OPT_PROT_SLEEP_SEND[] = "prot.sleep.send";
inline constexpr const char OPT_PROT_ASYNC_MSG_ANGL[] = "prot.async.msg.angl";
inline constexpr const char OPT_PROT_COUT[] = "prot.cout";
inline constexpr const char OPT_PROT_PINPAD_ORVENA_DLL[] = "prot.pinpad.orvena.dll";
inline constexpr const char OPT_PROT_PINPAD_ORVENA_CFG[] = "prot.pinpad.orvena.cfg";
// Address of the Yarus P2100 pin pad.
inline constexpr const char OPT_PROT_PINPAD_YARUS_HOST[] = "prot.pinpad.yarus.host";
inline constexpr const char OPT_PROT_PINPAD_YARUS_PORT[] = "prot.pinpad.yarus.port";
inline constexpr const char OPT_SRVVIP_PATH[] = "srvvip.path";
inline constexpr const char OPT_SRVVIP_MODE[] = "srvvip.mode";
inline constexpr const char OPT_VANTOR_DLL_FNAME[] = "vantor.dll.fname";
inline constexpr const char OPT_VANTOR_ECR_ID[] = "vantor.ecr.id";
inline constexpr const char OPT_VANTOR_CFG_FILE[] = "vantor.cfg.file";
inline constexpr const char OPT_UI_DLL_DOP[] = "ui.dll.dop";
inline constexpr const char OPT_UI_PATH_DLG_EXT[] = "ui.path.dlg.ext";
inline constexpr const char OPT_UI_DLL_DLG_RECID[] = "ui.dll.dlg.recid";
inline constexpr const char OPT_UI_DLG_PINPAD[] = "ui.dlg.pinpad";
inline constexpr const char OPT_UI_DLG_BT_CANCEL[] = "ui.dlg.bt.cancel";
inline constexpr const char OPT_UI_TYPE_TOPMOST[] = "ui.type.topmost";

// The receipts' line separator kept beside the keys.
inline constexpr const char OPT_TEXT_LINE_SEP[] = "\n";

// Most further values a row carries.
constexpr int PROT_OPT_MAX_VALUES = 10;

// One key of the table.
struct StProtOptDscr {
    const char* sKey;
    // The default the readers use; null: the key is read without a default.
    const char* sDefault;
    // True for a base key that is read with ".<index>" appended
    // ("vantor.pinpad.tid", "vantor.card.id").
    bool bIndexed;
    // The further values that readers compare with, null-terminated.
    const char* arrValues[PROT_OPT_MAX_VALUES];
};

// The table in its fixed order; *count (when given) receives the row count.
const StProtOptDscr* getProtOptTable(int* count = nullptr);
// The row of a key; "<base>.<digits>" finds an indexed base row. Null for a
// key outside the table (and for null).
const StProtOptDscr* findProtOpt(const char* key);
// True when the key is read with a default.
bool hasOptDefault(const char* key);
// The key's default; "" when it has none or is not in the table.
const char* getOptDefault(const char* key);

// "<key>.<index>".
basalt::base::string_new<char> makeIndexedKey(const char* key, int index);

// Reads a key as its readers do: with the table's default, or without one
// (empty when absent) for a key without a default or outside the table. A
// null store gives the default (or empty).
basalt::base::string_new<char> readOption(basalt::utils::prop::IProperties* props, const char* key);
// Reads "<key>.<index>" with the default of the base key.
basalt::base::string_new<char> readOption(basalt::utils::prop::IProperties* props, const char* key, int index);
// readOption converted with the framework's decimal conversion (0 when the
// value does not start with digits).
int32_t readOptionInt(basalt::utils::prop::IProperties* props, const char* key);

// The value as a trace may show it: "***" for a secret key.
const char* shownOptValue(const char* key, const char* value);

} // namespace prot::base
