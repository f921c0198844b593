// Request lines of the simple and full forms and of protocols 15, 16 and 17:
// what each reader takes from a line, its result, and the line each builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"
#include "prot/impl/ecr/tests/EcrTestSupport.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using ecrtest::EcrTest;
using prot::impl::ecr::EcrDataRequest;
using namespace prot::impl::ecr::simple;

namespace {

// Passes the exact length of the line. A null line gets length 0, because strlen must not be
// called on null.
bool parseLine(EcrDataRequest& r, const char* line, basalt::logger::ILogger* log = nullptr) {
    return r.parse(line, line ? static_cast<int>(std::strlen(line)) : 0, log);
}

} // namespace

// ---------------------------------------------------------------- simple form

TEST_F(EcrTest, SimpleFormReads) {
    struct Case {
        const char* line;
        bool ok;
        int op;
        const char* amount;
        int receipt;
        const char* rrn;
    };
    // The blanks decide the positions. In "1  1500 7" the double blank makes an empty piece at
    // position 1, so the amount is "" and fails, 1500 is read as the receipt number, and 7 lands
    // at position 3, where it is dropped because operation 1 is no void. In "4 0 abc" the
    // settlement sets the receipt number to 0 without reading "abc", so the line passes. Pieces
    // past the fourth are ignored.
    const Case cases[] = {
        {"2 1500 7 805566778899", true, 2, "1500", 7, "805566778899"},
        {"1 1500 7 805566778899", true, 1, "1500", 7, "OLD"},
        {"4 0 abc", true, 4, "0", 0, "OLD"},
        {"1 15x0 7", false, 1, "15x0", 7, "OLD"},
        {"1  1500 7", false, 1, "", 1500, "OLD"},
        {"1 100 x7", false, 1, "100", 0, "OLD"},
        {"abc 100 1", true, 0, "100", 1, "OLD"},
        {"1 100 1 2 3 4 5", true, 1, "100", 1, "OLD"},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequestSimple> r(new EcrDataRequestSimple(3));
        // A marker value: it survives when the reader leaves the RRN alone and is replaced only by
        // a void with a fourth piece.
        r->setRrn("OLD");
        EXPECT_EQ(parseLine(*r, c.line), c.ok) << c.line;
        // getRetCode has just two values here, 0 and 2, whichever piece was bad; the precise code
        // appears only in the log.
        EXPECT_EQ(r->getRetCode(), c.ok ? 0 : 2) << c.line;
        EXPECT_EQ(r->getReqType(), c.op) << c.line;
        EXPECT_EQ(r->getAmount(), c.amount) << c.line;
        // Checked for refused lines as well, because the reader stores what it could read: "1 1500
        // 7" with a bad amount would still give receipt number 7.
        EXPECT_EQ(r->getReceiptId(), c.receipt) << c.line;
        EXPECT_EQ(r->getRrn(), c.rrn) << c.line;
        EXPECT_EQ(r->getReqEcrId(), 3) << "the line carries no cash-register number";
        EXPECT_EQ(r->getProtId(), 11);
    }
}

TEST_F(EcrTest, SimpleFormResultLogsAndNoText) {
    pvtest::CaptureLogger log;
    GRefPtr<EcrDataRequestSimple> r(new EcrDataRequestSimple(1));
    EXPECT_FALSE(parseLine(*r, "1 15x0 7", &log));
    // 9 is the reader's own code for a bad amount, not the 2 that getRetCode reports.
    EXPECT_TRUE(log.contains("nRetCode=9!")) << log.joined();
    EXPECT_TRUE(log.contains("params[1]=15x0"));
    log.clear();
    EXPECT_TRUE(parseLine(*r, "2 1500 7 805566778899", &log));
    EXPECT_TRUE(log.contains(",Ok!"));
    EXPECT_TRUE(log.contains("pszStr=2 1500 7 805566778899"));
    // Null and empty text both fail, and the object can be used again for the lines that follow.
    EXPECT_FALSE(r->parse(nullptr, 0, nullptr));
    EXPECT_EQ(r->getRetCode(), 2);
    EXPECT_FALSE(parseLine(*r, ""));
    // Only the bytes the length gives are read.
    EXPECT_TRUE(r->parse("3 250 9 ignored", 7, nullptr));
    // "3 250 9" is seven bytes, so " ignored" is cut off before the line is split.
    EXPECT_EQ(r->getReceiptId(), 9);
    EXPECT_EQ(r->getAmount(), "250");
    // The int-extra slot reads with the object's own logger.
    EXPECT_TRUE(r->parse("3 250 8", 7, 0));
    // A literal 0 is an int, so overload resolution prefers the int parameter to the logger
    // pointer; nullptr would pick the other overload.
    EXPECT_EQ(r->getReceiptId(), 8);
}

