// Appends to files that several processes append to: the fault table in real
// processes (a full disk at every byte of the line, a kill inside a line, a
// line another process is writing, whole files), and what an append does
// with a record file's torn tail and what it says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/pv_append.h"
#include "platform/pv_fs.h"
#include "testing/support/AppendFaults.h"
#include "testing/support/TempFiles.h"

namespace {

std::string readFile(const std::string& path) {
    return pvtest::appendfaults::readAll(path);
}

TEST(AppendFaults, PlainAppends) {
    pvtest::TempDir dir{"pv_append_faults"};
    pvtest::expectAppendFaultsHold(std::string(PV_TEST_BIN_DIR) + "/pv_append_helper", dir.path, true);
}

// A record file's torn tail is cut before the record, so that the file holds
// whole records only; the cut is said. A file without a line end at all is
// one torn record.
TEST(AppendWhole, RecordFileCutsItsTornTail) {
    pvtest::TempDir dir{"pv_append_cut"};
    struct Row {
        const char* name;
        std::string before;
        std::string after;
        int64_t torn;
    };
    const Row rows[] = {
        {"whole records", "r1\r\n", "r1\r\nr2\r\n", 0},
        {"a torn record", "r1\r\nr1", "r1\r\nr2\r\n", 2},
        {"a record torn between its CR and LF", "r1\r\nr1\r", "r1\r\nr2\r\n", 3},
        {"nothing whole", "r1", "r2\r\n", 2},
        {"an empty file", "", "r2\r\n", 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.at("trans" + std::to_string(n++));
        pvtest::putFile(path, row.before);
        const pv::AppendResult r = pv::appendWholeToFile(path, "r2\r\n", pv::TornTail::Cut);
        EXPECT_TRUE(r.written);
        EXPECT_TRUE(r.locked);
        EXPECT_EQ(r.tornBytes, row.torn);
        EXPECT_EQ(r.tornMended, row.torn > 0);
        EXPECT_EQ(readFile(path), row.after);
        const std::vector<std::string> said = pv::appendReports(path, r);
        if (row.torn > 0) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0], path + " ended in " + std::to_string(row.torn) +
                                   " bytes of a line not written whole: cut off");
        } else {
            EXPECT_TRUE(said.empty());
        }
    }
}

// A torn tail is ended with the line end it lacks (a CR alone gets its LF),
// and kept; what a failed append wrote is taken back, line end included, and
// said.
TEST(AppendWhole, TornTailEndedAndFailedAppendTakenBack) {
    pvtest::TempDir dir{"pv_append_end"};
    const std::string path = dir.at("log");
    pvtest::putFile(path, "one\r\ntw");
    pv::AppendResult r = pv::appendWholeToFile(path, "three\r\n");
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.tornBytes, 2);
    EXPECT_EQ(readFile(path), "one\r\ntw\r\nthree\r\n");
    EXPECT_EQ(pv::appendReports(path, r),
              std::vector<std::string>{path + " ended in 2 bytes of a line not written whole: ended with a line end"});
    pvtest::putFile(path, "one\r");
    EXPECT_TRUE(pv::appendWholeToFile(path, "two\r\n").written);
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\n");

    // A file size limit lets three bytes of the line in: taken back.
    pvtest::putFile(path, "one\r\nx");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = old;
    limit.rlim_cur = 11;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    r = pv::appendWholeToFile(path, "a long line\r\n");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_EQ(r.takenBack, 5);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(readFile(path), "one\r\nx");
    const std::vector<std::string> said = pv::appendReports(path, r);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], path + ": an append of its bytes failed (File too large), its 5 bytes written were taken back");
}

// What is not a regular file of the user is refused as openOwnFile refuses
// it, and said so.
TEST(AppendWhole, RefusedFileIsSaid) {
    pvtest::TempDir dir{"pv_append_refused"};
    const pv::AppendResult r = pv::appendWholeToFile(dir.path, "x\r\n");
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_EQ(pv::appendReports(dir.path, r), std::vector<std::string>{dir.path + " is a directory"});
    EXPECT_TRUE(pv::appendReports(dir.path, r, false).empty());
}

} // namespace
