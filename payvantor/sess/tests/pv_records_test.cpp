// The transaction records that registers share: registers in processes of
// their own (pv_records_helper) side by side on one data directory, stopped
// and killed at the steps where they meet, and every approved record found
// once and whole afterwards, a cancel finding its record by receipt number
// and each settlement counting each purchase once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    explicit Records(const std::string& dir) : m_dir(dir) {}

    // A register running the steps; its lines go to out<n>.txt.
    pid_t start(const std::vector<std::string>& steps) {
        const std::string helper = std::string(PV_TEST_BIN_DIR) + "/pv_records_helper";
        const std::string out = m_dir + "/out" + std::to_string(m_started++) + ".txt";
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
        const std::string text = pvtest::getFile(m_dir + "/trans.dat");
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
    int m_started = 0;
    std::map<pid_t, std::string> m_outs;
};

struct Row {
    const char* name;
    // Runs the registers; the receipt numbers trans.dat holds at the end.
    std::function<void(Records&)> run;
    std::vector<int> recorded;
};

const Row kRows[] = {
    {"a register's failed write while another's record waits",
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
    {"a kill between a short write and its cut-back",
     [](Records& r) {
         r.run({"save 70"});
         r.run({"save 71 tornkill"}, 1000 + SIGKILL);
         EXPECT_EQ(r.run({"save 72", "find 72", "find 70"}), "saved 72\nfound 72\nfound 70\n");
     },
     {70, 72}},
    {"a record appended while a settlement counts",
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
    {"a settlement killed once the pin pad approved it",
     [](Records& r) {
         r.run({"save 90", "save 91"});
         EXPECT_EQ(r.run({"settle 0 kill"}, 1000 + SIGKILL), "settled 2 20000\n");
         // Its records are not counted again, and kept for the operator.
         EXPECT_EQ(r.run({"save 92", "settle 0"}), "saved 92\nsettled 1 10000\n");
         EXPECT_EQ(r.named("trans.dat.settl.").size(), 1u);
     },
     {}},
    {"a declined settlement while a record is appended",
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
};

TEST(SharedRecords, EveryApprovedRecordOnceAndWholeAndEveryPurchaseSettledOnce) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        pvtest::TempDir dir{"pv_records"};
        Records records(dir.path);
        row.run(records);
        EXPECT_EQ(records.recorded(), row.recorded);
        EXPECT_TRUE(records.named("trans.dat.settl").size() <= 1u);
    }
}

} // namespace
