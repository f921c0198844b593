// Files the programs keep for themselves: created 0600, never opened through a
// symbolic link planted at their name, in every mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/pv_append.h"
#include "platform/pv_fs.h"
#include "testing/support/TempFiles.h"

namespace {

class OwnFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = pvtest::tempBase() + "/pv_ownfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        oldMask = umask(022);
    }
    void TearDown() override {
        umask(oldMask);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    std::string dir;
    mode_t oldMask = 0;
};

TEST_F(OwnFile, CreatedPrivateInEveryWritingMode) {
    for (const char* mode : {"wb", "ab", "w+b", "a+b", "wbx"}) {
        const std::string path = at(std::string("f_") + mode[0] + (mode[2] == 'x' ? "x" : ""));
        std::remove(path.c_str());
        FILE* f = pv::openOwnFile(path, mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(std::fputs("abc", f), 1) << mode;
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(modeOf(path), 0600u) << mode;
        EXPECT_EQ(read(path), "abc") << mode;
    }
}

TEST_F(OwnFile, ModesKeepTheirMeaning) {
    const std::string path = at("f");
    ASSERT_TRUE(pv::appendWholeToFile(path, "one\n").written);
    ASSERT_TRUE(pv::appendWholeToFile(path, "two\n").written);
    EXPECT_EQ(read(path), "one\ntwo\n");

    FILE* r = pv::openOwnFile(path, "rb");
    ASSERT_NE(r, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, r), 3u);
    EXPECT_EQ(std::fputc('x', r), EOF);  // read only
    std::fclose(r);
    EXPECT_STREQ(buf, "one");

    FILE* u = pv::openOwnFile(path, "r+b");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::fputs("ONE", u), 1);
    std::fclose(u);
    EXPECT_EQ(read(path), "ONE\ntwo\n");

    errno = 0;
    EXPECT_EQ(pv::openOwnFile(path, "wbx"), nullptr);  // exists
    EXPECT_EQ(errno, EEXIST);
    FILE* w = pv::openOwnFile(path, "wb");
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    EXPECT_EQ(read(path), "");

    EXPECT_EQ(pv::openOwnFile(at("none"), "rb"), nullptr);
    EXPECT_EQ(pv::openOwnFile(at("none"), "r+b"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(at("none")));
    for (const char* bad : {"", "q", "rz", "rx"}) {
        errno = 0;
        EXPECT_EQ(pv::openOwnFile(path, bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
}

TEST_F(OwnFile, PlantedLinkIsRefusedInEveryMode) {
    const std::string target = at("target");
    for (const char* mode : {"rb", "r+b", "wb", "ab", "w+b", "a+b", "wbx"}) {
        std::ofstream(target, std::ios::binary) << "kept";
        const std::string link = at("link");
        std::remove(link.c_str());
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        errno = 0;
        EXPECT_EQ(pv::openOwnFile(link, mode), nullptr) << mode;
        EXPECT_TRUE(errno == ELOOP || (mode[2] == 'x' && errno == EEXIST)) << mode << " " << errno;
        EXPECT_EQ(read(target), "kept") << mode;
    }
    // A dangling link does not create its target either.
    const std::string link = at("dangling");
    ASSERT_EQ(::symlink(at("made").c_str(), link.c_str()), 0);
    EXPECT_FALSE(pv::appendWholeToFile(link, "x").opened);
    EXPECT_FALSE(std::filesystem::exists(at("made")));
}

// The caller learns whether a failed append could not open the file or could
// not write it.
TEST_F(OwnFile, AppendTellsAFailedOpenFromAFailedWrite) {
    EXPECT_TRUE(pv::appendWholeToFile(at("f"), "one").written);
    const pv::AppendResult missing = pv::appendWholeToFile(at("missing/f"), "one");
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.error, ENOENT);
    // A file size limit makes the write fail.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit none = old;
    none.rlim_cur = 3;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const pv::AppendResult appended = pv::appendWholeToFile(at("f"), "two");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(appended.written);
    EXPECT_TRUE(appended.opened);
    EXPECT_EQ(appended.error, EFBIG);
    EXPECT_EQ(read(at("f")), "one");
}

constexpr const char* kAllModes[] = {"rb", "r+b", "wb", "ab", "w+b", "a+b"};

// openOwnFile on another thread: were it held by a FIFO, opening the FIFO's
// other end here lets it go. Tells whether it blocked.
bool openWithin(const std::string& path, const char* mode, const std::string& fifo, FILE** f, int* error) {
    std::atomic<bool> done{false};
    std::thread opener([&] {
        *f = pv::openOwnFile(path, mode);
        *error = errno;
        done = true;
    });
    // Time for a loaded machine to run the opener; only a blocked one waits it out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool blocked = !done;
    const int peer = blocked ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    opener.join();
    if (peer >= 0)
        ::close(peer);
    return blocked;
}

// What is not a regular file is refused in every mode, at once, and the
// refusal tells why.
TEST_F(OwnFile, OnlyARegularFileIsUsed) {
    const std::string fifo = at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sub = at("dir");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {"FIFO", fifo, "not a regular file"},
        {"directory", sub, "a directory"},
        {"device", "/dev/null", "not a regular file"},
    };
    for (const Case& c : cases) {
        for (const char* mode : kAllModes) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            FILE* f = nullptr;
            int error = 0;
            EXPECT_FALSE(openWithin(c.path, mode, fifo, &f, &error));
            if (f != nullptr) {
                ADD_FAILURE() << "opened";
                std::fclose(f);
                continue;
            }
            ASSERT_NE(pv::ownFileRefusal(error), nullptr) << error;
            EXPECT_STREQ(pv::ownFileRefusal(error), c.why);
        }
    }
    EXPECT_EQ(modeOf(fifo), 0600u);
    EXPECT_EQ(modeOf(sub), 0700u);
}

