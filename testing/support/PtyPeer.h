#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvtest {

// The far end of a serial line: a pseudo-terminal pair in raw mode. The
// device under test opens the slave (slavePath, or a link to it whose name
// carries "tty"); the peer reads and writes the master. The peer keeps the
// slave open too, so the line stays up between the device's opens. Every
// wait is bounded; a script runs on a thread of its own and ends with the
// peer.
class PtyPeer {
public:
    // One scripted step: wait delayMs, then send the bytes.
    struct Step {
        int delayMs;
        std::string bytes;
    };

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return m_master >= 0; }
    const std::string& slavePath() const { return m_slavePath; }
    // A symbolic link to the slave in a private temporary directory, named
    // "ttyPV<n>"; made on first use and removed with the peer.
    const std::string& linkPath();

    // Sends bytes to the device (all of them, or false after 2 s).
    bool send(const std::string& bytes);
    // Reads until n bytes have come or timeoutMs has passed since the call.
    std::string read(size_t n, int timeoutMs);
    // Reads what comes until nothing more arrives for quietMs (at most
    // limitMs in all).
    std::string readQuiet(int quietMs, int limitMs = 3000);
    // Drops what is waiting at the master.
    void discard();
    // True once the device has sent a byte that waits to be read (within
    // timeoutMs).
    bool waitInput(int timeoutMs);
    // Gives the terminal a size in cells, as a terminal window resized by
    // its user does.
    bool setSize(int cols, int rows);
    // Closes both ends: the device's end of the line hangs up.
    void hangUp();

    // Plays the steps on a thread; a second play waits for the first.
    void play(std::vector<Step> steps);
    // Sends every byte of the text on its own, intervalMs apart.
    void playSpaced(const std::string& bytes, int intervalMs, int firstDelayMs = 0);
    // Waits for the script to end.
    void join();

    // Runs body in a child process whose controlling terminal is the slave
    // and returns its result (the child's exit status; -1 when it could not be
    // run or did not end within timeoutMs). While it runs, what arrives at
    // the master is collected into *output.
    int runOnTerminal(const std::function<int()>& body, std::string* output, int timeoutMs = 5000);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_linkDir;
    std::string m_linkPath;
    std::thread m_script;
    std::atomic<bool> m_stop{false};
};

} // namespace pvtest
