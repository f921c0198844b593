/*
 * Looks up nominal time-outs and translates pin-pad error codes. Time-outs are indexed directly by
 * id, which a compile-time check makes sound; error codes are sparse and are searched row by row.
 */
#include "prot/impl/pinpad/ingenico/IngOpsTables.h"

namespace prot::impl::pinpad::ingenico {

namespace {

constexpr IngTmOutRow kTmOuts[ING_TMOUT_ROWS] = {
    {0, "enPrIngTmOutIdNotDef", 0},     {1, "enPrIngTmOutSess", 110000},   {2, "enPrIngTmOutPinPad", 60000},
    {3, "enPrIngTmOutHost", 30000},     {4, "enPrIngTmOutTms", 30000},     {5, "enPrIngTmOutSendToPp", 2000},
    {6, "enPrIngTmOutRecFromPp", 2000}, {7, "enPrIngTmOutMsg", 5000},      {8, "enPrIngTmOutByte", 5000},
    {9, "enPrIngTmStartSess", 2000},    {10, "enPrIngTmOutIdMax", 0},
};

constexpr IngPpErrRow kPpErrs[ING_PP_ERR_ROWS] = {
    {221, 221, "Необходим номер чека"},
    {222, 222, "Транзакция не найдена"},
    {223, 223, "Отказ ввода суммы"},
    {224, 224, "Отказ ввода суммы исходной операции"},
    {225, 225, "Отказ ввода ссылки"},
    {226, 226, "Неверный ввод ссылки"},
    {227, 227, "Неверный код авторизации"},
    {228, 228, "Отказ ввода CVV2"},
    {229, 229, "Отказ ввода валюты"},
    {230, 230, "Отказ ввода кода авторизации"},
    {231, 231, "Отказ ввода пин-кода"},
    {232, 232, "Отказ ввода карты"},
    {233, 233, "Отказ ввода карты коммерсанта"},
    {234, 234, "Не верный ручной ввод"},
    {236, 236, "Отказ ввода операции"},
    {301, 301, "Не задан ID терминала"},
    {302, 302, "Невозможно отменить операцию"},
    {303, 303, "Нет номера смены"},
    {304, 304, "Валюта не поддерживается"},
    {305, 305, "Карта не обслуживается"},
    {306, 306, "Конфигурация не загружена"},
    {401, 401, "Ошибка чтения карты"},
    {404, 404, "Ошибка обмена"},
    {999, 999, "Код ответа не получен"},
};

// Runs at compile time. A row inserted or moved without renumbering stops the build instead of
// making findIngTmOutRow return another time-out.
constexpr bool idsInOrder() {
    for (int32_t i = 0; i < ING_TMOUT_ROWS; ++i)
        if (kTmOuts[i].nId != i)
            return false;
    return true;
}
static_assert(idsInOrder(), "time-out rows must stand at their ids");

// Null means no row, which getPpErrLibCode turns into the unknown code.
const IngPpErrRow* findIngPpErrRow(int32_t ppCode) {
    for (const IngPpErrRow& row : kPpErrs)
        if (row.nPpCode == ppCode)
            return &row;
    return nullptr;
}

} // namespace

const IngTmOutRow* findIngTmOutRow(int32_t id) {
    // The id is the array index, so both ends are checked first: 3 gives the 30000 ms row, while
    // -1 and 11 give null.
    if (id < 0 || id >= ING_TMOUT_ROWS)
        return nullptr;
    return &kTmOuts[id];
}

// Codes that have a row map to themselves at present: 404 gives 404. Code 235 falls in a gap
// between 234 and 236 and gives 981.
int32_t getPpErrLibCode(int32_t ppCode) {
    const IngPpErrRow* row = findIngPpErrRow(ppCode);
    return row != nullptr ? row->nLibCode : ING_PP_ERR_UNKNOWN;
}

} // namespace prot::impl::pinpad::ingenico
