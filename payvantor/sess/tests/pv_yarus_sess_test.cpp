// The Yarus session: result codes as given, no continuation, its receipt and
// its dialog title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "payvantor/sess/EmvSessYarus.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrReceiptMem.h"

using basalt::base::GRefPtr;
using namespace prot::base;
using vantor::impl::emv::sess::EmvSessYarus;

namespace {

// Checks where EmvSessYarus parts from the Unipos session: it passes error codes on unchanged,
// ends each accepted request at isContinue and leaves the result line alone in setAuthResult.
// Tests hand in request lines with accept, then read the runtime's result line, the receipt, the
// log or the commands the display stub got. The stub's settings are environment variables of the
// process, so they are cleared after each test.
class YarusSess : public pvtest::SessFixtureT<EmvSessYarus> {
protected:
    void TearDown() override {
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
    }
};

TEST_F(YarusSess, ErrorReportsKeepTheCodeTheyGive) {
    // The code comes back as given, where the Unipos session turns 905 into 981; the third
    // argument is added to the text after a colon.
    EXPECT_EQ(s->sessErrHandler(999, 5, "t"), 999);
    EXPECT_EQ(rtLine(), "999 \"ОШИБКА СОЕДИНЕН.:t\"");
    EXPECT_EQ(s->sessErrHandler(905, 7, nullptr), 905);

    // No request object for protocol 3, a line that does not read, an
    // operation without a command of the link: 985, as every family answers.
    for (const auto& [protocol, line] : {std::pair<int, const char*>{3, "1 10000 25"}, {15, "5 1 10x00 25"},
                                         {15, "5 3 10000 25"}, {15, "5 1 0 25"}, {16, "5 1 10000 25 -99"}}) {
        // The line is set back to 950 each round, so a 985 left by the round before cannot pass
        // for this one's.
        rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(950, nullptr).c_str());
        accept(protocol, line);
        EXPECT_EQ(rtLine().substr(0, 4), "985 ") << line;
    }
    EXPECT_TRUE(log->contains("EmvSessYarus::acceptEvent(),enter"));
}

TEST_F(YarusSess, ARequestGoesNoFurtherAndBuildsNoResult) {
    accept(15, "5 1 10000 25");
    ASSERT_NE(request(), nullptr);
    EXPECT_EQ(request()->getReqType(), 1);
    s->startSessTimer(100000);
    // The timer has just been started with 100000, so it is not the time limit that ends the
    // request here.
    EXPECT_FALSE(s->isContinue());
    rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(950, nullptr).c_str());
    EXPECT_TRUE(s->setAuthResult());
    // setAuthResult reports success, yet the 950 line set above stays and no transaction file is
    // written.
    EXPECT_EQ(rtLine(), "950 \"НЕТ КОД ОТВЕТА\"");
    EXPECT_FALSE(pvtest::exists(dir.at("trans.dat")));
    EXPECT_TRUE(log->contains("EmvSessYarus::setAuthResult(),exit,Ok!"));
}

TEST_F(YarusSess, ReceiptIsKeptInMemoryWithoutPresetCodeOrCompletedPaths) {
    EXPECT_NE(dynamic_cast<prot::impl::ecr::EcrReceiptMem*>(receipt()), nullptr);
    EXPECT_EQ(receipt()->getParam(F_RESCOD), "");
    EXPECT_EQ(receipt()->getParam(F_WIDTH), "37");
    // The session has a receipt from its start, but this call makes no further one and gives null.
    EXPECT_EQ(s->createSessReceipt().get(), nullptr);
    EXPECT_EQ(rt.getRtProperties()->getProperty("prot.db.dsn", ""), "");
    EXPECT_TRUE(s->isUnLimitedOper(1));
    EXPECT_EQ(s->getInterface("EmvSessYarus"), static_cast<basalt::signals::IGSubject*>(s.get()));
    EXPECT_EQ(s->getInterface("EmvSessIng"), nullptr);
}

TEST_F(YarusSess, DialogTitleAndAHideWithoutFields) {
    useStub();
    accept(15, "5 1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    EXPECT_TRUE(s->sessUiClose());
    // Opening with false sends the DLGHIDE, so the two commands below come from the two openings
    // and none from closing.
    ASSERT_TRUE(s->sessUiOpen(false, false));
    EXPECT_TRUE(s->sessUiClose());

    const std::vector<std::string> cmds = uiCommands();
    ASSERT_EQ(cmds.size(), 2u);  // closing sends no state text
    EXPECT_EQ(name(cmds[0]), "DLGSHOW");
    EXPECT_EQ(param(cmds[0], "TITLE"), "Автор.модуль ПЦ БРОВА /2.1.0.7/");
    EXPECT_EQ(param(cmds[0], "RECID"), "000000000025");
    EXPECT_EQ(name(cmds[1]), "DLGHIDE");
    // The hide carries no fields at all, unlike that of the Unipos session, which repeats title
    // and record number.
    EXPECT_EQ(basalt::ui::UiCmdBaseRequest(cmds[1].c_str()).getParamCount(), 0) << cmds[1];
}

TEST_F(YarusSess, MenuDoesNotSetTheMessageBack) {
    useStub("MENU RET=OK%INLINE=2");
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    // The 2 is the INLINE value of the scripted answer. The menu goes out as one GETPARAMS after
    // the opening, and no further command follows to restore the message.
    EXPECT_EQ(s->sessUiMenu("A;B", 5000), 2);
    const std::vector<std::string> cmds = uiCommands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(name(cmds[1]), "GETPARAMS");
}

} // namespace