TEST_F(EcrTest, SimpleFormBuilds) {
    // The receipt number comes before the amount in the arguments but after it in the line.
    GRefPtr<EcrDataRequestSimple> v(new EcrDataRequestSimple(1, 2, 7, "1500", "805566778899"));
    EXPECT_EQ(v->getRequestString(), "2 1500 7 805566778899");
    GRefPtr<EcrDataRequestSimple> p(new EcrDataRequestSimple(1, 1, 7, "1500", "805566778899"));
    // The RRN was passed to the constructor too, but operation 1 is no void, so it stays out of
    // the line.
    EXPECT_EQ(p->getRequestString(), "1 1500 7");
    GRefPtr<EcrDataRequestSimple> e(new EcrDataRequestSimple(4));
    EXPECT_EQ(e->getRequestString(), "0  0");
}

// ---------------------------------------------------------------- full form

TEST_F(EcrTest, FullFormReads) {
    struct Case {
        const char* line;
        bool ok;
        int op;
        int receipt;
        const char* track;
        const char* pin;
        const char* rrn;
    };
    // Operations 15 and 0 fail although each piece is a number. The receipt number keeps its last
    // seven digits, so 987654321 becomes 7654321. The fifth piece depends on the operation: a PIN
    // block for 1 and 11, an RRN for 2 and 3. In "3 100 5  R" the double blank holds the place of
    // an empty track, which keeps R in the fifth position.
    const Case cases[] = {
        {"15 100 1", false, 15, 1, "", "", ""},
        {"0 100 1", false, 0, 1, "", "", ""},
        {"1 100 987654321", true, 1, 7654321, "", "", ""},
        {"11 100 1 T P", true, 11, 1, "T", "P", ""},
        {"2 100 1 T R", true, 2, 1, "T", "", "R"},
        {"1 100 1 T P", true, 1, 1, "T", "P", ""},
        {"4 100 xx", true, 4, 0, "", "", ""},
        {"1 1x0 1", false, 1, 1, "", "", ""},
        {"1 100 1x", false, 1, 1, "", "", ""},
        {"3 100 5  R", true, 3, 5, "", "", "R"},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequestFull> r(new EcrDataRequestFull());
        EXPECT_EQ(parseLine(*r, c.line), c.ok) << c.line;
        EXPECT_EQ(r->getRetCode(), c.ok ? 0 : 2) << c.line;
        EXPECT_EQ(r->getReqType(), c.op) << c.line;
        EXPECT_EQ(r->getReceiptId(), c.receipt) << c.line;
        EXPECT_EQ(r->getTrack2(), c.track) << c.line;
        EXPECT_EQ(r->getPinBlock(), c.pin) << c.line;
        EXPECT_EQ(r->getRrn(), c.rrn) << c.line;
    }
    // The full form reads up to the terminating zero whatever the length says.
    GRefPtr<EcrDataRequestFull> r(new EcrDataRequestFull());
    // Three bytes would give only "1 1", without a receipt number; reading 12 proves the length is
    // ignored.
    EXPECT_TRUE(r->parse("1 100 12", 3, nullptr));
    EXPECT_EQ(r->getReceiptId(), 12);
    pvtest::CaptureLogger log;
    EXPECT_FALSE(parseLine(*r, "15 100 1", &log));
    // 7 is the code logged for the operation the form does not accept, which differs from the 9 of
    // a bad amount.
    EXPECT_TRUE(log.contains("Error,nRetCode=7!")) << log.joined();
}

TEST_F(EcrTest, FullFormBuilds) {
    struct Case {
        int op;
        const char* line;
    };
    // All three texts are set in each case, so the line shows which ones an operation picks: track
    // and PIN block for 1 and 14, track and RRN for 2 and 10. Operations 6 and 33 use none of
    // them, and neither the amount 100 nor the receipt number 5.
    const Case cases[] = {
        {6, "1 6 0 1 643"},
        {33, "1 33 0 1 643"},
        {1, "1 100 5 T=1 PB"},
        {14, "14 100 5 T=1 PB"},
        {2, "2 100 5 T=1 RRN1"},
        {10, "10 100 5 T=1 RRN1"},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequestFull> r(new EcrDataRequestFull(1, c.op, 5, "100"));
        r->setTrack2("T=1");
        r->setPinBlock("PB");
        r->setRrn("RRN1");
        // The texts were set after the constructor had built its line, so getRequestString has to
        // reflect the later values.
        EXPECT_EQ(r->getRequestString(), c.line) << c.op;
    }
    // The last argument lands in the RRN because operation 2 is a void; the line puts it in the
    // same place a PIN block takes for operation 1.
    GRefPtr<EcrDataRequestFull> v(new EcrDataRequestFull(1, 2, 5, "100", "T", "805566778899"));
    EXPECT_EQ(v->getRequestString(), "2 100 5 T 805566778899");
}

// ---------------------------------------------------------------- protocol 17

