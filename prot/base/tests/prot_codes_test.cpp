// Code tables: response codes, error sources, currencies, levels, the nlk
// tables, registered family tables and the result line.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "prot/base/ProtCodes.h"
#include "prot/base/tests/ProtTestSupport.h"

using namespace prot::base;

namespace {

// Index 212, one past the last real row, is the end row. Its code 0 is also the code of row 0, so
// a loop over the table has to stop by RESP_CODE_COUNT or the empty text, not by the code.
TEST(RespCodes, TableHoldsAllRowsInOrderAndEndRow) {
    const StRespCode* t = getRespCodeTable();
    ASSERT_EQ(212, RESP_CODE_COUNT);
    // First, a few inner rows and the last row, as the table orders them.
    EXPECT_EQ(0, t[0].nCode);
    EXPECT_STREQ("RC_SV_OK", t[0].sName);
    EXPECT_EQ(1, t[1].nCode);
    EXPECT_EQ(3, t[2].nCode);
    EXPECT_EQ(410, t[97].nCode);
    EXPECT_EQ(999, t[211].nCode);
    EXPECT_STREQ("RC_SV_CONN_ERR", t[211].sName);
    EXPECT_EQ(0, t[212].nCode);
    EXPECT_STREQ("", t[212].sRecText);
    // Codes rise strictly through the table, so every code has one row.
    for (int i = 1; i < RESP_CODE_COUNT; ++i)
        EXPECT_LT(t[i - 1].nCode, t[i].nCode) << "row " << i;
    // The names go into a set, so a name used twice would leave fewer than 212 entries. Each text
    // must also stay below 64 bytes, not counting the closing zero.
    std::set<std::string> names;
    for (int i = 0; i < RESP_CODE_COUNT; ++i) {
        EXPECT_LT(std::strlen(t[i].sRecText), 64u) << t[i].nCode;
        names.insert(t[i].sName);
    }
    EXPECT_EQ(212u, names.size());
}

// Codes without a row, such as 1000, -5 and the gap at 102, get the fallback text from
// getRespCodeText, while findRespCode answers null for them. A caller of findRespCode must
// therefore check the pointer.
TEST(RespCodes, DescriptionsAreCp1251Bytes) {
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {232, "ОТКАЗ, НАЖАТ CANCEL"},
        {1000, "DESCR.NOT AVAILABLE!"},
        {-5, "DESCR.NOT AVAILABLE!"},
        {707, "ОШИБКА СВЯЗИ ПОПРОБУЙТЕ ЕЩЁ РАЗ"},
        {950, "НЕТ КОД ОТВЕТА"},
        {981, "СИСТЕМНАЯ ОШИБКА"},
        {999, "ОШИБКА СОЕДИНЕН."},
        {102, "DESCR.NOT AVAILABLE!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prottest::hex(c.text), prottest::hex(getRespCodeText(c.code))) << c.code;
    // The Cyrillic letters are single cp1251 bytes.
    EXPECT_EQ("CE D8 C8 C1 CA C0", prottest::hex(std::string(getRespCodeText(711))));
    EXPECT_EQ(nullptr, findRespCode(1000));
    ASSERT_NE(nullptr, findRespCode(232));
    EXPECT_STREQ("RC_SV_ERR_ENTER_CARD", findRespCode(232)->sName);
    EXPECT_EQ(RC_SV_POS_SYSTEM_ERROR, 981);
}

// Optional parts are added in order and the first null ends the line, so (5, "E", nullptr, "b")
// drops "b" as well. A null main text still writes its quotes: -1 gives -1 "".
TEST(RespCodes, ResultLineForms) {
    EXPECT_EQ("0 \"OK\"", formatResultLine(0, "OK"));
    EXPECT_EQ("981 \"E\" \"a\"", formatResultLine(981, "E", "a"));
    EXPECT_EQ("5 \"E\" \"a\" \"b\"", formatResultLine(5, "E", "a", "b"));
    EXPECT_EQ("5 \"E\"", formatResultLine(5, "E", nullptr, "b"));
    EXPECT_EQ("-1 \"\"", formatResultLine(-1, nullptr));
}

// The lookup does not return null: 0 and 908, which have no row, both give "ERR_NOT DEF!".
TEST(ErrorSources, NamesAndFallback) {
    EXPECT_STREQ("ERR_TBXCLI!", getErrSourceName(907));
    EXPECT_STREQ("ERR_SVBROVA!", getErrSourceName(901));
    EXPECT_STREQ("ERR_IPP320!", getErrSourceName(906));
    EXPECT_STREQ("ERR_NOT DEF!", getErrSourceName(0));
    EXPECT_STREQ("ERR_NOT DEF!", getErrSourceName(908));
}

// An index outside the table, negative ones included, gives the pair "NDEF" and "000".
TEST(Currencies, ByIndexAndByCode) {
    EXPECT_STREQ("643", getCurrCode(2));
    EXPECT_EQ(prottest::hex("РУБ"), prottest::hex(getCurrName(2)));
    EXPECT_STREQ("USD", getCurrName(3));
    for (int32_t bad : {8, 9, 100, -1}) {
        EXPECT_STREQ("NDEF", getCurrName(bad)) << bad;
        EXPECT_STREQ("000", getCurrCode(bad)) << bad;
    }
    // Only the first three characters of the code count, so "6431" finds 643 at index 2, while
    // "64" is too short to match. Unknown, empty and null codes all answer 0.
    struct Case {
        const char* code;
        int32_t index;
    } cases[] = {{"643", 2}, {"810", 1}, {"6431", 2}, {"999", 0}, {"", 0}, {"64", 0}, {"002", 7}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.index, getCurrIndex(c.code)) << (c.code ? c.code : "null");
}

// Level 2 is a gap and 41 lies just past the maximum of 40; both give the enLevNotDef row, so the
// result can be used without a null check.
TEST(Levels, KnownValuesAndFallback) {
    EXPECT_STREQ("enLev17PinEnter", findIngPrLevelDescr(17)->sName);
    EXPECT_EQ(enIngPrLevelMax, findIngPrLevelDescr(40)->nLevel);
    for (int32_t bad : {2, 41}) {
        EXPECT_EQ(enLevNotDef, findIngPrLevelDescr(bad)->nLevel) << bad;
        EXPECT_STREQ("enLevNotDef", findIngPrLevelDescr(bad)->sName);
    }
}

// The lookups treat a miss differently. findNlkStepDescr and findPpResCode answer null, whereas
// the exchange step, operation and field state lookups give a "not defined" row. For steps, 11 is
// a real row whose text merely reads "ST.NOTDEF".
TEST(NlkTables, StepsResultsAndOperations) {
    EXPECT_EQ(nullptr, findNlkStepDescr(9));
    ASSERT_NE(nullptr, findNlkStepDescr(0));
    EXPECT_STREQ("ERROR EXCEPTION", findNlkStepDescr(0)->sText);
    EXPECT_STREQ("ST.NOTDEF", findNlkStepDescr(11)->sText);

    EXPECT_EQ(enPrNlkPpExchStepNotDef, findNlkPpExchStepDescr(9)->nId);
    EXPECT_STREQ("EXCHST.NOTDEF           ", findNlkPpExchStepDescr(9)->sText);
    // Texts for ids 0 to 4 are padded with spaces to 24 characters; "EXCHST.HANDL_MSG_FROM_PP"
    // fills that width exactly. The text for id 5 is not padded.
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(24u, std::strlen(findNlkPpExchStepDescr(i)->sText)) << i;
    EXPECT_STREQ("EXCHST.MAX", findNlkPpExchStepDescr(5)->sText);
    EXPECT_STREQ("EXCHST.HANDL_MSG_FROM_PP", findNlkPpExchStepDescr(4)->sText);

    EXPECT_EQ(nullptr, findPpResCode(999));
    ASSERT_NE(nullptr, findPpResCode(910));
    EXPECT_EQ(952, findPpResCode(910)->nRespCode);
    EXPECT_EQ(531, findPpResCode(910)->nPpCode2);
    EXPECT_EQ(prottest::hex("Не верный PIN "), prottest::hex(findPpResCode(508)->sText));
    // The end row is fetched by its own call, because a failed findPpResCode gives null and not
    // this row.
    EXPECT_EQ(996, getPpResCodeEndRow()->nRespCode);

    EXPECT_EQ(0, findNlkOperDescr(99)->nEcrOper);
    EXPECT_STREQ("NOT DEF.", findNlkOperDescr(99)->sName);
    EXPECT_EQ(0, findNlkOperDescr(99)->nPpOper);
    EXPECT_EQ(2, findNlkOperDescr(70)->nPpOper);
    EXPECT_EQ(63, findNlkOperDescr(32)->nBaseOper);

    EXPECT_STREQ("enNlkFldStVal53PpBreak", findNlkFldStValDescr(53)->sName);
    EXPECT_EQ(enNlkFldStValNotDef, findNlkFldStValDescr(2)->nId);
}

// Until a table is registered its lookup answers null. Afterwards a miss gives the first row
// instead, as "Amount" shows: keys are matched with case, and a null key is a miss too.
TEST(RegisteredTables, JsonKeysAndFieldList) {
    EXPECT_EQ(nullptr, findNlkJKeyDescr("amount"));
    EXPECT_EQ(nullptr, findUniFldDescr(3));

    static const StNlkJKey keys[] = {{0, "enNlkJKeyIdNotDef"}, {1, "operation"}, {2, "amount"}};
    registerNlkJKeyTable(keys, 3);
    EXPECT_EQ(2, findNlkJKeyDescr("amount")->nId);
    EXPECT_EQ(0, findNlkJKeyDescr("Amount")->nId);
    EXPECT_EQ(0, findNlkJKeyDescr(nullptr)->nId);

    static const StUniFldDescr flds[] = {{0, 0, 0, 0, 0}, {3, 1, 2, 3, 4}, {7, 5, 6, 7, 8}};
    registerUniFldDescrTable(flds, 2);  // the third row lies beyond the count
    EXPECT_EQ(4, findUniFldDescr(3)->nPar4);
    EXPECT_EQ(0, findUniFldDescr(7)->nId);

    // A null table unregisters whatever the count says, so lookups answer null again.
    registerNlkJKeyTable(nullptr, 3);
    EXPECT_EQ(nullptr, findNlkJKeyDescr("amount"));
    // Neither table stays registered for the tests after this one.
    registerUniFldDescrTable(nullptr, 0);
    EXPECT_EQ(nullptr, findUniFldDescr(3));
}

TEST(RegisteredTables, RowHelpers) {
    StPrDscrRow a = makePrDscrRow(4, "x", "y", 5, 6);
    EXPECT_EQ(4, a.nId);
    EXPECT_STREQ("y", a.sText2);
    EXPECT_EQ(6, a.nNum2);
    StPrDscrRow b = makePrDscrRow(9, "p", "q", 1, 2);
    // The target comes first. Its nId stays 9, and the texts and numbers are taken from the
    // source.
    copyPrDscrRec(b, a);
    EXPECT_EQ(9, b.nId);
    EXPECT_STREQ("x", b.sText1);
    EXPECT_EQ(5, b.nNum1);
}

} // namespace
