// Two callers at once: a request while another runs is refused at once with
// 941 and leaves the running one alone; each caller's answer text stays its
// own until that caller's next call.
#include "vantor_auth_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>

#include "payvantor/req/RequestGate.h"
#include "platform/pv_named_mutex.h"
#include "testing/support/Elapsed.h"

using namespace authtest;

namespace {

const char BUSY_LINE[] = "941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"";

// An approved purchase that keeps the pin pad busy until the test lets it
// go on (sim->release()): however slow the machine, the other calls meet it
// running.
std::vector<std::string> heldPurchase() {
    std::vector<std::string> s = purchaseScript();
    s.insert(s.begin() + 1, "HOLD");
    return s;
}

// A bound for calls that must not wait for the held request: a loaded
// machine's, far below the hold.
constexpr long kAtOnceMs = 10000;

// A thread that runs one call and stays alive (its texts with it) until
// released.
class Caller {
public:
    explicit Caller(std::function<std::string()> call)
        : m_thread([this, call] {
              m_answer.set_value(call());
              m_release.get_future().wait();
          }) {}
    ~Caller() {
        release();
        m_thread.join();
    }
    std::string answer() { return m_future.get(); }
    bool answered() { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void release() {
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<std::string> m_answer;
    std::future<std::string> m_future = m_answer.get_future();
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

class AuthBusy : public AuthExports {
protected:
    // The main session goes with each test, so that the next one starts anew.
    void TearDown() override {
        if (m_id > 1)
            vaReleaseInstance(m_id);
    }
    int32_t begin(const std::vector<std::string>& script, const std::string& extra = "") {
        m_id = start(script, extra);
        return m_id;
    }
    int32_t m_id = 0;
    long msSince(Clock::time_point t0) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
};

TEST_F(AuthBusy, TwoRequestsAtOnceOneRunsTheOtherIsRefused) {
    const int32_t id = begin(heldPurchase());
    std::atomic<int> ready{0};
    auto call = [&](const char* request) {
        return [&, request] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            return std::string(vaAuthRequest(id, 15, request));
        };
    };
    std::string a, b;
    {
        Caller first(call("1 1 10000 25"));
        Caller second(call("1 1 500 26"));
        // One is refused while the other holds the pin pad.
        EXPECT_TRUE(pvtest::waitUntil([&] { return first.answered() || second.answered(); }, 30000));
        sim->release();
        a = first.answer();
        b = second.answer();
    }
    EXPECT_EQ((a == BUSY_LINE) + (b == BUSY_LINE), 1) << a << " | " << b;
    EXPECT_EQ((a == "0 \"OK\" ") + (b == "0 \"OK\" "), 1) << a << " | " << b;
    EXPECT_EQ(sim->requests().size(), 1u);
}

TEST_F(AuthBusy, RefusalComesAtOnceAndLeavesTheRunningRequestAlone) {
    const int32_t id = begin(heldPurchase(), "vantor.rec.path = " + work.path + "/\r\n");
    Caller running([&] { return std::string(vaAuthRequest(id, 15, "1 1 10000 25")); });
    ASSERT_TRUE(waitRequests(1));

    const auto t0 = Clock::now();
    const char* refused = vaAuthRequest(id, 15, "1 1 500 26");
    EXPECT_STREQ(refused, BUSY_LINE);
    EXPECT_EQ(vaAuthRequestFl(id, 15, "1 1 500 26"), 941);
    EXPECT_EQ(std::string(vaAuthRequestAsync(id, 15, "1 1 500 26")), std::string("&") + BUSY_LINE);
    EXPECT_LT(msSince(t0), kAtOnceMs);

    sim->release();
    EXPECT_EQ(running.answer(), "0 \"OK\" ");
    EXPECT_FALSE(vantor::req::hasAuthThread());
    EXPECT_EQ(sim->requests().size(), 1u);
    // The answer files are the running request's.
    EXPECT_EQ(pvtest::getFile(work.at("aresult.txt")), "0 \"OK\" ");
    // The refused caller's text is still its own.
    EXPECT_STREQ(refused, BUSY_LINE);
    // The turn is free again.
    sim->setScript(purchaseScript());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 500 27"), "0 \"OK\" ");
}

TEST_F(AuthBusy, EachCallerKeepsItsOwnAnswerText) {
    const int32_t id = begin(purchaseScript());
    const char* mine = vaAuthRequest(id, 15, "1 1 10000 25");
    const std::string mineCopy = mine;
    ASSERT_EQ(mineCopy, "0 \"OK\" ");
    const char* mineResult = vaGetAuthResult(id);
    const std::string mineResultCopy = mineResult;

    sim->setScript({"STATUS 4 ВСТАВЬТЕ КАРТУ", "FIELD 21 500", "RC 5", "END"});
    std::string otherAnswer, otherResult;
    {
        Caller other([&] {
            otherAnswer = vaAuthRequest(id, 15, "1 1 500 26");
            otherResult = vaGetAuthResult(id);
            return otherAnswer;
        });
        other.answer();
        // The other caller is still alive with its texts: this thread's
        // texts are what they were.
        EXPECT_EQ(std::string(mine), mineCopy);
        EXPECT_EQ(std::string(mineResult), mineResultCopy);
    }
    EXPECT_NE(otherAnswer.substr(0, 2), "0 ");
    EXPECT_NE(otherResult, mineResultCopy);
    EXPECT_EQ(std::string(mine), mineCopy);
}

TEST_F(AuthBusy, AsynchronousRequestHoldsTheTurnUntilItAnswers) {
    const int32_t id = begin(heldPurchase());
    ASSERT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 25"), "530 START");
    ASSERT_TRUE(waitRequests(1));
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 500 26"), BUSY_LINE);
    sim->release();
    EXPECT_EQ(pollFinal(id), "&0 \"OK\" ");
    // Once the final answer is posted the next request runs.
    sim->setScript(purchaseScript());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 500 27"), "0 \"OK\" ");
    EXPECT_EQ(sim->requests().size(), 2u);
}

// Two processes with one VESPRAHOME on one pin pad: while a purchase of a
// forked copy of this process runs, a request here is refused at once with
// 941 and sends nothing; the other process's purchase is approved, and the
// turn is free again after it.
TEST_F(AuthBusy, SecondProcessOnThePinPadIsRefused) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the forked copy runs threads of its own, which the thread sanitizer does not follow after a fork";
#endif
    const int32_t id = begin(heldPurchase());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(std::string(vaAuthRequest(id, 15, "1 1 10000 25")) == "0 \"OK\" " ? 0 : 1);
    ASSERT_TRUE(waitRequests(1));
    const auto t0 = Clock::now();
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 500 26"), BUSY_LINE);
    EXPECT_EQ(std::string(vaAuthRequestAsync(id, 15, "1 1 500 26")), std::string("&") + BUSY_LINE);
    EXPECT_LT(msSince(t0), kAtOnceMs);
    // The simulator runs in this process: the other one's purchase goes on.
    sim->release();
    int status = -1;
    // A minute at most: an ASan child's exit on a loaded machine takes long.
    const auto childEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < childEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's purchase: " << status;
    EXPECT_EQ(sim->requests().size(), 1u);
    sim->setScript(purchaseScript());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 500 27"), "0 \"OK\" ");
}

