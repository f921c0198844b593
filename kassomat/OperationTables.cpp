/*
 * Holds the operation tables and turns the current pin-pad family into the items of the operation
 * list. A reported type text becomes a family, the family picks a table, and the offered entries
 * become texts that begin with their two-digit code. That code is later read back from the chosen
 * item, so the text itself links the list to the operation. The family is one atomic value shared
 * by the whole process.
 */
#include "kassomat/OperationTables.h"

#include <atomic>
#include <cstdio>

namespace kassomat {

namespace {

// Default operations; the Castles family offers the same list. Entries with
// the flag 0 stay in the table but are not offered.
const OperationEntry kDefaultTable[] = {
    {24, "ЭХО-ТЕСТ     ", 1},
    {5, "РАБ.КЛЮЧ     ", 1},
    {4, "СВЕРКА       ", 1},
    {1, "ОПЛАТА       ", 1},
    {2, "ОТМЕНА       ", 1},
    {3, "ВОЗВРАТ      ", 1},
    {70, "ОПЛАТА СБП   ", 1},
    {71, "ВОЗВРАТ СБП  ", 1},
    {6, "ЖУРНАЛ       ", 1},
    {7, "ВНЕСЕН.НАЛ.  ", 1},
    {9, "ПРЕАВТОРИЗАЦИЯ", 1},
    {10, "ЗАВЕРШ.ПРЕАВТ.", 1},
    {11, "БАЛАНС       ", 1},
    {12, "СВЯЗЬ С ПЦ   ", 0},
    {13, "СВЕРКА(F28)  ", 0},
    {14, "ВЫДАЧА НАЛ.  ", 1},
    {15, "ПОКУП.(РУЧ.) ", 0},
    {16, "ОТМЕНА(РУЧН) ", 0},
    {17, "ВОЗВР.(РУЧН) ", 0},
    {18, "ОТМЕНА(АВТ)  ", 0},
    {19, "ИНФО ТЕРМИН. ", 1},
    {20, "ЧТЕНИЕ КАРТЫ ", 1},
    {21, "ЭХО-ТЕСТ(ПЦ) ", 0},
    {22, "ОТМЕНА(AUTH) ", 0},
    {23, "ОТМЕНА(STAN) ", 0},
    {24, "ЭХО-ТЕСТ     ", 0},
    {25, "ЛОГОН        ", 0},
    {26, "ЛОГОФ        ", 0},
    {27, "ОТМЕНА(ТЕХН) ", 1},
    {28, "ЗАГР.ПО&ПАР. ", 1},
    {29, "МЕНЮ АДМ.    ", 1},
    {30, "МЕНЮ КАССИРА ", 1},
    {31, "МЕНЮ СТ.КАС. ", 1},
    {32, "КОПИЯ ЧЕКА   ", 1},
    {33, "ОТЧЕТ КРАТК. ", 1},
    {34, "ОТЧЕТ ПОЛНЫЙ ", 1},
    {35, "ЗАГР.ПАРАМ.  ", 1},
    {36, "ЗАГР.ПО      ", 1},
    {37, "ПРИЕМ НАЛ.ПК ", 0},
    {38, "VOID_COMP_PR ", 0},
    {39, "ЗАПРОС TMSID ", 1},
    {40, "ВЫГР.АВТООТМ ", 1},
    {41, "ДУБЛ.ЧЕКА    ", 1},
    {42, "ПОСЛ.ЧЕК     ", 1},
    {78, "ВВОД ДАННЫХ  ", 1},
    {43, "ВВОД ПАРОЛЯ  ", 1},
    {52, "ПЕЧ.ПЕРЕМЕН. ", 1},
    {53, "ПЕЧ.ТОЧ.ДОС. ", 1},
    {54, "CD SSL KEY   ", 1},
    {55, "CD KEY       ", 1},
    {56, "ОЧИСТКА КЭШ  ", 1},
    {57, "ОЧИСТ.ЖУРНА. ", 1},
    {58, "ТЕСТ СВЯЗИ   ", 1},
    {51, "TERM. INFO   ", 1},
    {59, "OTM.ПОСЛ.ОП. ", 1},
    {60, "OTM.ПО RRN(N)", 1},
    {63, "ЗАПР.ОДОБР.ТР", 1},
    {77, "1С GET_INFO", 1},
};

// The names belong to the family as well as the order: code 27 has another name here than in the
// default table. The code, not the name or position, identifies the operation.
const OperationEntry kUniposTable[] = {
    {1, "ОПЛАТА", 1},
    {2, "ОТМЕНА", 1},
    {3, "ВОЗВРАТ", 1},
    {24, "ПРОВ.СОЕДИН.", 1},
    {5, "РАБ.КЛЮЧ    ", 1},
    {9, "ПРЕАВТОРИЗАЦИЯ", 1},
    {10, "ЗАВЕРШ.ПРЕАВТ.", 1},
    {4, "СВЕРКА", 1},
    {6, "ЖУРНАЛ", 1},
    {34, "ОТЧЕТ ПОЛНЫЙ ", 1},
    {33, "ОТЧЕТ КРАТК. ", 1},
    {51, "TERM. INFO   ", 1},
    {78, "ВВОД ДАННЫХ  ", 1},
    {35, "ЗАГР.ПАРАМ. ", 1},
    {11, "БАЛАНС       ", 1},
    {7, "ВНЕСЕН.НАЛ.  ", 1},
    {14, "ВЫДАЧА НАЛ.  ", 1},
    {73, "ОПЛАТА EC ", 1},
    {74, "ВОЗВРАТ EC", 1},
    {20, "ЧТЕНИЕ КАРТЫ ", 1},
    {27, "АВАРИЙНАЯ ОТМ.", 1},
    {70, "ОПЛАТА ПО СБП ", 1},
    {71, "ВОЗВРАТ ПО СБП", 1},
    {75, "СТАТУС ОПЛ.СБП.", 1},
    {76, "СТАТУС ВОЗВР.СБП.", 1},
    {32, "КОПИЯ ЧЕКА   ", 1},
    {58, "ТЕСТ СВЯЗИ   ", 1},
    {77, "1С GET_INFO", 1},
};

// Code 25 is offered here, while the default table keeps it hidden under another name.
const OperationEntry kNlkTable[] = {
    {24, "ПРОВ.СОЕДИН", 1},
    {1, "ОПЛАТА", 1},
    {2, "ОТМЕНА", 1},
    {3, "ВОЗВРАТ", 1},
    {4, "СВЕРКА", 1},
    {25, "ОТКРЫТИЕ СМЕНЫ", 1},
    {5, "ЗАГР.КЛЮЧЕЙ", 1},
};

const OperationEntry kOrvenaTable[] = {
    {1, "ОПЛАТА", 1},
    {2, "ОТМЕНА", 1},
    {3, "ВОЗВРАТ", 1},
    {4, "СВЕРКА", 1},
    {6, "ЖУРНАЛ ОПЕРАЦ.", 1},
    {34, "ОТЧЕТ ПОЛНЫЙ ", 1},
};

// The count comes from the array's type, so a row added to a table is counted without further
// change. The result only points at the static array and can be copied freely.
template <size_t N>
OperationTable tableOf(const OperationEntry (&t)[N])
{
    return OperationTable{t, static_cast<int>(N)};
}

// The value is created on first use, so it is ready even if another static object asks for it
// during start-up.
std::atomic<int32_t>& familyValue()
{
    static std::atomic<int32_t> value{PINPAD_FAMILY_DEFAULT};
    return value;
}

} // namespace

int32_t getPinpadFamily() { return familyValue().load(); }

void setPinpadFamily(int32_t family) { familyValue().store(family); }

// The match is exact and case-sensitive: "unipos" gives 1, but "UNIPOS" gives 0 and does not keep
// the current family.
int32_t pinpadFamilyOfType(const char* type, int32_t current)
{
    // The null test must come first, because a std::string can't be built from a null pointer.
    if (type == nullptr || *type == '\0')
        return current;
    const std::string t(type);
    if (t == "unipos")
        return PINPAD_FAMILY_UNIPOS;
    if (t == "nlkvip" || t == "nlkbase")
        return PINPAD_FAMILY_NLK;
    if (t == "orvena")
        return PINPAD_FAMILY_ORVENA;
    if (t == "castles")
        return PINPAD_FAMILY_CASTLES;
    return PINPAD_FAMILY_DEFAULT;
}

OperationTable operationTable(int32_t family)
{
    switch (family) {
    case PINPAD_FAMILY_UNIPOS: return tableOf(kUniposTable);
    case PINPAD_FAMILY_NLK: return tableOf(kNlkTable);
    case PINPAD_FAMILY_ORVENA: return tableOf(kOrvenaTable);
    case PINPAD_FAMILY_CASTLES:
    default: return tableOf(kDefaultTable);
    }
}

int operationCount(int32_t family) { return operationTable(family).count; }

// Positions count hidden entries too, so they are not row numbers of the list. The fallback to the
// first entry relies on no table being empty. The reference points into static data and stays
// valid.
const OperationEntry& operationAt(int32_t family, int position)
{
    const OperationTable t = operationTable(family);
    if (position < 0 || position >= t.count)
        return t.entries[0];
    return t.entries[position];
}

std::vector<std::string> operationItems(int32_t family)
{
    std::vector<std::string> items;
    const int n = operationCount(family);
    for (int i = 0; i < n; ++i) {
        const OperationEntry& e = operationAt(family, i);
        // Skipping hidden entries shifts the rows: in the default table code 14 stands at position
        // 15, but two hidden entries before it put it in row 13.
        if (e.shown == 0)
            continue;
        char code[16];
        // Two digits are the contract with operationCodeOfItem(): code 4 is written "04." and
        // reads back as 4. A code above 99 would be read back cut to its first two digits.
        std::snprintf(code, sizeof code, "%02d.", static_cast<int>(e.code));
        items.push_back(std::string(code) + e.name);
    }
    return items;
}

// Reading stops at the first character that is no digit: "04.СВЕРКА" gives 0, then 4; "7.X" gives
// 7; an empty item gives 0.
int32_t operationCodeOfItem(const std::string& item)
{
    int32_t code = 0;
    for (size_t i = 0; i < 2 && i < item.size(); ++i) {
        const char c = item[i];
        if (c < '0' || c > '9')
            break;
        code = code * 10 + (c - '0');
    }
    return code;
}

void refillOperationList(pv::dlg::Control& list, OperationListHost& host)
{
    host.createSession(true);
    list.clearItems();
    // The family is read only now, because opening the session above may have changed it.
    for (const std::string& item : operationItems(getPinpadFamily()))
        list.addItem(item);
    host.releaseSession();
    // An empty list gets -1, no selection, since row 0 would not exist.
    list.setSelection(list.items().empty() ? -1 : 0);
    host.refreshControls();
}

} // namespace kassomat
