// Several programs of one user writing one daily log (two registers on one
// machine, a register and the console bridge): each a process of its own,
// started together, writing into the same file with a small length limit;
// some of them held at a step, or another user's process beside them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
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

#include "framework/logger/LogFileWriter.h"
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
        const std::string exe = PV_TEST_BIN_DIR "/logger_file_writer_helper";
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
            ::kill(m_pid, SIGCONT);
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
    // Waits until the program has stopped itself; false when it did not
    // before the deadline.
    bool waitStopped(std::chrono::steady_clock::time_point deadline) {
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG | WUNTRACED);
            if (r == m_pid && WIFSTOPPED(status))
                return true;
            if (r != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void resume() {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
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

// The longest log call of a "done <microseconds> <held file> <turn>" word;
// -1 when it is none.
long longestCallOf(const std::string& word) {
    long micros = -1;
    if (std::sscanf(word.c_str(), "done %ld", &micros) != 1)
        return -1;
    return micros;
}

// The writer's roll-over waits that ran out, as its "done" word tells them:
// for the holders of the file a move replaces and for another's turn; -1
// for a word that is none.
struct WaitsRunOut {
    long heldFile = -1;
    long turn = -1;
};
WaitsRunOut waitsRunOutOf(const std::string& word) {
    WaitsRunOut waits;
    long micros = 0;
    if (std::sscanf(word.c_str(), "done %ld %ld %ld", &micros, &waits.heldFile, &waits.turn) != 3)
        return WaitsRunOut();
    return waits;
}

// Watches the rolled file all along: the smallest size it is first seen
// with (a file moved aside before it passed the limit shows here) and the
// largest it grows to.
class RolledFileWatch {
public:
    explicit RolledFileWatch(const std::string& rolled)
        : m_thread([this, rolled] {
              while (!m_stop.load()) {
                  struct stat st;
                  if (::lstat(rolled.c_str(), &st) == 0) {
                      const long size = static_cast<long>(st.st_size);
                      if (m_smallest.load() < 0 || size < m_smallest.load())
                          m_smallest.store(size);
                      if (size > m_largest.load())
                          m_largest.store(size);
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(300));
              }
          }) {}
    ~RolledFileWatch() { stop(); }
    void stop() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    long smallest() const { return m_smallest.load(); }
    long largest() const { return m_largest.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_smallest{-1};
    std::atomic<long> m_largest{-1};
    std::thread m_thread;
};

// One log written by writer programs side by side: "shared.log" in a
// directory of its own, rolled to "shared.1".
struct SharedLog {
    logtest::TempDir dir;
    std::string log = dir.at("shared.log");
    std::string rolled = dir.at("shared.1");
    std::vector<std::unique_ptr<WriterProgram>> writers;
    // The bound of one wait, from its start: a writer that says nothing for
    // a minute has stalled. The run as a whole takes as long as the machine
    // needs for it (eight writers beside busy processes), so no bound covers
    // it: one did, and a loaded machine ran past it between a writer's last
    // words, before its last line was written.
    static std::chrono::steady_clock::time_point deadline() {
        return std::chrono::steady_clock::now() + std::chrono::seconds(60);
    }

    // Starts a writer program.
    void start(int lines, long limit, const char* mode, const std::string& hold = "") {
        std::vector<std::string> args{log, std::to_string(writers.size()), std::to_string(lines),
                                      std::to_string(limit), mode};
        if (!hold.empty())
            args.push_back(hold);
        writers.push_back(std::make_unique<WriterProgram>(args));
    }
    // Waits for every writer's "ready".
    ::testing::AssertionResult ready() {
        for (size_t w = 0; w < writers.size(); ++w) {
            const std::string word = writers[w]->word(deadline());
            if (word != "ready")
                return ::testing::AssertionFailure() << "writer " << w << " said \"" << word << "\"";
        }
        return ::testing::AssertionSuccess();
    }
    // Lets the writers from `first` on write their lines and collects their
    // longest log calls (-1 for one that did not finish) and their words.
    std::vector<long> writeAll(size_t first = 0) {
        for (size_t w = first; w < writers.size(); ++w)
            writers[w]->go();
        std::vector<long> longest;
        done.clear();
        for (size_t w = first; w < writers.size(); ++w) {
            done.push_back(writers[w]->word(deadline()));
            longest.push_back(longestCallOf(done.back()));
        }
        return longest;
    }
    // The "done" words of the last writeAll, in its writers' order.
    std::vector<std::string> done;
    // Lets every writer write its last line and end; true when all ended well.
    bool finish() {
        for (auto& w : writers)
            w->go();
        bool ok = true;
        for (auto& w : writers)
            ok = w->wait(deadline()) == 0 && ok;
        return ok;
    }
    // Each writer's numbers in the rolled file and then the log.
    std::vector<std::vector<int>> runs() const {
        std::vector<std::string> texts;
        for (const std::string& file : {rolled, log}) {
            for (const std::string& line : logtest::crlfLines(logtest::getFile(file)))
                texts.push_back(logtest::textOf(line));
        }
        return writerRuns(texts, static_cast<int>(writers.size()));
    }
};

// A child process that takes a lock (the function, false when it could
// not) and holds it from its start until the object dies.
class LockHolder {
public:
    template <class Take>
    explicit LockHolder(Take take) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            if (!take() || ::write(ready[1], "l", 1) != 1)
                ::_exit(2);
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char c = 0;
        m_locked = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    bool m_locked = false;
};

// A process of another user (nobody) that holds an exclusive lock on a
// directory.
LockHolder strangersLock(const std::string& directory) {
    return LockHolder([directory] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return false;
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
}

// A process that reads the log as a viewer or a shipper does: it opens the
// file at the name for reading and holds a read record lock on all of it
// (fcntl).
LockHolder lockingReader(const std::string& path) {
    return LockHolder([path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
    });
}

constexpr long kLimit = 20000;

// Writers of a log of at most 20000 bytes, in both modes (the file kept
// open, or opened for each line), four of one mode and eight of both: no
// line of any writer is lost, so each writer's lines in the rolled file and
// then the log are one unbroken run up to its last line; no file is moved
// aside before it passed the limit, and none grows a quarter of the limit
// past it (the rolled file is watched all along).
TEST(LogFileWriters, EveryWritersLinesStayOneRunAndFilesRollWithinAQuarterPastTheLimit) {
    const struct {
        int writers;
        int lines;
        const char* modes[2];  // of the even and the odd writers
    } cases[] = {{4, 2000, {"nodscr", "nodscr"}}, {4, 2000, {"each", "each"}}, {8, 600, {"nodscr", "each"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.writers) + " writers, " + c.modes[0] + " and " + c.modes[1]);
        SharedLog shared;
        for (int w = 0; w < c.writers; ++w)
            shared.start(c.lines, kLimit, c.modes[w % 2]);
        ASSERT_TRUE(shared.ready());
        RolledFileWatch watch(shared.rolled);
        const std::vector<long> longest = shared.writeAll();
        const bool ended = shared.finish();
        watch.stop();
        for (long micros : longest)
            ASSERT_GE(micros, 0) << "a writer did not finish";
        EXPECT_TRUE(ended);

        const std::vector<std::vector<int>> runs = shared.runs();
        for (int w = 0; w < c.writers; ++w)
            EXPECT_TRUE(unbrokenRunEndingWith(runs[static_cast<size_t>(w)], c.lines)) << "writer " << w;
        ASSERT_TRUE(logtest::exists(shared.rolled));
        EXPECT_GT(watch.smallest(), kLimit) << "a file was moved aside before it passed the limit";
        EXPECT_LE(watch.largest(), kLimit + kLimit / 4);
    }
}

// Lets every started writer write its lines and end, then expects that each
// finished with no log call held up and that its lines reached the files
// unbroken. A call held up by a lock that another process keeps waits as
// long as it is kept, and the holders of these tests keep theirs until every
// writer is done: such a writer never finishes.
void writeAllUnheld(SharedLog& shared, RolledFileWatch& watch, int lines) {
    const std::vector<long> longest = shared.writeAll();
    EXPECT_TRUE(shared.finish());
    watch.stop();
    for (size_t w = 0; w < longest.size(); ++w)
        ASSERT_GE(longest[w], 0) << "writer " << w << " did not finish";
    const std::vector<std::vector<int>> runs = shared.runs();
    for (size_t w = 0; w < longest.size(); ++w)
        EXPECT_TRUE(unbrokenRunEndingWith(runs[w], lines)) << "writer " << w;
}

// A process of another user that holds a lock on the log's directory (as
// any user who may read the directory can) holds no writer back: every roll
// goes on at once, with the same runs and sizes.
TEST(LogFileWriters, AnotherUsersLockOnTheDirectoryHoldsNoRollBack) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root to start";
    SharedLog shared;
    ASSERT_EQ(::chmod(shared.dir.path.c_str(), 0755), 0);
    LockHolder stranger = strangersLock(shared.dir.path);
    ASSERT_TRUE(stranger.locked());
    for (int w = 0; w < 4; ++w)
        shared.start(2000, kLimit, "nodscr");
    ASSERT_TRUE(shared.ready());
    RolledFileWatch watch(shared.rolled);
    ASSERT_NO_FATAL_FAILURE(writeAllUnheld(shared, watch, 2000));
    EXPECT_GT(watch.smallest(), kLimit);
    EXPECT_LE(watch.largest(), kLimit + kLimit / 4);
}

// A reader holding a read record lock on the log (a viewer, a shipper)
// holds no roll back: the file it locks is moved aside at its limit, and
// dropped at the next roll, every later one too, with the same runs and
// sizes, and no roll-over waits for it. A writer of each mode alone beside
// the reader, so that nothing but the reader holds a file a move replaces
// and nobody else takes the turn: its report of the waits that ran out is
// then what the reader held up.
TEST(LogFileWriters, ReaderWithARecordLockOnTheLogHoldsNoRollBack) {
    for (const char* mode : {"nodscr", "each"}) {
        SCOPED_TRACE(mode);
        SharedLog shared;
        shared.start(1000, kLimit, mode);
        ASSERT_TRUE(shared.ready());
        // The start banner made the file.
        struct stat locked;
        ASSERT_EQ(::lstat(shared.log.c_str(), &locked), 0);
        LockHolder reader = lockingReader(shared.log);
        ASSERT_TRUE(reader.locked());
        RolledFileWatch watch(shared.rolled);
        ASSERT_NO_FATAL_FAILURE(writeAllUnheld(shared, watch, 1000));
        for (const std::string& file : {shared.log, shared.rolled}) {
            struct stat st;
            ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
            EXPECT_FALSE(st.st_dev == locked.st_dev && st.st_ino == locked.st_ino) << "the locked file is still " << file;
        }
        const WaitsRunOut waits = waitsRunOutOf(shared.done[0]);
        EXPECT_EQ(waits.heldFile, 0) << shared.done[0];
        EXPECT_EQ(waits.turn, 0) << shared.done[0];
        EXPECT_GT(watch.smallest(), kLimit);
        EXPECT_LE(watch.largest(), kLimit + kLimit / 4);
        EXPECT_LE(logtest::getFile(shared.log).size(), static_cast<size_t>(kLimit + kLimit / 4));
    }
}

// What stands at ".<log>.roll" beside the log (a directory, a FIFO, a link,
// another user's file in a shared directory) takes no part in the turn of
// the roll-overs: eight writers of both modes lose no line, and the files
// roll within a quarter past the limit, never before it.
TEST(LogFileWriters, NothingPlantedBesideTheLogSplitsTheTurn) {
    const char* const planted[] = {"directory", "fifo", "link", "another user's file"};
    for (const std::string what : planted) {
        if (what == "another user's file" && ::geteuid() != 0)
            continue;  // needs root to make
        SCOPED_TRACE(what);
        SharedLog shared;
        const std::string at = shared.dir.at(".shared.log.roll");
        if (what == "directory") {
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
        } else if (what == "fifo") {
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        } else if (what == "link") {
            ASSERT_EQ(::symlink(shared.dir.at("elsewhere").c_str(), at.c_str()), 0);
        } else {
            logtest::putFile(at, "");
            ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        }
        for (int w = 0; w < 8; ++w)
            shared.start(600, kLimit, w % 2 == 0 ? "nodscr" : "each");
        ASSERT_TRUE(shared.ready());
        RolledFileWatch watch(shared.rolled);
        const std::vector<long> longest = shared.writeAll();
        for (size_t w = 0; w < longest.size(); ++w)
            ASSERT_GE(longest[w], 0) << "writer " << w << " did not finish";
        // Its lines are read once every writer has ended.
        ASSERT_TRUE(shared.finish()) << "a writer did not end";
        watch.stop();
        const std::vector<std::vector<int>> runs = shared.runs();
        for (size_t w = 0; w < runs.size(); ++w)
            EXPECT_TRUE(unbrokenRunEndingWith(runs[w], 600)) << "writer " << w;
        ASSERT_TRUE(logtest::exists(shared.rolled));
        EXPECT_GT(watch.smallest(), kLimit) << "a file was moved aside before it passed the limit";
        EXPECT_LE(watch.largest(), kLimit + kLimit / 4);
    }
}

// A process of the user that holds a record lock on a file at ".<log>.roll"
// holds no roll back either.
TEST(LogFileWriters, ALockOnAFileBesideTheLogHoldsNoRollBack) {
    SharedLog shared;
    const std::string at = shared.dir.at(".shared.log.roll");
    logtest::putFile(at, "");
    LockHolder holder([at] {
        const int fd = ::open(at.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(holder.locked());
    for (int w = 0; w < 4; ++w)
        shared.start(1000, kLimit, w % 2 == 0 ? "nodscr" : "each");
    ASSERT_TRUE(shared.ready());
    RolledFileWatch watch(shared.rolled);
    ASSERT_NO_FATAL_FAILURE(writeAllUnheld(shared, watch, 1000));
    ASSERT_TRUE(logtest::exists(shared.rolled)) << "no file was moved aside";
    EXPECT_GT(watch.smallest(), kLimit);
    EXPECT_LE(watch.largest(), kLimit + kLimit / 4);
}

// Writer 0 stopped in its first roll-over, then writers 1 to 3 with all
// their lines but the last one written meanwhile.
void stopOneInItsRollWhileTheOthersWrite(SharedLog& shared) {
    shared.start(600, kLimit, "nodscr", "stop-in-roll");
    for (int w = 1; w < 4; ++w)
        shared.start(600, kLimit, "nodscr");
    ASSERT_TRUE(shared.ready());
    WriterProgram& stopped = *shared.writers[0];
    stopped.go();
    ASSERT_EQ(stopped.word(shared.deadline()), "stopped");
    ASSERT_TRUE(stopped.waitStopped(shared.deadline()));
    const std::vector<long> longest = shared.writeAll(1);
    for (size_t w = 0; w < longest.size(); ++w) {
        ASSERT_GE(longest[w], 0) << "writer " << w + 1 << " did not finish";
        // The turn is waited for once for the file, then left to the holder.
        const WaitsRunOut waits = waitsRunOutOf(shared.done[w]);
        EXPECT_EQ(waits.heldFile, 0) << "writer " << w + 1 << ": " << shared.done[w];
        EXPECT_LE(waits.turn, 1) << "writer " << w + 1 << ": " << shared.done[w];
        EXPECT_GE(waits.turn, 0) << "writer " << w + 1 << ": " << shared.done[w];
    }
    EXPECT_FALSE(logtest::exists(shared.rolled));
    EXPECT_GT(logtest::getFile(shared.log).size(), static_cast<size_t>(2 * kLimit));
}

// A writer stopped in its roll-over once it is its turn (a debugger, Ctrl-Z
// of a console program) holds none of the others back: their log calls stay
// short, and they write on into the file it was about to move, past the
// limit, which none of them moves without the turn. Continued, it moves the
// file, the rolls go on at the limit, and no line of any writer is lost.
TEST(LogFileWriters, WriterStoppedInItsRollHoldsNoOtherWriterBack) {
    SharedLog shared;
    ASSERT_NO_FATAL_FAILURE(stopOneInItsRollWhileTheOthersWrite(shared));
    WriterProgram& stopped = *shared.writers[0];
    stopped.resume();
    EXPECT_GE(longestCallOf(stopped.word(shared.deadline())), 0);
    EXPECT_TRUE(shared.finish());
    const std::vector<std::vector<int>> runs = shared.runs();
    for (int w = 0; w < 4; ++w)
        EXPECT_TRUE(unbrokenRunEndingWith(runs[static_cast<size_t>(w)], 600)) << "writer " << w;
    EXPECT_TRUE(logtest::exists(shared.rolled));
    EXPECT_LE(logtest::getFile(shared.log).size(), static_cast<size_t>(kLimit + kLimit / 4));
}

// Killed instead, the stopped writer's turn goes with it: a writer that
// comes later moves the file at its first line, and no line of the others
// is lost.
TEST(LogFileWriters, WriterKilledInItsRollLetsTheNextOneRoll) {
    SharedLog shared;
    ASSERT_NO_FATAL_FAILURE(stopOneInItsRollWhileTheOthersWrite(shared));
    shared.writers[0].reset();
    shared.start(1, kLimit, "nodscr");
    WriterProgram& late = *shared.writers.back();
    ASSERT_EQ(late.word(shared.deadline()), "ready");
    late.go();
    ASSERT_GE(longestCallOf(late.word(shared.deadline())), 0);
    EXPECT_TRUE(logtest::exists(shared.rolled));
    for (size_t w = 1; w < shared.writers.size(); ++w) {
        shared.writers[w]->go();
        EXPECT_EQ(shared.writers[w]->wait(shared.deadline()), 0) << "writer " << w;
    }
    const std::vector<std::vector<int>> runs = shared.runs();
    for (int w = 1; w < 4; ++w)
        EXPECT_TRUE(unbrokenRunEndingWith(runs[static_cast<size_t>(w)], 600)) << "writer " << w;
    EXPECT_TRUE(unbrokenRunEndingWith(runs[4], 1));
    EXPECT_LE(logtest::getFile(shared.log).size(), static_cast<size_t>(kLimit + kLimit / 4));
}

// In the mode that opens the file for each line, a writer held between its
// open and its write while the file is moved aside twice (so that the
// second move drops it, the wait for it over) still gets its line into the
// log: it writes it again into the file at the name.
TEST(LogFileWriters, WriterHeldBetweenOpenAndWriteLosesNoLine) {
    SharedLog shared;
    shared.start(1, 3000, "each", "pause-first-write");
    shared.start(300, 3000, "each");
    ASSERT_TRUE(shared.ready());
    WriterProgram& held = *shared.writers[0];
    WriterProgram& other = *shared.writers[1];
    held.go();
    ASSERT_EQ(held.word(shared.deadline()), "paused");
    struct stat opened;
    ASSERT_EQ(::lstat(shared.log.c_str(), &opened), 0);
    other.go();
    ASSERT_GE(longestCallOf(other.word(shared.deadline())), 0);
    // The held writer's file is gone from both names.
    for (const std::string& file : {shared.log, shared.rolled}) {
        struct stat st;
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        ASSERT_FALSE(st.st_dev == opened.st_dev && st.st_ino == opened.st_ino) << file;
    }
    held.go();
    EXPECT_GE(longestCallOf(held.word(shared.deadline())), 0);
    EXPECT_TRUE(shared.finish());
    const std::vector<std::vector<int>> runs = shared.runs();
    EXPECT_EQ(runs[0], (std::vector<int>{0, 1}));
    EXPECT_TRUE(unbrokenRunEndingWith(runs[1], 300));
}

} // namespace
