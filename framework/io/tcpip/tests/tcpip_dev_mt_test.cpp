/*
 * Runs four clients at once, each with its own echo peer, socket layer and device but on one
 * common logger. Each thread sends a 64-byte pattern, gathers the echo and, in some rounds,
 * provokes a receive time-out. Failures are counted in an atomic and asserted in the main thread
 * after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TcpPeer.h"

using namespace basalt::io;
using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::TcpSocketWrapper;

namespace {

// Devices on several threads share the receive time-out warning and the logger.
TEST(TcpipDevMt, ClientsOnSeveralThreads)
{
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<pvtest::TcpPeer>> peers;
    for (int i = 0; i < kThreads; ++i)
        peers.push_back(std::make_unique<pvtest::TcpPeer>(pvtest::TcpPeer::Mode::Echo));
    {
        // The warning flag is the process's: another error clears what the
        // time-outs of earlier tests (or of this one, repeated) left.
        GRefPtr<ISocketAL> sock(new TcpSocketWrapper(ADevice::LoggerRef(log)));
        GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, ADevice::LoggerRef(log)));
        // Has to run before the threads start: with the flag still set no time-out would log its
        // warning, and the last expectation would fail.
        ASSERT_FALSE(dev->Open(GRefPtr<ADevPar>()));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run. The references stay valid
        // since the joins come before those locals end.
        threads.emplace_back([&, t] {
            GRefPtr<ISocketAL> sock(new TcpSocketWrapper(ADevice::LoggerRef(log)));
            GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, ADevice::LoggerRef(log)));
            if (!dev->ConnectN(peers[t]->hostPort().c_str(), 2000)) {
                ++failures;
                return;
            }
            unsigned char msg[64];
            for (int i = 0; i < 64; ++i)
                msg[i] = static_cast<unsigned char>(t * 64 + i);
            for (int round = 0; round < 50; ++round) {
                if (dev->Send(msg, 64, 1000) != 64) {
                    ++failures;
                    return;
                }
                std::string back;
                unsigned char buf[64];
                for (int i = 0; i < 20 && back.size() < 64; ++i) {
                    // The echo may arrive in pieces, so each call asks just for what is missing.
                    const int32_t n = dev->Recv(buf, static_cast<int32_t>(64 - back.size()), 1000);
                    if (n <= 0)
                        break;
                    back.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
                }
                if (back != std::string(reinterpret_cast<char*>(msg), 64))
                    ++failures;
                // In rounds 0, 10, 20, 30 and 40 the echo has been read completely, so a further
                // receive must time out after 5 ms.
                if (round % 10 == 0 && (dev->Recv(buf, 8, 5) != -1 || dev->getError() != enDevErrTmOut))
                    ++failures;
            }
            dev->Close();
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_TRUE(log->contains("Warning!Expired rec.timeout!"));
}

} // namespace