// The locks the log writers meet by: two opens of one file are two holders
// even in one process, shared locks go together, an exclusive one waits for
// none, and a lock goes with its holder's descriptor; the record lock has one
// holder at a time, apart from those. A probe opens neither through a link
// nor waits for a FIFO's other end.
TEST_F(OwnFile, LocksAndProbesOfAFile) {
    const std::string path = at("locked");
    ASSERT_TRUE(pv::appendWholeToFile(path, "x").written);
    const int first = pv::openToProbe(path);
    const int second = pv::openToProbe(path);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(pv::tryLockFile(first, pv::FileLock::Shared));
    EXPECT_TRUE(pv::tryLockFile(second, pv::FileLock::Shared));
    pv::closeDescriptor(second);
    const int third = pv::openToProbe(path);
    errno = 0;
    EXPECT_FALSE(pv::tryLockFile(third, pv::FileLock::Exclusive));
    EXPECT_EQ(errno, EWOULDBLOCK);
    pv::closeDescriptor(first);
    EXPECT_TRUE(pv::tryLockFile(third, pv::FileLock::Exclusive));
    pv::FileInfo byName, byDescriptor;
    ASSERT_TRUE(pv::fileInfo(path, &byName, false));
    ASSERT_TRUE(pv::descriptorInfo(third, &byDescriptor));
    EXPECT_EQ(byDescriptor.inode, byName.inode);
    EXPECT_EQ(byDescriptor.size, 1);
    EXPECT_EQ(byDescriptor.links, 1u);

    // Beside the exclusive lock of the third open, two writers' opens.
    FILE* one = pv::openOwnFile(path, "ab");
    FILE* two = pv::openOwnFile(path, "ab");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(pv::tryLockRecord(fileno(one)));
    errno = 0;
    EXPECT_FALSE(pv::tryLockRecord(fileno(two)));
    EXPECT_EQ(errno, EWOULDBLOCK);
    pv::unlockRecord(fileno(one));
    EXPECT_TRUE(pv::tryLockRecord(fileno(two)));
    std::fclose(two);
    EXPECT_TRUE(pv::tryLockRecord(fileno(one)));
    std::fclose(one);
    pv::closeDescriptor(third);

    const std::string link = at("link");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_LT(pv::openToProbe(link), 0);
    const std::string fifo = at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int probe = pv::openToProbe(fifo);
    EXPECT_GE(probe, 0);
    pv::closeDescriptor(probe);
}

// A terminal at the name is refused in every mode without becoming the
// controlling terminal of a process that has none (a session leader that
// opens a terminal for reading would otherwise take it as its own).
TEST_F(OwnFile, TerminalIsRefusedWithoutBecomingTheControllingTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    for (const char* mode : kAllModes) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A new session: no controlling terminal yet.
            if (::setsid() < 0)
                ::_exit(10);
            errno = 0;
            FILE* f = pv::openOwnFile(slave, mode);
            if (f != nullptr)
                ::_exit(11);
            if (errno != ENXIO)
                ::_exit(12);
            const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
            if (tty >= 0)
                ::_exit(13);
            ::_exit(errno == ENXIO ? 0 : 14);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << mode;
        // 11: opened; 12: refused for another reason; 13: the terminal became
        // the child's own.
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode;
    }
    ::close(master);
}

