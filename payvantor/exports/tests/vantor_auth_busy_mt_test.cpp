// Two callers at once: a request while another runs is refused at once with
// 941 and leaves the running one alone; each caller's answer text stays its
// own until that caller's next call.
#include "vantor_auth_fixture.h"
#include "vantor_other_register.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "framework/base/GMutex.h"
#include "payvantor/req/RequestGate.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/AState.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/support/Elapsed.h"

using namespace authtest;

namespace {

const char BUSY_LINE[] = "941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"";

// An approved purchase that keeps the pin pad a while: requests and polls
// made meanwhile may meet it running (the test's verdict does not hang on it).
std::vector<std::string> slowPurchase(int ms) {
    std::vector<std::string> s = purchaseScript();
    s.insert(s.begin() + 1, "WAIT " + std::to_string(ms));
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
// process of its own runs, a request here is refused at once with
// 941 and sends nothing; the other process's purchase is approved, and the
// turn is free again after it.
TEST_F(AuthBusy, SecondProcessOnThePinPadIsRefused) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the other register is a helper program, which the thread sanitizer's build does not make";
#endif
    const int32_t id = begin(heldPurchase());
    const pid_t pid = startOther({"purchase", "-1", home.path});
    ASSERT_GT(pid, 0);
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

// The turn is named by what it guards. A purchase of another process runs
// (a program of its own) with a VESPRAHOME that is this one's directory
// reached by another path (a bind mount in a mount namespace of its own,
// the directory renamed while it runs), or another directory on this pin
// pad. A request here is refused at once with 941: for the one directory
// even on a pin pad of its own, for the one pin pad even from a directory
// of its own.
TEST_F(AuthBusy, OneDirectoryOrOnePinPadIsOneTurn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the other register is a helper program, which the thread sanitizer's build does not make";
#endif
    enum class Way { BindMount, Rename, OtherDirectory };
    for (const Way way : {Way::BindMount, Way::Rename, Way::OtherDirectory}) {
        SCOPED_TRACE(way == Way::BindMount ? "bind mount" : way == Way::Rename ? "rename" : "other directory");
        const int32_t id = begin(heldPurchase());
        pvtest::TempDir mnt("pv_auth_mnt");
        const std::string moved = home.path + ".moved";
        if (way == Way::OtherDirectory) {
            // Another directory with the same configuration, on this pin pad.
            std::filesystem::create_directories(mnt.at("res"));
            std::filesystem::copy_file(home.at("res/payvantor.cfg"), mnt.at("res/payvantor.cfg"));
        }
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::vector<std::string> args{"purchase", std::to_string(ready[1]),
                                      way == Way::Rename ? home.path : mnt.path};
        if (way == Way::BindMount)
            args.push_back(home.path);
        const pid_t pid = startOther(args);
        close(ready[1]);
        ASSERT_GT(pid, 0);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        if (c == 's') {
            reapOther(pid, 20000);
            GTEST_SKIP() << "no mount namespace of the test's own with a bind mount (unshare or mount refused)";
        }
        ASSERT_TRUE(waitRequests(1));
        // The same directory through another path, on a pin pad of its own.
        pvtest::PinpadScriptSim other(purchaseScript());
        if (way != Way::OtherDirectory)
            set("vantor.pinpad.line.port", std::to_string(other.port()));
        if (way == Way::Rename) {
            ASSERT_EQ(rename(home.path.c_str(), moved.c_str()), 0);
            setenv("VESPRAHOME", moved.c_str(), 1);
        }
        const auto t0 = Clock::now();
        const std::string answer = vaAuthRequest(id, 15, "1 1 500 26");
        const long took = msSince(t0);
        if (way == Way::Rename) {
            EXPECT_EQ(rename(moved.c_str(), home.path.c_str()), 0);
            setenv("VESPRAHOME", home.path.c_str(), 1);
        }
        EXPECT_EQ(answer, BUSY_LINE);
        EXPECT_LT(took, kAtOnceMs);
        EXPECT_EQ(other.connections(), 0);
        sim->release();
        EXPECT_EQ(reapOther(pid, 20000), 0) << "the other process's purchase";
        EXPECT_EQ(sim->requests().size(), 1u);
        vaReleaseInstance(id);
        m_id = 0;
    }
}

// A register stopped (Ctrl-Z, a debugger) while it holds the locks of these
// names, as a process that shares them machine-wide would hold them, keeps
// nothing of this register's own waiting: its purchase, its asynchronous
// request with the status polls and a cancelling poll, the error texts, the
// protocol lock and its own state file.
TEST_F(AuthBusy, StoppedProcessHoldingTheLockNamesHoldsUpNothingHere) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the other register is a helper program, which the thread sanitizer's build does not make";
#endif
    const std::string stateLock = prot::base::AState::fileLockName(work.at("astate.dat").c_str()).c_str();
    // The names held, and another process's state file, whose lock is of its own.
    const pid_t pid = startStoppedHolder({"vantorapi", "m_mtCancel", "cMtGetOpSt", "cMtRequest", "cProtObjMutex",
                                          "m_mtSetGetState", "m_mtFlState", "--open", stateLock + ".other"});
    ASSERT_GT(pid, 0) << "the other register did not stop holding the names";

    const int32_t id = begin(slowPurchase(300), "prot.ecr.cancel.async = 1\r\n");
    auto work_here = std::async(std::launch::async, [&] {
        std::string out = vaAuthRequest(id, 15, "1 1 10000 25");
        out += "|";
        out += vaGetErrorDescription(999001);
        sim->setScript(slowPurchase(300));
        out += "|";
        out += vaAuthRequestAsync(id, 15, "1 1 10000 26");
        if (waitRequests(2))
            out += std::string("|") + vaGetOpStatus(id, true);
        out += "|" + pollFinal(id);
        pvtest::PinpadScriptDriver driver;
        const uint32_t prot = driver.getProtMutex().lock(2000);
        if (prot != basalt::base::GMutex::LOCK_TIMEOUT)
            driver.getProtMutex().unlock();
        out += "|" + std::to_string(prot);
        basalt::base::GRefPtr<prot::base::AState> state(
            new prot::base::AState(basalt::base::GRefPtr<basalt::logger::ALogger>(), work.at("astate.dat").c_str()));
        state->setState(20);
        out += state->loadState() ? "|state" : "|no state";
        return out;
    });
    const bool done = work_here.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(done) << "a call here waited for the stopped process";
    const std::string out = work_here.get();
    EXPECT_EQ(out.rfind("0 \"OK\" |ipp320|530 START|", 0), 0u) << out;
    EXPECT_NE(out.find("|0|state"), std::string::npos) << out;
    EXPECT_EQ(pvtest::getFile(work.at("astate.dat")), "20;enLev20RcOk\r\n");
}

// A turn that cannot be kept from other processes (something that is no
// lock file at its name) ends the request with 981 before the pin pad, and
// nothing is recorded. The log says why each time; the lock file's path is
// reported once a process, so the first time this process meets the name
// (a home made later may get an earlier one's inode, and with it its name).
TEST_F(AuthBusy, TurnThatCannotBeSharedIsRefusedBeforeThePinPad) {
    static std::set<std::string> reported;
    const int32_t id = begin(purchaseScript());
    const std::string path = pv::namedMutexPath(vantor::req::requestTurnLockName().c_str());
    ASSERT_EQ(mkdir(pv::namedMutexDir().c_str(), 0700) == 0 || errno == EEXIST, true);
    // A directory made earlier with this inode left its lock file.
    unlink(path.c_str());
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
    EXPECT_NE(logText().find("cannot be kept from other processes"), std::string::npos);
    if (reported.insert(path).second) {
        EXPECT_NE(logText().find(path), std::string::npos);
    }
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
