// Several programs of one user writing one daily log (two registers on one
// machine, a register and the console bridge): each a process of its own,
// started together, writing into the same file with a small length limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/logger/tests/logger_file_test_util.h"

extern char** environ;

namespace {

// A logger_file_writer_helper process: its input (each byte lets it go on)
// and its output (its words, one a line).
class WriterProgram {
public:
    WriterProgram(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string exe = std::string(PV_TEST_BIN_DIR) + "/logger_file_writer_helper";
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~WriterProgram() {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    WriterProgram(const WriterProgram&) = delete;
    WriterProgram& operator=(const WriterProgram&) = delete;

    // The next line the program wrote; "" when none came before the deadline.
    std::string word(std::chrono::steady_clock::time_point deadline) {
        std::string line;
        while (m_out >= 0 && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {m_out, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char c = 0;
            if (::read(m_out, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return std::string();
    }
    void go() { (void)!::write(m_in, "g", 1); }
    // The exit status; -1 when it did not end before the deadline.
    int wait(std::chrono::steady_clock::time_point deadline) {
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (r < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// Each writer's numbers in the order its lines stand in the texts.
std::vector<std::vector<int>> writerRuns(const std::vector<std::string>& texts, int writers) {
    std::vector<std::vector<int>> runs(static_cast<size_t>(writers));
    for (const std::string& text : texts) {
        int w = -1, n = -1;
        if (std::sscanf(text.c_str(), "w%d %d", &w, &n) == 2 && w >= 0 && w < writers)
            runs[static_cast<size_t>(w)].push_back(n);
    }
    return runs;
}

// The numbers follow one another without a gap and end with last.
::testing::AssertionResult unbrokenRunEndingWith(const std::vector<int>& run, int last) {
    if (run.empty())
        return ::testing::AssertionFailure() << "no line in either file";
    for (size_t i = 1; i < run.size(); ++i) {
        if (run[i] != run[i - 1] + 1)
            return ::testing::AssertionFailure() << "line " << run[i] << " after line " << run[i - 1];
    }
    if (run.back() != last)
        return ::testing::AssertionFailure() << "the last line is " << run.back() << ", not " << last;
    return ::testing::AssertionSuccess();
}

// Four writers of 2000 lines each into one log of at most 20000 bytes, in
// both modes (the file kept open, or opened for each line): no line of any
// writer is lost, so each writer's lines in the rolled file and then the log
// are one unbroken run up to its last line, and no file is moved aside
// before it passed the limit (the rolled file is watched all along).
TEST(LogFileWriters, EveryWritersLinesStayOneRunAndFilesRollAtTheLimit) {
    constexpr int kWriters = 4;
    constexpr int kLines = 2000;
    constexpr long kLimit = 20000;
    for (const char* mode : {"nodscr", "each"}) {
        SCOPED_TRACE(mode);
        logtest::TempDir dir;
        const std::string log = dir.at("shared.log");
        const std::string rolled = dir.at("shared.1");
        std::vector<std::unique_ptr<WriterProgram>> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(std::make_unique<WriterProgram>(std::vector<std::string>{
                log, std::to_string(w), std::to_string(kLines), std::to_string(kLimit), mode}));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (auto& w : writers)
            ASSERT_EQ(w->word(deadline), "ready");

        std::atomic<bool> stop{false};
        std::atomic<long> smallest{-1};
        std::thread watcher([&] {
            while (!stop.load()) {
                struct stat st;
                if (::lstat(rolled.c_str(), &st) == 0 &&
                    (smallest.load() < 0 || static_cast<long>(st.st_size) < smallest.load()))
                    smallest.store(static_cast<long>(st.st_size));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        for (auto& w : writers)
            w->go();
        bool allDone = true;
        for (auto& w : writers)
            allDone = w->word(deadline) == "done" && allDone;
        for (auto& w : writers)
            w->go();
        for (auto& w : writers)
            EXPECT_EQ(w->wait(deadline), 0);
        stop.store(true);
        watcher.join();
        ASSERT_TRUE(allDone);

        std::vector<std::string> texts;
        for (const std::string& file : {rolled, log}) {
            for (const std::string& line : logtest::crlfLines(logtest::getFile(file)))
                texts.push_back(logtest::textOf(line));
        }
        const std::vector<std::vector<int>> runs = writerRuns(texts, kWriters);
        for (int w = 0; w < kWriters; ++w)
            EXPECT_TRUE(unbrokenRunEndingWith(runs[static_cast<size_t>(w)], kLines)) << "writer " << w;
        ASSERT_TRUE(logtest::exists(rolled));
        EXPECT_GT(static_cast<long>(logtest::getFile(rolled).size()), kLimit);
        EXPECT_GT(smallest.load(), kLimit) << "a file was moved aside before it passed the limit";
    }
}

} // namespace
