// The Ingenico code tables and the BER tag dictionaries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "prot/impl/pinpad/ingenico/AProtIngBase.h"
#include "prot/impl/pinpad/ingenico/IngBerTags.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "testing/sess_runtime/CaptureLoggerFirst.h"

using namespace prot::impl::pinpad::ingenico;

namespace {

class TagHolder : public AProtIngBase {
public:
    // A minimal protocol object: execProtocol does no work, because the tests only need the tag
    // dictionaries that come with the base class.
    TagHolder() : AProtIngBase(212) {}
    bool execProtocol() override { return true; }
};

TEST(IngTables, CommandTable) {
    // Ids 0 to 57, the closing row included.
    EXPECT_EQ(getCmdCount(), 58);
    struct Case {
        int32_t id;
        // The row number the lookup must land on. It equals the id up to 57; 58 and 1000 are past
        // the end and land on the closing row 57.
        int32_t row;
        const char* word;
        const char* name;
    } cases[] = {
        {0, 0, "NOTDEF", "CmdIdNotDef"},        {2, 2, "PING:", "CmdIdPing"},
        {7, 7, "ENDTR", "CmdIdEnDTR"},          {38, 38, "MF:DETECTED", "enCmdIdMfDetected"},
        {44, 44, "OK", "enCmdIdOk"},            {56, 56, "PHONENUMBER:", "enCmdIdPhoneNumber"},
        {57, 57, "NOTDEF", "CmdIdMax"},         {58, 57, "NOTDEF", "CmdIdMax"},
        {1000, 57, "NOTDEF", "CmdIdMax"},
    };
    for (const Case& c : cases) {
        const IngCommandRow* row = findIngCommandRow(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->nId, c.row) << c.id;
        EXPECT_STREQ(row->pszWord, c.word) << c.id;
        EXPECT_STREQ(row->pszEnumName, c.name) << c.id;
        // The stored length counts the colon where the word has one: "PING:" is 5 and "ENDTR" is
        // also 5.
        EXPECT_EQ(row->nWordLen, static_cast<int32_t>(std::string(c.word).size())) << c.id;
    }
    // Every word is distinct but the two NOTDEF rows.
    std::set<std::string> words;
    // Stops before row 57, whose word repeats the "NOTDEF" of row 0 and would spoil the count of
    // distinct words.
    for (int i = 0; i < 57; ++i)
        words.insert(findIngCommandRow(i)->pszWord);
    EXPECT_EQ(words.size(), 57u);
}

TEST(IngTables, SmallTables) {
    // The whole word must match: one letter less, one letter more and a null pointer all give 2,
    // the id of the closing row.
    EXPECT_EQ(findIngSpecialId("PANSHA"), 1);
    EXPECT_EQ(findIngSpecialId("PANSH"), 2);
    EXPECT_EQ(findIngSpecialId("PANSHAX"), 2);
    EXPECT_EQ(findIngSpecialId("NOTDEF"), 0);
    EXPECT_EQ(findIngSpecialId(nullptr), 2);
    EXPECT_STREQ(findIngSpecialRow(1)->pszEnumName, "SpCmdIdPANSHA");
    // A row number past the end is answered with the closing row instead of null.
    EXPECT_EQ(findIngSpecialRow(3)->nId, 2);

    EXPECT_STREQ(getCmdRespStatusName(0), "NOT_DEF");
    EXPECT_STREQ(getCmdRespStatusName(1), "OK");
    EXPECT_STREQ(getCmdRespStatusName(2), "ER");
    // Status 3 has an empty name, while numbers outside the range, such as 4 and -1, take the name
    // of status 0.
    EXPECT_STREQ(getCmdRespStatusName(3), "");
    EXPECT_STREQ(getCmdRespStatusName(4), "NOT_DEF");
    EXPECT_STREQ(getCmdRespStatusName(-1), "NOT_DEF");

    EXPECT_STREQ(findIngTimeKindName(0), "PNDEF");
    EXPECT_STREQ(findIngTimeKindName(1), "CTIME");
    // The closing row is not searched.
    EXPECT_STREQ(findIngTimeKindName(2), "PNDEF");
}

TEST(IngTables, OperationTables) {
    struct Case {
        int32_t oper;
        // Each operation is looked up in both tables. Operations 44, 70 and 78 have a code of
        // their own in the first table only; in the second they get 100, the same as an unknown
        // operation.
        int32_t ipp320;
        int32_t i3070;
    } cases[] = {
        {1, 1001, 101}, {2, 1005, 105}, {4, 2001, 201}, {10, 1004, 104}, {20, 9045, 204},
        {24, 9006, 306}, {35, 2016, 216}, {36, 2017, 217}, {44, 9003, 100}, {60, 5005, 505},
        {70, 1109, 100}, {78, 9036, 100}, {0, 1000, 100}, {99, 1000, 100}, {-5, 1000, 100},
    };
    for (const Case& c : cases) {
        // The result is used without a null check because an unknown operation, such as 99 or -5,
        // gets the default row: 1000 here and 100 in the other table.
        EXPECT_EQ(findIpp320OperRow(c.oper)->nCode, c.ipp320) << c.oper;
        EXPECT_EQ(findI3070OperRow(c.oper)->nCode, c.i3070) << c.oper;
    }
    // The first row of an operation wins; the end rows are never found.
    EXPECT_EQ(findIpp320OperRow(0), getIpp320OperRow(0));
    EXPECT_EQ(getIpp320OperRow(49)->nCode, 9041);
    EXPECT_EQ(getI3070OperRow(37)->nCode, 810);
    // Access by index has no default row: past the end it gives null, unlike the search by
    // operation.
    EXPECT_EQ(getIpp320OperRow(50), nullptr);
    EXPECT_EQ(std::string(findIpp320OperRow(1)->pszName), "ОПЛАТА");

    ASSERT_NE(findIngAloneOperRow(35), nullptr);
    // Operation 35 has a different code here, 2011 against 2016 in the first table, so the tables
    // cannot stand in for each other.
    EXPECT_EQ(findIngAloneOperRow(35)->nCode, 2011);
    EXPECT_EQ(std::string(findIngAloneOperRow(35)->pszName), "ЗАГР.ПАР.(SSL)");
    EXPECT_EQ(findIngAloneOperRow(36)->nCode, 2012);
    // This search has no default row either; an operation it does not hold gives null.
    EXPECT_EQ(findIngAloneOperRow(1), nullptr);
}

TEST(IngTables, ResponseCodeMap) {
    // Pairs of pin pad code and library code. A library code of 0 next to a non-zero pin pad code,
    // as in {45, 0}, marks a code that must have no row.
    const std::pair<int32_t, int32_t> mapped[] = {
        {0, 0},     {1, 3},     {2, 5},     {8, 9},     {9, 10},    {20, 20},   {44, 5},    {45, 0},
        {122, 5},   {123, 123}, {124, 5},   {128, 128}, {129, 5},   {210, 230}, {215, 238}, {217, 302},
        {231, 974}, {237, 5},   {332, 220}, {403, 306}, {906, 5},   {915, 915}, {940, 940}, {984, 941},
        {986, 5},   {992, 225}, {996, 985}, {998, 999},
    };
    for (const auto& [pp, lib] : mapped) {
        const IngRespCodeRow* row = findIngRespCodeRow(pp);
        // The pair {0, 0} is exempt, because success does have a row and must be checked like the
        // others.
        if (lib == 0 && pp != 0) {
            EXPECT_EQ(row, nullptr) << pp;
            continue;
        }
        ASSERT_NE(row, nullptr) << pp;
        EXPECT_EQ(row->nLibCode, lib) << pp;
    }
    // 999 is a library code, reached from 998, but it is no pin pad code of the table.
    for (int32_t absent : {999, 45, 50, 1000, -1, 130, 997})
        EXPECT_EQ(findIngRespCodeRow(absent), nullptr) << absent;
    // The sweep adds 1 for each code found, so a row added or lost among codes not sampled above
    // still changes the total.
    int found = 0;
    for (int32_t code = -10; code < 2000; ++code)
        found += findIngRespCodeRow(code) != nullptr;
    EXPECT_EQ(found, 189);
}

TEST(IngTags, TablesAndDictionaries) {
    int count = 0;
    const BerTagRow* rows = getIngBerTagTable(&count);
    EXPECT_EQ(count, 95);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows[i].kind, 'b') << rows[i].tag;
    int extCount = 0;
    const BerTagRow* ext = getIngBerTagTableExt(&extCount);
    // An assertion that stops the test, since the lines below read the first row.
    ASSERT_EQ(extCount, 1);
    EXPECT_EQ(ext[0].id, 77);
    EXPECT_STREQ(ext[0].tag, "A1A1");
    EXPECT_STREQ(ext[0].name, "BerTagCryptogram");
    EXPECT_EQ(ext[0].length, 2);

