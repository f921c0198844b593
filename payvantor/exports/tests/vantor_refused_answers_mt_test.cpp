// A request refused before it runs answers for itself wherever a caller
// reads an answer: its return, the polled status, the result and receipt,
// and the answer files. Refused because another process holds the turn (of
// the directory or of the pin pad), nothing of the last request stays
// visible; refused because a request of this process runs, the status, the
// result and the receipt stay that request's, and the answer files that the
// request thread does not write carry the refusal.
#include "vantor_auth_fixture.h"
#include "vantor_other_register.h"

#include <sys/wait.h>

#include <csignal>

#include "payvantor/req/RequestGate.h"

using namespace authtest;

namespace {

const char REFUSED_LINE[] = "941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"";

class RefusedAnswers : public AuthExports {
protected:
    void TearDown() override {
        if (m_holder > 0) {
            kill(m_holder, SIGKILL);
            waitpid(m_holder, nullptr, 0);
        }
        if (m_id > 1)
            vaReleaseInstance(m_id);
        AuthExports::TearDown();
    }
    std::string file(const char* name) { return pvtest::getFile(work.at(name)); }

    int32_t m_id = 0;
    pid_t m_holder = -1;
};

// Another process holds the turn of this directory, or of this pin pad from
// a directory of its own: the refused start and the refused request each
// replace what the last request left (an approved purchase with its answer
// files, an approved asynchronous purchase with its final status).
TEST_F(RefusedAnswers, TurnOfAnotherProcessRefusesWithAnswersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the other register is a helper program, which the thread sanitizer's build does not make";
#endif
    for (const bool padTurn : {false, true}) {
        SCOPED_TRACE(padTurn ? "the pin pad's turn" : "the directory's turn");
        m_id = start(purchaseScript(), "vantor.rec.path = " + work.path + "/\r\n");
        ASSERT_STREQ(vaAuthRequest(m_id, 15, "1 1 10000 70"), "0 \"OK\" ");
        const std::string params70 = file("arecpar.txt");
        ASSERT_NE(params70.find("000012345678"), std::string::npos) << params70;
        ASSERT_STREQ(vaAuthRequestAsync(m_id, 15, "1 1 10000 71"), "530 START");
        ASSERT_EQ(pollFinal(m_id), "&0 \"OK\" ");
        const std::string result71 = vaGetAuthResult(m_id);
        ASSERT_FALSE(std::string(vaGetAuthReceipt(m_id)).empty());

        const std::string name = padTurn ? vantor::req::pinPadTurnLockName(rt()->getProperties()).c_str()
                                         : vantor::req::requestTurnLockName().c_str();
        ASSERT_FALSE(name.empty());
        m_holder = startStoppedHolder({name});
        ASSERT_GT(m_holder, 0) << "the other register did not take " << name;

        // The refused start: its status, result and receipt.
        EXPECT_EQ(std::string(vaAuthRequestAsync(m_id, 15, "1 1 50000 72")), std::string("&") + REFUSED_LINE);
        EXPECT_EQ(std::string(vaGetOpStatus(m_id, false)), std::string("&") + REFUSED_LINE);
        const std::string refusedResult = vaGetAuthResult(m_id);
        EXPECT_NE(refusedResult, result71);
        EXPECT_NE(refusedResult.find("941"), std::string::npos) << refusedResult;
        EXPECT_EQ(refusedResult.find("000012345678"), std::string::npos) << refusedResult;
        EXPECT_STREQ(vaGetAuthReceipt(m_id), "");

        // The refused request: its answer files too.
        EXPECT_STREQ(vaAuthRequest(m_id, 15, "1 1 50000 73"), REFUSED_LINE);
        EXPECT_EQ(file("aresult.txt"), REFUSED_LINE);
        EXPECT_EQ(file("arecimg.txt"), "");
        EXPECT_EQ(file("arecpar.txt"), std::string(vaGetAuthResult(m_id)));
        EXPECT_NE(file("arecpar.txt"), params70);
        EXPECT_EQ(std::string(vaGetOpStatus(m_id, false)), std::string("&") + REFUSED_LINE);
        EXPECT_EQ(vaAuthRequestFl(m_id, 15, "1 1 50000 74"), 941);
        EXPECT_EQ(file("aresult.txt"), REFUSED_LINE);
        EXPECT_EQ(sim->requests().size(), 2u);

        kill(m_holder, SIGKILL);
        waitpid(m_holder, nullptr, 0);
        m_holder = -1;
        // The turn is free again: the next request is the pin pad's.
        EXPECT_STREQ(vaAuthRequest(m_id, 15, "1 1 10000 75"), "0 \"OK\" ");
        EXPECT_EQ(file("aresult.txt"), "0 \"OK\" ");
        vaReleaseInstance(m_id);
        m_id = 0;
    }
}

// A request of this process runs on the request thread, which writes no
// answer files: a request refused meanwhile leaves its own line in them, not
// those of the purchase before. A start refused meanwhile leaves the poll to
// the running request, whose own final answer and receipt it then reads.
TEST_F(RefusedAnswers, RefusedBesideTheRequestThreadOfThisProcess) {
    std::vector<std::string> held = purchaseScript();
    held.insert(held.begin() + 1, "HOLD");
    m_id = start(purchaseScript(), "vantor.rec.path = " + work.path + "/\r\n");
    ASSERT_STREQ(vaAuthRequest(m_id, 15, "1 1 10000 70"), "0 \"OK\" ");
    ASSERT_FALSE(file("arecimg.txt").empty());
    sim->setScript(held);
    ASSERT_STREQ(vaAuthRequestAsync(m_id, 15, "1 1 10000 71"), "530 START");
    ASSERT_TRUE(sim->waitHeld(30000));

    EXPECT_STREQ(vaAuthRequest(m_id, 15, "1 1 50000 72"), REFUSED_LINE);
    EXPECT_EQ(file("aresult.txt"), REFUSED_LINE);
    EXPECT_EQ(file("arecimg.txt"), "");
    EXPECT_EQ(file("arecpar.txt"), "");
    EXPECT_EQ(std::string(vaAuthRequestAsync(m_id, 15, "1 1 50000 73")), std::string("&") + REFUSED_LINE);
    EXPECT_EQ(std::string(vaGetOpStatus(m_id, false)).substr(0, 1), "#");

    sim->release();
    EXPECT_EQ(pollFinal(m_id), "&0 \"OK\" ");
    EXPECT_FALSE(std::string(vaGetAuthReceipt(m_id)).empty());
    EXPECT_EQ(std::string(vaGetAuthResult(m_id)).find("941"), std::string::npos);
    EXPECT_EQ(sim->requests().size(), 2u);
}

} // namespace
