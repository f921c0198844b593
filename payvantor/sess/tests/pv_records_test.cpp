// The transaction records that registers share: registers in processes of
// their own (pv_records_helper) side by side on one data directory, stopped
// and killed at the steps where they meet, and every approved record found
// once and whole afterwards, a cancel finding its record by receipt number
// and each settlement counting each purchase once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prot/base/ReceiptFields.h"
#include "testing/support/OwnMounts.h"
#include "testing/support/TempFiles.h"

namespace {

// How the process ended: its exit code, or 1000 plus its signal.
int endOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1);
}

class Records {
public:
    // The data directory, and where the registers' lines go.
    Records(const std::string& dir, const std::string& outDir)
        : m_dir(dir), m_outDir(outDir), m_records(dir + "/trans.dat") {}
    const std::string& dir() const { return m_dir; }

    // Within a mount namespace of the test's own: the data directory as a
    // small tmpfs, or bound onto itself (to be remounted).
    bool mountTmpfs() const {
        return mount("pvrecords", m_dir.c_str(), "tmpfs", 0, "mode=0700,size=16k") == 0;
    }
    bool bindOnItself() const { return mount(m_dir.c_str(), m_dir.c_str(), nullptr, MS_BIND, nullptr) == 0; }
    void remount(bool readOnly) const {
        ASSERT_EQ(mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0), nullptr),
                  0);
    }
    // Fills the tmpfs to its last byte, and frees it again.
    void fill() const {
        const int fd = ::open((m_dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string zeros(4096, '\0');
        while (::write(fd, zeros.data(), zeros.size()) > 0) {
        }
        while (::write(fd, zeros.data(), 1) > 0) {
        }
        ::close(fd);
    }
    void free() const { ::unlink((m_dir + "/filler").c_str()); }
    // Whole records (copies of the last one under receipt numbers from 200)
    // up to where one more no longer fits in the file's first page: the next
    // record is cut by a full tmpfs inside itself.
    void padToPageEnd() {
        const std::string text = pvtest::getFile(m_records);
        const size_t start = text.rfind("\r\n", text.size() - 3);
        const std::string last = text.substr(start == std::string::npos ? 0 : start + 2);
        std::string all = text;
        for (int n = 200; all.size() + last.size() <= 4096; ++n) {
            std::string line = last;
            // The receipt number, the fourth field.
            size_t at = 0;
            for (int i = 0; i < 3; ++i)
                at = line.find(',', at) + 1;
            line.replace(at, line.find(',', at) - at, std::to_string(n));
            all += line;
            padded.push_back(n);
        }
        pvtest::putFile(m_records, all);
    }
    // The receipt numbers recorded without those padToPageEnd added.
    std::vector<int> recordedUnpadded() const {
        std::vector<int> numbers = recorded();
        for (int n : padded) {
            const auto it = std::find(numbers.begin(), numbers.end(), n);
            EXPECT_NE(it, numbers.end()) << n;
            if (it != numbers.end())
                numbers.erase(it);
        }
        return numbers;
    }
    std::vector<int> padded;

    // A register running the steps; its lines go to out<n>.txt.
    pid_t start(const std::vector<std::string>& steps) {
        const std::string helper = std::string(PV_TEST_BIN_DIR) + "/pv_records_helper";
        const std::string out = m_outDir + "/out" + std::to_string(m_started++) + ".txt";
        std::vector<std::string> args{helper, m_dir, out};
        args.insert(args.end(), steps.begin(), steps.end());
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(helper.c_str(), argv.data());
            _exit(127);
        }
        m_outs[pid] = out;
        return pid;
    }
    // Runs the steps in a register to its end: its lines.
    std::string run(const std::vector<std::string>& steps, int expectedEnd = 0) {
        const pid_t pid = start(steps);
        EXPECT_EQ(endOf(pid), expectedEnd);
        return said(pid);
    }
    std::string said(pid_t pid) { return pvtest::getFile(m_outs[pid]); }
    // Waits until the register has stopped itself.
    static bool stopped(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    }
    // Waits until the register has ended or waits for a record lock that
    // another holds (in the system's wait for an open-file lock).
    static bool endedOrWaitingForLock(pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return true;
            std::istringstream call(pvtest::getFile("/proc/" + std::to_string(pid) + "/syscall"));
            std::string number, fd, command;
            call >> number >> fd >> command;
            // fcntl (72) with F_OFD_SETLKW (38)
            if (number == "72" && command == "0x26")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The receipt numbers of trans.dat in their order, each line whole.
    std::vector<int> recorded() const {
        std::vector<int> numbers;
        const std::string text = pvtest::getFile(m_records);
        EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
            << "a torn tail: " << text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // A whole record holds every parameter from 15 to 48.
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), prot::base::F_ECAMOUNT - prot::base::F_TID) << line;
            std::istringstream in(line);
            std::string field;
            for (int id = prot::base::F_TID; id <= prot::base::F_ECRRNMB; ++id)
                std::getline(in, field, ',');
            numbers.push_back(std::atoi(field.c_str()));
        }
        return numbers;
    }
    // The names in the directory that begin with the prefix.
    std::vector<std::string> named(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                out.push_back(name);
        }
        return out;
    }

