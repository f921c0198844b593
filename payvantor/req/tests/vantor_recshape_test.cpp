// Receipt shaping: line ends, code pages, copies, length prefix and the
// buffer limit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/config/GPropertiesSimple.h"
#include "payvantor/req/VantorRecShape.h"
#include "testing/support/CaptureLogger.h"

namespace {

using basalt::base::GRefPtr;
using basalt::impl::simple::utils::prop::GPropertiesSimple;
using vantor::req::REC_MAX_LEN;
using vantor::req::shapeReceipt;

struct ShapeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    std::string image;
    std::string expected;
};

class RecShape : public ::testing::Test {
protected:
    std::string shape(const std::vector<std::pair<const char*, const char*>>& settings, const std::string& image) {
        props = new GPropertiesSimple();
        for (const auto& s : settings)
            props->setProperty(s.first, s.second);
        return shapeReceipt(quiet ? nullptr : log.get(), props.get(), image);
    }
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<GPropertiesSimple> props;
    bool quiet = false;  // long texts: no logger
};

TEST_F(RecShape, TableOfSettings) {
    const std::string c987(987, 'x');
    const std::vector<ShapeCase> cases = {
        {"defaults end lines with CR LF, the last one removed", {}, "A\nB\n", "A\r\nB"},
        {"two LF copies joined by two LF", {{"vantor.rec.line.eol", "lf"}, {"vantor.rec.counter", "2"}}, "A\nB\n",
         "A\nB\n\n\nA\nB"},
        {"CR stripped, LF runs give no empty line", {}, "A\r\n\n\nB\r", "A\r\nB"},
        {"other eol value leaves line ends, two final ones removed", {{"vantor.rec.line.eol", "none"}},
         "A\r\nB\n\n", "A\r\nB"},
        {"counter below 1 counts as 1", {{"vantor.rec.counter", "0"}}, "A\n", "A"},
        {"own connector", {{"vantor.rec.counter", "3"}, {"vantor.rec.connector", "--\r\n"}}, "A\n",
         "A\r\n--\r\nA\r\n--\r\nA"},
        {"prefix width 5", {{"vantor.resp.prefstr.len", "5"}}, c987, "&00987&" + c987},
        {"empty receipt with width 3 is the prefix alone", {{"vantor.resp.prefstr.len", "3"}}, "", "&000&"},
        {"negative width counts as 0", {{"vantor.resp.prefstr.len", "-3"}}, "A\n", "A"},
        {"prefix wider than the length", {{"vantor.resp.prefstr.len", "1"}}, "ABCDEFGHIJKL", "&12&ABCDEFGHIJKL"},
        {"WINDOWS-1251 to UTF-8 by default", {{"vantor.rec.conv.src", "WINDOWS-1251"}}, "Ёж\n",
         "\xD0\x81\xD0\xB6"},
        {"explicit target", {{"vantor.rec.conv.src", "WINDOWS-1251"}, {"vantor.rec.conv.dst", "CP866"}}, "Аё№",
         "\x80\xF1\xFC"},
        {"oem converts to cp866", {{"vantor.rec.code", "oem"}}, "Аяё№\n", "\x80\xEF\xF1\xFC"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = shape(c.settings, c.image);
        EXPECT_EQ(pvtest::hexOf(got), pvtest::hexOf(c.expected));
    }
    EXPECT_EQ(shape({{"vantor.resp.prefstr.len", "5"}}, c987).size(), 994u);
}

TEST_F(RecShape, LinesAreLoggedAsTextNotAsFormat) {
    EXPECT_EQ(shape({}, "100%s %n\n"), "100%s %n");
    EXPECT_TRUE(log->contains("100%s %n"));
}

// At debug level every line and the dump are written with card numbers
// masked; above the line level neither is built nor written.
TEST_F(RecShape, LineTraceIsMaskedAndFollowsTheLevel) {
    const std::string image = "CARD 4111111111111111\nSUM 100.00\n";
    EXPECT_EQ(shape({}, image), "CARD 4111111111111111\r\nSUM 100.00");
    EXPECT_TRUE(log->contains("SUM 100.00"));
    EXPECT_TRUE(log->contains("sStaticRet:"));
    EXPECT_FALSE(log->contains("4111111111111111"));
    const int level = log->getLevel();
    log->clear();
    log->setLevel(5);
    EXPECT_EQ(shape({}, image), "CARD 4111111111111111\r\nSUM 100.00");
    log->setLevel(level);
    EXPECT_FALSE(log->contains("SUM 100.00"));
    EXPECT_FALSE(log->contains("sStaticRet:"));
}

TEST_F(RecShape, LongReceiptStaysWithinTheBuffer) {
    quiet = true;
    // One copy longer than the buffer is cut to it.
    EXPECT_EQ(shape({{"vantor.rec.line.eol", "none"}}, std::string(300000, 'x')).size(), REC_MAX_LEN);

    // Copies that do not fit are left out whole.
    const std::string third(100000, 'y');
    std::string got = shape({{"vantor.rec.line.eol", "none"}, {"vantor.rec.counter", "3"}}, third);
    EXPECT_EQ(got, third + "\n\n" + third);

    // With a prefix the whole answer fits and the prefix counts the text.
    got = shape({{"vantor.rec.line.eol", "none"}, {"vantor.resp.prefstr.len", "8"}}, std::string(300000, 'z'));
    ASSERT_LE(got.size(), REC_MAX_LEN);
    const std::string text = got.substr(got.find('&', 1) + 1);
    EXPECT_EQ(got.substr(0, 4), "&002");
    EXPECT_EQ(got, vantor::req::receiptLengthPrefix(8, text.size()) + text);

    // A UTF-8 receipt is cut at a whole character.
    std::string cyr;
    for (int i = 0; i < 200001; ++i)
        cyr += "Ж";
    got = shape({{"vantor.rec.line.eol", "none"}, {"vantor.rec.conv.src", "WINDOWS-1251"}}, cyr);
    EXPECT_EQ(got.size(), REC_MAX_LEN - 1);
    EXPECT_EQ(static_cast<unsigned char>(got[got.size() - 2]), 0xD0);
    EXPECT_EQ(static_cast<unsigned char>(got.back()), 0x96);
}

TEST_F(RecShape, HugeCounterOfAnEmptyReceiptEnds) {
    quiet = true;
    const std::string got = shape({{"vantor.rec.counter", "2000000000"}}, "");
    EXPECT_LE(got.size(), REC_MAX_LEN);
}

} // namespace

// The result line in the log: card numbers starred, the cryptogram field
// (password results, phone numbers) hidden whole, the rest as it is.
TEST(ResultForLog, HidesTheCryptogramFieldAndCardNumbers) {
    std::string line;
    for (int id = 15; id <= 50; ++id) {
        if (id == 19)
            line += "4000001234567899";
        else if (id == 47)
            line += "salt$hash";
        else
            line += std::to_string(id);
        line += ',';
    }
    const std::string shown = vantor::req::resultForLog(line.data(), line.size()).c_str();
    EXPECT_EQ(shown.find("salt"), std::string::npos);
    EXPECT_NE(shown.find(",46,*********,48,"), std::string::npos);
    EXPECT_NE(shown.find("400000******7899"), std::string::npos);
    EXPECT_EQ(shown.size(), line.size());
    // A short line without the field stays as it is.
    EXPECT_EQ(std::string(vantor::req::resultForLog("0,1,2", 5).c_str()), "0,1,2");
}
