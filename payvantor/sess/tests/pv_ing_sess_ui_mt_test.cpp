/*
 * Runs status messages from a driver thread against menus and state texts from the request thread,
 * over one session and a stubbed display. The answers, the last status and the number of commands
 * then show that nothing was lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/AProtObj.h"

using basalt::base::GRefPtr;
using String = basalt::base::string_new<char>;

namespace {

class IngUiMtStatusProt : public prot::base::AProtObj {
public:
    IngUiMtStatusProt() : AProtObj(212) {}
    bool execProtocol() override { return true; }
};

class IngSessUiMt : public pvtest::IngSessFixture {
protected:
    void TearDown() override {
        // Environment variables belong to the whole process and would reach later tests.
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
    }
};

// Status texts arrive on the driver's thread while the request thread asks
// the operator: every command reaches the plug-in and every menu its answer.
TEST_F(IngSessUiMt, StatusEventsAlongsideMenusAndStates) {
    useStub("MENU RET=OK%INLINE=1\n");
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    GRefPtr<IngUiMtStatusProt> prot(new IngUiMtStatusProt());
    ASSERT_TRUE(prot->attach(s.get()));

    constexpr int kStatuses = 40;
    constexpr int kMenus = 15;
    std::thread driver([&] {
        // Odd numbers carry the image, so the last status, 39, leaves "IMG" behind.
        for (int i = 0; i < kStatuses; ++i)
            prot->sendToSubjNewState(5, ("STATUS " + std::to_string(i)).c_str(), i % 2 ? "IMG" : nullptr);
    });
    int answered = 0;
    for (int i = 0; i < kMenus; ++i) {
        if (s->sessUiMenu("A\rB", 10000) == 1)
            ++answered;
        String state = "ASK";
        s->sessUiShowState(state, 0);
    }
    // Joined before detaching, so no status is sent through a detached protocol.
    driver.join();
    prot->detach(s.get());

    EXPECT_EQ(answered, kMenus);
    EXPECT_EQ(s->getSessStateMsg(), "STATUS " + std::to_string(kStatuses - 1));
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "IMG");
    const std::vector<std::string> cmds = uiCommands();
    // One command for opening, 40 statuses and three per menu round: 1 + 40 + 45 = 86.
    EXPECT_EQ(cmds.size(), 1u + kStatuses + 3u * kMenus);
}

} // namespace
