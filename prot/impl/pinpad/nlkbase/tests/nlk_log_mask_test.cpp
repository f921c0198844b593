// What the nlk link leaves in a real daily-file log when the pin pad's
// answer carries the card's track 2 packed ("emv57", the "D" form): no card
// number and no discretionary digits.
#include <gtest/gtest.h>

#include <iconv.h>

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


// Whether the whole text converts from cp1251 to UTF-8 (what iconv -f CP1251
// -t UTF-8 does with the log file): the offset where it stops, or npos.
size_t cp1251StopsAt(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    std::string in = text;
    char* src = in.data();
    size_t left = in.size();
    std::string out(in.size() * 3 + 16, '\0');
    char* dst = out.data();
    size_t room = out.size();
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    return r == static_cast<size_t>(-1) ? static_cast<size_t>(src - in.data()) : std::string::npos;
}

// The pin pad writes UTF-8: a slip with Cyrillic letters ("И" is D0 98 in
// UTF-8, and 0x98 is no cp1251 byte) and a sign cp1251 lacks reaches the
// log in cp1251, the sign as "?", and the whole log converts.
TEST_F(NlkLogMask, UtfTextOfTheAnswerIsInTheLogsCodePage) {
    const std::string slip = "\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93 100 \xE2\x86\x92 OK";  // ИТОГ 100 → OK
    const std::string answer = "{\"operation\":\"payment\",\"responseCode\":0,\"slip\":\"" + slip + "\"}";
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::sendFrame(answer)});
    linkTcp(sim.port());
    LinkDriver* d = connected();
    basalt::base::GRefPtr<MsgNlkObj> m = d->recvNlkMsgFromPp(0, 1000);
    ASSERT_FALSE(m.isNull());
    const std::string text = logFile->text();
    EXPECT_EQ(cp1251StopsAt(text), std::string::npos) << pvtest::hexOf(text.substr(cp1251StopsAt(text), 32));
    EXPECT_NE(text.find("sJsonBody={\"operation\":\"payment\",\"responseCode\":0,\"slip\":\"\xC8\xD2\xCE\xC3 100 ? OK\"}"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\x98"), std::string::npos);
}

} // namespace
} // namespace nlktest