TEST_F(EcrTest, Protocol17Reads) {
    struct Case {
        const char* line;
        bool ok;
        int ecr;
        int op;
        const char* amount;
        int receipt;
        const char* cd;
        const char* rrn;
        const char* cond;
        const char* track;
        const char* pin;
    };
    // After the five head pieces the tail is sorted by form. "c01" is stored in capitals, a piece
    // with "=" is the track and the piece after it the PIN block. An empty piece keeps its place,
    // so in the third case the RRN and "00" still land correctly. "1234567890" fits no field and
    // is dropped. In the last case "1" becomes the condition code and the number after it is not
    // taken as an RRN.
    const Case cases[] = {
        {"5 1 10000 25 643", true, 5, 1, "10000", 25, "", "", "", "", ""},
        {"5 2 10000 25 643 c01 805566778899", true, 5, 2, "10000", 25, "C01", "805566778899", "", "", ""},
        {"5 2 10000 25 643  805566778899 00", true, 5, 2, "10000", 25, "", "805566778899", "00", "", ""},
        {"120 1 100 1 643", false, 120, 1, "100", 1, "", "", "", "", ""},
        {"5 1 10a 1 643", false, 5, 1, "10a", 1, "", "", "", "", ""},
        {"5 4 100 x 643", true, 5, 4, "100", 0, "", "", "", "", ""},
        {"5 1 100 x 643", false, 5, 1, "100", 0, "", "", "", "", ""},
        {"5 2 100 1 643 1234567890 805566778899", true, 5, 2, "100", 1, "", "805566778899", "", "", ""},
        {"5 2 100 1 643 T=1 12345678 00", true, 5, 2, "100", 1, "", "", "", "T=1", "12345678"},
        {"5 2 100 1 643 dx 1 805566778899", true, 5, 2, "100", 1, "DX", "", "1", "", ""},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequest17> r(new EcrDataRequest17());
        EXPECT_EQ(parseLine(*r, c.line), c.ok) << c.line;
        // Register numbers run from 0 to 99, yet 120 is still stored: the range check sets the
        // result and does not clear the field.
        EXPECT_EQ(r->getReqEcrId(), c.ecr) << c.line;
        EXPECT_EQ(r->getReqType(), c.op) << c.line;
        EXPECT_EQ(r->getAmount(), c.amount) << c.line;
        EXPECT_EQ(r->getReceiptId(), c.receipt) << c.line;
        EXPECT_EQ(r->getCurrency(), "643") << c.line;
        // The row of "643" in the currency table; rows 3 and 4 belong to "840" and "978" in the
        // tests below.
        EXPECT_EQ(r->getCurrIndex(), 2) << c.line;
        EXPECT_EQ(r->getCDValue(), c.cd) << c.line;
        EXPECT_EQ(r->getRrn(), c.rrn) << c.line;
        EXPECT_EQ(r->getCondCode(), c.cond) << c.line;
        EXPECT_EQ(r->getTrack2(), c.track) << c.line;
        EXPECT_EQ(r->getPinBlock(), c.pin) << c.line;
    }
    pvtest::CaptureLogger log;
    GRefPtr<EcrDataRequest17> r(new EcrDataRequest17());
    EXPECT_FALSE(parseLine(*r, "5 1 10a 1 643", &log));
    EXPECT_TRUE(log.contains("EcrDataRequest17::parse(),enter"));
    // The shared head reader gets the class name from its caller, so the log line must carry this
    // class and not the helper.
    EXPECT_TRUE(log.contains("EcrDataRequest17::parse(),error,sAmount=10a,ECR_PARS_ERR_AMOUNT!")) << log.joined();
    EXPECT_FALSE(parseLine(*r, ""));
}

TEST_F(EcrTest, Protocol17BuildsAndSetsFields) {
    GRefPtr<EcrDataRequest17> r(new EcrDataRequest17());
    ASSERT_TRUE(parseLine(*r, "5 1 10000 25 643"));
    // The line ends in a blank although there is no tail, so a comparison with trimmed text would
    // fail.
    EXPECT_EQ(r->getRequestString(), "5 1 10000 25 643 ");

    GRefPtr<EcrDataRequest17> f(new EcrDataRequest17());
    EXPECT_TRUE(f->setFieldsCd(5, 2, 25, "6431", "10000", "c01", "T=1", "805566778899", "00"));
    // The setter and the reader differ here: a parsed "c01" would come back as "C01".
    EXPECT_EQ(f->getCDValue(), "c01") << "stored as given";
    EXPECT_EQ(f->getRrn(), "805566778899");
    // The one text argument fills both the RRN and the PIN block, as the line above and this one
    // show together.
    EXPECT_EQ(f->getPinBlock(), "805566778899");
    // "6431" is one character too long and is not stored as it stands; the currency reads "643".
    EXPECT_EQ(f->getCurrency(), "643");
    EXPECT_EQ(f->getRequestString(), "5 2 10000 25 643 c01 T=1 805566778899 00");

    // An empty or over-long condition code keeps the stored one.
    EXPECT_TRUE(f->setFields(5, 1, 25, "840", "500", "", "P", ""));
    EXPECT_EQ(f->getCondCode(), "00");
    EXPECT_EQ(f->getCurrIndex(), 2) << "setFields leaves the currency row";
    // "c01" and "00" come from the earlier setFieldsCd call, because setFields has no argument for
    // the first and was given an empty second. The "P" does not appear in the line of operation 1.
    EXPECT_EQ(f->getRequestString(), "5 1 500 25 840 c01 00");
    EXPECT_TRUE(f->setFields(5, 6, 25, "643", "500", "", "", "789"));
    EXPECT_EQ(f->getCondCode(), "00");
    // Operation 6 sends amount 0 instead of the stored 500 and has no tail, so the kept "c01" and
    // "00" stay out as well.
    EXPECT_EQ(f->getRequestString(), "5 6 0 25 643");

    GRefPtr<EcrDataRequest17> e(new EcrDataRequest17());
    // The default currency of a new object, present before any line has been read.
    EXPECT_EQ(e->getCurrency(), "643");
    EXPECT_EQ(e->getReqEcrId(), 0);
}

