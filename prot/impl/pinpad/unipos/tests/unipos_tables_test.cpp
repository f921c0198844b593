// The constant tables of the Unipos family and their lookups.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "prot/impl/pinpad/unipos/UniposTables.h"

using namespace prot::impl::pinpad::unipos;

namespace {

TEST(UniTables, Operations) {
    // An unknown operation gets the not-defined row and not null, which is why the result can be
    // used without a check.
    EXPECT_STREQ(findUniOpDescr(999)->pszName, "NOT DEF.");
    EXPECT_EQ(findUniOpDescr(999)->nUniOpId, 0);
    EXPECT_STREQ(findUniOpDescr(58)->pszName, "TEST_HOST");
    EXPECT_EQ(findUniOpDescr(58)->nUniOpId, 26);
    // Operations 58 and 24 share the Unipos operation 26, so that number cannot be mapped back to
    // a single operation.
    EXPECT_EQ(findUniOpDescr(24)->nUniOpId, 26);
    EXPECT_EQ(findUniOpDescr(7)->nPpOpCode, 3);
    EXPECT_EQ(findUniOpDescr(14)->nPpOpCode, 2);
    int count = 0;
    const UniOpDescr* rows = getUniOpTable(&count);
    ASSERT_EQ(count, 28);
    std::set<int> ids;
    for (int i = 0; i < count; ++i)
        ids.insert(rows[i].nEcrOpId);
    // As many different ids as rows means no operation is listed twice, so a lookup by id has one
    // possible answer.
    EXPECT_EQ(ids.size(), 28u);
}

TEST(UniTables, StatusAndMessageKinds) {
    // Status 2 is not listed and falls to the row whose value is -1, the number a result without a
    // status is reported with.
    EXPECT_EQ(findUniFldStValDescr(2)->nValue, -1);
    EXPECT_STREQ(findUniFldStValDescr(2)->pszName, "enFldStValNotDef");
    EXPECT_STREQ(findUniFldStValDescr(54)->pszName, "enFldStValMax");
    EXPECT_STREQ(findUniFldStValDescr(43)->pszName, "enFldStVal43ErrErrDbJourna");
    EXPECT_STREQ(getUniMsgIdName(7), "\"enMsgIdNotDef\"");
    EXPECT_STREQ(getUniMsgIdName(-1), "\"enMsgIdNotDef\"");
    EXPECT_STREQ(getUniMsgIdName(5), "\"enMsgIdEOT\"");
}

TEST(UniTables, StateNamesAndCodeMap) {
    EXPECT_EQ(std::string(getUniStateName(14)), "Передача ответа на ПОС");
    EXPECT_EQ(std::string(getUniStateName(13)), "Обработка команды от ПОС");
    EXPECT_EQ(std::string(getUniStateName(22)), "Завершение по ошибке");
    // Unlike the operation and status lookups, this one answers null past its last name, and so
    // does the code map for a code without a row.
    EXPECT_EQ(getUniStateName(23), nullptr);

    struct {
        int code;
        int mapped;
    } rows[] = {{992, 220}, {0, 0}, {1, 3}, {2, 5}, {122, 5}, {231, 974}, {906, 5}, {915, 915}, {999, 996}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // Ends the test on a missing row, as the next line reads through the pointer.
        ASSERT_NE(findUniCodeMapRow(r.code), nullptr);
        EXPECT_EQ(findUniCodeMapRow(r.code)->nMapCode, r.mapped);
    }
    EXPECT_EQ(findUniCodeMapRow(500), nullptr);
    EXPECT_EQ(findUniCodeMapRow(-1), nullptr);
}

TEST(UniTables, FieldTableAndIndex) {
    int count = 0;
    getUniFldTable(&count);
    EXPECT_EQ(count, 32);
    EXPECT_TRUE(isUniFldIndexComplete());
    EXPECT_STREQ(findUniFldRow(99)->pszEnumName, "enUniFldIdNotDef");
    EXPECT_STREQ(findUniFldRow(86)->pszShortName, "TrDopData");
    EXPECT_EQ(findUniFldRow(90)->nMaxLen, 9999);
    EXPECT_EQ(findUniFldRow(64)->nFormat, 'b');
    // The string on the right makes this compare the text and not the two addresses.
    EXPECT_EQ(getUniFldIndex().at(25)->pszShortName, std::string("OpCode----"));
}

} // namespace
