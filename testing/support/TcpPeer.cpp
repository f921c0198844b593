/*
 * Runs a small TCP server for tests on a loopback port. Construction opens a wake-up pipe and the
 * listening socket, then starts one thread, which accepts a connection, plays the configured mode
 * on it through a Conn, closes it and goes back for the next. Received bytes and connection counts
 * change under m_lock, and m_cv wakes the test threads waiting for them. stop() sets m_stop and
 * writes to the pipe, so a poll in progress returns, and joins the thread before closing the
 * descriptors.
 */
#include "testing/support/TcpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pvtest {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, rounded down and held at 0 once the deadline has passed, because poll()
// takes a negative time-out as no limit. With 0.6 ms left it already gives 0.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// ---- Conn ----

bool TcpPeer::Conn::stopping() const
{
    return m_peer.m_stop.load();
}

// The accepted socket is blocking, so recv() waits until waitFd() has reported an event; that
// keeps the time-out and stop() effective. Time-out and stop leave m_clientClosed unset, so a
// caller can tell a quiet client from a gone one.
std::string TcpPeer::Conn::readSome(size_t max, int timeoutMs)
{
    if (m_fd < 0 || m_clientClosed || max == 0)
        return std::string();
    const int ev = m_peer.waitFd(m_fd, POLLIN, timeoutMs);
    if (ev <= 0)
        return std::string();
    if (m_buf.size() < max)
        m_buf.resize(max);
    std::vector<char>& buf = m_buf;
    ssize_t n;
    do {
        n = ::recv(m_fd, buf.data(), max, 0);
    } while (n < 0 && errno == EINTR);
    // A hang-up or socket error also makes poll() report an event. recv() then gives 0 or an
    // error, and both count as the client having closed.
    if (n <= 0) {
        m_clientClosed = true;
        return std::string();
    }
    m_peer.record(buf.data(), static_cast<size_t>(n));
    return std::string(buf.data(), static_cast<size_t>(n));
}

// One deadline covers all the partial reads. For n = 10 with 4 bytes arriving first, the second
// readSome() asks for 6, so bytes beyond n stay in the socket. A time-out of 0 reads nothing.
std::string TcpPeer::Conn::readExact(size_t n, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < n && !m_clientClosed && !stopping()) {
        const int left = msLeft(deadline);
        if (left == 0)
            break;
        out += readSome(n - out.size(), left);
    }
    return out;
}

// Sends before looking at the clock, so even a zero time-out passes on what the socket buffer
// takes. After false, a first part of the data may already have gone out.
bool TcpPeer::Conn::write(const void* data, size_t len, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < len) {
        // MSG_DONTWAIT keeps a full send buffer from blocking past the deadline, and MSG_NOSIGNAL
        // turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, p + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const int left = msLeft(deadline);
        if (left == 0 || m_peer.waitFd(m_fd, POLLOUT, left) <= 0)
            return false;
    }
    return true;
}

void TcpPeer::Conn::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// ---- TcpPeer ----

TcpPeer::TcpPeer(Mode mode)
{
    m_opts.mode = mode;
    start();
}

TcpPeer::TcpPeer(const Options& options) : m_opts(options)
{
    start();
}

TcpPeer::TcpPeer(ScriptFn script)
{
    m_opts.mode = Mode::Script;
    m_opts.script = std::move(script);
    start();
}

TcpPeer::~TcpPeer()
{
    stop();
}

// Throws std::runtime_error when a step fails. The thread starts last, once the pipe, the socket
// and m_port are ready for it.
void TcpPeer::start()
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TcpPeer: pipe failed");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("TcpPeer: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("TcpPeer: bind/listen failed");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

// May be called again: exchange() lets the first call alone write the wake-up byte. It must not
// run on the peer's own thread, for instance from a script, because it joins that thread.
void TcpPeer::stop()
{
    if (!m_stop.exchange(true)) {
        const char c = 1;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    for (int& fd : m_wake) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    m_cv.notify_all();
}

std::string TcpPeer::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

// The time left is worked out anew each round, so an interrupted poll() does not lengthen the
// wait. The byte in the pipe is not read out, so calls after stop() return -1 as well, even when
// fd has data ready.
int TcpPeer::waitFd(int fd, short events, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (m_stop.load())
            return -1;
        pollfd p[2] = {{fd, events, 0}, {m_wake[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, msLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || m_stop.load() || (p[1].revents & POLLIN) != 0)
            return -1;
        if (rc == 0)
            return 0;
        if (p[0].revents != 0)
            return p[0].revents;
    }
}

void TcpPeer::record(const char* data, size_t len)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_opts.keepData)
            m_data.append(data, len);
        m_count += len;
    }
    m_cv.notify_all();
}

void TcpPeer::run()
{
    while (!m_stop.load()) {
        const int ev = waitFd(m_listenFd, POLLIN, 200);
        if (ev < 0)
            break;
        if (ev == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_accepted;
        }
        m_cv.notify_all();
        // serve() closes the connection before it returns, so m_finished counts closed
        // connections. Meanwhile further clients wait in the listen backlog and are not yet in
        // m_accepted.
        serve(fd);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_finished;
        }
        m_cv.notify_all();
    }
}

void TcpPeer::serve(int fd)
{
    Conn conn(*this, fd);
    switch (m_opts.mode) {
    case Mode::Echo:
        while (!conn.stopping() && !conn.clientClosed()) {
            const std::string got = conn.readSome(64 * 1024, 100);
            if (!got.empty() && !conn.write(got, 5000))
                break;
        }
        break;
    case Mode::Silent:
        while (!conn.stopping() && !conn.clientClosed())
            conn.readSome(64 * 1024, 100);
        break;
    // Each read asks for the remainder, so no more than closeAfter bytes are taken: with 10 wanted
    // and 4 read, the next read asks for 6.
    case Mode::CloseAfter: {
        size_t got = 0;
        while (got < m_opts.closeAfter && !conn.stopping() && !conn.clientClosed())
            got += conn.readSome(m_opts.closeAfter - got, 100).size();
        break;
    }
    case Mode::SlowReader:
        while (!conn.stopping() && !conn.clientClosed()) {
            if (!conn.readSome(m_opts.slowChunk, 100).empty() && m_opts.slowPauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_opts.slowPauseMs));
        }
        break;
    case Mode::Script:
        if (m_opts.script)
            m_opts.script(conn);
        break;
    }
    conn.close();
}

// The predicate runs with m_lock held and so reads the counters directly. Calling bytesReceived()
// or another locking getter in it would lock the same non-recursive mutex twice.
template <class Pred>
bool TcpPeer::waitFor(Pred pred, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return pred(); });
}

size_t TcpPeer::bytesReceived() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

std::string TcpPeer::received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

int TcpPeer::connections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
}

int TcpPeer::finished() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_finished;
}

bool TcpPeer::waitBytes(size_t n, int timeoutMs) const
{
    return waitFor([&] { return m_count >= n; }, timeoutMs);
}

bool TcpPeer::waitConnections(int n, int timeoutMs) const
{
    return waitFor([&] { return m_accepted >= n; }, timeoutMs);
}

bool TcpPeer::waitFinished(int n, int timeoutMs) const
{
    return waitFor([&] { return m_finished >= n; }, timeoutMs);
}

} // namespace pvtest
