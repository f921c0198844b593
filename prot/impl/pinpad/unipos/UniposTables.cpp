/*
 * Holds the driver's constant tables and the functions that search them. The searches run from the
 * top, so the first of several equal keys wins. Field, operation and status value searches answer
 * an unknown key with the table's first row, never with null, while the state text and the code
 * map answer with null, which callers must test for. The pointers handed out refer to static data
 * that lives as long as the program and must not be freed. Only the field index is built at run
 * time, on its first use.
 */
#include "prot/impl/pinpad/unipos/UniposTables.h"

#include <cstddef>

namespace prot::impl::pinpad::unipos {

namespace {

// The first row doubles as the answer for an unknown id, so it must stay first. The last number is
// the length limit by which createMsgToPpHostData cuts its operation code.
constexpr UniFldDescr s_uniFlds[UNI_FLD_COUNT] = {
    {-1, "enUniFldIdNotDef", "NotDef----", 's', 1},
    {0, "enUniFldId00Amount", "Amount----", 's', 12},
    {1, "enUniFldId01DopAmount", "DopAmount-", 's', 12},
    {4, "enUniFldId04Currency", "Currency--", 's', 3},
    {6, "enUniFldId06DataTime", "DataTime--", 's', 3},
    {8, "enUniFldId08CardEntry", "CardEntry-", 's', 1},
    {10, "enUniFldId10Pan", "Pan-------", 's', 3},
    {13, "enUniFldId13AuthCode", "AuthCode--", 's', 6},
    {14, "enUniFldId14RRN", "RRN-------", 's', 6},
    {15, "enUniFldId15HostRespCode", "HRespCode-", 's', 3},
    {19, "enUniFldId19RetDataDop", "RetDataDop", 's', 2},
    {21, "enUniFldId21DtTmOrig", "DtTmOrig--", 's', 2},
    {23, "enUniFldId23TransId", "TransId---", 's', 2},
    {25, "enUniFldId25OpCode", "OpCode----", 's', 2},
    {26, "enUniFldId26TrIdExt", "TrIdExt---", 's', 2},
    {27, "enUniFldId27Tid", "Tid-------", 's', 2},
    {28, "enUniFldId28Merchant", "Merchant--", 's', 2},
    {39, "enUniFldId39TrStatus", "TrStatus--", 's', 2},
    {51, "enUniFldId51EcrStatus", "EcrStatus-", 's', 2},
    {52, "enUniFldId52SleepId", "SleepId---", 's', 2},
    {53, "enUniFldId53TrFlagQROper", "TrFlagQR--", 's', 2},
    {57, "enUniFldId57TmOutCashResp", "TmOutCResp", 's', 3},
    {64, "enUniFldId64UserCmdMode1", "UCmdMode1-", 'b', 1},
    {65, "enUniFldId65UserCmdMode2", "UCmdMode2-", 'b', 2},
    {67, "enUniFldId67UserCmdResult", "UCmdResult", 'b', 5},
    {70, "enUniFldId70DataCryptogram", "DataCrypt-", 'b', 2048},
    {71, "enUniFldId71DialogData", "DialogData", 'b', 999},
    {76, "enUniFldId76ReqToCash", "ReqToCash-", 'b', 999},
    {77, "enUniFldId77ResFromCash", "ResFrCash-", 'b', 999},
    {86, "enUniFldId86DopTrData", "TrDopData", 'b', 2048},
    {89, "enUniFldId89", "Fld89-----", 'b', 10},
    {90, "enUniFldId90PrintData", "DataPrint-", 'b', 9999},
};

// The row order matters: the first number is unique, but the second has 26 twice (TEST CONN. and
// TEST_HOST) and the last repeats 1, 26, 29 and 63. A search by a repeated number stops at the
// upper row. The first row is the answer for an unknown operation.
constexpr UniOpDescr s_uniOps[UNI_OP_COUNT] = {
    {0, "NOT DEF.", 0, 0},
    {1, "PURCHASE", 1, 1},
    {70, "PURCH_SBP", 2, 1},
    {2, "VOID", 5, 4},
    {9, "PREAUTHOR", 15, 15},
    {10, "COMPLITION", 16, 16},
    {24, "TEST CONN.", 26, 26},
    {3, "REFUND", 29, 29},
    {71, "REFUND_SBP", 6, 29},
    {75, "STAT_PURCH_SPB", 3, 1},
    {76, "STAT_REFUND_SPB", 8, 29},
    {35, "LOAD PARAMS", 32, 63},
    {51, "TERM. INFO", 33, 63},
    {27, "TECH.VOID", 53, 53},
    {20, "READ_CARDS", 57, 57},
    {4, "SETTLEMENT", 59, 59},
    {5, "LOAD WORKKEY", 76, 76},
    {73, "PURCH EC", 4, 1},
    {74, "REFUND EC", 7, 29},
    {6, "JOURNAL", 80, 63},
    {33, "REPORT BRIEF", 81, 63},
    {34, "REPORT FULL", 82, 63},
    {58, "TEST_HOST", 26, 26},
    {32, "GETRECEIPT", 83, 63},
    {11, "BALANCE", 13, 13},
    {7, "CASH_CRE", 12, 3},
    {14, "CASH_ADVANCE", 11, 2},
    {78, "DATA_ENTRY", 41, 41},
};

// The values have gaps, so they are searched for and not used as an index. The closing row 54 is
// an ordinary row to the search.
constexpr UniFldStValDescr s_uniFldStVals[UNI_FLD_ST_VAL_COUNT] = {
    {-1, "enFldStValNotDef"},
    {0, "enFldStVal00Any"},
    {1, "enFldStVal01Ok"},
    {16, "enFldStVal16Decline"},
    {34, "enFldStVal34NoConnect"},
    {35, "enFldStVal35ErrCancelUser"},
    {36, "enFldStVal36ErrPinEntryReq"},
    {37, "enFldStVal37ErrHostResp"},
    {38, "enFldStVal38ErrSettlNeed"},
    {39, "enFldStVal39ErrCardInp"},
    {40, "enFldStVal40ErrCardNotServ"},
    {41, "enFldStVal41ErrOper"},
    {42, "enFldStVal42ErrVoidOpNFind"},
    {43, "enFldStVal43ErrErrDbJourna"},
    {53, "enFldStVal53PpBreak"},
    {54, "enFldStValMax"},
};

// Names are kept with their double quotes; the log shows them so.
constexpr const char* s_uniMsgIdNames[enMsgIdMax + 1] = {
    "\"enMsgIdNotDef\"", "\"enMsgIdFData\"", "\"enMsgIdVData\"", "\"enMsgIdACK\"",
    "\"enMsgIdNAK\"",    "\"enMsgIdEOT\"",   "\"enMsgIdMax\"",
};

// Read by position, not by the number in the row. Because 12 stands here twice, the two part after
// position 12: position 13 is the second row numbered 12, position 14 has number 13 and position
// 22 has number 21. Removing the repeated row would shift every later text by one.
constexpr UniStateDescr s_uniStates[UNI_STATE_COUNT] = {
    {0, "Состояние не определено!!!"},
    {1, "Начальное состояние"},
    {2, "Подготовка параметров"},
    {3, "Подключение к ПОС"},
    {4, "Подключение к ПОС"},
    {5, "Подключение к ПЦ"},
    {6, "Отключение от ПЦ"},
    {7, "Взаимодействие с ПЦ"},
    {8, "Принят ответ из ПЦ"},
    {9, "Формирование запроса на ПОС"},
    {10, "Первая команда из ПОС"},
    {11, "Следующие команды из ПОС"},
    {12, "Обработка команды от ПОС"},
    {12, "Обработка команды от ПОС"},
    {13, "Передача ответа на ПОС"},
    {14, "Прерывание по инициативе ПОС"},
    {15, "Вывод сообщения!"},
    {16, "Вывод диалога!"},
    {17, "Параметры соединения"},
    {18, "Подключение к ПЦ"},
    {19, "Разрыв соединения с ПЦ"},
    {20, "Конец транзакции"},
    {21, "Завершение по ошибке"},
};

// Sorted by code, each code once.
constexpr UniCodeMapRow s_uniCodeMap[UNI_CODE_MAP_COUNT] = {
    {0, 0}, {1, 3}, {2, 5}, {3, 3}, {4, 5}, {5, 5}, {6, 5}, {7, 5},
    {8, 9}, {9, 10}, {10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}, {15, 5},
    {16, 5}, {17, 5}, {18, 5}, {19, 5}, {20, 20}, {21, 5}, {22, 5}, {23, 5},
    {24, 5}, {25, 5}, {26, 5}, {27, 5}, {28, 5}, {29, 5}, {30, 5}, {31, 5},
    {32, 5}, {33, 5}, {34, 5}, {35, 5}, {36, 5}, {37, 5}, {38, 5}, {39, 5},
    {40, 5}, {41, 5}, {42, 5}, {43, 5}, {44, 5}, {51, 5}, {52, 5}, {53, 5},
    {54, 5}, {55, 5}, {56, 5}, {57, 5}, {58, 5}, {59, 5}, {60, 5}, {61, 5},
    {62, 5}, {63, 5}, {64, 5}, {65, 5}, {66, 5}, {67, 5}, {68, 5}, {75, 5},
    {76, 5}, {77, 5}, {78, 5}, {79, 5}, {80, 5}, {81, 5}, {82, 5}, {83, 5},
    {86, 5}, {88, 5}, {89, 5}, {91, 5}, {92, 5}, {93, 5}, {94, 5}, {95, 5},
    {96, 96}, {97, 5}, {98, 5}, {99, 5}, {100, 100}, {101, 101}, {102, 5}, {103, 103},
    {104, 104}, {105, 105}, {106, 106}, {107, 107}, {108, 5}, {109, 109}, {110, 110}, {111, 111},
    {112, 5}, {113, 5}, {114, 5}, {115, 5}, {116, 116}, {117, 117}, {118, 118}, {119, 119},
    {120, 120}, {121, 121}, {122, 5}, {123, 123}, {124, 5}, {125, 125}, {126, 126}, {127, 127},
    {128, 128}, {129, 5}, {200, 200}, {201, 201}, {202, 202}, {203, 203}, {204, 204}, {205, 205},
    {206, 206}, {207, 207}, {208, 208}, {209, 209}, {210, 230}, {211, 231}, {212, 232}, {213, 233},
    {214, 234}, {215, 238}, {216, 216}, {217, 302}, {218, 218}, {221, 221}, {225, 225}, {230, 230},
    {231, 974}, {232, 242}, {233, 244}, {234, 5}, {235, 235}, {236, 236}, {237, 5}, {240, 240},
    {241, 241}, {242, 242}, {243, 243}, {301, 301}, {302, 302}, {303, 303}, {304, 304}, {305, 305},
    {313, 313}, {324, 324}, {401, 244}, {402, 402}, {403, 306}, {404, 404}, {410, 410}, {411, 411},
    {902, 902}, {903, 903}, {904, 904}, {905, 905}, {906, 5}, {907, 907}, {908, 908}, {909, 909},
    {910, 910}, {911, 911}, {912, 912}, {913, 913}, {914, 914}, {915, 915}, {920, 920}, {923, 923},
    {940, 940}, {984, 941}, {985, 942}, {986, 5}, {987, 411}, {988, 244}, {989, 974}, {990, 232},
    {991, 219}, {992, 220}, {996, 985}, {998, 999}, {999, 996},
};

} // namespace

// The count is optional; with null only the table is returned.
const UniFldDescr* getUniFldTable(int* count) {
    if (count != nullptr)
        *count = UNI_FLD_COUNT;
    return s_uniFlds;
}

// Never returns null. Id 25 gives the OpCode row, while 2, which is not listed, gives the first
// row with id -1. A caller that must know whether the id exists has to compare nFldId with what it
// asked for.
const UniFldDescr* findUniFldRow(int32_t id) {
    for (const UniFldDescr& row : s_uniFlds) {
        if (row.nFldId == id)
            return &row;
    }
    return &s_uniFlds[0];
}

// Built once, on the first call; the language makes this initialisation of a local static
// thread-safe. The values point into the table, so the map owns no rows. Unlike findUniFldRow, a
// lookup in the map has no fallback row: an unlisted id is simply not found.
const std::map<int32_t, const UniFldDescr*>& getUniFldIndex() {
    static const std::map<int32_t, const UniFldDescr*> index = [] {
        std::map<int32_t, const UniFldDescr*> built;
        // emplace does not overwrite, so of two rows with the same id the upper one stays, the
        // same choice findUniFldRow makes.
        for (const UniFldDescr& row : s_uniFlds)
            built.emplace(row.nFldId, &row);
        return built;
    }();
    return index;
}

// Detects a repeated field id: the second row adds no entry, so the map ends up smaller than the
// table.
bool isUniFldIndexComplete() {
    return getUniFldIndex().size() == static_cast<size_t>(UNI_FLD_COUNT);
}

// The kind is used directly as an index, so the names must stand in the order of the enum values.
// A kind outside the range gets the not-defined name, which keeps the read inside the array.
const char* getUniMsgIdName(int32_t kind) {
    if (kind < enMsgIdNotDef || kind > enMsgIdMax)
        return s_uniMsgIdNames[enMsgIdNotDef];
    return s_uniMsgIdNames[kind];
}

// The first row is the fallback of findUniOpDescr and not a real operation, so code that walks the
// table meets it as well.
const UniOpDescr* getUniOpTable(int* count) {
    if (count != nullptr)
        *count = UNI_OP_COUNT;
    return s_uniOps;
}

// Compares nEcrOpId only. An unknown id gives the "NOT DEF." row, so the result can be read
// without a null test but does not prove that the operation exists.
const UniOpDescr* findUniOpDescr(int32_t ecrOpId) {
    for (const UniOpDescr& row : s_uniOps) {
        if (row.nEcrOpId == ecrOpId)
            return &row;
    }
    return &s_uniOps[0];
}

// Value 16 gives the decline row; 17 is not listed and gives the first row with value -1.
const UniFldStValDescr* findUniFldStValDescr(int32_t value) {
    for (const UniFldStValDescr& row : s_uniFldStVals) {
        if (row.nValue == value)
            return &row;
    }
    return &s_uniFldStVals[0];
}

// Both ends are checked because the position is used as an index. Null stands for a position
// outside the table, so test the result before printing it.
const char* getUniStateName(int32_t position) {
    if (position < 0 || position >= UNI_STATE_COUNT)
        return nullptr;
    return s_uniStates[position].pszText;
}

// Null means that the code is not listed, for example 45. It differs from a listed code that maps
// to 0, as code 0 does, so the two cases must not be merged. Code 217 finds the row with 302. The
// scan does not depend on the sorting.
const UniCodeMapRow* findUniCodeMapRow(int32_t code) {
    for (const UniCodeMapRow& row : s_uniCodeMap) {
        if (row.nCode == code)
            return &row;
    }
    return nullptr;
}

} // namespace prot::impl::pinpad::unipos
