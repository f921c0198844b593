// A request whose line to the pin pad never opens (nobody listens at its
// port) reached no terminal: every family answers it with its failure and
// writes no transaction record, a purchase, a cancel and a settlement alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/support/LibraryConfig.h"
#include "testing/support/LogScanner.h"
#include "testing/support/LoopbackPort.h"
#include "testing/support/TempFiles.h"
#include "vantor_auth_fixture.h"

namespace {

using prot::impl::pinpad::PrPinpadFactory;

class UnopenedLine : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(
            PrPinpadFactory::PROT_ID_IPP320);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::nlkbase::PrNlkMain>(PrPinpadFactory::PROT_ID_NLK);
    }
    void TearDown() override {
        if (id > 0)
            vaReleaseInstance(id);
        pvtest::scanRunFiles(work.path);
    }

    authtest::DriverSlotKept ingenicoSlot{PrPinpadFactory::PROT_ID_IPP320};
    authtest::DriverSlotKept uniposSlot{PrPinpadFactory::PROT_ID_UNIPOS};
    authtest::DriverSlotKept nlkSlot{PrPinpadFactory::PROT_ID_NLK};
    pvtest::TempDir home{"pv_unopened_home"};
    pvtest::TempDir work{"pv_unopened_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    int32_t id = 0;
};

TEST_P(UnopenedLine, NothingIsRecorded) {
    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    std::string("vantor.pinpad.type = ") + GetParam() +
                        "\r\nhost.prot = alone\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"
                        "vantor.pinpad.timeout = 1000\r\nvantor.pinpad.recv.tmout = 300\r\n"
                        "prot.sess.tmout.total = 5000\r\n" +
                        pvtest::pinpadLineConfig(true, pvtest::closedPort(), "") + pvtest::workDirConfig(work.path));
    id = vaInitInstance(nullptr);
    ASSERT_GT(id, 1);
    for (const char* line : {"1 1 10000 25", "1 2 10000 25 123456789012", "1 4 0 0"}) {
        const std::string answer = vaAuthRequest(id, 15, line);
        EXPECT_NE(answer.rfind("0 ", 0), 0u) << line << " -> " << answer;
        EXPECT_FALSE(pvtest::exists(work.at("trans.dat"))) << GetParam() << ": " << line << " -> " << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, UnopenedLine, ::testing::Values("ipp320", "castles", "unipos", "nlkbase"));

} // namespace
