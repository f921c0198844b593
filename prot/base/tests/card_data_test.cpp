// Card data objects: parsing, expiry, chip test, masks and traces.
#include <gtest/gtest.h>

#include <string>

#include "prot/base/PrDataPan.h"
#include "prot/base/PrDataPinBlock.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/tests/ProtTestSupport.h"

using namespace prot::base;
using basalt::base::GRefPtr;

namespace {

// Gives every test the null default logger before its body creates the first data object.
class CardDataTest : public ::testing::Test {
protected:
    void SetUp() override { prottest::quietDefaultLogger(); }
};

// The sample track holds the card number, '=', the expiry "2512" as year and month, and the
// service code "201".
TEST_F(CardDataTest, Track2ChipCardWithExpiry) {
    GRefPtr<PrDataTrack2> t(new PrDataTrack2());
    ASSERT_TRUE(t->parse("4111111111111111=2512201123456789"));
    EXPECT_EQ(0, t->getRetCode());
    EXPECT_EQ("4111111111111111", t->getPan(false));
    // The track carries the year first, but the member holds the month first: "2512" becomes
    // "1225", from which getMM takes "12" and getYY "25".
    EXPECT_EQ("1225", t->m_sMMYY);
    EXPECT_EQ("12", t->getMM());
    EXPECT_EQ("25", t->getYY());
    EXPECT_EQ("1225", t->getMMYY());
    EXPECT_TRUE(t->isChipCard());
    // Read again because isChipCard sets the return code itself; for a chip card it must be 0.
    EXPECT_EQ(0, t->getRetCode());
    EXPECT_EQ("4111111111111111=2512201123456789", t->getTrack());
}

// The first digit of the service code, right after the four expiry digits, decides: 2 and 6 mean a
// chip, 1 does not. The return code tells the failures apart: 1 when the track ends after the
// expiry, 5 for a service code without chip or a track without separator.
TEST_F(CardDataTest, Track2ServiceCodeDecidesChip) {
    struct Case {
        const char* track;
        bool chip;
        int code;
    } cases[] = {
        {"4111=2512201", true, 0},  {"4111=2512601", true, 0},  {"4111=2512101", false, 5},
        {"4111=2512", false, 1},    {"4111", false, 5},
    };
    for (const Case& c : cases) {
        GRefPtr<PrDataTrack2> t(new PrDataTrack2());
        // The result of parse is left out on purpose, as the expected code is the one that
        // isChipCard leaves behind.
        t->parse(c.track);
        EXPECT_EQ(c.chip, t->isChipCard()) << c.track;
        EXPECT_EQ(c.code, t->getRetCode()) << c.track;
    }
    // An object that has parsed nothing reports the same code 5 as a track without separator.
    GRefPtr<PrDataTrack2> empty(new PrDataTrack2());
    EXPECT_FALSE(empty->isChipCard());
    EXPECT_EQ(5, empty->getRetCode());
}

TEST_F(CardDataTest, Track2ShortAndMissingInput) {
    GRefPtr<PrDataTrack2> t(new PrDataTrack2());
    EXPECT_FALSE(t->parse(""));
    EXPECT_EQ(2, t->getRetCode());
    EXPECT_FALSE(t->parse(nullptr));
    EXPECT_EQ(2, t->getRetCode());

    // Shows how a short expiry is rearranged. Fewer than two digits give "0000". "25" has no month
    // part and stays "25", so getMM returns "25" and getYY "00". "251" puts the remaining "1"
    // before "25", giving "125", from which getMM reads "12" while the year falls back to "00".
    struct Case {
        const char* track;
        const char* mmyy;
        const char* mm;
        const char* yy;
    } cases[] = {
        {"4111=2", "0000", "00", "00"},
        {"4111=25", "25", "25", "00"},
        {"4111=251", "125", "12", "00"},
        {"4111=", "0000", "00", "00"},
    };
    for (const Case& c : cases) {
        GRefPtr<PrDataTrack2> x(new PrDataTrack2());
        EXPECT_TRUE(x->parse(c.track)) << c.track;
        EXPECT_EQ(c.mmyy, x->m_sMMYY) << c.track;
        EXPECT_EQ(c.mm, x->getMM()) << c.track;
        EXPECT_EQ(c.yy, x->getYY()) << c.track;
    }

    // A missing separator is no parse error: the call succeeds with code 0, yet card number and
    // expiry stay unset. Callers must check getPan and not only the result.
    GRefPtr<PrDataTrack2> noSep(new PrDataTrack2());
    EXPECT_TRUE(noSep->parse("41111111111111112512"));
    EXPECT_EQ(0, noSep->getRetCode());
    EXPECT_EQ("", noSep->getPan(false));
    EXPECT_EQ("0000", noSep->m_sMMYY);
}

// The two ways in have different limits: parse cuts 22 digits down to 19, while setFromTrack2
// takes everything before '=', here 21 digits.
TEST_F(CardDataTest, PanLengths) {
    GRefPtr<PrDataPan> p(new PrDataPan());
    ASSERT_TRUE(p->parse("1234567890123456789012"));
    EXPECT_EQ("1234567890123456789", p->m_sPan);
    // Null fails with code 2 and also clears the number parsed before, whereas an empty text is
    // accepted.
    EXPECT_FALSE(p->parse(nullptr));
    EXPECT_EQ(2, p->getRetCode());
    EXPECT_EQ("", p->m_sPan);
    EXPECT_TRUE(p->parse(""));

    // The value 9 is only a marker: finding it again below proves that setFromTrack2 leaves the
    // return code alone.
    p->setRetCode(9);
    EXPECT_TRUE(p->setFromTrack2("123456789012345678901=2512"));
    EXPECT_EQ("123456789012345678901", p->m_sPan);
    EXPECT_EQ(9, p->getRetCode());
    EXPECT_FALSE(p->setFromTrack2("1234"));
    EXPECT_EQ("", p->m_sPan);
    EXPECT_FALSE(p->setFromTrack2(nullptr));
}

// The masked text is one character longer than its source. With 16 characters and 4 kept, 16 - 4 +
// 1 = 13 stars precede the last four. With exactly 4 characters one star remains, and a text
// shorter than the kept count gets a blank in front instead.
TEST_F(CardDataTest, MaskedForms) {
    struct Case {
        const char* text;
        int keep;
        const char* masked;
    } cases[] = {
        {"4111111111111111", 4, "*************1111"},
        {"9876", 4, "*9876"},
        {"987", 4, " 987"},
        {"", 4, " "},
        {"0123456789ABCDEF", 1, "****************F"},
        {"", 1, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.masked, getMaskedCardText(c.text, c.keep)) << c.text;

    GRefPtr<PrDataPan> p(new PrDataPan());
    p->parse("4111111111111111");
    EXPECT_EQ(17u, p->getPan(true).size());
    EXPECT_EQ("*************1111", p->getPan(true));

    GRefPtr<PrDataPinBlock> pb(new PrDataPinBlock("0123456789ABCDEF"));
    EXPECT_TRUE(pb->isPinBlockSet());
    EXPECT_EQ("****************F", pb->getPinBlockMasked());
    // Without a constructor argument the block counts as not set until parse stores one; the two
    // characters "AB" show that no length is enforced.
    GRefPtr<PrDataPinBlock> none(new PrDataPinBlock());
    EXPECT_FALSE(none->isPinBlockSet());
    EXPECT_TRUE(none->parse("AB"));
    EXPECT_EQ("AB", none->getPinBlock());
}

// One object is reused so that each parse must replace the previous flag. Null is accepted here,
// unlike for track 2 and the card number, and empties the track.
TEST_F(CardDataTest, Track1AccumDc) {
    GRefPtr<PrDataTrack1> t(new PrDataTrack1());
    EXPECT_TRUE(t->parse("B4111111111111111^CARD/ACCUMDC^2512"));
    EXPECT_TRUE(t->isAccumDc());
    EXPECT_TRUE(t->parse("B4111111111111111^CARD/HOLDER^2512"));
    EXPECT_FALSE(t->isAccumDc());
    EXPECT_TRUE(t->parse(nullptr));
    EXPECT_EQ("", t->getTrack());
    EXPECT_FALSE(t->isAccumDc());
}

// Only the two track classes answer to their own class name. The pin block and card number objects
// return null for theirs and are reached as "APrData", so a lookup by name must use the base
// there.
TEST_F(CardDataTest, InterfacesAndNames) {
    GRefPtr<PrDataTrack2> t2(new PrDataTrack2());
    GRefPtr<PrDataTrack1> t1(new PrDataTrack1());
    GRefPtr<PrDataPinBlock> pb(new PrDataPinBlock());
    GRefPtr<PrDataPan> pan(new PrDataPan());
    EXPECT_STREQ("PrDataTrack2", t2->getClassName());
    EXPECT_STREQ("PrDataTrack1", t1->getClassName());
    EXPECT_STREQ("PrDataPinBlock", pb->getClassName());
    EXPECT_STREQ("PrDataPan", pan->getClassName());
    EXPECT_NE(nullptr, t2->getInterface("PrDataTrack2"));
    EXPECT_NE(nullptr, t2->getInterface("APrData"));
    EXPECT_NE(nullptr, t1->getInterface("PrDataTrack1"));
    EXPECT_EQ(nullptr, pb->getInterface("PrDataPinBlock"));
    EXPECT_NE(nullptr, pb->getInterface("APrData"));
    EXPECT_EQ(nullptr, pan->getInterface("PrDataPan"));
    EXPECT_NE(nullptr, pan->getInterface("APrData"));
    EXPECT_FALSE(t2->parseDop("x", 1, 0));
    EXPECT_EQ(-1, t2->getRetCode());
    EXPECT_EQ("", t2->toString());
}

// All four objects write to one logger, so the order of the trace calls fixes the order of the
// expected lines. Track 1 and the pin block write only their enter and exit lines; the other two
// add the masked number.
TEST_F(CardDataTest, TracesShowNoCardDataInClear) {
    const char* track2 = "4111111111111111=25122011234567890";
    const char* track1 = "B4111111111111111^CARD/HOLDER^2512201";
    const char* pinBlock = "0123456789ABCDEF";
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();

    GRefPtr<PrDataTrack2> t2(new PrDataTrack2());
    t2->parse(track2);
    t2->trace(log.get());
    GRefPtr<PrDataTrack1> t1(new PrDataTrack1());
    t1->parse(track1);
    t1->trace(log.get());
    GRefPtr<PrDataPinBlock> pb(new PrDataPinBlock(pinBlock));
    pb->trace(log.get());
    GRefPtr<PrDataPan> pan(new PrDataPan());
    pan->parse("4111111111111111");
    pan->trace(log.get());

    const std::vector<std::string> expected = {
        "PrDataTrack2::trace(),enter", "{m_sPan=*************1111}", "{m_sMMYY=1225}", "PrDataTrack2::trace(),exit",
        "PrDataTrack1::trace(),enter", "PrDataTrack1::trace(),exit", "PrDataPinBlock::trace(),enter",
        "PrDataPinBlock::trace(),exit", "PrDataPan::trace(),enter", "{m_sPan=*************1111}",
        "PrDataPan::trace(),exit",
    };
    std::vector<pvtest::CapturedLine> lines = log->lines();
    // A fatal check, because the loop below indexes lines by the expected count and would run past
    // the end of a shorter capture.
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], lines[i].text);
        EXPECT_EQ(3, lines[i].level);
    }
    // Fragments are searched as well as whole values, so a number cut to its first 12 digits or a
    // partly printed pin block would also be found.
    for (const char* secret : {"4111111111111111", "411111111111", "2512201", pinBlock, "CARD/HOLDER", "0123456789"})
        EXPECT_FALSE(log->contains(secret)) << secret;

    // Without a logger nothing is written and nothing fails.
    t2->trace(nullptr);
    pb->trace(nullptr);
}

} // namespace
