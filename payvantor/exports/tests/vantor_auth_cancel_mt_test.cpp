// Cancelling an asynchronous request: the cancelling poll (at once with
// "prot.ecr.cancel.async" "1", else when the thread has ended), one cancel
// per request, a second start refused while the first runs, and the release
// ending a running request thread.
#include "vantor_auth_fixture.h"

using namespace authtest;

namespace {

// Reads the text so the call is not dropped.
void touchText(const char* text) {
    volatile size_t n = std::char_traits<char>::length(text);
    (void)n;
}

std::vector<std::string> waitingScript(const char* afterCancel = nullptr) {
    std::vector<std::string> s = {"STATUS 4 ВСТАВЬТЕ КАРТУ", "WAITCANCEL"};
    if (afterCancel != nullptr)
        s.push_back(afterCancel);
    s.push_back("RC 2");
    s.push_back("END");
    return s;
}

class AuthCancel : public AuthExports {
protected:
    // Starts the request and waits until the pin pad waits for the cancel.
    void startWaiting(int32_t id) {
        ASSERT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 25"), "530 START");
        ASSERT_TRUE(waitRequests(1));
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && std::string(vaGetOpStatus(id, false)) != "#04ВСТАВЬТЕ КАРТУ")
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    long msSince(Clock::time_point t0) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
    size_t count(const std::string& fragment) {
        const std::string text = logText();
        size_t n = 0;
        for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
            ++n;
        return n;
    }
};

TEST_F(AuthCancel, AsynchronousCancelReturnsAtOnceAndIsPostedOnce) {
    // After the cancel the pin pad holds its answer until the test lets it
    // go: a cancelling poll that waited for the thread would not return.
    const int32_t id = start(waitingScript("HOLD"), "prot.ecr.cancel.async = 1\r\n");
    startWaiting(id);
    const auto t0 = Clock::now();
    const std::string st = vaGetOpStatus(id, true);
    EXPECT_LT(msSince(t0), 10000);
    EXPECT_FALSE(st.empty());
    // A second cancelling poll of the same request posts nothing.
    vaGetOpStatus(id, true);
    EXPECT_EQ(count("set event EvProtCancel!"), 1u);
    sim->release();
    const std::string final = pollFinal(id);
    ASSERT_FALSE(final.empty());
    EXPECT_EQ(final[0], '&');
    EXPECT_NE(final.substr(0, 2), "&0");
    EXPECT_TRUE(sim->cancelSeen());
    EXPECT_EQ(count("set event EvProtCancel!"), 1u);
}

TEST_F(AuthCancel, DefaultCancelWaitsForTheThreadToEnd) {
    const int32_t id = start(waitingScript("WAIT 300"));
    startWaiting(id);
    const auto t0 = Clock::now();
    vaGetOpStatus(id, true);
    EXPECT_GE(msSince(t0), 250);
    EXPECT_TRUE(sim->cancelSeen());
    basalt::base::GRefPtr<vantor::req::AuthThread> thread = vantor::req::getAuthThread();
    ASSERT_FALSE(thread.isNull());
    EXPECT_FALSE(thread->isRunning());
    EXPECT_EQ(pollFinal(id).substr(0, 1), "&");
}

// A second start while a request runs is refused with 941 and leaves the
// running one alone: nothing is cancelled, the first keeps the pin pad and its
// own answer reaches the poller; once it has answered, the next start runs.
TEST_F(AuthCancel, SecondStartWhileOneRunsIsRefusedAndLeavesItRunning) {
    const int32_t id = start(waitingScript());
    startWaiting(id);
    basalt::base::GRefPtr<vantor::req::AuthThread> first = vantor::req::getAuthThread();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(std::string(vaAuthRequestAsync(id, 15, "1 3 30000 26")),
              "&941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"");
    EXPECT_FALSE(sim->cancelSeen());
    EXPECT_TRUE(first->isRunning());
    EXPECT_EQ(vantor::req::getAuthThread().get(), first.get());
    EXPECT_EQ(std::string(vaGetOpStatus(id, false)), "#04ВСТАВЬТЕ КАРТУ");
    ASSERT_EQ(sim->requests().size(), 1u);

    // The first request ends by its own cancel, and only then is the turn free.
    vaGetOpStatus(id, true);
    const std::string final = pollFinal(id);
    ASSERT_FALSE(final.empty());
    EXPECT_EQ(final[0], '&');
    EXPECT_NE(final.substr(0, 2), "&0");
    sim->setScript(purchaseScript());
    EXPECT_STREQ(vaAuthRequestAsync(id, 15, "1 1 500 26"), "530 START");
    EXPECT_EQ(pollFinal(id), "&0 \"OK\" ");
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[1], "REQ 1 500 26");
}

// The answer of a purchase that a refused second start met is the poller's,
// not lost to a request that replaced it: the refund is never sent.
TEST_F(AuthCancel, RefusedSecondStartKeepsTheFirstAnswer) {
    std::vector<std::string> script = purchaseScript();
    script.insert(script.begin() + 1, "HOLD");
    const int32_t id = start(script);
    ASSERT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 25"), "530 START");
    ASSERT_TRUE(sim->waitHeld(30000));
    EXPECT_EQ(std::string(vaAuthRequestAsync(id, 15, "1 3 30000 26")).rfind("&941 ", 0), 0u);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 3 30000 26")).rfind("941 ", 0), 0u);
    EXPECT_FALSE(sim->cancelSeen());
    sim->release();
    EXPECT_EQ(pollFinal(id), "&0 \"OK\" ");
    EXPECT_STREQ(vaGetAuthReceipt(id), "ОПЛАТА\r\nОДОБРЕНО");
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], "REQ 1 10000 25");
}

TEST_F(AuthCancel, ReleaseEndsTheRunningThreadFirst) {
    const int32_t id = start(waitingScript());
    startWaiting(id);
    EXPECT_TRUE(vaReleaseInstance(id));
    EXPECT_FALSE(vantor::req::hasAuthThread());
    EXPECT_TRUE(sim->cancelSeen());
}

TEST_F(AuthCancel, StatusReceiptAndResultReadWhileTheRequestRuns) {
    const int32_t id = start(purchaseScript());
    ASSERT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 25"), "530 START");
    // Each export has one caller at a time (their texts are shared buffers):
    // one thread polls the status, another reads receipt and result.
    std::atomic<bool> sawFinal{false};
    std::thread reader([&] {
        while (!sawFinal.load()) {
            touchText(vaGetAuthReceipt(id));
            touchText(vaGetAuthResult(id));
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && !sawFinal.load()) {
        const std::string st = vaGetOpStatus(id, false);
        if (!st.empty() && st[0] == '&')
            sawFinal.store(true);
    }
    sawFinal.store(true);
    reader.join();
    EXPECT_EQ(std::string(vaGetOpStatus(id, false)), "&0 \"OK\" ");
    EXPECT_STREQ(vaGetAuthReceipt(id), "ОПЛАТА\r\nОДОБРЕНО");
}

} // namespace
