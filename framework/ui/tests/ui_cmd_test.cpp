// Command objects of the display link: composed texts, parsing, key access,
// table look-ups and the visitor.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/ui/UiCmdBase.h"
#include "testing/support/CaptureLogger.h"

using namespace basalt::ui;

namespace {

// Copies the text at once, because the pointer from toString is only good until the command
// changes.
std::string text(UiCmdBase& cmd) {
    return cmd.toString();
}

// Every stored pair in key order, read through the key-id walk and the store.
std::vector<std::pair<int, std::string>> pairs(UiCmdBase& cmd) {
    std::vector<std::pair<int, std::string>> out;
    for (int i = 1; i <= cmd.getParamCount(); ++i) {
        // A key outside the table gives id 0, and getParam(0) then asks for "NotDef", not for the
        // key itself. Such a pair therefore shows up as {0, ""} whatever its value is.
        const int id = cmd.getKeyIdAt(i);
        out.emplace_back(id, cmd.getParam(id));
    }
    return out;
}

}  // namespace

TEST(UiCmdCompose, CommandFromIdWritesNameAndSortedPairs) {
    UiCmdBaseRequest show(UI_CMD_DLGSHOW);
    EXPECT_TRUE(show.isCompose());
    EXPECT_EQ(show.getCmdName(), "DLGSHOW");
    // The colon is written even without pairs. Parsing this text selects the DLGSHOW row but
    // answers false.
    EXPECT_EQ(text(show), "DLGSHOW:");
    EXPECT_TRUE(show.setParam("TITLE", "A"));
    EXPECT_TRUE(show.setParam("MSG", "B"));
    EXPECT_EQ(text(show), "DLGSHOW:MSG=B%TITLE=A");  // ascending keys, not the order set

    UiCmdBaseRequest params(UI_CMD_SETPARAMS);
    params.setParam("TMOUT", "30");
    params.setParam("STATE", "ready");
    EXPECT_EQ(text(params), "SETPARAMS:STATE=ready%TMOUT=30");

    UiCmdBaseRequest hide(UI_CMD_DLGHIDE);
    EXPECT_EQ(text(hide), "DLGHIDE:");

    // No command has id 7; unknown ids get the "NotDef" row.
    UiCmdBaseRequest none(7);
    EXPECT_EQ(none.getCmd()->id, 0);
    EXPECT_EQ(text(none), "NotDef:");
    UiCmdBaseResponce byDefault;
    EXPECT_EQ(text(byDefault), "NotDef:");
}

TEST(UiCmdCompose, ValuesAreTrimmedReplacedAndKeptAsBytes) {
    UiCmdBaseRequest cmd(UI_CMD_DLGSHOW);
    cmd.setParam("MSG", "  x  ");
    // Trimming happens when the value is stored, so it is visible here without composing a text.
    EXPECT_EQ(cmd.getParam(UI_KEY_MSG), "x");
    cmd.setParam("MSG", "y");  // a key given twice keeps the later value
    EXPECT_EQ(text(cmd), "DLGSHOW:MSG=y");

    // A value cannot add a pair: '%' and '=' are written as blanks; ':' stays.
    cmd.setParam("MSG", "5%%RET=OK");
    cmd.setParam("TITLE", "a:b");
    EXPECT_EQ(text(cmd), "DLGSHOW:MSG=5  RET OK%TITLE=a:b");
    // Reads the composed text back to prove that both pairs survive. With '%' and '=' left in, the
    // first pair would be "MSG=5" and the empty one after it would end the parse, leaving one pair
    // instead of two.
    UiCmdBaseResponce back(text(cmd));
    EXPECT_EQ(back.getParamCount(), 2);
    EXPECT_EQ(back.getParam(UI_KEY_RET), "");
    EXPECT_EQ(cmd.getParam(UI_KEY_MSG), "5%%RET=OK");  // the store keeps what was given

    // cp1251 bytes pass unchanged.
    UiCmdBaseRequest ru(UI_CMD_DLGSHOW);
    ru.setParam("MSG", "Оплата");
    // The expected bytes are spelled as escapes, so the check also relies on the literal above
    // being compiled as cp1251, one byte for each of the six letters.
    EXPECT_EQ(pvtest::hexOf(text(ru)), pvtest::hexOf(std::string("DLGSHOW:MSG=\xCE\xEF\xEB\xE0\xF2\xE0")));

    // An empty key is not stored, so it cannot cut the pairs short.
    UiCmdBaseRequest empty(UI_CMD_SETPARAMS);
    empty.setParam("", "v");
    empty.setParam("MSG", "m");
    // An empty key would sort before MSG, and toString stops its walk at an empty key, so the text
    // would have been just "SETPARAMS:".
    EXPECT_EQ(text(empty), "SETPARAMS:MSG=m");
    EXPECT_EQ(empty.getKeyIdAt(1), UI_KEY_MSG);
}