private:
    std::string m_dir;
    std::string m_outDir;
    std::string m_records;
    int m_started = 0;
    std::map<pid_t, std::string> m_outs;
};

// Where a row's data directory is: a directory of the machine, or in a
// mount namespace of the test's own a tmpfs on it or a bind of it onto
// itself.
enum class Mount { None, Tmpfs, Bind };

struct Row {
    const char* name;
    Mount mount;
    // Runs the registers; the receipt numbers trans.dat holds at the end.
    std::function<void(Records&)> run;
    std::vector<int> recorded;
};

const Row kRows[] = {
    {"a register's failed write while another's record waits", Mount::None,
     [](Records& r) {
         r.run({"save 60"});
         // A stops with its tail checked, just before its write.
         const pid_t a = r.start({"save 59 stoplimit"});
         ASSERT_TRUE(Records::stopped(a));
         const pid_t b = r.start({"save 61"});
         ASSERT_TRUE(Records::endedOrWaitingForLock(b));
         // A's write fails: no byte fits past the file's end.
         kill(a, SIGCONT);
         EXPECT_EQ(endOf(a), 0);
         EXPECT_EQ(endOf(b), 0);
         EXPECT_EQ(r.said(b), "saved 61\n");
         EXPECT_EQ(r.run({"find 61"}), "found 61\n");
     },
     {60, 61}},
    {"a kill between a short write and its cut-back", Mount::None,
     [](Records& r) {
         r.run({"save 70"});
         r.run({"save 71 tornkill"}, 1000 + SIGKILL);
         EXPECT_EQ(r.run({"save 72", "find 72", "find 70"}), "saved 72\nfound 72\nfound 70\n");
     },
     {70, 72}},
    {"a record appended while a settlement counts", Mount::None,
     [](Records& r) {
         r.run({"save 80", "save 81"});
         const pid_t s = r.start({"settle 0 stop"});
         ASSERT_TRUE(Records::stopped(s));
         const pid_t b = r.start({"save 82"});
         ASSERT_TRUE(Records::endedOrWaitingForLock(b));
         kill(s, SIGCONT);
         EXPECT_EQ(endOf(s), 0);
         EXPECT_EQ(endOf(b), 0);
         EXPECT_EQ(r.said(s), "settled 2 20000\n");
         EXPECT_EQ(r.run({"find 82"}), "found 82\n");
         EXPECT_EQ(r.run({"settle 0"}), "settled 1 10000\n");
     },
     {}},
    {"a settlement killed once the pin pad approved it", Mount::None,
     [](Records& r) {
         r.run({"save 90", "save 91"});
         EXPECT_EQ(r.run({"settle 0 kill"}, 1000 + SIGKILL), "settled 2 20000\n");
         // Its records are not counted again, and kept for the operator.
         EXPECT_EQ(r.run({"save 92", "settle 0"}), "saved 92\nsettled 1 10000\n");
         EXPECT_EQ(r.named("trans.dat.settl.").size(), 1u);
     },
     {}},
    {"a declined settlement while a record is appended", Mount::None,
     [](Records& r) {
         r.run({"save 100", "save 101"});
         const pid_t s = r.start({"settle 5 stop"});
         ASSERT_TRUE(Records::stopped(s));
         r.run({"save 102"});
         kill(s, SIGCONT);
         EXPECT_EQ(endOf(s), 0);
         // The records are back, ahead of the one appended since.
         EXPECT_EQ(r.recorded(), (std::vector<int>{100, 101, 102}));
         EXPECT_EQ(r.run({"find 101", "settle 0"}), "found 101\nsettled 3 30000\n");
     },
     {}},
    {"two settlements side by side", Mount::None,
     [](Records& r) {
         r.run({"save 130", "save 131"});
         const pid_t first = r.start({"settle 0 stop"});
         ASSERT_TRUE(Records::stopped(first));
         // The second waits for the first's end, and takes its copy for
         // none that a settlement left.
         const pid_t second = r.start({"settle 0"});
         ASSERT_TRUE(Records::endedOrWaitingForLock(second));
         r.run({"save 132"});
         kill(first, SIGCONT);
         EXPECT_EQ(endOf(first), 0);
         EXPECT_EQ(endOf(second), 0);
         EXPECT_EQ(r.said(first), "settled 2 20000\n");
         EXPECT_EQ(r.said(second), "settled 1 10000\n");
         EXPECT_TRUE(r.named("trans.dat.settl").empty());
     },
     {}},
    {"a tmpfs that fills inside a record", Mount::Tmpfs,
     [](Records& r) {
         r.run({"save 110"});
         r.padToPageEnd();
         r.fill();
         // The pin pad's result stands; the record without room is taken back.
         EXPECT_EQ(r.run({"save 111", "save 112"}), "saved 111\nsaved 112\n");
         r.free();
         EXPECT_EQ(r.run({"save 113", "find 113", "find 110"}), "saved 113\nfound 113\nfound 110\n");
     },
     {110, 113}},
    {"a read-only remount", Mount::Bind,
     [](Records& r) {
         r.run({"save 120"});
         r.remount(true);
         // A settlement that cannot take the records out counts none of them.
         EXPECT_EQ(r.run({"save 121", "settle 0"}), "saved 121\nsettled 0 0\n");
         r.remount(false);
         // It left them all, for the next one.
         EXPECT_EQ(r.run({"save 122", "find 122", "settle 0"}), "saved 122\nfound 122\nsettled 2 20000\n");
     },
     {}},
};

