// End to end: the kassomat program under a script, linked with the real
// payment library (type "nlkbase"), against the scripted nlk pin pad over
// loopback TCP.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/TempFiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the program in dir with its standard output in "out.txt"; the exit
// code.
int runProgram(const pvtest::TempDir& dir, const std::vector<std::string>& argv)
{
    pvtest::CwdGuard cwd(dir.path);
    const std::string out = dir.at("out.txt");
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    int error = 0;
    const long pid = pv::spawnProcess(argv, &error);
    dup2(saved, 1);
    close(saved);
    int exitCode = -1;
    EXPECT_GT(pid, 0) << error;
    if (pid > 0) {
        EXPECT_TRUE(pv::waitProcess(pid, &exitCode));
    }
    return exitCode;
}

TEST(KassomatEndToEnd, ScriptedPurchaseThroughTheRealLibraryAndTheNlkPinpad)
{
    pvtest::TempDir dir("kassomat_e2e");
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
    // The program starts its sessions with "payvantor.cfg" of its current
    // directory.
    pvtest::putFile(dir.at("payvantor.cfg"), pvtest::nlkLibraryConfig(sim, dir.path));
    pvtest::putFile(dir.at("run.txt"),
                    "select 1013 01.ОПЛАТА\n"
                    "set 1010 10150\n"
                    "click 1012\n"
                    "print 1053\n"
                    "log\n"
                    "exit\n");
    const int rc = runProgram(dir, {std::string(PV_TEST_BIN_DIR) + "/kassomat", "--script", dir.at("run.txt")});
    const std::string out = pvtest::getFile(dir.at("out.txt"));
    EXPECT_EQ(rc, 0) << out;

    // The answer line is the first line printed.
    EXPECT_THAT(out, StartsWith("0 ")) << out;
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u) << out;
    EXPECT_THAT(frames[0], HasSubstr("\"operation\":\"payment\""));
    EXPECT_THAT(frames[0], HasSubstr("\"amount\":\"101.50\""));
    // The slip in the output log, after the receipt's separator.
    const size_t separator = out.find("**********************");
    ASSERT_NE(separator, std::string::npos) << out;
    EXPECT_NE(out.find("LINE ONE", separator), std::string::npos) << out;
    EXPECT_NE(out.find("LINE THREE", separator), std::string::npos) << out;
}

} // namespace
