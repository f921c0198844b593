// The transaction records on a disk that fills: another register (the
// helper program, with its scripted pin pad) runs its purchases with its
// data directory on a small tmpfs of its own mount namespace, fills it up,
// frees it again and cancels by receipt number, then settles on the full
// disk again. Every purchase keeps the pin pad's answer; a record (or an
// answer file) the disk has no room for is said in the log, the record
// taken back, so the file holds whole records only and the cancel finds its
// purchase; a settlement report without room keeps the records for the
// operator, apart from the file.
#include "vantor_auth_fixture.h"

#include <filesystem>
#include <sstream>

#include "platform/pv_process.h"
#include "testing/support/SpawnToFiles.h"

using namespace authtest;

namespace {

class FullDisk : public AuthExports {};

// The fields of a record line.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        out.push_back(field);
    return out;
}

TEST_F(FullDisk, RecordWithoutRoomIsSaidAndTakenBackAndTheNextIsWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the other register is a helper program, which the thread sanitizer's build does not make";
#endif
    const std::string db = work.at("db");
    std::filesystem::create_directories(db);
    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = ipp320\r\nvantor.pinpad.line.type = ip\r\n"
                    "vantor.pinpad.line.ip = 127.0.0.1\r\n"
                    "vantor.pinpad.timeout = 5000\r\nprot.db.dsn = " + db + "/\r\nlog.file.name = " +
                        work.at("payvantor.log") + "\r\nlog.level = debug\r\nvantor.pinpad.op.void = ecrnmb\r\n");
    std::vector<std::string> argv{std::string(PV_TEST_BIN_DIR) + "/vantor_auth_busy_helper", "fulldisk", db, "65536",
                                  work.at("trans.copy"), "1 1 10000 70", "FILL"};
    for (int receipt = 71; receipt <= 140; ++receipt)  // more than the page left holds
        argv.push_back("1 1 10000 " + std::to_string(receipt));
    // The answer files of a purchase on the full disk.
    argv.push_back("SET vantor.rec.path=" + db + "/");
    argv.push_back("1 1 10000 141");
    argv.push_back("SET vantor.rec.path=");
    argv.push_back("FREE");
    argv.push_back("1 1 10000 90");
    argv.push_back("1 2 10000 90");
    // A settlement whose report finds no room keeps the day's records.
    argv.push_back("FILL");
    argv.push_back("1 4 0 0");
    int error = 0;
    const long pid = pvtest::spawnToFiles(argv, work.at("answers.txt"), work.at("helper.err"), &error);
    ASSERT_GT(pid, 0) << error;
    int exitCode = -1;
    ASSERT_TRUE(pv::waitProcess(pid, &exitCode));
    if (exitCode == 77)
        GTEST_SKIP() << "no tmpfs in a mount namespace of the test's own (unshare or mount refused)";
    ASSERT_EQ(exitCode, 0) << pvtest::getFile(work.at("helper.err"));

    // The pin pad's result of every purchase stands.
    std::stringstream answers(pvtest::getFile(work.at("answers.txt")));
    std::string answer;
    int count = 0;
    while (std::getline(answers, answer)) {
        ++count;
        EXPECT_EQ(answer.rfind("0 ", 0), 0u) << answer;
    }
    EXPECT_EQ(count, 75);

    const std::string log = logText();
    EXPECT_NE(log.find("the record is not written to " + db + "/trans.dat (No space left on device)"),
              std::string::npos);
    // So are the answer files there.
    EXPECT_NE(log.find("The file " + db + "/aresult.txt cannot be written (No space left on device)!"),
              std::string::npos);
    // Whole records only: each ends with CR LF, nothing after the last.
    const std::string trans = pvtest::getFile(work.at("trans.copy"));
    ASSERT_GE(trans.size(), 2u);
    EXPECT_EQ(trans.substr(trans.size() - 2), "\r\n");
    std::vector<std::string> receipts;
    size_t start = 0;
    for (size_t end; (end = trans.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = trans.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        const std::vector<std::string> f = fieldsOf(line);
        // Field 18, the register's receipt number, is the fourth.
        ASSERT_GT(f.size(), 3u) << line;
        receipts.push_back(f[3]);
    }
    EXPECT_EQ(start, trans.size());
    // Some of the purchases had no room; the purchase after the room came
    // back and its cancel, which found it by its receipt number, are there.
    EXPECT_LT(receipts.size(), 75u);
    ASSERT_GE(receipts.size(), 3u);
    EXPECT_EQ(receipts.front(), "70");
    EXPECT_EQ(receipts[receipts.size() - 2], "90");
    EXPECT_EQ(receipts.back(), "90");
    EXPECT_NE(log.find("was found!"), std::string::npos);
    EXPECT_NE(log.find("The settlement report could not be written: the transaction records are kept!"),
              std::string::npos);
    // Kept for the operator, apart: no later settlement counts them again.
    EXPECT_NE(log.find("were settled without a report: not counted by any settlement, kept in " + db +
                       "/trans.dat.settl."),
              std::string::npos);
}

} // namespace
