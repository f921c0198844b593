// The scripted Ingenico pin pad itself: what it sends, what it records and
// how it reports a script step that failed.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/DevFactory.h"
#include "framework/logger/GLoggerNull.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/ScriptValues.h"

using basalt::base::GRefPtr;
using pvtest::IngenicoSim;
using pvtest::IngScript;

namespace {

// The other side of the line, played through the framework's own TCP device. It sends and receives
// plain bytes, so a test can build stray bytes and joined frames itself.
class Client {
public:
    explicit Client(uint16_t port) {
        GRefPtr<basalt::logger::ALogger> log(new basalt::logger::GLoggerNull());
        dev = basalt::io::createDevice(log, basalt::io::enDevTypeTcpCli);
        // The result is kept in a field because a fatal gtest assertion cannot be used in a
        // constructor; each test checks it before sending. The null test comes first, so a device
        // that was not created is not called.
        connected = !dev.isNull() && dev->ConnectN(("127.0.0.1:" + std::to_string(port)).c_str(), 2000);
    }
    // True only when a single Send took every byte; a partial send counts as a failure.
    bool send(const std::string& bytes) {
        return dev->Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         1000) == static_cast<int32_t>(bytes.size());
    }
    std::string recv(size_t n, int tmOut = 2000) {
        std::string out(n, '\0');
        size_t got = 0;
        // TCP may deliver one frame in several pieces, so the loop reads on until n bytes are
        // there. The time-out holds for each Recv and not for the whole, and a time-out or a
        // closed link gives back the shorter string received so far.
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
    // The lengths are given explicitly because the expected bytes hold zeros, at which a plain
    // literal would be cut off.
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
    // "junk" holds no start byte, so readFrame drops it and finds the frame behind it.
    ASSERT_TRUE(c.send(std::string("junk") + IngenicoSim::frame("A")));
    // Three header bytes and the five of "PING:" make 8.
    EXPECT_EQ(c.recv(8), IngenicoSim::frame("PING:"));
    // Two frames in one send: each expect step must take exactly its own frame and leave the next
    // in the line.
    ASSERT_TRUE(c.send(IngenicoSim::frame("OK") + IngenicoSim::frame("abc")));
    EXPECT_EQ(c.recv(2), "zz");
    // An empty body is a frame like the others: it satisfies expectAny and is recorded as "".
    ASSERT_TRUE(c.send(IngenicoSim::frame("")));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    EXPECT_TRUE(sim.failures().empty());
    // Frames after the script are recorded too.
    ASSERT_TRUE(c.send(IngenicoSim::frame("late")));
    // Four frames were read by the script's steps and "late" is the fifth, taken by closing()
    // after the last step.
    ASSERT_TRUE(sim.waitFrames(5, 30000));
    EXPECT_EQ(sim.frames(), (std::vector<std::string>{"A", "OK", "abc", "", "late"}));
    EXPECT_EQ(sim.runs(), 1);
}

TEST(IngenicoSim, ReportsFailedSteps) {
    // Three steps fail on the body and let the script go on; the fourth fails for want of a frame
    // and ends it, so the send behind it must not happen.
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript()
                                                .expect("OK")
                                                .expectPrefix("X")
                                                .expectIf([](const std::string&) { return false; }, "nothing")
                                                .expect("never", 300)
                                                .send("unreached"));
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    // Three frames for four expect steps, so step 4 runs out its 300 ms.
    ASSERT_TRUE(c.send(IngenicoSim::frame("ER") + IngenicoSim::frame("Y") + IngenicoSim::frame(std::string("\x1B", 1))));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    const std::vector<std::string> f = sim.failures();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "step 1: expected \"OK\", got \"ER\"");
    EXPECT_EQ(f[1], "step 2: expected a body beginning \"X\", got \"Y\"");
    // "nothing" is the description given to expectIf, and the unprintable byte is shown as an
    // escape.
    EXPECT_EQ(f[2], "step 3: expected nothing, got \"\\x1B\"");
    EXPECT_EQ(f[3], "step 4: no whole frame within 300 ms");
    // The script ended at the failed read: nothing more was sent.
    EXPECT_EQ(c.recv(1, 200), "");
}

TEST(IngenicoSim, CloseEndsTheConnection) {
    IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript().sendBytewise("OK", 1).close());
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    // The frame arrives byte by byte, and recv puts the five bytes together again.
    EXPECT_EQ(c.recv(5), IngenicoSim::frame("OK"));
    ASSERT_TRUE(sim.waitScriptDone(30000));
    unsigned char b = 0;
    // The device answers -1 once the simulator has closed the link, and after that it no longer
    // counts as connected.
    EXPECT_EQ(c.dev->Recv(&b, 1, 1000), -1);
    EXPECT_FALSE(c.dev->isConnected());
}

} // namespace

