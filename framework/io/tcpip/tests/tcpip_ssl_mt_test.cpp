// TLS devices on several threads at once: contexts are created under the TLS
// lock and each connection logs through its own logger.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "framework/io/tcpip/DevParTcpipSSL.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/SSLSocketOverAL.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::SSLSocketOverAL;
using basalt::io::tcpip::AddrTcpipSSL;
using basalt::io::tcpip::DevParTcpipSSL;

// Setup, worker threads and checks share this one scope. The two ASSERT checks return before any
// thread exists, so an early exit never destroys a joinable std::thread, which would terminate the
// program.
TEST(TlsConcurrency, DevicesOnSeveralThreads)
{
    pvtest::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error();
    pvtest::TlsPeer::Options o;
    o.certFile = pki.serverCert();
    o.keyFile = pki.serverKey();
    o.caFile = pki.caCert();
    o.requireClientCert = true;
    pvtest::TlsPeer peer(o);
    ASSERT_TRUE(peer.start()) << peer.error();

    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::atomic<int> good{0};
    std::vector<GRefPtr<pvtest::CaptureLogger>> logs;
    // All loggers are in place before the first thread starts, because the workers index this
    // vector by reference and growing it meanwhile could move its elements under them.
    for (int t = 0; t < kThreads; ++t)
        logs.push_back(pvtest::makeCaptureLogger());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value since the loop changes it while threads run. Everything
        // else is captured by reference and stays alive because the threads are joined in this
        // scope.
        threads.emplace_back([&, t] {
            // Socket and device get the same logger, the one belonging to this thread, which is
            // what lets the count at the end be made per thread.
            GRefPtr<ISocketAL> sock(new SSLSocketOverAL(logs[t]));
            GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, logs[t]));
            dev->Open(GRefPtr<basalt::io::ADevPar>(new DevParTcpipSSL()));
            // One device serves all rounds, so connecting again after a disconnect is covered too.
            // A failed connect or send skips the rest of its round, leaving the total short.
            for (int r = 0; r < kRounds; ++r) {
                GRefPtr<AddrTcpipSSL> a(new AddrTcpipSSL("127.0.0.1", peer.port()));
                a->setSslCertFile(pki.caCert().c_str());
                a->setSslKeyFile(pki.clientPem().c_str());
                a->setSslPassword(pvtest::TestPki::clientPassword());
                if (!dev->Connect(a, 5000))
                    continue;
                const std::string msg = "thread " + std::to_string(t) + " round " + std::to_string(r);
                if (dev->Send(reinterpret_cast<const unsigned char*>(msg.data()), static_cast<int32_t>(msg.size()),
                              1000) != static_cast<int32_t>(msg.size()))
                    continue;
                std::string got;
                unsigned char buf[256];
                // A reply may arrive in pieces, so they are collected until the length is reached,
                // with 20 tries as the limit. "thread 0 round 0" needs 16 bytes; surplus bytes
                // would fail the exact comparison below.
                for (int i = 0; i < 20 && got.size() < msg.size(); ++i) {
                    const int32_t n = dev->Recv(buf, sizeof(buf), 1000);
                    if (n > 0)
                        got.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
                }
                if (got == msg)
                    ++good;
                dev->Disconnect();
            }
            dev->Close();
        });
    }
    // Joining comes before the counter and logs are read, so every worker has finished writing.
    for (std::thread& th : threads)
        th.join();
    // 4 threads with 3 rounds each must give 12 exact replies.
    EXPECT_EQ(kThreads * kRounds, good.load());
    // The handshake states of each device went to its own logger: one start per connect.
    for (int t = 0; t < kThreads; ++t) {
        const std::string all = logs[t]->joined();
        int starts = 0;
        // Each search resumes one character past the last match. A start logged to the wrong
        // logger would leave one count below 3 and push another above it.
        for (size_t at = all.find("SSL state (connect): before SSL initialization"); at != std::string::npos;
             at = all.find("SSL state (connect): before SSL initialization", at + 1))
            ++starts;
        EXPECT_EQ(kRounds, starts) << t;
    }
}
