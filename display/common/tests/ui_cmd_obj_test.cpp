// The plug-in's command objects: parsing of request texts, answers built by
// code, the tables and their look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/common/UiCmdObj.h"

using basalt::ui::UiCmdObj;
using basalt::ui::UiCmdRequest;
using basalt::ui::UiCmdResponce;
namespace ui = basalt::ui;

namespace {

struct Field {
    int code;
    std::string value;
};

// The result field is what parse returns, which is separate from whether the command is known:
// FOO:BAR=1 gives true with DLG_CMD_NOTDEF, while GETVER_DSCR: gives false with its command
// recognised.
struct ParseCase {
    const char* text;
    bool result;
    int cmd;
    std::vector<Field> fields;  // every pair the request keeps, in name order
};

}  // namespace

TEST(UiCmdObj, ParsesRequestTexts)
{
    // A percent sign parts the pairs. An empty piece ends the list, so x%%TMOUT=500 loses TMOUT,
    // whereas a piece without an equals sign is just skipped, so MSG%TMOUT=5 keeps TMOUT. A second
    // equals sign drops the pair, blanks around a value are trimmed and the last of two equal
    // names wins. An unknown name is kept under code 0.
    const ParseCase cases[] = {
        {"SETPARAMS:MSG=a:b%TMOUT=30000", true, ui::DLG_CMD_SETPARAMS,
         {{ui::DLG_FLD_MSG, "a:b"}, {ui::DLG_FLD_TMOUT, "30000"}}},
        {"SETPARAMS:MSG=x%%TMOUT=500", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_MSG, "x"}}},
        {"SETPARAMS:MSG=a=b", true, ui::DLG_CMD_SETPARAMS, {}},
        {"SETPARAMS:MSG=", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_MSG, ""}}},
        {"SETPARAMS:MSG=  hello  ", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_MSG, "hello"}}},
        {"SETPARAMS:TITLE=x%TITLE=y", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_TITLE, "y"}}},
        {"SETPARAMS:MSG=x%", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_MSG, "x"}}},
        {"SETPARAMS:MSG%TMOUT=5", true, ui::DLG_CMD_SETPARAMS, {{ui::DLG_FLD_TMOUT, "5"}}},
        {"GETPARAMS:ZZZ=1%AMOUNT=100", true, ui::DLG_CMD_GETPARAMS, {{ui::DLG_FLD_AMOUNT, "100"}, {0, ""}}},
        {"GETVER_ID", false, ui::DLG_CMD_GETVER_ID, {}},
        {"GETVER_DSCR:", false, ui::DLG_CMD_GETVER_DSCR, {}},
        {"getver_id:", false, ui::DLG_CMD_NOTDEF, {}},
        {"FOO:BAR=1", true, ui::DLG_CMD_NOTDEF, {{0, ""}}},
        {"", false, ui::DLG_CMD_NOTDEF, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        UiCmdRequest r(c.text);
        EXPECT_EQ(r.parse(c.text), c.result);
        EXPECT_EQ(r.getCmdCode(), c.cmd);
        EXPECT_STREQ(r.toString(), c.text);  // a request keeps its text
        ASSERT_EQ(r.getParamCount(), static_cast<int>(c.fields.size()));
        // Positions start at 1, hence the added one. The checks after the loop show that the
        // positions on both sides of the range answer 0, the same code as an unknown name, so only
        // getParamCount tells the two apart.
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(r.getFieldCodeAt(static_cast<int>(i) + 1), c.fields[i].code);
            // Code 0 names no particular field and getParam(0) answers an empty text, so the value
            // of an unknown pair is not checked here.
            if (c.fields[i].code != 0) {
                EXPECT_EQ(r.getParam(c.fields[i].code), c.fields[i].value);
            }
        }
        EXPECT_EQ(r.getFieldCodeAt(0), 0);
        EXPECT_EQ(r.getFieldCodeAt(static_cast<int>(c.fields.size()) + 1), 0);
    }
    UiCmdRequest r("SETPARAMS:MSG=x");
    EXPECT_EQ(r.getParam(ui::DLG_FLD_TITLE), "");
    EXPECT_EQ(r.getParam(0), "");
}

TEST(UiCmdObj, BuildsAnswersInNameOrder)
{
    UiCmdResponce a(ui::DLG_CMD_GETPARAMS);
    EXPECT_TRUE(a.isChanged());
    EXPECT_STREQ(a.toString(), "GETPARAMS:");
    a.setParam("RET", "OK");
    a.setParam("INLINE", "12");
    EXPECT_STREQ(a.toString(), "GETPARAMS:INLINE=12%RET=OK");
    // Setting a name again replaces its trimmed value, and the text is built anew: INLINE still
    // stands before RET.
    a.setParam("RET", "  ERR_EMPTY ");
    EXPECT_STREQ(a.toString(), "GETPARAMS:INLINE=12%RET=ERR_EMPTY");

    // No command has code 7, so the answer falls back to the undefined command instead of keeping
    // the number.
    UiCmdResponce unknown(7);
    EXPECT_EQ(unknown.getCmdCode(), ui::DLG_CMD_NOTDEF);
    EXPECT_STREQ(unknown.toString(), "NotDef:");
}

TEST(UiCmdObj, TablesAndLookups)
{
    EXPECT_EQ(std::size(ui::DLG_CMD_TABLE), 9u);
    EXPECT_EQ(std::size(ui::DLG_RET_TABLE), 6u);
    EXPECT_EQ(std::size(ui::DLG_FLD_TABLE), 15u);
    // A failed look-up still returns an entry, one with code 0, which is why the results are used
    // without a null check. Names must match whole and in case: DLGHID and ok both miss.
    EXPECT_STREQ(UiCmdObj::cmdByCode(8)->name, "SETPARAMS");
    EXPECT_EQ(UiCmdObj::cmdByCode(7)->code, 0);
    EXPECT_EQ(UiCmdObj::cmdByName("DLGHIDE")->code, 6);
    EXPECT_EQ(UiCmdObj::cmdByName("DLGHID")->code, 0);
    EXPECT_EQ(UiCmdObj::cmdByName(nullptr)->code, 0);
    EXPECT_STREQ(UiCmdObj::retByCode(5)->name, "ERR_EMPTY");
    EXPECT_EQ(UiCmdObj::retByName("ERR_TIMEOUT")->code, 3);
    EXPECT_EQ(UiCmdObj::retByName("ok")->code, 0);
    EXPECT_STREQ(UiCmdObj::fldByCode(14)->name, "MENU");
    EXPECT_EQ(UiCmdObj::fldByName("INLINE")->code, 9);
    EXPECT_EQ(UiCmdObj::fldByName("TYPE")->code, 0);
    EXPECT_EQ(UiCmdObj::fldByCode(15)->code, 0);
}