// ---------------------------------------------------------------- protocol 16

TEST_F(EcrTest, Protocol16Reads) {
    struct Case {
        const char* line;
        bool ok;
        const char* currency;
        int row;
        const char* track;
        const char* pin;
        const char* rrn;
    };
    // A lone tail piece without "=" is the RRN for operation 2. With a track in front, the next
    // piece is a PIN block for operation 1 and an RRN for 2. "999" is kept as typed with row 0,
    // since the table lacks it, while "6431" comes out as "643" with row 2. Register number 100 is
    // the first value past the range and fails.
    const Case cases[] = {
        {"5 2 10000 25 643 805566778899", true, "643", 2, "", "", "805566778899"},
        {"5 1 10000 25 643 T=1 P", true, "643", 2, "T=1", "P", ""},
        {"5 2 10000 25 643 T=1 R", true, "643", 2, "T=1", "", "R"},
        {"5 1 10000 25 840", true, "840", 3, "", "", ""},
        {"5 1 10000 25 999", true, "999", 0, "", "", ""},
        {"5 1 10000 25 6431", true, "643", 2, "", "", ""},
        {"100 1 10000 25 643", false, "643", 2, "", "", ""},
        {"5 1 1x 25 643", false, "643", 2, "", "", ""},
        {"5 1 100 2x 643", false, "643", 2, "", "", ""},
        {"5 1 100 25 643  P", true, "643", 2, "", "P", ""},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequest16> r(new EcrDataRequest16());
        EXPECT_EQ(parseLine(*r, c.line), c.ok) << c.line;
        EXPECT_EQ(r->getCurrency(), c.currency) << c.line;
        // 0 means that the table has no such code; the line is still accepted.
        EXPECT_EQ(r->getCurrIndex(), c.row) << c.line;
        EXPECT_EQ(r->getTrack2(), c.track) << c.line;
        EXPECT_EQ(r->getPinBlock(), c.pin) << c.line;
        EXPECT_EQ(r->getRrn(), c.rrn) << c.line;
    }
}

TEST_F(EcrTest, Protocol16Builds) {
    // The argument order is register, operation, receipt number, currency, amount; in the line the
    // amount precedes the receipt number and the currency.
    GRefPtr<EcrDataRequest16> p(new EcrDataRequest16(5, 1, 25, "840", "10000", "T=1", "P"));
    EXPECT_EQ(p->getCurrIndex(), 3);
    EXPECT_EQ(p->getRequestString(), "5 1 10000 25 840 T=1 P");
    GRefPtr<EcrDataRequest16> u(new EcrDataRequest16(5, 2, 25, "999", "10000", "", "805566778899"));
    EXPECT_EQ(u->getCurrIndex(), 0);
    // The constructor treats an unknown code differently from the reader: the currency stays at
    // the default "643" while the row is 0. A parsed "999" would be kept.
    EXPECT_EQ(u->getCurrency(), "643");
    // The empty track leaves two blanks in a row, which keeps the RRN in its position when the
    // line is read back.
    EXPECT_EQ(u->getRequestString(), "5 2 10000 25 643  805566778899");
    GRefPtr<EcrDataRequest16> s(new EcrDataRequest16(5, 70, 25, "643", "10000"));
    // Operation 70 sends amount 0 and no tail in this form; in protocol 15 the same operation
    // carries amount, track and PIN block.
    EXPECT_EQ(s->getRequestString(), "5 70 0 25 643");
    GRefPtr<EcrDataRequest16> e(new EcrDataRequest16(9));
    EXPECT_EQ(e->getCurrency(), "643");
    EXPECT_EQ(e->getRequestString(), "9 0 0 0 643");
}

// ---------------------------------------------------------------- protocol 15

