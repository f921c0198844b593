// Library calls that outlive their request. The library's call thread: a
// call that ends within its bound gives its result; one that outlives the
// bound is given up, goes on with its own state while the caller's is gone,
// and the thread's last task runs after it. The bridge with a stand-in
// library that does not return, or returns late.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/sys/IGSystem.h"
#include "orvena_fixture.h"
#include "prot/impl/pinpad/orvena/KolvaCallThread.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"

namespace orvenatest {
namespace {

using namespace prot::base;
using Names = std::vector<std::string>;

using prot::impl::pinpad::orvena::KolvaCallThread;

// The session's total as the system's timer counts it, except that it does
// not run out before the stand-in says a held KOLVA_Proc is in (at most half a
// minute): however slow the machine, the total ends the request inside that
// call. Read on the request's thread only.
class TotalAfterHeldCall : public basalt::sys::ATimer {
public:
    explicit TotalAfterHeldCall(std::string dir) : m_dir(std::move(dir)), m_timer(basalt::sys::getSystem()->createTimer()) {}
    bool isStarted() override { return m_timer->isStarted(); }
    uint32_t getTimeout() override { return m_timer->getTimeout(); }
    uint32_t start(uint32_t period) override { return m_timer->start(period); }
    uint32_t restart() override { return m_timer->restart(); }
    void stop() override { m_timer->stop(); }
    uint32_t getTimeLeft() override {
        const uint32_t left = m_timer->getTimeLeft();
        if (left == 0 && m_timer->isStarted() && !m_callIn) {
            m_callIn = kolva_standin::callHeld(m_dir) || m_timer->getElapsed() > 30000;
            if (!m_callIn)
                return 1;
        }
        return left;
    }
    uint32_t getElapsed() override { return m_timer->getElapsed(); }

private:
    std::string m_dir;
    GRefPtr<basalt::sys::ATimer> m_timer;
    bool m_callIn = false;
};

TEST(KolvaCallThread, GivenUpCallFinishesOnItsOwnState) {
    std::shared_ptr<KolvaCallThread> calls = KolvaCallThread::start();
    ASSERT_NE(calls, nullptr);
    int rc = 0;
    ASSERT_TRUE(calls->run([] { return 7; }, nullptr, &rc));
    EXPECT_EQ(rc, 7);

    // The call holds until released; the bound gives up after a few polls.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto written = std::make_shared<int>(0);
    int polls = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(calls->run(
        [release, written] {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *written = 42;
            return 0;
        },
        [&polls] { return ++polls < 3; }, &rc));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(calls->isGivenUp());
    EXPECT_EQ(KolvaCallThread::givenUpRunning(), 1);
    // No further call is taken.
    EXPECT_FALSE(calls->run([] { return 1; }, nullptr, &rc));

    auto lastSaw = std::make_shared<std::atomic<int>>(-1);
    calls->end([written, lastSaw] { lastSaw->store(*written); });
    calls.reset();
    release->store(true);
    ASSERT_TRUE(kolva_standin::waitUntil([] { return KolvaCallThread::givenUpRunning() == 0; }, 5000));
    EXPECT_EQ(lastSaw->load(), 42);
}

// A library whose KOLVA_Proc does not return: the request ends with the
// session's total (969), the library stays loaded with the call in it, and
// a later request is answered 941 without touching it. Once the call
// returns, its answer is only logged; the library is closed and unloaded
// and the next request runs as ever, with its own answer.
TEST_F(OrvenaRun, LibraryThatDoesNotReturnHoldsNoRequest) {
    rt.setProperty("prot.sess.tmout.total", "300");
    sess->useSessTimer(new TotalAfterHeldCall(dir.path));
    script("params=ResponseCode=00\nparams=PAN=4111111111111111\nproc_hang=1\n");
    // The call is held until released below: the request has ended by
    // itself, with the total.
    run();
    EXPECT_EQ("969", code());
    EXPECT_EQ("Error,KOLVA_Proc,TmOut!", text());
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc"}), functions());
    EXPECT_TRUE(isMapped(standinPath()));
    // The terminal had the purchase: it is recorded.
    EXPECT_FALSE(request->isRefusedBeforePinPad());
    // The bridge of that request is gone while its call still runs.
    bridge.reset();

    receipt->clearReceipt(nullptr);
    run();
    EXPECT_EQ("941", code());
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc"}), functions());
    // The terminal never saw this one: nothing of it is recorded.
    EXPECT_TRUE(request->isRefusedBeforePinPad());

    ASSERT_TRUE(kolva_standin::release(dir.path));
    ASSERT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_ProcEnd", "KOLVA_GetRsp", "KOLVA_Close"}), functions());
    EXPECT_FALSE(isMapped(standinPath()));
    EXPECT_TRUE(log->contains("Late answer, not taken: ResponseCode = 00")) << log->joined();
    EXPECT_TRUE(log->contains("Late answer, not taken: PAN = 411111******1111")) << log->joined();
    EXPECT_FALSE(log->contains("4111111111111111"));
    EXPECT_EQ("941", code());

    // The next request, with a total a loaded machine stays within.
    std::filesystem::remove(kolva_standin::journalPath(dir.path));
    rt.setProperty("prot.sess.tmout.total", "60000");
    script("params=ResponseCode=05\n");
    run();
    EXPECT_EQ("005", code());
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_GetRsp", "KOLVA_Close"}), functions());
}

// A KOLVA_Proc that answers (approved) after the session's total: the
// request has ended with 969 and the answer, fetched by the library's own
// thread after the bridge is gone, is logged and becomes nobody's.
TEST_F(OrvenaRun, LateAnswerIsNoAnswer) {
    rt.setProperty("prot.sess.tmout.total", "200");
    sess->useSessTimer(new TotalAfterHeldCall(dir.path));
    // The call answers once the request has ended.
    script("params=ResponseCode=00\nparams=RRN=123456789012\nproc_hang=1\n");
    run();
    EXPECT_EQ("969", code());
    bridge.reset();
    ASSERT_TRUE(kolva_standin::release(dir.path));
    ASSERT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
    EXPECT_EQ((Names{"KOLVA_Init", "KOLVA_Proc", "KOLVA_ProcEnd", "KOLVA_GetRsp", "KOLVA_Close"}), functions());
    EXPECT_TRUE(log->contains("Late answer, not taken: RRN = 123456789012")) << log->joined();
    EXPECT_EQ("969", code());
    EXPECT_EQ("", param(F_RRN));
    EXPECT_FALSE(isMapped(standinPath()));
}

} // namespace
} // namespace orvenatest
