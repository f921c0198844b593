// The test's side of the fault table of a file that processes append to
// (AppendFaultsHelper.h tells the rows and has the helper's side).
#pragma once

#include <gtest/gtest.h>

#include "testing/support/AppendFaultsHelper.h"

namespace pvtest {
namespace appendfaults {

// What the appender added after the given bytes: its text is there and
// it ends with a line end.
inline void expectOneLine(const std::string& added, const std::string& text) {
    // The size check has to be fatal and come first: with fewer than 2 bytes, size() - 2 would
    // wrap around and substr would throw.
    ASSERT_GE(added.size(), 2u) << added;
    EXPECT_EQ(added.substr(added.size() - 2), "\r\n") << added;
    EXPECT_NE(added.find(text), std::string::npos) << added;
}

}  // namespace appendfaults

// The test's side: the rows, each with the helper program at helper.
inline void expectAppendFaultsHold(const std::string& helper, const std::string& scratch, bool endsWithoutLineEnd) {
    using namespace appendfaults;
    // Starts the helper with its own path as argv[0], then the mode and its arguments, and returns
    // without waiting; the caller reaps the child with waitEnd.
    const auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{helper};
        argv.insert(argv.end(), args.begin(), args.end());
        int error = 0;
        const long pid = pv::spawnProcess(argv, &error);
        return pid > 0 ? static_cast<pid_t>(pid) : static_cast<pid_t>(-1);
    };
    const auto rowDir = [&](const std::string& name) {
        const std::string row = scratch + "/" + name;
        std::filesystem::create_directories(row);
        return row;
    };
    // The helper names the file: a probe append in a directory of its own.
    const auto fileOf = [&](const std::string& row) {
        // The probe lies inside the row's directory and holds just the file the append made, so
        // the one entry found gives the name. It is removed again, and the returned path does not
        // exist until writeAll creates it.
        const std::string probe = row + "/.probe";
        std::filesystem::create_directories(probe);
        EXPECT_EQ(waitEnd(run({"append", probe, "probe"})), 0);
        std::string name;
        for (const auto& e : std::filesystem::directory_iterator(probe))
            name = e.path().filename().string();
        std::filesystem::remove_all(probe);
        return row + "/" + name;
    };
    // Each row is a void lambda called at once, because a failed ASSERT returns from the enclosing
    // function: it ends that row alone, and the later rows still run.
    [&] {
        SCOPED_TRACE("a full disk at every byte of the line");
        const std::string base = rowDir("full");
        const pid_t pid = run({"full", base});
        ASSERT_GT(pid, 0);
        const int code = waitEnd(pid);
        // fullDisk returns 77 when the namespace or the tmpfs cannot be set up, which counts as
        // not played; 1 means that some row did not hold.
        if (code == 77)
            std::printf("no tmpfs in a mount namespace of the helper's own: the full-disk rows are not played\n");
        else
            EXPECT_EQ(code, 0) << "see the helper's output above";
    }();
    const std::string whole = "a whole line\r\n";
    [&] {
        SCOPED_TRACE("a kill inside a line");
        const std::string row = rowDir("kill");
        const std::string file = fileOf(row);
        // The file must exist beforehand, since the helper's tornkill and holdhalf modes open it
        // without creating it.
        ASSERT_TRUE(writeAll(file, whole));
        // waitEnd gives 1000 plus the signal number for a killed child, so this also shows that
        // the torn write succeeded: a failed one exits with 3.
        EXPECT_EQ(waitEnd(run({"tornkill", row})), 1000 + SIGKILL);
        EXPECT_EQ(waitEnd(run({"append", row, "after the kill"})), 0);
        const std::string text = readAll(file);
        // The torn text stays and the next append closes it with a line end: 14 + 20 + 2 = 36
        // bytes come before the new line.
        const std::string kept = whole + kTorn + "\r\n";
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << text;
        expectOneLine(text.substr(kept.size()), "after the kill");
    }();
    [&] {
        SCOPED_TRACE("a line another process is writing");
        const std::string row = rowDir("held");
        const std::string file = fileOf(row);
        ASSERT_TRUE(writeAll(file, whole));
        const pid_t holder = run({"holdhalf", row});
        ASSERT_GT(holder, 0);
        // The holder stops itself only after it has taken the lock and written the first half, so
        // the appender started below meets a held lock.
        ASSERT_TRUE(waitStopped(holder));
        const pid_t appender = run({"append", row, "after the held line"});
        ASSERT_GT(appender, 0);
        // Polls until the appender is inside a sleep call, about five seconds at least before
        // giving up; the file is compared only then, while the holder is still stopped.
        EXPECT_TRUE(waitsInASleep(appender)) << "the append did not wait for the line being written";
        EXPECT_EQ(readAll(file), whole + kHalf) << "the append did not wait for the line being written";
        ::kill(holder, SIGCONT);
        EXPECT_EQ(waitEnd(holder), 0);
        EXPECT_EQ(waitEnd(appender), 0);
        const std::string text = readAll(file);
        const std::string kept = whole + kHalf + kRest;
        // Fatal, because the substr below needs a text at least as long as the kept part.
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << text;
        expectOneLine(text.substr(kept.size()), "after the held line");
    }();
    [&] {
        SCOPED_TRACE("a whole file (control)");
        const std::string row = rowDir("whole");
        const std::string file = fileOf(row);
        ASSERT_TRUE(writeAll(file, whole));
        EXPECT_EQ(waitEnd(run({"append", row, "after a whole line"})), 0);
        const std::string text = readAll(file);
        ASSERT_EQ(text.compare(0, whole.size(), whole), 0) << text;
        expectOneLine(text.substr(whole.size()), "after a whole line");
    }();
    // Played only for an appender whose appends may end without a line end. Both texts go through
    // one helper process, and the exact comparison fails if anything is put between them.
    if (endsWithoutLineEnd) [&] {
        SCOPED_TRACE("two appends of one process that end without a line end (control)");
        const std::string row = rowDir("own");
        const std::string file = fileOf(row);
        ASSERT_TRUE(writeAll(file, whole));
        EXPECT_EQ(waitEnd(run({"bare", row, "first", "second"})), 0);
        EXPECT_EQ(readAll(file), whole + "first" + "second");
    }();
}

}  // namespace pvtest