// A turn that cannot be kept from other processes (something that is no
// lock file at its name) ends the request with 981 before the pin pad, and
// nothing is recorded.
TEST_F(AuthBusy, TurnThatCannotBeSharedIsRefusedBeforeThePinPad) {
    const int32_t id = begin(purchaseScript());
    const std::string path = pv::namedMutexPath(vantor::req::requestTurnLockName().c_str());
    ASSERT_EQ(mkdir(pv::namedMutexDir().c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(mkdir((path + "/in").c_str(), 0700), 0);
    const std::string refused = vaAuthRequest(id, 15, "1 1 10000 25");
    const std::string refusedAsync = vaAuthRequestAsync(id, 15, "1 1 10000 25");
    rmdir((path + "/in").c_str());
    rmdir(path.c_str());
    EXPECT_EQ(refused.rfind("981 ", 0), 0u) << refused;
    EXPECT_EQ(refusedAsync.rfind("&981 ", 0), 0u) << refusedAsync;
    EXPECT_EQ(sim->connections(), 0);
    EXPECT_FALSE(pvtest::exists(work.at("trans.dat")));
    EXPECT_NE(logText().find(path), std::string::npos);
    // Shared again: the purchase runs.
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 10000 26"), "0 \"OK\" ");
}

// A call with an instance id that no session carries is answered at once
// and leaves the running request alone: it neither takes its turn nor ends
// its thread.
TEST_F(AuthBusy, UnknownInstanceIsAnsweredWithoutTheTurn) {
    const int32_t id = begin(heldPurchase());
    ASSERT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 25"), "530 START");
    ASSERT_TRUE(waitRequests(1));
    const int32_t unknown = id + 1000;
    EXPECT_STREQ(vaAuthRequest(unknown, 15, "1 1 500 26"), "981 \"\"");
    EXPECT_STREQ(vaAuthRequestAsync(unknown, 15, "1 1 500 26"), "&981 SYSTEM ERROR 1");
    sim->release();
    EXPECT_EQ(pollFinal(id), "&0 \"OK\" ");
    EXPECT_EQ(sim->requests().size(), 1u);
    // With nothing running, the unknown id still never reaches the pin pad.
    EXPECT_STREQ(vaAuthRequest(unknown, 15, "1 1 500 27"), "981 \"\"");
    EXPECT_EQ(sim->connections(), 1);
}

} // namespace
