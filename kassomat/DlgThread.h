// Worker threads of the main dialog: one request run while the dialog pumps
// its messages, or the QR listener that hands what a client sends to the
// dialog's QR data field.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kassomat::worker {

// A worker thread that its owner stops and deletes after it has ended.
class CThreadBase {
public:
    CThreadBase();
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Creates the system thread; false when it cannot be made.
    bool start();
    // Asks the thread to exit, waits without limit until its run has returned
    // and deletes the object.
    void stop();

    bool exitRequested() const;
    bool ended() const;
    // Objects of this class alive in the process.
    static int liveCount();

protected:
    virtual int Run() = 0;

private:
    void body();

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_exitRequest = false;
    bool m_ended = false;
    std::thread m_thread;
};

// What the worker needs of the main dialog.
class DlgThreadOwner {
public:
    virtual ~DlgThreadOwner() = default;
    // Runs the worker request text through the dialog and keeps the answer
    // as the worker answer text.
    virtual void runWorkerRequest() = 0;
    // Hands received text to the dialog.
    virtual void deliverQrData(int length, const char* text, bool qrBox) = 0;
};

// The QR listener accepts only on the loopback address unless this is set
// (the program's option "--qr-any").
void setQrListenAny(bool any);
bool qrListenAny();

class DlgThread : public CThreadBase {
public:
    enum Mode : uint8_t { MODE_REQUEST = 0, MODE_LISTENER = 1 };

    DlgThread(DlgThreadOwner& owner, Mode mode, uint16_t port = 0);
    ~DlgThread() override;

    Mode mode() const { return m_mode; }
    void setStop(bool on) { m_stop = on; }
    bool stopFlag() const { return m_stop; }
    bool running() const { return m_running; }
    // The port the listener listens on once it does (0 before; port 0 asks
    // the system for one).
    uint16_t boundPort() const { return m_boundPort; }

    // Waits of the listener, in milliseconds.
    static constexpr int32_t ACCEPT_WAIT_MS = 10000;
    static constexpr int32_t SEND_WAIT_MS = 500;
    static constexpr int32_t READ_WAIT_MS = 1000;
    static constexpr int MESSAGE_MAX = 511;

protected:
    int Run() override;

private:
    void listen();

    DlgThreadOwner& m_owner;
    Mode m_mode;
    uint16_t m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{true};
    std::atomic<uint16_t> m_boundPort{0};
};

} // namespace kassomat::worker
