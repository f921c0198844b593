// The library's own files in a purchase through the exports: the log, the
// transaction record and the answer files are created 0600, and a symbolic
// link planted at one of their names is never written through.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vantor_auth_fixture.h"

namespace {

using authtest::AuthExports;
using authtest::purchaseScript;

class OwnFiles : public AuthExports {
protected:
    void SetUp() override {
        AuthExports::SetUp();
        mask = umask(022);
    }
    void TearDown() override {
        AuthExports::TearDown();
        umask(mask);
    }
    static bool isLink(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // Plants a link at the name in the work directory to a file elsewhere
    // that holds "kept".
    void plant(const std::string& name) {
        pvtest::putFile(outside.at(name), "kept");
        ASSERT_EQ(::symlink(outside.at(name).c_str(), work.at(name).c_str()), 0) << name;
    }
    std::string purchase() {
        const int32_t id = start(purchaseScript(), "vantor.rec.path = " + work.path + "/\r\n");
        const std::string answer = vaAuthRequest(id, 15, "1 1 10000 25");
        vaReleaseInstance(id);
        return answer;
    }

    mode_t mask = 0;
    pvtest::TempDir outside{"pv_own_outside"};
};

TEST_F(OwnFiles, CreatedPrivate) {
    EXPECT_EQ(purchase().substr(0, 2), "0 ");
    for (const char* name : {"payvantor.log", "trans.dat", "aresult.txt", "arecimg.txt", "arecpar.txt"}) {
        ASSERT_TRUE(pvtest::exists(work.at(name))) << name;
        EXPECT_EQ(pvtest::modeOf(work.at(name)), 0600u) << name;
    }
}

TEST_F(OwnFiles, PlantedLinksAreNotWrittenThrough) {
    for (const char* name : {"payvantor.log", "trans.dat", "aresult.txt", "aresult.txt.tmp", "arecpar.txt"})
        plant(name);
    EXPECT_EQ(purchase().substr(0, 2), "0 ");
    for (const char* name : {"payvantor.log", "trans.dat", "aresult.txt", "aresult.txt.tmp", "arecpar.txt"})
        EXPECT_EQ(pvtest::getFile(outside.at(name)), "kept") << name;
    // The log and the record stay links that nothing was written through; the
    // answer files replace theirs with files of their own.
    EXPECT_TRUE(isLink(work.at("payvantor.log")));
    EXPECT_TRUE(isLink(work.at("trans.dat")));
    EXPECT_FALSE(isLink(work.at("aresult.txt")));
    EXPECT_EQ(pvtest::modeOf(work.at("aresult.txt")), 0600u);
    EXPECT_FALSE(pvtest::exists(work.at("aresult.txt.tmp")));
}

TEST_F(OwnFiles, RefusedRecordIsLogged) {
    plant("trans.dat");
    EXPECT_EQ(purchase().substr(0, 2), "0 ");
    EXPECT_EQ(pvtest::getFile(outside.at("trans.dat")), "kept");
    EXPECT_NE(logText().find("AVantorSess::saveStReceipt()," + work.at("trans.dat") +
                             " is a symbolic link: the record is not written!"),
              std::string::npos);
}

// Answer files of an earlier request that cannot be removed (here a file
// system gone read-only) would read as this request's answer: the request
// is refused before anything reaches the pin pad, with the path and the
// reason in the log, and the next request, once they can go, runs.
TEST_F(OwnFiles, AnswerFilesThatCannotBeRemovedRefuseTheRequest) {
    const std::string answers = outside.at("answers");
    std::filesystem::create_directories(answers);
    const int32_t id = start(purchaseScript(), "vantor.rec.path = " + answers + "/\r\n");
    pvtest::putFile(answers + "/aresult.txt", "0 \"OK\" ");
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(answers.c_str(), answers.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        vaReleaseInstance(id);
        GTEST_SKIP() << "no mount namespace of the test's own (unshare or mount refused)";
    }
    ASSERT_EQ(mount(nullptr, answers.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    const std::string refused = vaAuthRequest(id, 15, "1 1 10000 25");
    EXPECT_EQ(refused.substr(0, 4), "981 ") << refused;
    EXPECT_TRUE(sim->requests().empty()) << "the request reached the pin pad";
    EXPECT_NE(logText().find("The answer file " + answers + "/aresult.txt cannot be removed (Read-only file system)!"),
              std::string::npos);
    ASSERT_EQ(umount(answers.c_str()), 0);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 10000 25")).substr(0, 2), "0 ");
    EXPECT_EQ(pvtest::getFile(answers + "/aresult.txt").substr(0, 2), "0 ");
    vaReleaseInstance(id);
}

} // namespace