TEST_F(EcrTest, Protocol15Reads) {
    struct Case {
        const char* line;
        bool ok;
        const char* ecAmount;
        const char* basket;
        const char* order;
        const char* track;
        const char* rrn;
        int receipt;
    };
    // Tail pieces are told apart by their first letter or by "=", not by position. The letters "e"
    // and "b" are removed from the stored value, while "d", "n" and "q" stay in it. A later piece
    // for the same field wins, so "R2" replaces 805566778899. "xyz" fits no field and is dropped
    // without an error. A receipt number of "2x" fails but leaves its leading 2, whereas operation
    // 4 stores 0 and passes.
    const Case cases[] = {
        {"5 73 10000 25 e5000 b77", true, "5000", "77", "", "", "", 25},
        {"5 1 10000 25 d9911", true, "0", "", "d9911", "", "", 25},
        {"5 2 10000 25 n 805566778899", true, "0", "", "", "n", "805566778899", 25},
        {"5 2 10000 25 T=1 805566778899", true, "0", "", "", "T=1", "805566778899", 25},
        {"5 2 10000 25 805566778899", true, "0", "", "", "", "805566778899", 25},
        {"5 74 10000 25 e100 805566778899 b9", true, "100", "9", "", "", "805566778899", 25},
        {"5 2 10000 25 q1 805566778899 R2", true, "0", "", "", "q1", "R2", 25},
        {"5 2 10000 25 xyz 805566778899", true, "0", "", "", "", "805566778899", 25},
        {"5 2 10000 2x", false, "0", "", "", "", "", 2},
        {"5 4 10000 2x", true, "0", "", "", "", "", 0},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequest15> r(new EcrDataRequest15());
        EXPECT_EQ(parseLine(*r, c.line), c.ok) << c.line;
        EXPECT_EQ(r->getReqEcrId(), 5) << c.line;
        EXPECT_EQ(r->getAmount(), "10000") << c.line;
        // "0" is what the field holds when the line has no "e" piece, not an empty text.
        EXPECT_EQ(r->getEcAmount(), c.ecAmount) << c.line;
        EXPECT_EQ(r->getEcBasketID(), c.basket) << c.line;
        EXPECT_EQ(r->getOrderId(), c.order) << c.line;
        EXPECT_EQ(r->getTrack2(), c.track) << c.line;
        EXPECT_EQ(r->getRrn(), c.rrn) << c.line;
        EXPECT_EQ(r->getReceiptId(), c.receipt) << c.line;
        // None of these lines gives a PIN block, so this catches a number wrongly taken for one.
        EXPECT_EQ(r->getPinBlock(), "") << c.line;
    }
    // A track 2 with its "=" past position 36 is not taken as one.
    const std::string late = std::string("5 2 10000 25 ").append(37, '1').append("=1");
    GRefPtr<EcrDataRequest15> r(new EcrDataRequest15());
    EXPECT_TRUE(parseLine(*r, late.c_str()));
    // The 37 digits put the "=" at index 37, one past the limit. The piece is left out, but the
    // line still reads.
    EXPECT_EQ(r->getTrack2(), "");
    pvtest::CaptureLogger log;
    EXPECT_FALSE(parseLine(*r, "5 2 10000 2x", &log));
    EXPECT_TRUE(log.contains("Error,nReceiptNmb=2,ECR_PARS_ERR_RECEIPTID!")) << log.joined();
    // An amount that is not whole kopecks is refused, not passed on.
    for (const char* line : {"5 1 101.50 25", "5 1 -100 25", "5 1 1e3 25"}) {
        // A fresh object and logger for each line, so a message from an earlier line cannot
        // satisfy the check.
        GRefPtr<EcrDataRequest15> bad(new EcrDataRequest15());
        pvtest::CaptureLogger badLog;
        EXPECT_FALSE(parseLine(*bad, line, &badLog)) << line;
        EXPECT_TRUE(badLog.contains(",ECR_PARS_ERR_AMOUNT!")) << badLog.joined();
    }
}

// The operation code is a decimal number that fits 32 bits; anything else
// ("1abc" read by its leading digit, "4294967297" wrapped round to 1) names
// no operation, in every form that carries it.
TEST_F(EcrTest, OperationCodeIsReadWhole) {
    // 2147483647 is the largest value that fits and 2147483648 the first that does not. A minus
    // sign and a leading zero are accepted, a plus sign is not. 4294967297 is 2 to the power of 32
    // plus 1, so cutting it to 32 bits would give the valid operation 1.
    const struct {
        const char* piece;
        int32_t op;
    } cases[] = {{"1", 1},          {"01", 1},         {"-1", -1},        {"2147483647", 2147483647},
                 {"1abc", 0},       {"+1", 0},         {"abc", 0},        {"2147483648", 0},
                 {"4294967297", 0}, {"1.0", 0},        {"0x1", 0}};
    for (const auto& c : cases) {
        const std::string piece(c.piece);
        GRefPtr<EcrDataRequest15> r15(new EcrDataRequest15());
        // The result of the parse is left aside because only the operation code matters here. The
        // "5 " is the register number, which the simple form below does not have.
        parseLine(*r15, ("5 " + piece + " 10000 25").c_str());
        EXPECT_EQ(r15->getReqType(), c.op) << "15: " << piece;
        GRefPtr<EcrDataRequest16> r16(new EcrDataRequest16());
        parseLine(*r16, ("5 " + piece + " 10000 25 643").c_str());
        EXPECT_EQ(r16->getReqType(), c.op) << "16: " << piece;
        GRefPtr<EcrDataRequestSimple> simple(new EcrDataRequestSimple(3));
        parseLine(*simple, (piece + " 10000 25").c_str());
        EXPECT_EQ(simple->getReqType(), c.op) << "simple: " << piece;
    }
}

