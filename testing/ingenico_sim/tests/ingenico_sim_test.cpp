// The scripted Ingenico pin pad itself: what it sends, what it records and
// how it reports a script step that failed.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/DevFactory.h"
#include "framework/logger/GLoggerNull.h"
#include "testing/ingenico_sim/IngenicoSim.h"

using basalt::base::GRefPtr;
using pvtest::IngenicoSim;
using pvtest::IngScript;

namespace {

class Client {
public:
    explicit Client(uint16_t port) {
        GRefPtr<basalt::logger::ALogger> log(new basalt::logger::GLoggerNull());
        dev = basalt::io::createDevice(log, basalt::io::enDevTypeTcpCli);
        connected = !dev.isNull() && dev->ConnectN(("127.0.0.1:" + std::to_string(port)).c_str(), 2000);
    }
    bool send(const std::string& bytes) {
        return dev->Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         1000) == static_cast<int32_t>(bytes.size());
    }
    std::string recv(size_t n, int tmOut = 2000) {
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            const int32_t r = dev->Recv(reinterpret_cast<unsigned char*>(&out[got]), static_cast<int32_t>(n - got), tmOut);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    GRefPtr<basalt::io::IDevice> dev;
    bool connected = false;
};

TEST(IngenicoSim, FramesAndHeaders) {
    EXPECT_EQ(IngenicoSim::frame(""), std::string("\x01\x00\x00", 3));
    EXPECT_EQ(IngenicoSim::frame("OK"), std::string("\x01\x00\x02OK", 5));
    EXPECT_EQ(IngenicoSim::header(300), std::string("\x01\x01\x2C", 3));
}

TEST(IngenicoSim, PlaysStepsAndRecordsFrames) {
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript()
                                                .expect("A")
                                                .send("PING:")
                                                .expectPrefix("O")
                                                .expectIf([](const std::string& b) { return b.size() == 3; }, "3 bytes")
                                                .sendRaw("zz")
                                                .expectAny());
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.send(std::string("junk") + IngenicoSim::frame("A")));
    EXPECT_EQ(c.recv(8), IngenicoSim::frame("PING:"));
    ASSERT_TRUE(c.send(IngenicoSim::frame("OK") + IngenicoSim::frame("abc")));
    EXPECT_EQ(c.recv(2), "zz");
    ASSERT_TRUE(c.send(IngenicoSim::frame("")));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    EXPECT_TRUE(sim.failures().empty());
    // Frames after the script are recorded too.
    ASSERT_TRUE(c.send(IngenicoSim::frame("late")));
    ASSERT_TRUE(sim.waitFrames(5, 30000));
    EXPECT_EQ(sim.frames(), (std::vector<std::string>{"A", "OK", "abc", "", "late"}));
    EXPECT_EQ(sim.runs(), 1);
}

TEST(IngenicoSim, ReportsFailedSteps) {
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript()
                                                .expect("OK")
                                                .expectPrefix("X")
                                                .expectIf([](const std::string&) { return false; }, "nothing")
                                                .expect("never", 300)
                                                .send("unreached"));
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.send(IngenicoSim::frame("ER") + IngenicoSim::frame("Y") + IngenicoSim::frame(std::string("\x1B", 1))));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    const std::vector<std::string> f = sim.failures();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "step 1: expected \"OK\", got \"ER\"");
    EXPECT_EQ(f[1], "step 2: expected a body beginning \"X\", got \"Y\"");
    EXPECT_EQ(f[2], "step 3: expected nothing, got \"\\x1B\"");
    EXPECT_EQ(f[3], "step 4: no whole frame within 300 ms");
    // The script ended at the failed read: nothing more was sent.
    EXPECT_EQ(c.recv(1, 200), "");
}

TEST(IngenicoSim, CloseEndsTheConnection) {
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript().sendBytewise("OK", 1).close());
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(c.recv(5), IngenicoSim::frame("OK"));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    unsigned char b = 0;
    EXPECT_EQ(c.dev->Recv(&b, 1, 1000), -1);
    EXPECT_FALSE(c.dev->isConnected());
}

} // namespace
