/*
 * Holds the link's constant tables and the lookups over them. Command and special rows are reached
 * by using the id as the index, operations by a linear search for the cash-register operation, and
 * response codes by binary search. The order of rows is therefore part of the behaviour, and
 * compile-time checks guard it for the command and response-code tables. Several tables end in a
 * closing row that the searches leave out or use as the answer for an id out of range.
 */
#include "prot/impl/pinpad/ingenico/IngTables.h"

#include <algorithm>
#include <cstring>

namespace prot::impl::pinpad::ingenico {

namespace {

// The word must be a string literal: sizeof counts its characters and the closing zero, so "PING:"
// gives 6 - 1 = 5. The enum name is turned into text, so it is not checked against the enum.
#define ING_CMD(id, word, name) {id, word, #name, static_cast<int32_t>(sizeof(word) - 1)}

// MsgIngFromPos::parseMsg tries these rows from 0 upward and takes the first word that begins the
// body, so a word must not be the beginning of a later one. "MF:DETECT:" does not hide
// "MF:DETECTED" because its colon differs from the "E" at that place. Row 57 repeats the word of
// row 0, so a search by word ends at row 0.
constexpr IngCommandRow kCommands[ING_CMD_COUNT] = {
    ING_CMD(0, "NOTDEF", CmdIdNotDef),
    ING_CMD(1, "TIMESYNC:", CmdIdTime),
    ING_CMD(2, "PING:", CmdIdPing),
    ING_CMD(3, "STORERC:", CmdIdStoreRC),
    ING_CMD(4, "SETTAGS:", CmdIdSetTags),
    ING_CMD(5, "STATUS:", CmdIdStatus),
    ING_CMD(6, "INFO:", CmdIdInfo),
    ING_CMD(7, "ENDTR", CmdIdEnDTR),
    ING_CMD(8, "TRACE:", CmdIdTrace),
    ING_CMD(9, "STARTPRINT:", CmdIdPrnStart),
    ING_CMD(10, "PRINT:", CmdIdPrint),
    ING_CMD(11, "ENDPRINT:", CmdIdPrnEnd),
    ING_CMD(12, "DEVICEOPEN:", CmdIdOpen),
    ING_CMD(13, "DEVICECLOSE:", CmdIdClose),
    ING_CMD(14, "IOCTL:", CmdIdIoctl),
    ING_CMD(15, "CONNECT:", CmdIdConnect),
    ING_CMD(16, "DISCONNECT:", CmdIdDisconnect),
    ING_CMD(17, "WRITE:", CmdIdWrite),
    ING_CMD(18, "READ:", CmdIdRead),
    ING_CMD(19, "MENU:", CmdIdMenu),
    ING_CMD(20, "AMOUNTENTRY:", CmdIdAmount),
    ING_CMD(21, "DATAENTRY:", CmdIdData),
    ING_CMD(22, "WARNING:", CmdIdWarning),
    ING_CMD(23, "CARDREQ:", CmdIdCardReq),
    ING_CMD(24, "YESNO:", CmdIdYesNo),
    ING_CMD(25, "BEGINTR:", CmdIdBegin),
    ING_CMD(26, "OPDET:", CmdIdOpDet),
    ING_CMD(27, "TMSID:", CmdIdTmSid),
    ING_CMD(28, "TMSSCRIPT:", CmdIdTmSScrypt),
    ING_CMD(29, "DISPLAY:", CmdIdDisplay),
    ING_CMD(30, "CLEARDISP:", CmdIdClr),
    ING_CMD(31, "KEYREQ:", CmdIdKey),
    ING_CMD(32, "DISPINV:", CmdIdDspInv),
    ING_CMD(33, "I344:", CmdIdI344),
    ING_CMD(34, "GETTAGS:", CmdIdGetTags),
    ING_CMD(35, "SPRESULT:", CmdIdSpResult),
    ING_CMD(36, "MF:START", enCmdIdMfStart),
    ING_CMD(37, "MF:DETECT:", enCmdIdMfDetect),
    ING_CMD(38, "MF:DETECTED", enCmdIdMfDetected),
    ING_CMD(39, "MF:AUTH:", enCmdIdMfAuth),
    ING_CMD(40, "MF:READ:", enCmdIdMfRead),
    ING_CMD(41, "MF:DATA:", enCmdIdMfData),
    ING_CMD(42, "MF:WRITE:", enCmdIdMfWrite),
    ING_CMD(43, "MF:END:", enCmdIdMfEnd),
    ING_CMD(44, "OK", enCmdIdOk),
    ING_CMD(45, "MF:OK", enCmdIdMfOk),
    ING_CMD(46, "MF:TIMEOUT", enCmdIdMfErrTmout),
    ING_CMD(47, "MF:ERROR", enCmdIdMfError),
    ING_CMD(48, "MF:KEYTYPE_ERROR", enCmdIdMfErrKeyT),
    ING_CMD(49, "MF:KEYID_ERROR", enCmdIdMfErrKeyId),
    ING_CMD(50, "MF:NOCARD_ERROR", enCmdIdMfErrNoCard),
    ING_CMD(51, "MF:FORMAT_ERROR", enCmdIdMfErrFormat),
    ING_CMD(52, "ER", enCmdIdErr),
    ING_CMD(53, "PASSRQ:", enCmdIdPassRq),
    ING_CMD(54, "PASSRES:", enCmdIdPassRes),
    ING_CMD(55, "TRANSACTIONDATA:", enCmdIdTransData),
    ING_CMD(56, "PHONENUMBER:", enCmdIdPhoneNumber),
    ING_CMD(57, "NOTDEF", CmdIdMax),
};

#undef ING_CMD

// Evaluated by the compiler. findIngCommandRow uses the id as an index without comparing nId, so a
// row out of place would silently give another command's word and length.
constexpr bool commandIdsAreRows() {
    for (int i = 0; i < ING_CMD_COUNT; ++i)
        if (kCommands[i].nId != i)
            return false;
    return true;
}
static_assert(commandIdsAreRows(), "command ids equal their rows");

// Rows stand at their ids because findIngSpecialRow indexes by id. The first and last rows share a
// word, and a search by word meets the first.
constexpr IngSpecialRow kSpecial[] = {
    {0, "NOTDEF", "SpCmdIdNotDef"},
    {1, "PANSHA", "SpCmdIdPANSHA"},
    {2, "NOTDEF", "SpCmdIdLast"},
};

constexpr const char* kStatusNames[] = {"NOT_DEF", "OK", "ER", ""};

// The third row closes the table and is not searched.
constexpr const char* kTimeKinds[] = {"PNDEF", "CTIME", "PMAX"};

// Opening request, four-digit codes; row 49 closes the table.
constexpr IngOperRow kIpp320Oper[ING_IPP320_OPER_ROWS] = {
    {0, 1000, "НЕ ОПРЕД."},
    {1, 1001, "ОПЛАТА"},
    {2, 1005, "ОТМЕНА"},
    {3, 1011, "ВОЗВРАТ"},
    {9, 1003, "ПРЕАВТОРИЗАЦИЯ"},
    {10, 1004, "ЗАВЕР.ПРЕАВТОРИЗАЦИИ"},
    {11, 1007, "ЗАПРОС БАЛАНСА"},
    {7, 1014, "ВНЕСЕНИЕ НАЛ."},
    {14, 1012, "ВЫДАЧА НАЛ."},
    {37, 1037, "ПРИЕМ НАЛ.ПДК"},
    {4, 2001, "СВЕРКА ИТОГОВ"},
    {27, 2003, "ОТМЕНА ПОСЛ."},
    {6, 2000, "ЧТ.ЖУРНАЛF"},
    {19, 2021, "ИНФО ТЕРМИН."},
    {20, 9045, "ЧТ.КАРТЫ"},
    {44, 9003, "ЧТ.КАРТЫ(УСТ)"},
    {32, 2014, "КОПИЯ ЧЕКА"},
    {5, 9005, "ЗАГР.РАБ.КЛ."},
    {24, 9006, "ЭХО-ТЕСТ"},
    {28, 3004, "ЗАГР.ПО/ПАРАМ."},
    {29, 3005, "МЕНЮ АДМ."},
    {30, 2002, "МЕНЮ КАССИРА"},
    {31, 2009, "МЕНЮ СТ.КАСС."},
    {33, 2010, "ОТЧЕТ КРАТКИЙ"},
    {34, 2000, "ОТЧЕТ ПОЛНЫЙ"},
    {39, 2015, "ЗАГР.TMSID"},
    {35, 2016, "ЗАГР.ПАРАМ."},
    {36, 2017, "ЗАГР.ПО."},
    {40, 2019, "ВЫГР.АВТООТМ"},
    {41, 2014, "ДУБЛИКАТ ЧЕКА"},
    {42, 2027, "ПОСЛ.ЧЕК"},
    {51, 8009, "ИНФО TERM."},
    {43, 9034, "ВВОД ПАРОЛЯ."},
    {52, 8008, "ПЕЧ.ПЕРЕМЕН."},
    {53, 8007, "ПЕЧ.ТОЧ.ДОС."},
    {54, 8006, "CD SSL KEY  "},
    {55, 8005, "CD KEY      "},
    {56, 8004, "ОЧИСТКА КЭШ "},
    {57, 8003, "ОЧИСТ.ЖУРНА."},
    {58, 8002, "ТЕСТ СВЯЗИ  "},
    {59, 5005, "OTM.ПОСЛ.ОП."},
    {60, 5005, "OTM.ПО RRN(N)"},
    {63, 9031, "ЗАПР.ОДОБР.ТР"},
    {70, 1109, "ОПЛАТА ПО СБП"},
    {71, 1110, "ОТМЕНА ПО СБП"},
    {73, 1109, "ОПЛАТА EC"},
    {74, 1110, "ВОЗВРАТ EC"},
    {72, 9040, "MF-ID&KNUM"},
    {78, 9036, "ВВОД ДАННЫХ"},
    {0, 9041, "НЕ ОПРЕД."},
};

// The stand-alone mode loads parameters and software over its own channel.
constexpr IngOperRow kAloneOper[] = {
    {35, 2011, "ЗАГР.ПАР.(SSL)"},
    {36, 2012, "ЗАГР.ПО.(SSL)"},
};

// Opening request of the i3070 form, three-digit codes; row 37 closes it.
constexpr IngOperRow kI3070Oper[ING_I3070_OPER_ROWS] = {
    {0, 100, "НЕ ОПРЕД."},
    {1, 101, "ОПЛАТА"},
    {2, 105, "ОТМЕНА"},
    {3, 111, "ВОЗВРАТ"},
    {9, 103, "ПРЕАВТОРИЗАЦИЯ"},
    {10, 104, "ЗАВЕР.ПРЕАВТОРИЗАЦИИ"},
    {11, 107, "ЗАПРОС БАЛАНСА"},
    {7, 114, "ВНЕСЕНИЕ НАЛ."},
    {14, 112, "ВЫДАЧА НАЛ."},
    {37, 137, "ПРИЕМ НАЛ.ПДК"},
    {4, 201, "СВЕРКА ИТОГОВ"},
    {27, 203, "ОТМЕНА(ТЕХН)"},
    {6, 200, "ЧТ.ЖУРНАЛF"},
    {19, 204, "ИНФО ТЕРМИН."},
    {20, 204, "ЧТ.КАРТЫ"},
    {5, 206, "ЗАГР.РАБ.КЛ."},
    {24, 306, "ЭХО-ТЕСТ"},
    {28, 304, "ЗАГР.ПО/ПАРАМ."},
    {29, 305, "МЕНЮ АДМ."},
    {30, 305, "МЕНЮ КАССИРА"},
    {31, 305, "МЕНЮ СТ.КАСС."},
    {32, 904, "КОПИЯ ЧЕКА"},
    {33, 210, "ОТЧЕТ КРАТКИЙ"},
    {34, 200, "ОТЧЕТ ПОЛНЫЙ"},
    {39, 215, "ЗАГР.TMSID"},
    {35, 216, "ЗАГР.ПАРАМ."},
    {36, 217, "ЗАГР.ПО."},
    {51, 809, "ИНФО TERM."},
    {52, 808, "ПЕЧ.ПЕРЕМЕН."},
    {53, 807, "ПЕЧ.ТОЧ.ДОС."},
    {54, 806, "CD SSL KEY  "},
    {55, 805, "CD KEY      "},
    {56, 804, "ОЧИСТКА КЭШ "},
    {57, 803, "ОЧИСТ.ЖУРНА."},
    {58, 802, "ТЕСТ СВЯЗИ  "},
    {59, 505, "OTM.ПОСЛ.ОП."},
    {60, 505, "OTM.ПО RRN(N)"},
    {0, 810, "НЕ ОПРЕД."},
};

// Pin-pad response code -> library response code, ascending by the first
// column. The last row is not searched.
constexpr IngRespCodeRow kRespCodes[ING_RESP_CODE_ROWS] = {
    {0, 0}, {1, 3}, {2, 5}, {3, 3}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 9}, {9, 10}, {10, 5}, {11, 5},
    {12, 5}, {13, 5}, {14, 5}, {15, 5}, {16, 5}, {17, 5}, {18, 5}, {19, 5}, {20, 20}, {21, 5}, {22, 5},
    {23, 5}, {24, 5}, {25, 5}, {26, 5}, {27, 5}, {28, 5}, {29, 5}, {30, 5}, {31, 5}, {32, 5}, {33, 5},
    {34, 5}, {35, 5}, {36, 5}, {37, 5}, {38, 5}, {39, 5}, {40, 5}, {41, 5}, {42, 5}, {43, 5}, {44, 5},
    {51, 5}, {52, 5}, {53, 5}, {54, 5}, {55, 5}, {56, 5}, {57, 5}, {58, 5}, {59, 5}, {60, 5}, {61, 5},
    {62, 5}, {63, 5}, {64, 5}, {65, 5}, {66, 5}, {67, 5}, {68, 5}, {75, 5}, {76, 5}, {77, 5}, {78, 5},
    {79, 5}, {80, 5}, {81, 5}, {82, 5}, {83, 5}, {86, 5}, {88, 5}, {89, 5}, {91, 5}, {92, 5}, {93, 5},
    {94, 5}, {95, 5}, {96, 96}, {97, 5}, {98, 5}, {99, 5}, {100, 100}, {101, 101}, {102, 5}, {103, 103},
    {104, 104}, {105, 105}, {106, 106}, {107, 107}, {108, 5}, {109, 109}, {110, 110}, {111, 111}, {112, 5},
    {113, 5}, {114, 5}, {115, 5}, {116, 116}, {117, 117}, {118, 118}, {119, 119}, {120, 120}, {121, 121},
    {122, 5}, {123, 123}, {124, 5}, {125, 125}, {126, 126}, {127, 127}, {128, 128}, {129, 5}, {200, 200},
    {201, 201}, {202, 202}, {203, 203}, {204, 204}, {205, 205}, {206, 206}, {207, 207}, {208, 208},
    {209, 209}, {210, 230}, {211, 231}, {212, 232}, {213, 233}, {214, 234}, {215, 238}, {216, 216},
    {217, 302}, {218, 218}, {221, 221}, {225, 225}, {230, 230}, {231, 974}, {232, 242}, {233, 244},
    {234, 234}, {235, 235}, {236, 236}, {237, 5}, {240, 240}, {241, 241}, {242, 242}, {243, 243}, {301, 301},
    {302, 302}, {303, 303}, {304, 304}, {305, 305}, {313, 313}, {324, 324}, {332, 220}, {401, 244},
    {402, 402}, {403, 306}, {404, 404}, {410, 410}, {411, 411}, {902, 902}, {903, 903}, {904, 904},
    {905, 905}, {906, 5}, {907, 907}, {908, 908}, {909, 909}, {910, 910}, {911, 911}, {912, 912}, {913, 913},
    {914, 914}, {915, 915}, {920, 920}, {923, 923}, {940, 940}, {984, 941}, {985, 942}, {986, 5}, {987, 411},
    {988, 244}, {989, 974}, {990, 232}, {991, 219}, {992, 225}, {996, 985}, {998, 999}, {999, 996},
};

// The comparison is strict, so a repeated code fails as well as a descending one. The closing row
// is checked too, though the search leaves it out.
constexpr bool respCodesAscending() {
    for (int i = 1; i < ING_RESP_CODE_ROWS; ++i)
        if (kRespCodes[i - 1].nPpCode >= kRespCodes[i].nPpCode)
            return false;
    return true;
}
static_assert(respCodesAscending(), "response-code map is ascending");

// The first match wins. An operation without a row gets row 0, so the result alone does not tell
// an unknown operation from operation 0; a caller that must know can compare nEcrOper with what it
// asked for. The rows must hold at least one entry, since row 0 is returned without a test.
const IngOperRow* findOper(const IngOperRow* rows, int searched, int32_t ecrOper) {
    for (int i = 0; i < searched; ++i)
        if (rows[i].nEcrOper == ecrOper)
            return &rows[i];
    return &rows[0];
}

} // namespace

