#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "payvantor/sess/EmvSessUnipos.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/AProtObj.h"

using basalt::base::GRefPtr;
using String = basalt::base::string_new<char>;
using vantor::impl::emv::sess::EmvSessUnipos;

namespace {

class UniposMtStatusProt : public prot::base::AProtObj {
public:
    UniposMtStatusProt() : AProtObj(300) {}
    bool execProtocol() override { return true; }
};

class UniposSessMt : public pvtest::SessFixtureT<EmvSessUnipos> {
protected:
    void TearDown() override { unsetenv("PV_DISPLAY_STUB_LOG"); }
};

// The driver's thread reads the dialog result and posts status texts while
// the request thread shows and hides the dialog: the first answer decides
// the result once, and every request reaches the plug-in.
TEST_F(UniposSessMt, DialogResultReadAlongsideDialogRequestsAndStatuses) {
    useStub();
    accept(1, "1 10000 25");
    s->startSessTimer(100000);
    ASSERT_TRUE(s->sessUiOpen(true, false));
    GRefPtr<UniposMtStatusProt> prot(new UniposMtStatusProt());
    ASSERT_TRUE(prot->attach(s.get()));

    constexpr int kStatuses = 30;
    constexpr int kShows = 20;
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::vector<int> seen;
    std::thread driver([&] {
        int i = 0;
        while (!stop.load()) {
            seen.push_back(s->sessUiIsGetDlgRetCode());
            reading.store(true);
            if (i < kStatuses) {
                prot->sendToSubjNewState(5, ("STATUS " + std::to_string(i)).c_str());
                ++i;
            }
        }
        while (i < kStatuses) {
            prot->sendToSubjNewState(5, ("STATUS " + std::to_string(i)).c_str());
            ++i;
        }
    });
    // The requests begin once the driver's thread reads (a busy machine may
    // start it late).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reading.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    for (int i = 0; i < kShows; ++i) {
        EXPECT_TRUE(s->sessUiShow(i % 2 == 0));
        EXPECT_TRUE(s->isContinue());
    }
    stop.store(true);
    driver.join();
    prot->detach(s.get());

    ASSERT_FALSE(seen.empty());
    // Once read, the result stays: OK.
    bool ok = false;
    for (int r : seen) {
        if (ok) {
            EXPECT_EQ(r, 1);
        }
        ok = ok || r == 1;
        EXPECT_TRUE(r == 0 || r == 1) << r;
    }
    EXPECT_EQ(s->sessUiIsGetDlgRetCode(), 1);
    EXPECT_EQ(s->getSessStateMsg(), "STATUS " + std::to_string(kStatuses - 1));
    EXPECT_EQ(uiCommands().size(), 1u + kShows + kStatuses);
}

} // namespace
