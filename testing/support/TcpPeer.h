#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvtest {

// A scripted TCP peer on 127.0.0.1 with a port the system picks. It serves
// one connection at a time on its own thread and stops (closing everything)
// when stop() runs or the object is destroyed. Every wait inside is bounded
// and ends as soon as the peer is stopped.
class TcpPeer {
public:
    enum class Mode {
        Echo,        // sends back what arrives
        Silent,      // reads and keeps, never answers
        CloseAfter,  // reads Options::closeAfter bytes (0: none), then closes
        SlowReader,  // reads Options::slowChunk bytes, pauses, and again
        Script,      // runs Options::script on each connection
    };

    // One accepted connection, as a script sees it.
    class Conn {
    public:
        Conn(TcpPeer& peer, int fd) : m_peer(peer), m_fd(fd) {}
        int fd() const { return m_fd; }
        // The peer is being stopped: a script should return.
        bool stopping() const;
        // What arrives within the time-out, at most max bytes; empty on
        // time-out, close or stop. Received bytes are recorded.
        std::string readSome(size_t max, int timeoutMs);
        // Exactly n bytes, or fewer when the time-out passes first (from the
        // start of the call), the client closes or the peer stops.
        std::string readExact(size_t n, int timeoutMs);
        // All bytes within the time-out; false when they did not all go.
        bool write(const void* data, size_t len, int timeoutMs = 2000);
        bool write(const std::string& bytes, int timeoutMs = 2000) { return write(bytes.data(), bytes.size(), timeoutMs); }
        // True once a read has seen the client close its end.
        bool clientClosed() const { return m_clientClosed; }
        // Closes the connection now; later reads and writes fail.
        void close();

    private:
        TcpPeer& m_peer;
        int m_fd;
        bool m_clientClosed = false;
        std::vector<char> m_buf;
    };
    using ScriptFn = std::function<void(Conn&)>;

    struct Options {
        Mode mode = Mode::Echo;
        size_t closeAfter = 0;
        size_t slowChunk = 4096;
        int slowPauseMs = 1;
        // Keep the received bytes; otherwise only count them.
        bool keepData = true;
        ScriptFn script;
    };

    explicit TcpPeer(Mode mode = Mode::Echo);
    explicit TcpPeer(const Options& options);
    explicit TcpPeer(ScriptFn script);
    ~TcpPeer();

    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string hostPort() const;
    // Stops the thread and closes the listening socket and any connection.
    void stop();

    size_t bytesReceived() const;
    std::string received() const;
    // Connections accepted so far, and those already finished.
    int connections() const;
    int finished() const;

    bool waitBytes(size_t n, int timeoutMs) const;
    bool waitConnections(int n, int timeoutMs) const;
    bool waitFinished(int n, int timeoutMs) const;

private:
    void start();
    void run();
    void serve(int fd);
    void record(const char* data, size_t len);
    // Polls the descriptor and the wake-up pipe; the revents of fd, 0 on
    // time-out, -1 when stopped or failed.
    int waitFd(int fd, short events, int timeoutMs) const;
    template <class Pred>
    bool waitFor(Pred pred, int timeoutMs) const;

    Options m_opts;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::string m_data;
    size_t m_count = 0;
    int m_accepted = 0;
    int m_finished = 0;
};

} // namespace pvtest