// Runs a row and checks its records; one with mounts of its own in a child
// process in a mount namespace of its own, whose failures (told in its
// output) end it with 1: false when the namespace or its mounts are
// refused.
bool runRow(const Row& row, Records& records) {
    const auto runAndCheck = [&] {
        row.run(records);
        EXPECT_EQ(records.recordedUnpadded(), row.recorded);
        EXPECT_TRUE(records.named("trans.dat.settl").size() <= 1u);
    };
    if (row.mount == Mount::None) {
        runAndCheck();
        return true;
    }
    // The failures so far in this test, which a child inherits.
    const auto failures = [] {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    };
    const int before = failures();
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !(row.mount == Mount::Tmpfs ? records.mountTmpfs() : records.bindOnItself()))
            _exit(77);
        runAndCheck();
        _exit(failures() > before ? 1 : 0);
    }
    const int end = endOf(pid);
    EXPECT_TRUE(end == 0 || end == 77) << "the row failed in its namespace (its output above): " << end;
    return end != 77;
}

TEST(SharedRecords, EveryApprovedRecordOnceAndWholeAndEveryPurchaseSettledOnce) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        pvtest::TempDir dir{"pv_records"};
        std::filesystem::create_directories(dir.at("data"));
        Records records(dir.at("data"), dir.path);
        if (!runRow(row, records))
            std::printf("skipped: %s (no mount namespace of the test's own: unshare or mount refused)\n", row.name);
    }
}

} // namespace