// A receipt or register number that does not fit 32 bits, a register
// number that is no number, a piece longer than the field it goes to or with
// a byte that is not printable, and a currency without a row in the table
// mark the request: the line still reads (its result is what it was), the
// number is never its wrapped value, and a later line starts unmarked.
TEST_F(EcrTest, NumbersPastTheirSizeAndLongPiecesMarkTheRequest) {
    // With "ABCD=" in front the piece is 500 characters, far past the 40 a track may have.
    const std::string track(495, 'X');
    const struct {
        int protocol;  // 11 simple, 12 full, 15, 16, 17
        // A std::string because many lines are put together at run time. Some literals are split,
        // as in "\xFF" "6789", because a hex escape takes in every hex digit that follows it and
        // would swallow the number.
        std::string line;
        // Most limits are tested on both sides. A marker piece may have 1 + 2048 - 8 = 2041
        // characters: "n" with 2040 letters passes, "q" with 2041 is refused. An order id counts
        // its letter, so "d" with 32 digits just fits, while a basket id is measured without its
        // "b" and may have 2048.
        bool refused;
        // 0 for protocols 11 and 12, whose lines have no register number, and for a register piece
        // that was refused.
        int32_t ecrId;
        // A refused number reads as 0, except in the full form, which folds it: 4294967296 gives
        // 4967296 and no refusal.
        int32_t receiptId;
    } cases[] = {
        {15, "1 1 10000 2147483647", false, 1, 2147483647},
        {15, "1 1 10000 2147483648", true, 1, 0},
        {15, "1 1 10000 4294967296", true, 1, 0},
        {15, "1 1 10000 99999999999999999999", true, 1, 0},
        {15, "99999999999 1 10000 25", true, 0, 25},
        {15, "1 1 10000 25 ABCD=" + track, true, 1, 25},
        {15, "1 1 10000 25 ABCD=1234", false, 1, 25},
        {15, "1 2 10000 25 " + std::string(497, '7'), true, 1, 25},
        {15, "1 2 10000 25 " + std::string(32, '7'), false, 1, 25},
        {15, "1 2 10000 25 n " + std::string(33, '7'), true, 1, 25},
        {15, "1 73 10000 25 e1234567890123", true, 1, 25},
        {15, "1 73 10000 25 e123456789012", false, 1, 25},
        {16, "4294967297 1 10000 25 643", true, 0, 25},
        {16, "1 1 10000 4294967296 643", true, 1, 0},
        {16, "1 1 10000 25 643 ABCD=" + track, true, 1, 25},
        {17, "1 1 10000 2147483648 643", true, 1, 0},
        {11, "1 10000 2147483648", true, 0, 0},
        {11, "2 10000 25 " + std::string(33, '7'), true, 0, 25},
        {12, "1 10000 25 ABCD=" + track, true, 0, 25},
        // The full form keeps the last seven digits of a number of any length.
        {12, "1 10000 4294967296", false, 0, 4967296},
        {12, "1 10000 123456789012", false, 0, 6789012},
        {12, "1 100 987654321", false, 0, 7654321},
        {12, "1 100 99999999999999999999999", false, 0, 9999999},
        // Register numbers are numbers or nothing.
        {15, "-1 1 10000 25", true, 0, 25},
        {15, "+25 1 10000 25", true, 0, 25},
        {15, "25 1 10000 25", false, 25, 25},
        {16, "+25 1 10000 25 643", true, 0, 25},
        {17, "-1 1 10000 25 643", true, 0, 25},
        // A marker's text is bounded by its fields, not by a track's length.
        {15, "1 3 10000 25 q" + std::string(300, 'Q') + " 123456789012", false, 1, 25},
        {15, "1 3 10000 25 n" + std::string(2040, 'A'), false, 1, 25},
        {15, "1 3 10000 25 q" + std::string(2041, 'Q'), true, 1, 25},
        {15, "1 3 10000 25 " + std::string(41, '4'), true, 1, 25},
        // Basket and order ids as long as their fields, printable ASCII only.
        {15, "1 73 10000 25 e5000 b" + std::string(2048, '7'), false, 1, 25},
        {15, "1 73 10000 25 e5000 b" + std::string(2049, '7'), true, 1, 25},
        {15, "1 1 10000 25 d" + std::string(32, '9'), false, 1, 25},
        {15, "1 1 10000 25 d" + std::string(33, '9'), true, 1, 25},
        {15, "1 73 10000 25 e5000 b77\x01", true, 1, 25},
        {15, "1 1 10000 25 d99\xC0", true, 1, 25},
        {15, "1 2 10000 25 n 12345\x01\xFF" "6789", true, 1, 25},
        {16, "1 2 10000 25 643 12345\x1F" "6789", true, 1, 25},
        {15, "1 2 10000 25 n 805566778899", false, 1, 25},
        // Protocols 16 and 17: a currency is a code of three decimal digits,
        // with a row in the table or without one.
        {16, "1 1 10000 25 840", false, 1, 25},
        {16, "1 1 10000 25", false, 1, 25},
        {16, "1 1 10000 25 abc", true, 1, 25},
        {16, "1 1 10000 25 0", true, 1, 25},
        {16, "1 1 10000 25 64", true, 1, 25},
        {16, "1 1 10000 25 999", false, 1, 25},
        {16, "1 1 10000 25 -643", true, 1, 25},
        {16, "1 1 10000 25 64a", true, 1, 25},
        {16, "1 1 10000 25 6430", true, 1, 25},
        {17, "1 1 10000 25 000", false, 1, 25},
        {17, "1 1 10000 25 643", false, 1, 25},
        {16, "1 1 10000 25 156", false, 1, 25},
        {16, "1 1 10000 25 933", false, 1, 25},
        {17, "1 1 10000 25 986", false, 1, 25},
        {17, "1 1 10000 25 356", false, 1, 25},
        {17, "1 1 10000 25 710", false, 1, 25},
        {17, "1 1 10000 25 398", false, 1, 25},
    };
    for (const auto& c : cases) {
        GRefPtr<EcrDataRequest> r;
        switch (c.protocol) {
        // Created with register number 0 so that the expected value is the same as for the full
        // form.
        case 11: r = new EcrDataRequestSimple(0); break;
        case 12: r = new EcrDataRequestFull(); break;
        case 15: r = new EcrDataRequest15(); break;
        case 16: r = new EcrDataRequest16(); break;
        default: r = new EcrDataRequest17(); break;
        }
        // Some lines run to over two thousand characters; the cut keeps a failure message
        // readable.
        const std::string shown = std::to_string(c.protocol) + ": " + c.line.substr(0, 40);
        // Must hold for the refused lines too: a refusal is a separate mark, so a caller has to
        // test getPieceRefusal besides the result of parse.
        EXPECT_TRUE(parseLine(*r, c.line.c_str())) << shown;
        EXPECT_EQ(r->getPieceRefusal() != nullptr, c.refused) << shown;
        EXPECT_EQ(r->getReqEcrId(), c.ecrId) << shown;
        EXPECT_EQ(r->getReceiptId(), c.receiptId) << shown;
    }
    // The same object reading a sound number next is no longer marked.
    GRefPtr<EcrDataRequest15> r(new EcrDataRequest15());
    parseLine(*r, "1 1 10000 2147483648");
    // Without a mark from the first line, the null check after the second would prove nothing.
    ASSERT_NE(r->getPieceRefusal(), nullptr);
    parseLine(*r, "1 1 10000 25");
    EXPECT_EQ(r->getPieceRefusal(), nullptr);
    EXPECT_EQ(r->getReceiptId(), 25);
}