int getCmdCount() {
    return ING_CMD_COUNT;
}

// An id out of range gives the closing row instead of null, so the result can be read without a
// test: -1 and 58 both give row 57, whose nId is 57 and not the id asked for.
const IngCommandRow* findIngCommandRow(int32_t id) {
    if (id < 0 || id >= ING_CMD_COUNT)
        return &kCommands[CmdIdMax];
    return &kCommands[id];
}

// The upper test also catches id 2 itself, which is the closing row, so only 0 and 1 reach the
// indexed return.
const IngSpecialRow* findIngSpecialRow(int32_t id) {
    if (id < 0 || id >= SpCmdIdLast)
        return &kSpecial[SpCmdIdLast];
    return &kSpecial[id];
}

// The comparison is exact and respects case: "PANSHA" gives 1, "pansha" gives 2. The null test
// must come first because strcmp needs a valid string.
int32_t findIngSpecialId(const char* word) {
    if (word == nullptr)
        return SpCmdIdLast;
    // The closing row is searched as well, but "NOTDEF" already matches row 0 and gives 0, not 2.
    for (const IngSpecialRow& row : kSpecial)
        if (std::strcmp(row.pszWord, word) == 0)
            return row.nId;
    return SpCmdIdLast;
}

// The name array must keep one entry for each status up to enCmdRespData, since the range test
// relies on that constant and not on the array's size.
const char* getCmdRespStatusName(int32_t status) {
    if (status < 0 || status > enCmdRespData)
        return kStatusNames[0];
    return kStatusNames[status];
}

