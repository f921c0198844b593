// What the nlk link leaves in a real daily-file log when the pin pad's
// answer carries the card's track 2 packed ("emv57", the "D" form): no card
// number and no discretionary digits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nlk_fixture.h"
#include "testing/support/DefaultLogFile.h"
#include "testing/support/LogScanner.h"

namespace nlktest {
namespace {

class NlkLogMask : public NlkFixture {
protected:
    // The file log first: the session and the driver made after it log there.
    void SetUp() override {
        logFile = std::make_unique<pvtest::DefaultLogFile>(dir.at("nlk.log"));
        NlkFixture::SetUp();
    }
    void TearDown() override {
        NlkFixture::TearDown();
        sess.reset();
        receipt.reset();
        logFile.reset();
    }
    pvtest::TempDir dir{"pv_nlklog"};
    std::unique_ptr<pvtest::DefaultLogFile> logFile;
};

TEST_F(NlkLogMask, PackedTrackOfAnAnswerLeavesNoCardDataInTheLog) {
    const std::string answer =
        "{\"operation\":\"payment\",\"responseCode\":0,\"emv57\":\"4000001234567899D29122010000073190468F\"}";
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(answer)});
    linkTcp(sim.port());
    LinkDriver* d = connected();
    basalt::base::GRefPtr<MsgNlkObj> m = d->recvNlkMsgFromPp(0, 1000);
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ("4000001234567899D29122010000073190468F", m->getMember("emv57"));
    const std::string text = logFile->text();
    EXPECT_NE(text.find("400000******7899D********************F"), std::string::npos);
    EXPECT_EQ(text.find("0000073190468"), std::string::npos);
    const std::vector<std::string> findings = pvtest::runFileFindings({logFile->path()});
    EXPECT_TRUE(findings.empty()) << findings.front();
}

} // namespace
} // namespace nlktest
