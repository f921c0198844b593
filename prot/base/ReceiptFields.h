// Ids of the receipt parameters. They are also the field ids of the
// transaction record, so one enum serves both; id 8 (the settlement-amount
// mode) exists only on the receipt and has no record field.
#pragma once

#include <cstdint>

namespace prot::base {

enum EnFldTrans : int32_t {
    F_NOTDEF = 0,
    F_WIDTH = 1,
    F_HDRL1 = 2,
    F_HDRL2 = 3,
    F_HDRL3 = 4,
    F_HDRL4 = 5,
    F_ISORIG = 6,
    F_IMGBRIEF = 7,
    F_SETTLAMOUNT = 8,  // receipt only
    F_TITLEFEE = 9,
    F_ISPINENTRYFROMIMG = 10,
    F_MSGRETCODE = 11,
    F_ENCODERECIMG = 12,
    F_ISTRIMPARAMS = 13,
    F_OPER = 14,
    F_TID = 15,
    F_MID = 16,
    F_ECRID = 17,
    F_ECRRNMB = 18,
    F_PAN = 19,
    F_EXPDATE = 20,
    F_AMOUNT = 21,
    F_TRANSACTIONFEE = 22,
    F_TOTAL = 23,
    F_DATE = 24,
    F_TIME = 25,
    F_INVNMB = 26,
    F_ISNAME = 27,
    F_CURR = 28,
    F_RESCOD = 29,
    F_VRESCODPINPAD = 30,
    F_AUTHID = 31,
    F_RRN = 32,
    F_APPID = 33,
    F_TC = 34,
    F_APPLAB = 35,
    F_DDDMMYY = 36,
    F_DHHMMSS = 37,
    F_RESCODTBX = 38,
    F_VRESCODTBX = 39,
    F_AUTHRESULT = 40,
    F_VISUALHOSTRES = 41,
    F_APPROVERES = 42,
    F_FLAGSRES = 43,
    F_STAN = 44,
    F_DTTMLOCALTRANS = 45,
    F_REQID = 46,
    F_CRYPTOGRAM = 47,
    F_ECAMOUNT = 48,
    F_MAX = 49,
};

} // namespace prot::base
