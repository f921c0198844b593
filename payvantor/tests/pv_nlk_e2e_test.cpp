// Nlk payments end to end through the library's exports: a purchase over TCP
// and over a pseudo-terminal, the answer line, the result parameters and the
// receipt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The field of a receipt parameter in the result-parameter text, which
// lists the parameters from the terminal id (15) on.
std::string resultField(const std::string& result, int paramId) {
    const int n = paramId - 15;
    std::vector<std::string> fields;
    size_t from = 0;
    while (true) {
        const size_t at = result.find(',', from);
        fields.push_back(result.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return n < static_cast<int>(fields.size()) ? fields[n] : std::string("<none>");
}

class E2eLinks : public E2e, public ::testing::WithParamInterface<NlkSim::Link> {};

TEST_P(E2eLinks, PurchaseOfProtocol15) {
    NlkSim sim(GetParam(), {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait), NlkSim::sendFrame(kStatusOnline),
                            NlkSim::sendFrame(purchaseAnswer())});
    // The answer files show the receipt as the library hands it out.
    ASSERT_GT(start(sim, "vantor.rec.path = " + dir.path + "/\r\n"), 1);
    const std::string answer = text(vaAuthRequest(id, 15, "1 1 10150 25"));
    EXPECT_EQ("0 ", answer.substr(0, 2)) << answer;
    EXPECT_EQ(0, vaGetLastError(0));
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_NE(std::string::npos, frames[0].find("\"operation\":\"payment\"")) << frames[0];
    EXPECT_NE(std::string::npos, frames[0].find("\"amount\":\"101.50\"")) << frames[0];
    const std::string result = text(vaGetAuthResult(id));
    EXPECT_EQ("10000001", resultField(result, 15)) << result;
    EXPECT_EQ("411111******1111", resultField(result, 19)) << result;
    EXPECT_EQ("123456789012", resultField(result, 32)) << result;
    const std::string receipt = text(vaGetAuthReceipt(id));
    EXPECT_NE(std::string::npos, receipt.find("LINE ONE\r\nLINE TWO\r\nLINE THREE")) << receipt;
    EXPECT_EQ(answer, pvtest::getFile(dir.at("aresult.txt")));
    EXPECT_EQ(receipt, pvtest::getFile(dir.at("arecimg.txt")));
    // No display plug-in is configured: the run goes on without a dialog.
    EXPECT_NE(std::string::npos, logText().find("We work without dialogue!"));
}

TEST_F(E2e, StatusThenAnAnswerCutShortSendsThePurchaseOnce) {
    // The pin pad acknowledges, its answer stops short, then comes whole
    // once the library has given the cut body up: the body's time-out runs
    // from the moment the library reads its "{", so the whole answer is held
    // back until the log says so, however late the library came to it.
    const std::string answer = NlkSim::frame(purchaseAnswer());
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait),
                                   NlkSim::send(answer.substr(0, answer.size() - 10)), NlkSim::awaitRelease(),
                                   NlkSim::send(answer)});
    ASSERT_GT(start(sim), 1);
    std::atomic<bool> answered{false};
    std::atomic<bool> cutSeen{false};
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered.load() && std::chrono::steady_clock::now() < until) {
            if (logText().find("the body is incomplete") != std::string::npos) {
                cutSeen.store(true);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sim.release();
    });
    const std::string line = text(vaAuthRequest(id, 15, "1 1 10150 25"));
    answered.store(true);
    releaser.join();
    EXPECT_TRUE(cutSeen.load()) << "the cut body was not given up";
    EXPECT_EQ("0 ", line.substr(0, 2)) << line;
    EXPECT_EQ(1u, sim.frames().size());
}

TEST_F(E2e, AnswerCutInsideItsBodyThenCloseIsNoApproval) {
    // The operation message is the end of an nlk transaction: half of it,
    // then the line closes, is no answer.
    const std::string answer = NlkSim::frame(purchaseAnswer());
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait),
                                   NlkSim::send(answer.substr(0, answer.size() / 2)), NlkSim::close()});
    ASSERT_GT(start(sim, "prot.sess.tmout.total = 1500\r\n"), 1);
    const std::string line = text(vaAuthRequest(id, 15, "1 1 10150 25"));
    EXPECT_NE("0 ", line.substr(0, 2)) << line;
    EXPECT_EQ(1u, sim.frames().size());
    EXPECT_EQ(std::string::npos, pvtest::getFile(dir.at("trans.dat")).find(",000,"));
}

INSTANTIATE_TEST_SUITE_P(TcpAndSerial, E2eLinks, ::testing::Values(NlkSim::Link::Tcp, NlkSim::Link::Pty),
                         [](const auto& info) { return info.param == NlkSim::Link::Tcp ? "Tcp" : "Pty"; });

} // namespace
} // namespace e2e