TEST_F(EcrTest, Protocol15DialogPiece) {
    pvtest::CaptureLogger log;
    GRefPtr<EcrDataRequest15> r(new EcrDataRequest15());
    // The title contains a blank of its own, so the bracketed part cannot be split like the other
    // pieces; it has to be taken as one text from "[" to "]".
    const char* line = "5 43 0 25 [\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"5E3B9D07C1A48F62\"] 805566778899";
    ASSERT_TRUE(parseLine(*r, line, &log));
    // A reference into the request, so the checks after each later parse see the values of that
    // parse and not a copy of the first ones.
    const prot::impl::ecr::StEcrDlgParams& p = r->getRequestData().dlgParams;
    EXPECT_EQ(p.m_sPwdTitle, "ВВОД ПАРОЛЯ:");
    // The last of the four numbers in the brackets, 8.
    EXPECT_EQ(p.m_sPwdLenMax, "8");
    EXPECT_EQ(p.m_sSalt1, "5E3B9D07C1A48F62");
    // The stored text comes without the brackets but with its quotes.
    EXPECT_EQ(r->getDlgParams(), "\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"5E3B9D07C1A48F62\"");
    EXPECT_EQ(r->getRrn(), "") << "the piece after \"]\" is never read";
    // The salt stays out of the log.
    EXPECT_TRUE(log.contains("Dialog params:\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\"")) << log.joined();

    // Unreadable dialog text: the line still reads, the old parameters stay.
    EXPECT_TRUE(parseLine(*r, "5 43 0 25 [\"\" 1 2 4 8 \"S\"]"));
    // The empty title makes the text unreadable; parse still answers true, so its result does not
    // tell whether the parameters changed.
    EXPECT_EQ(p.m_sPwdTitle, "ВВОД ПАРОЛЯ:");
    // Without "]" the text runs to the end of the line; "[x]" is too short.
    EXPECT_TRUE(parseLine(*r, "5 43 0 25 [\"T\" 1 2 4 8 \"S\""));
    EXPECT_EQ(p.m_sPwdTitle, "T");
    EXPECT_TRUE(parseLine(*r, "5 43 0 25 [x] 805566778899"));
    // The title is still that of the line before, so "[x]" was skipped and not taken as a title.
    EXPECT_EQ(p.m_sPwdTitle, "T");
    EXPECT_EQ(r->getRrn(), "");
}

