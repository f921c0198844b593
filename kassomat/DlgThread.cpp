/*
 * Runs a virtual body on a system thread and reports its end: start() makes the thread, body()
 * calls Run() and raises the ended flag, and stop() waits for that flag, joins and deletes the
 * object. The listener loops on its own stop flag, not on the exit request, so setStop(true) has
 * to come before stop(). Both modes call the owner on the worker's thread, so the owner must
 * outlive it.
 */
#include "kassomat/DlgThread.h"

#include <cstring>

#include "framework/io/DevFactory.h"
#include "framework/io/tcpip/DevTcpIpListener.h"
#include "framework/logger/GLoggerNull.h"

namespace kassomat::worker {

namespace {

std::atomic<int>& liveInstances()
{
    static std::atomic<int> n{0};
    return n;
}

std::atomic<bool>& listenAny()
{
    static std::atomic<bool> any{false};
    return any;
}

// The listener's receive buffer: a message holds at most 511 bytes, so the
// buffer always ends with a zero byte.
unsigned char* receiveBuffer()
{
    static unsigned char buffer[512];
    return buffer;
}

} // namespace

CThreadBase::CThreadBase() { ++liveInstances(); }

CThreadBase::~CThreadBase()
{
    if (m_thread.joinable())
        m_thread.join();
    --liveInstances();
}

int CThreadBase::liveCount() { return liveInstances().load(); }

bool CThreadBase::start()
{
    try {
        m_thread = std::thread([this] { body(); });
        return true;
    } catch (...) {
        return false;
    }
}

void CThreadBase::body()
{
    // An exception that left a thread function would end the process. Catching it here also makes
    // sure that the ended flag is set, without which stop() would wait forever.
    try {
        Run();
    } catch (...) {
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_ended = true;
    m_cond.notify_all();
}

void CThreadBase::stop()
{
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_exitRequest = true;
        // Without a started thread nobody would set the ended flag, so the wait is skipped.
        if (m_thread.joinable())
            m_cond.wait(g, [this] { return m_ended; });
    }
    if (m_thread.joinable())
        m_thread.join();
    // The object frees itself, so it must come from new and no caller may use its pointer after
    // stop().
    delete this;
}

bool CThreadBase::exitRequested() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_exitRequest;
}

bool CThreadBase::ended() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_ended;
}

void setQrListenAny(bool any) { listenAny() = any; }
bool qrListenAny() { return listenAny().load(); }

DlgThread::DlgThread(DlgThreadOwner& owner, Mode mode, uint16_t port) : m_owner(owner), m_mode(mode), m_port(port) {}

DlgThread::~DlgThread() = default;

int DlgThread::Run()
{
    if (m_mode == MODE_REQUEST)
        m_owner.runWorkerRequest();
    else
        listen();
    m_running = false;
    return 0;
}

void DlgThread::listen()
{
    using basalt::base::GRefPtr;
    GRefPtr<basalt::logger::ALogger> quiet(new basalt::logger::GLoggerNull());
    GRefPtr<basalt::io::IDevListener> listener = basalt::io::createListener(quiet, 1);
    if (listener.get() == nullptr)
        return;
    const bool listening = qrListenAny() ? listener->listen1(m_port, 1) : listener->listen2("127.0.0.1", m_port, 1);
    if (!listening)
        return;
    if (auto* tcp = dynamic_cast<basalt::impl::simple::io::tcpip::DevTcpIpListener*>(listener.get()))
        m_boundPort = tcp->getLocalPort();

    unsigned char* buffer = receiveBuffer();
    while (!m_stop) {
        GRefPtr<basalt::io::IDevice> conn = listener->acceptNonBlk(ACCEPT_WAIT_MS);
        if (conn.get() == nullptr)
            continue;
        while (!m_stop) {
            if (!conn->isConnected())
                break;
            // Sending doubles as a check that the client is still there. The byte is the first one
            // of the last read, or zero when that read got nothing.
            if (conn->SendByte(buffer[0], SEND_WAIT_MS) < 1)
                break;
            std::memset(buffer, 0, 512);
            int length = 0;
            // Reads in pieces of at most 4 bytes until the client pauses or the limit is reached.
            // With full pieces, 127 of them give 508 bytes and the last asks for 3, which leaves
            // byte 511 zero.
            while (length < MESSAGE_MAX) {
                const int32_t want = MESSAGE_MAX - length < 4 ? MESSAGE_MAX - length : 4;
                const int32_t got = conn->Recv(buffer + length, want, READ_WAIT_MS);
                if (got <= 0)
                    break;
                length += got;
            }
            if (length > 0)
                m_owner.deliverQrData(length, reinterpret_cast<const char*>(buffer), true);
        }
        conn->Disconnect();
    }
    listener->closeListener();
}

} // namespace kassomat::worker