TEST(UiCmdParse, TableOfTexts) {
    struct Case {
        const char* text;
        bool result;
        const char* cmd;
        std::vector<std::pair<int, std::string>> pairs;
    };
    // The result only tells whether something followed the colon, not whether a pair was stored:
    // "SETPARAMS:MSG=a=b" answers true with no pairs. A pair that does not split into two parts is
    // skipped, while an empty pair ends the parse, so "MSG=x%%TMOUT=500" keeps only MSG.
    const std::vector<Case> cases = {
        {"", false, "NotDef", {}},
        {"OK", false, "NotDef", {}},  // a result name, not a command
        {"OK:", false, "NotDef", {}},
        {"DLGHIDE:", false, "DLGHIDE", {}},
        {"GETVER_ID", false, "GETVER_ID", {}},
        {"dlgshow:MSG=x", true, "NotDef", {{UI_KEY_MSG, "x"}}},  // names are case-sensitive
        {"DLGSHOW:RET=OK%MSG=a:b", true, "DLGSHOW", {{UI_KEY_MSG, "a:b"}, {UI_KEY_RET, "OK"}}},
        {"GETPARAMS:INLINE=12%RET=OK", true, "GETPARAMS", {{UI_KEY_INLINE, "12"}, {UI_KEY_RET, "OK"}}},
        {"X:A=1%%B=2", true, "NotDef", {{0, ""}}},  // only A, a key outside the table
        {"X:A=1=2%B", true, "NotDef", {}},
        {"SETPARAMS:MSG=a=b", true, "SETPARAMS", {}},
        {"SETPARAMS:MSG=", true, "SETPARAMS", {{UI_KEY_MSG, ""}}},
        {"SETPARAMS:MSG=  hello  ", true, "SETPARAMS", {{UI_KEY_MSG, "hello"}}},
        {"SETPARAMS:TITLE=x%TITLE=y", true, "SETPARAMS", {{UI_KEY_TITLE, "y"}}},
        {"SETPARAMS:MSG=x%", true, "SETPARAMS", {{UI_KEY_MSG, "x"}}},
        {"SETPARAMS:MSG=x%%TMOUT=500", true, "SETPARAMS", {{UI_KEY_MSG, "x"}}},
        {"SETPARAMS:=v%MSG=m", true, "SETPARAMS", {{UI_KEY_MSG, "m"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new object for each row, because parse adds to the pairs already stored.
        UiCmdBaseResponce parsed;
        EXPECT_EQ(parsed.parse(c.text), c.result);
        EXPECT_STREQ(parsed.getCmd()->name, c.cmd);
        EXPECT_EQ(pairs(parsed), c.pairs);
        // The constructor from text parses the same way.
        UiCmdBaseRequest fromText{std::string(c.text)};
        EXPECT_STREQ(fromText.getCmd()->name, c.cmd);
        EXPECT_EQ(pairs(fromText), c.pairs);
        // Only the constructor from an id fills this name. Parsing moves the descriptor alone, so
        // the command of a received text has to be read through getCmd.
        EXPECT_EQ(fromText.getCmdName(), "");
    }
    // "X:A=1%%B=2" stored A under its own name.
    UiCmdBaseResponce a("X:A=1%%B=2");
    // The count tells a stored key outside the table from no key at all; B is missing because the
    // empty pair before it ended the parse.
    EXPECT_EQ(a.getParamCount(), 1);
}

TEST(UiCmdParse, ParsedTextStaysAndParsingAddsToEarlierPairs) {
    UiCmdBaseResponce answer("DLGSHOW:RET=OK%MSG=x");
    EXPECT_FALSE(answer.isCompose());
    answer.setParam("TITLE", "t");
    // setParam changed the store only. An object made from text returns that text and never
    // composes a new one.
    EXPECT_STREQ(answer.toString(), "DLGSHOW:RET=OK%MSG=x");
    EXPECT_EQ(answer.getParam(UI_KEY_TITLE), "t");

    EXPECT_TRUE(answer.parse("GETPARAMS:INLINE=5"));
    EXPECT_STREQ(answer.getCmd()->name, "GETPARAMS");
    // RET and MSG from the constructor, TITLE from setParam and INLINE from the second parse make
    // four.
    EXPECT_EQ(answer.getParamCount(), 4);
    EXPECT_EQ(answer.getParam(UI_KEY_RET), "OK");
    // A failed parse keeps the pairs and still sets the descriptor.
    EXPECT_FALSE(answer.parse("DLGHIDE:"));
    EXPECT_STREQ(answer.getCmd()->name, "DLGHIDE");
    EXPECT_EQ(answer.getParamCount(), 4);
    EXPECT_FALSE(answer.parse(""));
    // Empty text returns before the descriptor look-up, so the row of the previous parse stays.
    EXPECT_STREQ(answer.getCmd()->name, "DLGHIDE");
}

TEST(UiCmdKeys, KeyIdsInKeyOrderAndAbsentValues) {
    UiCmdBaseResponce answer("DLGSHOW:RET=OK%MSG=hi%FOO=1");
    EXPECT_EQ(answer.getParamCount(), 3);
    EXPECT_EQ(answer.getKeyIdAt(1), 0);  // "FOO" sorts first and is not a key of the table
    EXPECT_EQ(answer.getKeyIdAt(2), UI_KEY_MSG);
    EXPECT_EQ(answer.getKeyIdAt(3), UI_KEY_RET);
    // 0 and -1 are turned away before the walk starts, while 4 and 100 run past the three stored
    // keys and end on an empty one.
    for (int n : {0, -1, 4, 100})
        EXPECT_EQ(answer.getKeyIdAt(n), 0) << n;
    EXPECT_EQ(answer.getParam(UI_KEY_RET), "OK");
    EXPECT_EQ(answer.getParam(UI_KEY_TITLE), "");
    EXPECT_EQ(answer.getParam(99), "");  // the "NotDef" row's name is not stored
    // This is how a caller judges an answer: the value of RET is a name, which the result table
    // turns into an id. Without RET the value is empty, matches no row and gives id 0, which
    // differs from UI_RET_OK.
    EXPECT_EQ(UiCmdBase::getRetDscr(answer.getParam(UI_KEY_RET).c_str())->id, UI_RET_OK);
}

// The expected rows are written out again instead of being read from the header, so a changed id
// or name in a table fails here.
TEST(UiCmdTables, RowsAndLookups) {
    const std::vector<std::pair<int, std::string>> cmds = {
        {0, "NotDef"}, {1, "GETVER_ID"}, {2, "GETVER_DSCR"}, {3, "GETLASTERR"}, {4, "GETERRDSCR"},
        {5, "DLGSHOW"}, {6, "DLGHIDE"}, {8, "SETPARAMS"}, {9, "GETPARAMS"}};
    const std::vector<std::pair<int, std::string>> rets = {{0, "NotDef"},      {1, "OK"},         {2, "ERR_SYS"},
                                                           {3, "ERR_TIMEOUT"}, {4, "ERR_CANCEL"}, {5, "ERR_EMPTY"}};
    const std::vector<std::string> keys = {"NotDef", "RET",   "TYPE",   "TITLE", "ECRID",     "RECID",
                                           "OPER",   "AMOUNT", "TMOUT", "MSG",   "INLINE",    "STATE",
                                           "BTSCANCEL", "BTHCANCEL", "YESNO", "MENU"};
    // Ids run from 0 to 9 without 7, hence nine rows. These are ASSERTs so that a table of another
    // size stops the test before the loops.
    ASSERT_EQ(UI_CMD_TABLE_SIZE, 9);
    ASSERT_EQ(UI_RET_TABLE_SIZE, 6);
    ASSERT_EQ(UI_KEY_TABLE_SIZE, 16);
    for (const auto& [id, name] : cmds) {
        // The right side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(UiCmdBase::getCmdDscr(id)->name, name);
        EXPECT_EQ(UiCmdBase::getCmdDscr(name.c_str())->id, id);
    }
    for (const auto& [id, name] : rets) {
        EXPECT_EQ(UiCmdBase::getRetDscr(id)->name, name);
        EXPECT_EQ(UiCmdBase::getRetDscr(name.c_str())->id, id);
    }
    for (int id = 0; id < 16; ++id) {
        EXPECT_EQ(UiCmdBase::getKeyDscr(id)->name, keys[id]);
        EXPECT_EQ(UiCmdBase::getKeyDscr(keys[id].c_str())->id, id);
    }
    // The kind is carried as data.
    EXPECT_EQ(UiCmdBase::getCmdDscr(UI_CMD_GETPARAMS)->kind, 3);
    EXPECT_EQ(UiCmdBase::getCmdDscr(UI_CMD_DLGSHOW)->kind, 1);
    EXPECT_EQ(UiCmdBase::getRetDscr(UI_RET_ERR_EMPTY)->kind, 2);
    EXPECT_EQ(UiCmdBase::getKeyDscr(UI_KEY_MENU)->kind, 2);
    // Failed look-ups answer row 0.
    EXPECT_EQ(UiCmdBase::getCmdDscr(7), &UI_CMD_TABLE[0]);
    // Comparing addresses shows that the answer is the row itself and not one with equal content.
    // "OK" exists only in the result table, "ok" differs in case, and the blank in "MSG " is not
    // trimmed by a look-up.
    EXPECT_EQ(UiCmdBase::getCmdDscr("OK"), &UI_CMD_TABLE[0]);
    EXPECT_EQ(UiCmdBase::getRetDscr("ok"), &UI_RET_TABLE[0]);
    EXPECT_EQ(UiCmdBase::getKeyDscr(-1), &UI_KEY_TABLE[0]);
    // nullptr converts to a pointer but not to int, so this picks the overload that takes a name.
    EXPECT_EQ(UiCmdBase::getKeyDscr(nullptr), &UI_KEY_TABLE[0]);
    EXPECT_EQ(UiCmdBase::getKeyDscr("MSG "), &UI_KEY_TABLE[0]);
}

namespace {

// The prefix records which visit overload ran, and the text records which object was passed.
struct Recorder : UiCmdBaseVisitor {
    std::vector<std::string> seen;
    void visit(UiCmdBaseResponce* cmd) override { seen.push_back(std::string("answer:") + cmd->toString()); }
    void visit(UiCmdBaseRequest* cmd) override { seen.push_back(std::string("request:") + cmd->toString()); }
};

}  // namespace

TEST(UiCmdVisitor, EachClassCallsItsOwnVisit) {
    Recorder recorder;
    UiCmdBaseRequest request(UI_CMD_DLGHIDE);
    UiCmdBaseResponce answer("DLGHIDE:RET=OK");
    UiCmdBase* both[] = {&request, &answer};
    // Calls go through base pointers, so the virtual accept selects the class, and the type of
    // "this" inside it selects the visit overload.
    for (UiCmdBase* cmd : both)
        cmd->accept(&recorder);
    // A null visitor is ignored, so the list below still holds two entries.
    request.accept(nullptr);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"request:DLGHIDE:", "answer:DLGHIDE:RET=OK"}));
}