// Another user's file is refused in every mode and left as it was: its
// bytes, its mode and its owner.
TEST_F(OwnFile, AnotherUsersFileIsLeftAsItWas) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    const std::string path = at("theirs");
    std::ofstream(path, std::ios::binary) << "theirs";
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    for (const char* mode : kAllModes) {
        errno = 0;
        FILE* f = pv::openOwnFile(path, mode);
        if (f != nullptr) {
            ADD_FAILURE() << "opened " << mode;
            std::fclose(f);
            continue;
        }
        EXPECT_STREQ(pv::ownFileRefusal(errno), "another user's file") << mode;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u) << mode;
        EXPECT_EQ(st.st_uid, 65534u) << mode;
        EXPECT_EQ(read(path), "theirs") << mode;
    }
}

// Another user's file that the system itself refuses to open (mode 0600,
// the caller not root) is refused as another user's file too, not as a
// file that cannot be opened.
TEST_F(OwnFile, AnotherUsersFileTheSystemRefusesIsAnotherUsersFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file and a caller of a third user need root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = at("roots");
    std::ofstream(path, std::ios::binary) << "roots";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    for (const char* mode : kAllModes) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            errno = 0;
            FILE* f = pv::openOwnFile(path, mode);
            if (f != nullptr)
                ::_exit(11);
            ::_exit(errno == EPERM ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << mode;
        // 11: opened; 12: refused with another errno.
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode;
    }
    EXPECT_EQ(read(path), "roots");
    EXPECT_EQ(modeOf(path), 0600u);
}

// An own file loses its group and other bits, and its stream blocks as a
// plain one does; a new one is created 0600 (CreatedPrivateInEveryWritingMode).
TEST_F(OwnFile, OwnFileIsMadePrivate) {
    for (const char* mode : kAllModes) {
        const std::string path = at("mine");
        std::ofstream(path, std::ios::binary) << "mine";
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        FILE* f = pv::openOwnFile(path, mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(modeOf(path), 0600u) << mode;
        EXPECT_EQ(::fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << mode;
        std::fclose(f);
        EXPECT_EQ(read(path), mode[0] == 'w' ? "" : "mine") << mode;
    }
}

}  // namespace

// A block appended while another process appends short lines to the same
// file reaches it whole: nothing of the other writer lands inside it.
TEST_F(OwnFile, AppendedBlockIsOneWriteAmongAnotherWritersLines) {
    const std::string path = at("shared");
    // 20000 'p' and a line end, made in place.
    const std::string block = [] {
        std::string b(20001, 'p');
        b.back() = '\n';
        return b;
    }();
    // go: the parent closes it to end the other writer; ready: that writer
    // says it has written its first line.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Short lines until the parent closes the pipe.
        ::close(go[1]);
        ::close(ready[0]);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd < 0)
            _exit(2);
        if (::write(fd, "c\n", 2) != 2 || ::write(ready[1], "r", 1) != 1)
            _exit(3);
        int flags = fcntl(go[0], F_GETFL);
        fcntl(go[0], F_SETFL, flags | O_NONBLOCK);
        char c;
        while (::read(go[0], &c, 1) != 0) {
            if (::write(fd, "c\n", 2) != 2)
                _exit(3);
        }
        _exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    // Once the other writer is writing (up to the test's own limit).
    pollfd started{ready[0], POLLIN, 0};
    char r = 0;
    const bool writing = ::poll(&started, 1, 60000) == 1 && ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    if (!writing) {
        ::close(go[1]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the other writer did not start";
    }
    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE(pv::appendWholeToFile(path, block).written);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = read(path);
    size_t blocks = 0, foreign = 0;
    for (size_t pos = 0; (pos = text.find('p', pos)) != std::string::npos;) {
        const size_t end = text.find_first_not_of('p', pos);
        blocks += end - pos == 20000 && end < text.size() && text[end] == '\n' ? 1 : 0;
        foreign += end - pos != 20000 ? 1 : 0;
        pos = end;
    }
    EXPECT_EQ(blocks, 60u);
    EXPECT_EQ(foreign, 0u) << "pieces of blocks";
    EXPECT_NE(text.find("c\n"), std::string::npos) << "the other writer wrote nothing";
}
