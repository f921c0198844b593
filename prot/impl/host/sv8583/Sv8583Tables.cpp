/*
 * Holds the fixed tables of the message codec and their lookups: one row per field number, one per
 * message type, and the pairing of request and response types. Field rows are reached by index and
 * type rows by comparison, so only the field table depends on its order. The returned pointers
 * lead into constant tables, so callers neither free nor change them.
 */
#include "prot/impl/host/sv8583/Sv8583Tables.h"

namespace prot::impl::host::sv8583 {

namespace {

// A row's place must equal its field number, because findSv8583FldRow indexes straight into the
// table; numbers marked NU keep their rows to hold the place. The closing row with -1 stands at
// index 65.
constexpr StSv8583FldRow s_fldRows[SV8583_FLD_ROWS] = {
    {0, 5, 4, 4, "(00)MsgTypeId"},
    {1, 1, 64, 64, "(01)BitMap"},
    {2, 34, 16, 19, "(02)Pan"},
    {3, 5, 6, 6, "(03)ProcessingCode"},
    {4, 5, 12, 12, "(04)AmountTr"},
    {5, 50, 12, 12, "(05)AmountSettlem"},
    {6, 0, 0, 0, "(06)NU"},
    {7, 51, 10, 10, "(07)DataTimeTransm"},
    {8, 0, 0, 0, "(08)NU"},
    {9, 0, 0, 0, "(09)NU"},
    {10, 0, 0, 0, "(10)NU"},
    {11, 5, 6, 6, "(11)Stan"},
    {12, 52, 12, 12, "(12)DataTimeLocalTrans"},
    {13, 5, 4, 4, "(13)DataLocalTrans"},
    {14, 53, 6, 6, "(14)DataExpiration"},
    {15, 53, 6, 6, "(15)DataSettlement"},
    {16, 0, 0, 0, "(16)NU"},
    {17, 0, 0, 0, "(17)NU"},
    {18, 0, 0, 0, "(18)NU"},
    {19, 0, 0, 0, "(19)NU"},
    {20, 0, 0, 0, "(20)NU"},
    {21, 0, 0, 0, "(21)NU"},
    {22, 5, 3, 3, "(22)PointOfService"},
    {23, 0, 0, 0, "(23)NU"},
    {24, 5, 3, 3, "(24)FunctionCode"},
    {25, 5, 2, 2, "(25)PointOfServCondCode"},
    {26, 0, 0, 0, "(26)NU"},
    {27, 0, 0, 0, "(27)NU"},
    {28, 0, 0, 0, "(28)NU"},
    {29, 0, 9, 9, "(29)NU"},
    {30, 50, 12, 12, "(30)AmountOriginal"},
    {31, 0, 0, 0, "(31)NU"},
    {32, 0, 0, 0, "(32)NU"},
    {33, 0, 0, 0, "(33)NU"},
    {34, 0, 0, 0, "(34)NU"},
    {35, 56, 2, 37, "(35)Track2Data"},
    {36, 0, 0, 0, "(36)NU"},
    {37, 19, 12, 12, "(37)RRN"},
    {38, 19, 6, 6, "(38)ApprovalCode"},
    {39, 3, 3, 3, "(39)ResponseCode"},
    {40, 0, 0, 0, "(40)NU"},
    {41, 11, 8, 8, "(41)TermId"},
    {42, 11, 15, 15, "(42)MerchantId"},
    {43, 0, 0, 0, "(43)NU"},
    {44, 40, 2, 99, "(44)AdditRespData"},
    {45, 0, 0, 0, "(45)NU"},
    {46, 49, 3, 999, "(46)AmountFees"},
    {47, 0, 0, 0, "(47)NU"},
    {48, 49, 3, 999, "(48)AdditData"},
    {49, 5, 3, 3, "(49)CurrencyCode"},
    {50, 0, 0, 0, "(50)NU"},
    {51, 0, 0, 0, "(51)NU"},
    {52, 1, 64, 64, "(52)PersIdData"},
    {53, 32, 2, 16, "(53)SecRelatedContInf"},
    {54, 44, 3, 120, "(54)AmountAddit"},
    {55, 49, 1, 255, "(55)EmvData"},
    {56, 0, 0, 0, "(56)ICCSysRelatedData"},
    {57, 0, 0, 0, "(57)NU"},
    {58, 0, 0, 0, "(58)NU"},
    {59, 0, 0, 0, "(59)NU"},
    {60, 0, 0, 0, "(60)NU"},
    {61, 0, 0, 0, "(61)NU"},
    {62, 49, 3, 999, "(62)CustomerDefinedResp"},
    {63, 0, 0, 0, "(63)NU"},
    {64, 1, 64, 64, "(64)PrimaryMacData"},
    {-1, 0, 0, 0, "(65)NotDef"},
};

// Request types carry the processing code, transmission time, STAN,
// function code and terminal id; the other types nothing beyond 0 and 1.
#define SV8583_REQ {3, 7, 11, 24, 41, SV8583_FLD_END}
#define SV8583_NONE {SV8583_FLD_END}

// The odd types 1 to 17 get the request list, the same set that isSv8583ReqType works out by
// arithmetic, so a new request type has to be entered in both.
constexpr StSv8583MsgTypeRow s_msgTypeRows[SV8583_MSG_TYPE_ROWS] = {
    {0, SV8583_NONE},  {1, SV8583_REQ},   {2, SV8583_NONE},  {3, SV8583_REQ},   {4, SV8583_NONE},
    {5, SV8583_REQ},   {6, SV8583_NONE},  {7, SV8583_REQ},   {8, SV8583_NONE},  {9, SV8583_REQ},
    {10, SV8583_NONE}, {11, SV8583_REQ},  {12, SV8583_NONE}, {13, SV8583_REQ},  {14, SV8583_NONE},
    {15, SV8583_REQ},  {16, SV8583_NONE}, {17, SV8583_REQ},  {18, SV8583_NONE},
};

#undef SV8583_REQ
#undef SV8583_NONE

} // namespace

// Null only outside the table: a number marked NU, such as 6, still gives a row, and 65 gives the
// closing row, whose number is -1.
const StSv8583FldRow* findSv8583FldRow(int32_t fieldNumber) {
    if (fieldNumber < 0 || fieldNumber >= SV8583_FLD_ROWS)
        return nullptr;
    return &s_fldRows[fieldNumber];
}

const StSv8583MsgTypeRow* findSv8583MsgTypeRow(int32_t msgType) {
    for (const StSv8583MsgTypeRow& row : s_msgTypeRows) {
        if (row.nMsgType == msgType)
            return &row;
    }
    return nullptr;
}

// The range test is needed beside the odd test: 19 is odd but no request.
bool isSv8583ReqType(int32_t msgType) {
    return msgType >= 1 && msgType <= 17 && (msgType % 2) == 1;
}

// A response is the number after its request, so 7 gives 8 and 17 gives 18. For other types 0
// means no response, although 0 is also a type with a row.
int32_t getSv8583RespType(int32_t msgType) {
    return isSv8583ReqType(msgType) ? msgType + 1 : 0;
}

bool isSv8583HiddenFld(int32_t fieldNumber) {
    return fieldNumber == 2 || fieldNumber == 35 || fieldNumber == 52;
}

} // namespace prot::impl::host::sv8583
