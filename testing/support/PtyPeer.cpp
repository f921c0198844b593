/*
 * Opens a pseudo-terminal pair and plays the far end of the line: the master side writes and
 * reads, while the program under test opens the slave by its path or a symbolic link. The master
 * is non-blocking, so waiting is done in poll against a deadline. Timed input goes out on one
 * script thread, which shares the master and the stop flag with the caller and is joined before
 * the descriptors close.
 */
#include "testing/support/PtyPeer.h"
#include "testing/support/Elapsed.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "testing/support/TempFiles.h"

namespace pvtest {

namespace {

// Sleeps in slices of 10 ms at most, so a set stop flag cuts a long delay short: 25 ms goes as 10,
// 10 and 5.
void sleepMs(int ms, const std::atomic<bool>& stop)
{
    int64_t end = steadyMs() + ms;
    while (!stop.load() && steadyMs() < end) {
        int64_t left = end - steadyMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(left > 10 ? 10 : (left > 0 ? left : 0)));
    }
}

} // namespace

PtyPeer::PtyPeer()
{
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0)
        return;
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
        ::close(m);
        return;
    }
    char name[128];
    if (::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return;
    }
    // Held open until hangUp or the destructor: on Linux the master reads EIO once the last slave
    // descriptor closes, which would end the read loops early.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return;
    }
    // Without raw mode the line discipline would echo sent bytes back to the master and act on
    // control bytes such as 0x03.
    struct termios tio;
    if (::tcgetattr(s, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(s, TCSANOW, &tio);
    }
    int fl = ::fcntl(m, F_GETFL);
    ::fcntl(m, F_SETFL, fl | O_NONBLOCK);
    // Assigned last, so a failure above leaves the members at their initial values.
    m_master = m;
    m_slave = s;
    m_slavePath = name;
}

PtyPeer::~PtyPeer()
{
    m_stop = true;
    join();
    if (!m_linkPath.empty())
        ::unlink(m_linkPath.c_str());
    if (!m_linkDir.empty())
        ::rmdir(m_linkDir.c_str());
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

const std::string& PtyPeer::linkPath()
{
    if (m_linkPath.empty() && ok()) {
        std::string tmpl = pvtest::tempBase() + "/pvpty.XXXXXX";
        if (::mkdtemp(tmpl.data())) {
            // Noted before the link is made: the destructor then removes the directory even when
            // symlink fails.
            m_linkDir = tmpl;
            std::string path = m_linkDir + "/ttyPV0";
            if (::symlink(m_slavePath.c_str(), path.c_str()) == 0)
                m_linkPath = path;
        }
    }
    return m_linkPath;
}

bool PtyPeer::send(const std::string& bytes)
{
    size_t done = 0;
    // One deadline for the whole text, not for each write; on false, a first part may already have
    // gone out.
    int64_t end = steadyMs() + 2000;
    while (done < bytes.size()) {
        ssize_t k = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (steadyMs() >= end || m_stop.load())
            return false;
        struct pollfd pfd = {m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
    }
    return true;
}

std::string PtyPeer::read(size_t n, int timeoutMs)
{
    std::string out;
    int64_t end = steadyMs() + timeoutMs;
    char buf[4096];
    while (out.size() < n) {
        int64_t left = end - steadyMs();
        if (left <= 0)
            break;
        struct pollfd pfd = {m_master, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left > 50 ? 50 : left));
        if (r <= 0)
            continue;
        // Bytes beyond n stay queued for the next call.
        size_t want = n - out.size();
        ssize_t k = ::read(m_master, buf, want < sizeof buf ? want : sizeof buf);
        if (k > 0)
            out.append(buf, static_cast<size_t>(k));
        else if (k < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

std::string PtyPeer::readQuiet(int quietMs, int limitMs)
{
    std::string out;
    int64_t end = steadyMs() + limitMs;
    // Silence counts from the start too: with 50 and 500, a mute line returns after about 50 ms,
    // and one sending every 20 ms is cut at 500.
    int64_t last = steadyMs();
    char buf[4096];
    while (steadyMs() < end && steadyMs() - last < quietMs) {
        struct pollfd pfd = {m_master, POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0)
            continue;
        ssize_t k = ::read(m_master, buf, sizeof buf);
        if (k > 0) {
            out.append(buf, static_cast<size_t>(k));
            last = steadyMs();
        } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return out;
}

bool PtyPeer::setSize(int cols, int rows)
{
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    return m_master >= 0 && ::ioctl(m_master, TIOCSWINSZ, &ws) == 0;
}

void PtyPeer::hangUp()
{
    m_stop = true;
    join();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    // The destructor then closes nothing twice; the stop flag stays set, so a later play sends
    // nothing.
    m_slave = m_master = -1;
}

bool PtyPeer::waitInput(int timeoutMs)
{
    struct pollfd pfd = {m_master, POLLIN, 0};
    return ::poll(&pfd, 1, timeoutMs) > 0 && (pfd.revents & POLLIN) != 0;
}

void PtyPeer::discard()
{
    char buf[4096];
    // Ends when the queue is empty, because the non-blocking read then fails with EAGAIN.
    while (::read(m_master, buf, sizeof buf) > 0) {
    }
}

void PtyPeer::play(std::vector<Step> steps)
{
    // Waits for an earlier script to finish; assigning over a joinable std::thread would terminate
    // the program.
    join();
    m_script = std::thread([this, steps = std::move(steps)] {
        for (const auto& s : steps) {
            if (m_stop.load())
                return;
            sleepMs(s.delayMs, m_stop);
            if (m_stop.load() || !send(s.bytes))
                return;
        }
    });
}

void PtyPeer::playSpaced(const std::string& bytes, int intervalMs, int firstDelayMs)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < bytes.size(); ++i)
        steps.push_back({i == 0 ? firstDelayMs : intervalMs, std::string(1, bytes[i])});
    play(std::move(steps));
}

void PtyPeer::join()
{
    if (m_script.joinable())
        m_script.join();
}

// Returns the body's result cut to 0..255 (-1 becomes 255), 120 when the child cannot take the
// terminal, 122 when the body throws, and -1 without a terminal, on a failed fork, a timeout or
// death by signal. Standard streams are not redirected: the output is what reaches the terminal
// itself.
int PtyPeer::runOnTerminal(const std::function<int()>& body, std::string* output, int timeoutMs)
{
    if (!ok())
        return -1;
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setsid();
        // TIOCSCTTY needs a session leader without a controlling terminal, hence setsid first.
        int fd = ::open(m_slavePath.c_str(), O_RDWR);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
            ::_exit(120);
        ::close(fd);
        int rc = 121;
        try {
            rc = body();
        } catch (...) {
            rc = 122;
        }
        ::_exit(rc & 0xFF);
    }
    std::string collected;
    int64_t end = steadyMs() + timeoutMs;
    int status = 0;
    bool done = false;
    char buf[4096];
    // Drains while waiting, as a child that fills the terminal's buffer would block and never
    // exit.
    while (!done && steadyMs() < end) {
        struct pollfd pfd = {m_master, POLLIN, 0};
        if (::poll(&pfd, 1, 10) > 0) {
            ssize_t k = ::read(m_master, buf, sizeof buf);
            if (k > 0)
                collected.append(buf, static_cast<size_t>(k));
        }
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            done = true;
    }
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Each pass reads 4096 bytes at most, so output can still be queued after the exit.
    collected += readQuiet(50, 500);
    if (output)
        *output = collected;
    if (!done || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace pvtest