// The bound 1 keeps the closing row out, so code 2 gives "PNDEF" and not "PMAX".
const char* findIngTimeKindName(int32_t code) {
    if (code < 0 || code > 1)
        return kTimeKinds[0];
    return kTimeKinds[code];
}

// One row fewer is searched, which leaves out the closing row with code 9041. Operation 1 gives
// code 1001; operation 8 has no row and gives row 0 with code 1000.
const IngOperRow* findIpp320OperRow(int32_t ecrOper) {
    return findOper(kIpp320Oper, ING_IPP320_OPER_ROWS - 1, ecrOper);
}

// This table has fewer operations than the four-digit one: operation 70 gives 1109 there, but here
// falls back to row 0 with code 100.
const IngOperRow* findI3070OperRow(int32_t ecrOper) {
    return findOper(kI3070Oper, ING_I3070_OPER_ROWS - 1, ecrOper);
}

// Null, unlike the row 0 of the other operation lookups, says that the stand-alone mode has no
// code of its own. Operation 35 gives 2011 here and 2016 in the four-digit table.
const IngOperRow* findIngAloneOperRow(int32_t ecrOper) {
    for (const IngOperRow& row : kAloneOper)
        if (row.nEcrOper == ecrOper)
            return &row;
    return nullptr;
}

