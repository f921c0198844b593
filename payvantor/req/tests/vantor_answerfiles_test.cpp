// Answer files: paths formed from "vantor.rec.path", removal at the start,
// exact contents at the end, nothing without the directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "framework/sys/GSystemSimple.h"
#include "payvantor/req/VantorAnswerFiles.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TempFiles.h"

namespace {

using basalt::base::GRefPtr;
using vantor::req::VantorAnswerFiles;

// gtest builds a new fixture object for each test, so no log line and no directory object carries
// over from one test to the next.
class AnswerFiles : public ::testing::Test {
protected:
    GRefPtr<basalt::impl::simple::sys::GSystemSimple> sys{new basalt::impl::simple::sys::GSystemSimple()};
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    pvtest::TempDir dir{"pv_ansfiles"};
};

TEST_F(AnswerFiles, DirectoryWithSeparatorGetsTheThreeTextsExactly) {
    VantorAnswerFiles files(sys.get(), log.get(), dir.path + "/");
    EXPECT_EQ(files.resultPath(), dir.at("aresult.txt"));
    // A leftover image stands in for the previous operation's answer; prepare() has to remove it
    // before anything new is written.
    pvtest::putFile(dir.at("arecimg.txt"), "old image");
    files.prepare();
    EXPECT_FALSE(pvtest::exists(dir.at("arecimg.txt")));

    // The image carries a CR LF and the third text is empty: contents must come back byte for
    // byte, and an empty text must still create its file.
    files.write("0 \"OK\" ", "A\r\nB", "");
    EXPECT_EQ(pvtest::getFile(dir.at("aresult.txt")), "0 \"OK\" ");
    EXPECT_EQ(pvtest::getFile(dir.at("arecimg.txt")), "A\r\nB");
    EXPECT_TRUE(pvtest::exists(dir.at("arecpar.txt")));
    EXPECT_EQ(pvtest::getFile(dir.at("arecpar.txt")), "");
    EXPECT_FALSE(pvtest::exists(dir.at("aresult.txt.tmp")));
    EXPECT_TRUE(log->contains("2.1.Creating the  " + dir.at("aresult.txt") + " file "));
}

TEST_F(AnswerFiles, PathWithoutSeparatorIsAPrefixWrittenOnlyWhenItIsADirectory) {
    // Nothing exists at x yet. The path is joined to the file names as plain text, so "x" gives
    // "xaresult.txt" beside x, not a file inside it.
    const std::string x = dir.at("x");
    VantorAnswerFiles files(sys.get(), log.get(), x);
    EXPECT_EQ(files.resultPath(), dir.at("xaresult.txt"));
    files.prepare();
    files.write("1", "2", "3");
    EXPECT_FALSE(pvtest::exists(dir.at("xaresult.txt")));

    // Once x is a directory the same object writes, so the check belongs to each write() and is
    // not remembered from the constructor or prepare().
    ASSERT_EQ(::mkdir(x.c_str(), 0700), 0);
    files.write("1", "2", "3");
    EXPECT_EQ(pvtest::getFile(dir.at("xaresult.txt")), "1");
    EXPECT_EQ(pvtest::getFile(dir.at("xarecpar.txt")), "3");
}

TEST_F(AnswerFiles, MissingDirectoryLeavesNoFilesAndUnsetKeyIsOnlyLogged) {
    VantorAnswerFiles missing(sys.get(), log.get(), dir.at("gone") + "/");
    missing.prepare();
    missing.write("0", "r", "p");
    // write() must not create the missing directory either.
    EXPECT_FALSE(pvtest::exists(dir.at("gone")));

    VantorAnswerFiles unset(sys.get(), log.get(), "");
    EXPECT_FALSE(unset.isSet());
    unset.prepare();
    unset.write("0", "r", "p");
    EXPECT_TRUE(log->contains("1. The vantor.rec.path parameter is not set!"));
    EXPECT_TRUE(log->contains("2. The vantor.rec.path parameter is not set!"));
}

TEST_F(AnswerFiles, RemoveFileResults) {
    pvtest::putFile(dir.at("f"), "x");
    EXPECT_EQ(VantorAnswerFiles::removeFile(sys.get(), dir.at("f").c_str()), 0);
    // The first call removed the file, so the same path now fails. A directory and a null system
    // object also give -1, so the result does not tell the causes apart.
    EXPECT_EQ(VantorAnswerFiles::removeFile(sys.get(), dir.at("f").c_str()), -1);
    EXPECT_EQ(VantorAnswerFiles::removeFile(sys.get(), dir.path.c_str()), -1);
    EXPECT_EQ(VantorAnswerFiles::removeFile(nullptr, dir.at("f").c_str()), -1);
}

TEST_F(AnswerFiles, PlantedTemporaryLinkIsNotFollowed) {
    const std::string victim = dir.at("victim");
    pvtest::putFile(victim, "keep");
    // The link sits on the temporary name that write() uses. Opening it as it stands would put the
    // answer into victim; the write must leave victim alone and still deliver aresult.txt.
    ASSERT_EQ(::symlink(victim.c_str(), dir.at("aresult.txt.tmp").c_str()), 0);
    VantorAnswerFiles files(sys.get(), log.get(), dir.path + "/");
    files.write("0 \"OK\" ", "", "");
    EXPECT_EQ(pvtest::getFile(victim), "keep");
    EXPECT_EQ(pvtest::getFile(dir.at("aresult.txt")), "0 \"OK\" ");
}

} // namespace