TEST_F(EcrTest, Protocol15Builds) {
    struct Case {
        int op;
        const char* line;
    };
    // Each operation picks its own tail: track and PIN block for 1 and 70, track and RRN for 2 and
    // 76, the dialog text for 43. 73 takes the certificate amount and basket id, and 74 puts the
    // RRN between those two. Operation 6 has no tail and sends amount 0.
    const Case cases[] = {
        {6, "5 6 0 25"},
        {1, "5 1 10000 25 T=1 PB"},
        {70, "5 70 10000 25 T=1 PB"},
        {2, "5 2 10000 25 T=1 RRN"},
        {76, "5 76 10000 25 T=1 RRN"},
        {43, "5 43 10000 25 DLG"},
        {73, "5 73 10000 25 EC BK"},
        {74, "5 74 10000 25 EC RRN BK"},
    };
    for (const Case& c : cases) {
        GRefPtr<EcrDataRequest15> r(new EcrDataRequest15(5, c.op, 25, "10000"));
        r->setTrack2("T=1");
        r->setPinBlock("PB");
        r->setRrn("RRN");
        r->setEcAmount("EC");
        r->setEcBasketID("BK");
        // Written straight into the request data, so the text reaches the line as it is, without
        // the reader's checks and without brackets.
        r->getRequestData().sDlgParams = "DLG";
        EXPECT_EQ(r->getRequestString(), c.line) << c.op;
    }
    GRefPtr<EcrDataRequest15> o(new EcrDataRequest15());
    ASSERT_TRUE(parseLine(*o, "5 1 10000 25 d9911"));
    // The order id keeps its "d" when read, so this line survives reading and building unchanged.
    EXPECT_EQ(o->getRequestString(), "5 1 10000 25 d9911");
    GRefPtr<EcrDataRequest15> e(new EcrDataRequest15(5, 2, 25, "100", nullptr, nullptr));
    // Null texts count as empty: one blank stands before the missing track and one before the
    // missing RRN.
    EXPECT_EQ(e->getRequestString(), "5 2 100 25  ") << "empty fields leave their blanks";
    GRefPtr<EcrDataRequest15> z(new EcrDataRequest15(8));
    EXPECT_EQ(z->getRequestString(), "8 0 0 0");
}

// Built lines read back; protocol 15 drops the letters "e" and "b" when it
// reads and does not add them back when it builds.
TEST_F(EcrTest, BuiltLinesReadBack) {
    GRefPtr<EcrDataRequest15> a(new EcrDataRequest15(5, 74, 25, "10000", "805566778899", "e200", "b77"));
    // The constructor stores "e200" and "b77" as given, letters included, so only a built line
    // that has not yet been read carries them.
    EXPECT_EQ(a->getRequestString(), "5 74 10000 25 e200 805566778899 b77");
    GRefPtr<EcrDataRequest15> b(new EcrDataRequest15());
    ASSERT_TRUE(parseLine(*b, a->getRequestString().c_str()));
    // The values survive but their letters do not, so this second line is not a form the reader
    // would sort the same way again.
    EXPECT_EQ(b->getRequestString(), "5 74 10000 25 200 805566778899 77");

    GRefPtr<EcrDataRequest16> c(new EcrDataRequest16(5, 2, 25, "978", "10000", "T=1", "805566778899"));
    GRefPtr<EcrDataRequest16> d(new EcrDataRequest16());
    ASSERT_TRUE(parseLine(*d, c->getRequestString().c_str()));
    // Protocol 16 has no such letters: its pieces go by position and "=", so the rebuilt line is
    // identical.
    EXPECT_EQ(d->getRequestString(), c->getRequestString());
    // The row is found again from the text "978" alone, since the line carries the code and not
    // the row.
    EXPECT_EQ(d->getCurrIndex(), 4);
}
