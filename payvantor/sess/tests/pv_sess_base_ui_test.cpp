// The operator display of the EMV session base and of the Castles session,
// which keeps it: both dialog commands carry the dialog fields, and closing
// only unloads the plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "payvantor/sess/EmvSessBase.h"
#include "payvantor/sess/EmvSessCastles.h"
#include "payvantor/sess/tests/ing_fixture.h"

namespace {

// The base class depends on Sess, so its members are not found by plain name: they need this-> or
// the Base alias.
template <class Sess>
class SessBaseUi : public pvtest::SessFixtureT<Sess> {
protected:
    // The plug-in path is a global property, so it is emptied along with the environment
    // variables; otherwise the next test would start with this one's stub.
    void TearDown() override {
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
        basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop", "");
    }
    // Expects the request "5 1 10000 25": 5 gives "005", 25 gives twelve digits, 10000 gives
    // "100.00 РУБ".
    void expectDlgFields(const std::string& cmd) {
        using Base = pvtest::SessFixtureT<Sess>;
        EXPECT_EQ(Base::param(cmd, "TITLE"), "Мод.авт.ПЦ БРОВА /2.1.0.7/") << cmd;
        EXPECT_EQ(Base::param(cmd, "ECRID"), "005") << cmd;
        EXPECT_EQ(Base::param(cmd, "RECID"), "000000000025") << cmd;
        EXPECT_EQ(Base::param(cmd, "OPER"),
                  std::string(basalt::base::GStringUtils::trim(this->request()->getReqTypeName().c_str(), ' ')));
        EXPECT_EQ(Base::param(cmd, "AMOUNT"), "100.00 РУБ") << cmd;
        EXPECT_EQ(Base::param(cmd, "MSG"), "Обработка запроса") << cmd;
        EXPECT_EQ(Base::param(cmd, "STATE"), "Обработка запроса") << cmd;
        EXPECT_EQ(Base::param(cmd, "TMOUT"), "130000") << cmd;
    }
};

using Sessions = ::testing::Types<vantor::impl::emv::sess::EmvSessBase, vantor::impl::emv::sess::EmvSessCastles>;
// Each typed test below runs once for either session class, so an expectation has to hold for
// both.
TYPED_TEST_SUITE(SessBaseUi, Sessions);

// Five calls lead to four commands, since the close is silent; the last DLGHIDE comes from the
// open with false.
TYPED_TEST(SessBaseUi, ShowAndHideCarryTheDialogFieldsAndCloseSendsNothing) {
    this->useStub();
    this->accept(15, "5 1 10000 25");
    ASSERT_EQ(this->request()->getReqEcrId(), 5);
    ASSERT_TRUE(this->s->sessUiOpen(true, false));
    EXPECT_TRUE(this->s->sessUiShow(false));
    EXPECT_TRUE(this->s->sessUiShow(true));
    // The close has to return within a second, so it may not sit out the dialog's 130000 time-out.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(this->s->sessUiClose());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_FALSE(this->s->sessUiIsOpened());
    ASSERT_TRUE(this->s->sessUiOpen(false, false));

    const std::vector<std::string> cmds = this->uiCommands();
    ASSERT_EQ(cmds.size(), 4u);
    const char* const names[] = {"DLGSHOW", "DLGHIDE", "DLGSHOW", "DLGHIDE"};
    for (size_t i = 0; i < cmds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(this->name(cmds[i]), names[i]);
        // Unlike EmvSessIng, whose sessUiShow(false) sends a bare DLGHIDE, these sessions put the
        // fields into both hides.
        this->expectDlgFields(cmds[i]);
    }
    // Ends the second open, after the commands were read.
    EXPECT_TRUE(this->s->sessUiClose());
}

} // namespace