    TagHolder ing;
    // As many entries as the table has rows, so no row is lost in building the dictionary.
    EXPECT_EQ(ing.getTagDict().size(), 95u);
    EXPECT_EQ(ing.getTagDictExt().size(), 1u);

    // Names and ids repeat between rows: "BerTagCDValue" stands under 1F8170 and 1F8177, and id 84
    // under 1F8170 and 1F8171. The tag is the key that singles a row out.
    const struct {
        const char* tag;
        int id;
        const char* name;
        int length;
    } cases[] = {
        {"14", 1, "BerTagCondCode", 2},        {"4F", 2, "BerTagdApplicationID", 1},
        {"57", 4, "BerTagdTrack2", 37},         {"1F26", 28, "BerTagdCardType", 999},
        {"1F8104", 79, "BerTag1F8105", 2},      {"1F8170", 84, "BerTagCDValue", 11},
        {"1F8171", 84, "BerTag1F8171", 1},      {"1F8177", 91, "BerTagCDValue", 1},
        {"1F8418", 95, "BerTagQrData", 170},    {"1F8419", 96, "BerTagQrTransId", 12},
        {"DF05", 76, "BerTagDF05", 1},          {"9F02", 51, "BerTagAmount", 6},
    };
    for (const auto& c : cases) {
        const BerTagRow* row = AProtIngBase::findTag(ing.getTagDict(), c.tag);
        ASSERT_NE(row, nullptr) << c.tag;
        EXPECT_EQ(row->id, c.id) << c.tag;
        EXPECT_STREQ(row->name, c.name) << c.tag;
        EXPECT_EQ(row->length, c.length) << c.tag;
    }
    // Two rows carry 84; the walk in tag order meets "1F8170" first.
    const BerTagRow* by84 = AProtIngBase::findTagById(ing.getTagDict(), 84);
    ASSERT_NE(by84, nullptr);
    EXPECT_STREQ(by84->tag, "1F8170");
    EXPECT_EQ(AProtIngBase::findTagById(ing.getTagDict(), 85), nullptr);
    // Id 77 belongs to the extra dictionary, so the main one must not find it.
    EXPECT_EQ(AProtIngBase::findTagById(ing.getTagDict(), 77), nullptr);
    EXPECT_STREQ(AProtIngBase::findTagById(ing.getTagDictExt(), 77)->tag, "A1A1");

    // "A1A1" is only in the extra dictionary.
    EXPECT_EQ(AProtIngBase::findTag(ing.getTagDict(), "A1A1"), nullptr);
    ASSERT_NE(AProtIngBase::findTag(ing.getTagDictExt(), "A1A1"), nullptr);
    EXPECT_EQ(AProtIngBase::findTag(ing.getTagDict(), nullptr), nullptr);
    // Tags are matched as upper-case text, so a caller has to convert its hex to capitals before
    // the lookup.
    EXPECT_EQ(AProtIngBase::findTag(ing.getTagDict(), "4f"), nullptr);
    EXPECT_EQ(AProtIngBase::findTag(ing.getTagDict(), ""), nullptr);
    // Lookups add nothing.
    EXPECT_EQ(ing.getTagDict().size(), 95u);
    EXPECT_EQ(ing.getTagDictExt().size(), 1u);
}

} // namespace