// With several scripts each connection plays the one its first frame
// chooses, the values that frame carries filled into the later steps; a
// frame none takes is a failure and gets the otherwise script.
TEST(IngenicoSim, EachRequestPlaysTheScriptItsFirstFrameTakes) {
    IngenicoSim sim(IngenicoSim::Line::Tcp);
    // What the opening frame holds in place of @AMOUNT@ is used in the send step: 100.00 is also
    // known as @KOPECKS@, 10000.
    sim.setScripts({IngenicoSim::named("purchase", IngScript().expect("1\x1B@AMOUNT@\x1B").send("SUM @AMOUNT@ @KOPECKS@")),
                    IngenicoSim::named("refund", IngScript().expect("3\x1B@AMOUNT@\x1B@RRN@").send("RRN @RRN@"))},
                   IngenicoSim::named("decline", IngScript().expectAny().send("RC 05")));
    struct Case {
        std::string first, answer, chosen;
    };
    // The literals are split after \x1B because a hex escape takes in every hex digit that
    // follows, so the digits of the amount would become part of it.
    const Case cases[] = {
        {"1\x1B" "100.00\x1B", "SUM 100.00 10000", "request 1: purchase"},
        {"3\x1B" "0.05\x1B" "6123", "RRN 6123", "request 2: refund"},
        // A refund that names no RRN, then an amount of no pin pad's form.
        {"3\x1B" "7.00\x1B", "RRN ", "request 3: refund"},
        {"1\x1B" "100\x1B", "RC 05", "request 4: decline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // A new connection for each case, since the script is chosen once per connection by its
        // first frame.
        Client client(sim.port());
        ASSERT_TRUE(client.connected);
        ASSERT_TRUE(client.send(IngenicoSim::frame(c.first)));
        EXPECT_EQ(client.recv(3 + c.answer.size()), IngenicoSim::frame(c.answer));
        EXPECT_EQ(sim.choices().back(), c.chosen);
    }
    // Only the request that no script takes is a failure; the refund with an empty RRN was taken
    // and answered.
    EXPECT_EQ(sim.failures(),
              (std::vector<std::string>{"request 4: no script takes \"1\\x1B100\\x1B\", answered by decline"}));
}

TEST(ScriptValues, TakenFilledAndBothFormsOfTheAmount) {
    pvtest::ScriptValues v;
    // One amount gives both forms: 5000 kopecks also fill @AMOUNT@ as 50.00. Names without a
    // value, here @RRN@ and @HOST@, stay in the text as they stand.
    EXPECT_TRUE(pvtest::matchValues("0=@KOPECKS@;r=@RECEIPT@", "0=5000;r=000000000026", v));
    EXPECT_EQ(pvtest::fillValues("@AMOUNT@ @KOPECKS@ @RECEIPT@ @RRN@ @HOST@", v), "50.00 5000 000000000026 @RRN@ @HOST@");
    v.clear();
    EXPECT_TRUE(pvtest::matchValues("@AMOUNT@", "0.05", v));
    // The kopecks carry no leading zeros: 0.05 gives "5". The other way round, 7 is padded to
    // "0.07".
    EXPECT_EQ(v["KOPECKS"], "5");
    v.clear();
    EXPECT_TRUE(pvtest::matchValues("@KOPECKS@", "7", v));
    EXPECT_EQ(v["AMOUNT"], "0.07");
    // A name met twice stands for the same run.
    v.clear();
    EXPECT_TRUE(pvtest::matchValues("@RECEIPT@-@RECEIPT@", "25-25", v));
    // The assignment empties the map and hands it on in the same call, so the 25 of the line
    // before cannot decide the result.
    EXPECT_FALSE(pvtest::matchValues("@RECEIPT@-@RECEIPT@", "25-26", v = {}));
    // Inside a longer text, as the nlk pin pad's parts are looked for.
    v.clear();
    EXPECT_TRUE(pvtest::findValues("\"amount\":\"@AMOUNT@\"", "{\"op\":1,\"amount\":\"12.30\"}", v));
    EXPECT_EQ(v["KOPECKS"], "1230");
    // Without its two decimals "12" is not an amount, so the pattern is not found.
    EXPECT_FALSE(pvtest::findValues("\"amount\":\"@AMOUNT@\"", "{\"amount\":\"12\"}", v = {}));
}