// The index is a position in the table, not an operation: index 4 holds operation 9 with code
// 1003. Index 49 reaches the closing row, which findIpp320OperRow does not return.
const IngOperRow* getIpp320OperRow(int index) {
    return index >= 0 && index < ING_IPP320_OPER_ROWS ? &kIpp320Oper[index] : nullptr;
}

// Positions again: index 37 gives the closing row with code 810.
const IngOperRow* getI3070OperRow(int index) {
    return index >= 0 && index < ING_I3070_OPER_ROWS ? &kI3070Oper[index] : nullptr;
}

// Binary search, valid only while the codes ascend. For 987 it lands on that row and gives library
// code 411.
const IngRespCodeRow* findIngRespCodeRow(int32_t ppCode) {
    // The end stands at the closing row, so 999 is not matched and its library code 996 is not
    // returned.
    const IngRespCodeRow* end = kRespCodes + (ING_RESP_CODE_ROWS - 1);
    const IngRespCodeRow* it = std::lower_bound(kRespCodes, end, ppCode,
                                                [](const IngRespCodeRow& row, int32_t code) { return row.nPpCode < code; });
    // lower_bound gives the first code not below the one sought, which may be a different code: 45
    // lands on 51 and must give null. The end test comes first, so that 999 does not match the
    // closing row.
    if (it == end || it->nPpCode != ppCode)
        return nullptr;
    return it;
}

} // namespace prot::impl::pinpad::ingenico
