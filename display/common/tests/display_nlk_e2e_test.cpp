// End to end: the real payment library with "ui.dll.dop" naming a display
// plug-in runs an nlk purchase against the scripted nlk pin pad; the
// plug-in's dialog is open while the pin pad is asked and closed again when
// the run has ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "framework/ui/UinExports.h"
#include "payvantor/include/payvantor.h"
#include "platform/pv_dl.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Either edition as "ui.dll.dop".
class DisplayEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(DisplayEndToEnd, NlkPurchaseOpensTheDialogAndClosesItAtTheEnd)
{
    const std::string module = std::string(PV_TEST_LIB_DIR) + "/" + GetParam() + ".so";
    // The test holds its own reference: the library's load gets the same
    // module, so its state can be asked, and the module stays loaded to the
    // end of the process (its framework copy keeps tables until then).
    std::string error;
    void* lib = pv::libOpen(module, "", &error);
    ASSERT_NE(lib, nullptr) << error;
    auto isOpened = reinterpret_cast<PFN_uinIsOpened>(pv::libSymbol(lib, "uinIsOpened"));
    ASSERT_NE(isOpened, nullptr);

    pvtest::TempDir dir("display_e2e");
    pvtest::CwdGuard cwd(dir.path);
    // The pin pad holds its answer after the request came until the test
    // has looked at the dialog.
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp,
                       {pvtest::NlkSim::awaitFrame(), pvtest::NlkSim::awaitRelease(),
                        pvtest::NlkSim::sendFrame("{\"status\":\"wait card\",\"operation\":\"payment\"}"),
                        pvtest::NlkSim::sendFrame(pvtest::nlkPurchaseAnswer())});
    pvtest::putFile(dir.at("payvantor.cfg"), pvtest::nlkLibraryConfig(sim, dir.path, "ui.dll.dop = " + module + "\r\n"));
    const int32_t id = vaInitInstance(dir.at("payvantor.cfg").c_str());
    ASSERT_GT(id, 1);
    EXPECT_EQ(isOpened(), 0);

    // Twice: the dialog of a later run opens again after the first one closed.
    for (size_t round = 1; round <= 2; ++round) {
        const auto t0 = Clock::now();
        ASSERT_EQ(std::string(vaAuthRequestAsync(id, 15, "98 1 10150 25")), "530 START");
        ASSERT_TRUE(sim.waitFrames(round, 30000));
        EXPECT_EQ(isOpened(), 1) << "the dialog is open while the pin pad is asked, run " << round;
        sim.release();
        std::string status;
        while (Clock::now() - t0 < std::chrono::seconds(60)) {
            status = vaGetOpStatus(id, false);
            if (!status.empty() && status[0] == '&')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_THAT(status, ::testing::StartsWith("&0 ")) << round << " " << status;
        EXPECT_EQ(isOpened(), 0) << "the dialog is closed again when the run has ended, run " << round;
        EXPECT_THAT(std::string(vaGetAuthReceipt(id)), HasSubstr("LINE ONE\r\nLINE TWO\r\nLINE THREE"));
    }
    EXPECT_TRUE(vaReleaseInstance(id));

    const std::string log = pvtest::getFile(dir.at("payvantor.log"));
    EXPECT_THAT(log, HasSubstr("UI " + module + " is loaded!"));
    EXPECT_THAT(log, Not(HasSubstr("We work without dialogue!")));
    // The nlk run posts no states, and closing the dialog only unloads it:
    // nothing but the dialog's own opening goes to it.
    pvtest::scanRunFiles(dir.path);
}

INSTANTIATE_TEST_SUITE_P(Editions, DisplayEndToEnd, ::testing::Values("dialoglet", "screenlet11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
