// A request whose line to the pin pad never opens (nobody listens at its
// port) reached no terminal: every family answers it with its failure and
// writes no transaction record, a purchase, a cancel and a settlement alike.
#include <gtest/gtest.h>

#include <string>

#include "testing/support/LibraryConfig.h"
#include "testing/support/LoopbackPort.h"
#include "vantor_driver_fixture.h"

namespace {

class UnopenedLine : public drivertest::DriverExports<::testing::TestWithParam<const char*>> {};

TEST_P(UnopenedLine, NothingIsRecorded) {
    init(std::string("vantor.pinpad.type = ") + GetParam() +
         "\r\nhost.prot = alone\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"
         "vantor.pinpad.timeout = 1000\r\nvantor.pinpad.recv.tmout = 300\r\n"
         "prot.sess.tmout.total = 5000\r\n" +
         pvtest::pinpadLineConfig(true, pvtest::closedPort(), "") + pvtest::workDirConfig(work.path));
    for (const char* line : {"1 1 10000 25", "1 2 10000 25 123456789012", "1 4 0 0"}) {
        const std::string answer = vaAuthRequest(id, 15, line);
        EXPECT_NE(answer.rfind("0 ", 0), 0u) << line << " -> " << answer;
        EXPECT_FALSE(pvtest::exists(work.at("trans.dat"))) << GetParam() << ": " << line << " -> " << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, UnopenedLine, ::testing::Values("ipp320", "castles", "unipos", "nlkbase"));

} // namespace
