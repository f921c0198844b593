// A program that exits while an asynchronous request runs: the library's
// unload ends the request thread (the pin pad is sent the cancel) before
// the objects go, and the process ends cleanly.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "testing/support/TempFiles.h"

extern char** environ;

namespace {

TEST(AuthUnload, ExitWithARunningRequestEndsTheThreadFirst) {
    pvtest::TempDir dir{"pv_auth_unload"};
    std::filesystem::create_directories(dir.at("res"));
    const std::string helper = std::string(PV_TEST_BIN_DIR) + "/vantor_auth_unload_helper";
    char* args[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(dir.path.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, args, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = pvtest::getFile(dir.at("payvantor.log"));
    EXPECT_NE(log.find("@@@@:termAuthThread"), std::string::npos);
    EXPECT_NE(log.find("set event EvProtCancel!"), std::string::npos);
    EXPECT_NE(log.find("ASYNCH MODE STOP!"), std::string::npos);
    EXPECT_NE(log.find("CANCEL"), std::string::npos);
}

} // namespace
