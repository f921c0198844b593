/*
 * Exercises the logger mostly through a capturing back end, which keeps accepted lines with their
 * level so that tests can compare exact text. A call goes from a scope helper or directly into a
 * logger, is formatted, split, masked or turned into rows there, and reaches the back end's write.
 * The level threshold and the stored lines live in the back end, so a copied logger writes to the
 * same place, while the mute table, with its counter for a thread, belongs to each logger.
 * Expected strings spell out the padding, so a change to row layout or masking shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/logger/GLoggerNull.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::logger::ALogger;
using basalt::logger::GLoggerNull;
using basalt::logger::LogHelper;
using basalt::logger::UpdateIdleCounter;
using pvtest::CaptureLogger;

namespace {

// GoogleTest builds a new fixture for each test, so log starts empty, with no mute entry and no
// changed level. texts() returns a copy, which stays valid after a later log->clear().
class LoggerCore : public ::testing::Test {
protected:
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    std::vector<std::string> texts() const { return log->texts(); }
};

using Lines = std::vector<std::string>;

// An empty properties reference (the store's class stays incomplete here).
const GRefPtr<basalt::utils::prop::AProperties>& noProperties() {
    static const auto* empty = new GRefPtr<basalt::utils::prop::AProperties>();
    return *empty;
}

// Takes ints so that a value such as 0x80 can be listed without a narrowing error, and appends one
// by one so that a 0x00 byte is kept, where a string built from a literal would end at it.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A back end that logs through a scope of its own while it writes (as one
// reporting its own trouble would) and keeps the text it was given after that.
class LoggingImpl : public basalt::logger::ALoggerImpl {
public:
    explicit LoggingImpl(basalt::logger::ILogger* other) : ALoggerImpl(3), m_other(other) {}
    const char* getClassName() const override { return "LoggingImpl"; }
    bool initInstance(const GRefPtr<basalt::utils::prop::AProperties>&) override { return true; }
    void write(int, const char* text) override {
        // The inner scope runs while the outer scope's write is still on the stack. The text is
        // stored only after it, so if both scopes composed their lines in one shared buffer, the
        // stored copy would show the inner line instead of the outer one.
        LogHelper inner(m_other, "inner", false, false);
        inner.trace(4, "%s", "the back end's own line");
        m_texts.push_back(text);
    }
    std::vector<std::string> m_texts;

private:
    basalt::logger::ILogger* m_other;
};

class LoggingLogger : public ALogger {
public:
    explicit LoggingLogger(const GRefPtr<basalt::logger::ALoggerImpl>& impl) { setImpl(impl); }
    const char* getClassName() const override { return "LoggingLogger"; }
    void traceNumbered(const char*) override {}
};

} // namespace

// ---- scope logger ----

TEST_F(LoggerCore, ScopeLinesOfABackEndThatLogsStayApart) {
    GRefPtr<LoggingImpl> impl(new LoggingImpl(log.get()));
    GRefPtr<LoggingLogger> outer(new LoggingLogger(GRefPtr<basalt::logger::ALoggerImpl>(impl.get())));
    {
        LogHelper scope(outer.get(), "outer", false, false);
        scope.trace(4, "first %d", 1);
        scope.trace(4, "%s", "second");
    }
    EXPECT_EQ(impl->m_texts, (Lines{"[outer]:first 1", "[outer]:second"}));
    EXPECT_EQ(texts(), (Lines{"[inner]:the back end's own line", "[inner]:the back end's own line"}));
}

TEST_F(LoggerCore, ScopeLineIsCutToTheFormatterLimit) {
    const std::string big(200000, 'b');
    {
        LogHelper scope(log.get(), "long", false, false);
        scope.trace(4, "n=%d,%s", 7, big.c_str());
        scope.trace(4, "short");
    }
    const Lines got = texts();
    ASSERT_EQ(got.size(), 2u);
    // The limit counts the whole composed line: the 7 characters of "[long]:" and the 4 of "n=7,"
    // use up part of it, so that many fewer b's fit. The short line afterwards must show nothing
    // left over from the cut one.
    const std::string whole = "[long]:n=7," + big;
    EXPECT_EQ(got[0], whole.substr(0, basalt::base::string_new<char>::kFormatMax));
    EXPECT_EQ(got[1], "[long]:short");
}

// The exit line is written when the helper is destroyed, so each block's closing brace matters.
// With both flags set, a block gives an entry and an exit line; the third block, with both off and
// no error, gives none. That makes 2 + 2 + 0 + 1 = 5 lines.
TEST_F(LoggerCore, ScopeEntryAndExitLines) {
    {
        LogHelper scope(log.get(), "open", true, true);
        scope.setError(5);
    }
    {
        LogHelper scope(log.get(), "open", true, true);
    }
    {
        LogHelper scope(log.get(), "open", false, false);
    }
    {
        // An error code always gets its exit line.
        LogHelper scope(log.get(), "open", false, false);
        scope.setError(-3);
    }
    EXPECT_EQ(texts(), (Lines{"[open]:Enter!", "[open]:LHp,Exit,Error=5,!", "[open]:Enter!", "[open]:LHp,Exit,Ok!",
                              "[open]:LHp,Exit,Error=-3,!"}));
    for (const auto& line : log->lines())
        EXPECT_EQ(line.level, 3);
}

TEST_F(LoggerCore, ScopeTracePrefixesAndErrorForm) {
    {
        LogHelper scope(log.get(), "s", false, false);
        scope.trace(4, "x=%d", 7);
        scope.setError(2);
        scope.trace(5, "x=%d", 7);
        // The error is reset before the scope ends. Left at 2, it would add an exit line even with
        // both flags off, and the comparison with two lines would fail.
        scope.setError(0);
    }
    ASSERT_EQ(texts(), (Lines{"[s]:x=7", "LHp,Error=2,[s]:x=7"}));
    EXPECT_EQ(log->lines()[0].level, 4);
    EXPECT_EQ(log->lines()[1].level, 5);
}

// Formatting must happen once: a composed line passed on as a format would read missing arguments
// at %s and write to memory at %n. In traceLines the prefix is added before the split, so only the
// first piece, "a%s", carries it. The error left at 1 produces the last line.
TEST_F(LoggerCore, ScopeMessagesWithDirectivesAreWrittenLiterally) {
    {
        LogHelper scope(log.get(), "p%s", false, false);
        scope.trace(3, "%s", "100%s %d %n");
        scope.traceLines(3, "%s", "a%s\nb%d");
        scope.traceMasked(3, "%s", "m%s");
        scope.setError(1);
        scope.trace(3, "%s", "%s%d");
    }
    EXPECT_EQ(texts(), (Lines{"[p%s]:100%s %d %n", "[p%s]:a%s", "b%d", "[p%s]:m%s", "LHp,Error=1,[p%s]:%s%d",
                              "[p%s]:LHp,Exit,Error=1,!"}));
}

TEST_F(LoggerCore, ScopeMaskedCountsFromComposedText) {
    {
        // "[t]:" adds 4 characters before the text.
        LogHelper scope(log.get(), "t", false, false);
        // (A label that names no card data, so the back end's mask of
        // named values leaves what this one did.)
        scope.traceMasked(3, "TRACE9 DATA: %s", "5555666677778888=25121010000098765432");
    }
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "[t]:TRACE9 DATA: 5***********8888=********************");
}

TEST_F(LoggerCore, ScopeDumpForwarders) {
    const std::string data = "0123456789ABCDEFG";
    {
        LogHelper scope(log.get(), "d", false, false);
        scope.dump(nullptr, data.data(), 2, 0);
        scope.dumpLevel(6, nullptr, data.data(), 2, 0);
        scope.dumpCArray(nullptr, data.data(), 1, 0);
        scope.dumpMaskedRange(4, "T", data.data(), 2, "S", 1, 0);
        scope.traceNumbered("f.txt");
    }
    ASSERT_EQ(log->lines().size(), 5u);
    EXPECT_EQ(log->lines()[1].level, 6);
    EXPECT_EQ(texts()[2].substr(0, 5), "0x30,");
    EXPECT_EQ(texts()[4], "traceNumbered:f.txt");
}

// The trace and dump calls return nothing that is checked: reaching the end without a crash is the
// test, including the null data pointer with a length of 20. The other dumps stay inside data,
// which holds 21 characters and the closing zero.
TEST(LoggerNull, AcceptsEverythingAndWritesNothing) {
    GRefPtr<GLoggerNull> null(new GLoggerNull());
    EXPECT_TRUE(null->initInstance(noProperties()));
    EXPECT_EQ(null->getType(), 0);
    EXPECT_EQ(null->getLevel(), 0);
    EXPECT_EQ(null->getName(), "NullLogger");
    EXPECT_STREQ(null->getClassName(), "GLoggerNull");
    null->setLevel(2);
    const char data[] = "4111111111111111=2512";
    basalt::logger::ILogger* ilog = null.get();
    ilog->trace(3, "%s", "x");
    ilog->traceLines(3, "a\nb");
    ilog->traceMasked(3, "%s", data);
    ilog->dump("t", data, 20, 0);
    ilog->dumpCArray("t", data, 20, 0);
    ilog->dumpMasked("t", nullptr, 20, 0);
    ilog->dumpLevel(3, "t", data, 20, 0);
    ilog->dumpText(3, "t", data, 20, 0);
    ilog->dumpLine(3, "t", data, 20, 0);
    ilog->dumpCArrayLevel(3, "t", data, 20, 0);
    ilog->dumpMaskedLevel(3, "t", data, 20, 0);
    ilog->dumpMaskedRange(3, "t", data, 20, "s", 6, 4);
    ilog->traceNumbered("/nonexistent");
    null->traceSplit(3, ",", "a,b");

    // A scope logger without a logger makes its own null logger.
    {
        LogHelper scope(nullptr, "none", true, true);
        scope.setError(9);
        scope.trace(3, "x=%d", 1);
        scope.traceLines(3, "a\nb");
        scope.traceMasked(3, "%s", data);
        scope.dump("t", data, 20, 0);
        scope.dumpMasked("t", data, 20, 0);
        scope.dumpText(3, "t", data, 20, 0);
        scope.dumpMaskedRange(3, "t", data, 20, "s", 6, 4);
        scope.traceNumbered("/nonexistent");
        ASSERT_NE(scope.getLogger(), nullptr);
        EXPECT_EQ(scope.getLogger()->getType(), 0);
    }
    UpdateIdleCounter idle(nullptr);
}

// ---- base logger ----

TEST_F(LoggerCore, BackEndIsReachedThroughTheLogger) {
    EXPECT_EQ(log->getType(), 3);
    EXPECT_EQ(log->getName(), "capture.log");
    EXPECT_TRUE(log->initInstance(noProperties()));
    EXPECT_EQ(log->impl()->initCount(), 1);
    log->setLevel(5);
    EXPECT_EQ(log->getLevel(), 5);
    log->trace(4, "dropped");
    log->trace(5, "kept %d", 5);
    EXPECT_EQ(texts(), (Lines{"kept 5"}));

    // A copy shares the back end.
    GRefPtr<CaptureLogger> copy(new CaptureLogger(*log));
    copy->trace(6, "from copy");
    EXPECT_EQ(texts(), (Lines{"kept 5", "from copy"}));
    EXPECT_EQ(copy->getSynchObj() != nullptr, true);
}

TEST_F(LoggerCore, FormatFailureLogsWarning) {
    log->trace(3, nullptr);
    EXPECT_EQ(texts(), (Lines{"Warning!!! formatDop(), error!"}));
}

TEST(LoggerLabels, TableAndOutOfRange) {
    const char* expected[] = {"-ndef", "--all", "trace", "debug", "-info", "-warn",
                              "error", "fatal", "--off", "-ndef", "-ndef"};
    for (int level = 0; level <= 10; ++level)
        EXPECT_STREQ(ALogger::getLevelLabel(level), expected[level]) << level;
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // before the minus is applied.
    for (int level : {-1, 11, 1000, -2147483647 - 1})
        EXPECT_STREQ(ALogger::getLevelLabel(level), "-ndef") << level;
}

TEST(LoggerLineNumber, WrapsAfter99999) {
    // The counter is static, so other tests may have moved it and the start value is unknown. The
    // numbers 0 to 99999 form a cycle of 100000, so 100001 further calls must pass the wrap
    // wherever they begin.
    int32_t previous = ALogger::getNextLineNumber();
    bool wrapped = false;
    for (int i = 0; i < 100001; ++i) {
        const int32_t n = ALogger::getNextLineNumber();
        EXPECT_EQ(n, previous == 99999 ? 0 : previous + 1);
        if (previous == 99999)
            wrapped = true;
        previous = n;
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(wrapped);
}

// ---- lines ----

namespace {

struct SplitCase {
    const char* separator;
    const char* text;
    Lines expected;
};

}  // namespace

TEST_F(LoggerCore, TraceLinesAndSplit) {
    // A newline split drops empty pieces but strips a trailing "\r" only afterwards: "\r\nx\r\n"
    // gives the pieces "\r", "x\r" and "", the last is dropped, and the others become "" and "x".
    // With "\r\n" as separator blank pieces are kept, also the one after the last separator. An
    // empty or null separator leaves the text as one line, without its closing newline.
    const SplitCase cases[] = {
        {"\n", "a\nb", {"a", "b"}},
        {"\n", "a\n\nb\n", {"a", "b"}},
        {"\n", "abc", {"abc"}},
        {"\n", "\r\nx\r\n", {"", "x"}},
        {"\n", "", {}},
        {"\r\n", "a\r\nb", {"a", "b"}},
        {"\r\n", "a\r\n\r\nb\r\n", {"a", "", "b", ""}},
        {",", "x,,y,", {"x", "y"}},
        {"", "whole\n", {"whole"}},
        {nullptr, "whole", {"whole"}},
    };
    for (const SplitCase& c : cases) {
        log->clear();
        // The "\n" cases go through traceLines and the rest through traceSplit. A std::string must
        // not be built from a null pointer, so "x" replaces it in this comparison only; the call
        // still gets the null.
        if (std::string(c.separator ? c.separator : "x") == "\n")
            log->traceLines(3, "%s", c.text);
        else
            log->traceSplit(3, c.separator, "%s", c.text);
        EXPECT_EQ(texts(), c.expected) << "text: " << pvtest::hexOf(c.text);
    }
    log->clear();
    log->traceLines(4, "n=%d\nm=%s", 1, "two");
    EXPECT_EQ(texts(), (Lines{"n=1", "m=two"}));
    EXPECT_EQ(log->lines()[1].level, 4);
}

// ---- masked traces ----

namespace {

struct MaskCase {
    const char* text;
    const char* expected;
};

}  // namespace

TEST_F(LoggerCore, TraceMaskedExamples) {
    // The bare number 4111111111111111 has the Luhn sum 8 + 7*2 + 8 = 30, a multiple of 10, and is
    // masked. Ending in 2 instead, the sum is 31 and the number stays. In front of a "=" one digit
    // and the last four are left, while the bare form leaves six and four.
    const MaskCase cases[] = {
        // The examples of the masking rule; every digit after the "=" of a
        // track 2 is starred as well, and a value under the name "TRACK2
        // DATA" whole.
        {"TRACK2 DATA: 5555666677778888=25121010000098765432", "TRACK2 DATA: *************************************"},
        {"TRACK2 DATA 5678: 5555666677778888=2512101000009876", "TRACK2 DATA 5678: 5***********8888=****************"},
        // A track 2 at the start of the text is masked as well.
        {"5555666677778888=2512101000000000000", "5***********8888=*******************"},
        // A non-track "=" inside braces, or too early, stays.
        {"config {alpha.beta.gamma=1}", "config {alpha.beta.gamma=1}"},
        {"key=value and more text after it", "key=value and more text after it"},
        {"no equals sign here at all", "no equals sign here at all"},
        // A track 2 inside braces, after another "=", or far into the text.
        {"{T2=4111111111111111=2512101000001234}", "{T2=4***********1111=*****************"},
        {"a=b, then 4111111111111111=25121010000012345", "a=b, then 4***********1111=*****************"},
        {"a long prefix of text before the track 4111111111111111=2512101",
         "a long prefix of text before the track 4***********1111=*******"},
        // A bare card number (Luhn) keeps six and four digits; other numbers stay.
        {"card 4111111111111111 ok", "card 411111******1111 ok"},
        {"4111111111111111", "411111******1111"},
        {"rrn 4111111111111112 amount 000000001000", "rrn 4111111111111112 amount 000000001000"},
    };
    for (const MaskCase& c : cases) {
        log->clear();
        log->traceMasked(4, "%s", c.text);
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_EQ(texts()[0], c.expected) << c.text;
        EXPECT_EQ(log->lines()[0].level, 4);
    }
}

TEST_F(LoggerCore, CardNumbersNeverInClear) {
    const std::string pan = "4111111111111111";
    const std::string track = pan + "=25121010000012345678";
    const std::vector<std::string> texts = {track, "T2:" + track, "{" + track + "}",
                                            "{x=1} " + track, std::string(40, '.') + track + " end",
                                            "x=" + std::string(30, 'y') + " " + track};
    for (const std::string& t : texts) {
        log->clear();
        log->traceMasked(3, "%s", t.c_str());
        std::string framed = "\x02\x00\x25" + t;
        log->dumpMasked("T", framed.data(), static_cast<int>(framed.size()), 0);
        log->dumpMaskedLevel(5, nullptr, t.data(), static_cast<int>(t.size()), 0);
        const std::vector<std::string> lines = log->texts();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].find(pan), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("1010000012345678"), std::string::npos) << lines[0];
        // The character columns of the dump rows, joined, do not spell it either.
        std::string chars;
        // Index 0 is the masked trace, so the dump rows start at 1, and their character column
        // begins at 57. The rows are joined because a number that runs over a 16-byte border shows
        // in no single row.
        for (size_t i = 1; i < lines.size(); ++i)
            chars += lines[i].substr(57);
        EXPECT_EQ(chars.find(pan), std::string::npos) << t << "\n" << log->joined();
        EXPECT_EQ(chars.find("1010000012345678"), std::string::npos) << t << "\n" << log->joined();
    }
}

// The masked dump hides a bare card number and the track 2 remainder too.
TEST_F(LoggerCore, MaskedDumpHidesCardNumbers) {
    auto charsOf = [&](const std::string& data) {
        log->clear();
        log->dumpMaskedLevel(4, nullptr, data.data(), static_cast<int>(data.size()), 0);
        std::string chars;
        for (const std::string& line : log->texts())
            chars += line.substr(57, 16);
        return chars.substr(0, data.size());
    };
    EXPECT_EQ(charsOf("PAN:4111111111111111;"), "PAN:411111******1111;");
    const std::string t2 = charsOf("T2:4111111111111111=25121010000000000000");
    EXPECT_EQ(t2.find("4111111111"), std::string::npos) << t2;
    // Index 19 is the "=": 3 characters of "T2:" plus 16 digits. The 20 digits behind it must all
    // be stars.
    EXPECT_EQ(t2.substr(19), std::string("=").append(20, '*')) << t2;
}

// ---- row dumps ----

TEST_F(LoggerCore, DumpRows) {
    // 16 cells of 3 characters take 48, then 7 spaces and ": " bring the character column to 57. A
    // title takes its room from the spaces, so with "T:" 5 are left and the column stays put: 2 +
    // 48 + 5 + 2 = 57.
    const std::string sixteen = "0123456789ABCDEF";
    log->dump(nullptr, sixteen.data(), 16, 0);
    const std::string hex16 = "30,31,32,33,34,35,36,37,38,39,41,42,43,44,45,46,";
    EXPECT_EQ(texts(), (Lines{hex16 + "       : " + sixteen}));

    log->clear();
    const std::string seventeen = sixteen + "G";
    log->dump("T:", seventeen.data(), 17, 0);
    EXPECT_EQ(texts(), (Lines{"T:" + hex16 + "     : " + sixteen, "T:47," + std::string(49, ' ') + " : G" +
                                                                        std::string(15, ' ')}));
    EXPECT_EQ(log->lines()[0].level, 3);

    log->clear();
    // Probes the edges of what the character column shows: 0x0A, 0x0F and 0x80 turn into dots,
    // while 0x10 and 0x7F are passed through as they are. The cells show the true value of each.
    const std::string odd = bytes({0x41, 0x0A, 0x80, 0x10, 0x7F, 0x0F});
    log->dumpLevel(6, nullptr, odd.data(), static_cast<int>(odd.size()), 0);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "41,0A,80,10,7F,0F," + std::string(36, ' ') + " : A.." + bytes({0x10, 0x7F}) + "." +
                              std::string(10, ' '));
    EXPECT_EQ(log->lines()[0].level, 6);

    log->clear();
    log->dump("t", sixteen.data(), 0, 0);
    EXPECT_TRUE(texts().empty());
}

TEST_F(LoggerCore, DumpCArrayRows) {
    const std::string data = "AB";
    log->dumpCArray("x", data.data(), 2, 0);
    log->dumpCArrayLevel(2, nullptr, data.data(), 1, 0);
    ASSERT_EQ(texts().size(), 2u);
    // A cell takes 5 characters here, so 16 of them fill 80, and the characters start at 93: 1 +
    // 10 + 78 + 4 with the title "x", 5 + 84 + 4 without.
    EXPECT_EQ(texts()[0], "x0x41,0x42," + std::string(78, ' ') + " // AB" + std::string(14, ' '));
    EXPECT_EQ(texts()[1], "0x41," + std::string(84, ' ') + " // A" + std::string(15, ' '));
    EXPECT_EQ(log->lines()[1].level, 2);
}

TEST_F(LoggerCore, LongDumpTitlesAreCut) {
    const std::string title(300, 'T');
    const std::string data(32, 'z');
    log->dump(title.c_str(), data.data(), 32, 0);
    log->dumpCArray(title.c_str(), data.data(), 17, 0);
    ASSERT_EQ(texts().size(), 4u);
    const std::string cells(16 * 3, ' ');
    // The cells keep their full width and the title gets what is left of 127 characters: 127 - 48
    // = 79 for the plain dump, 127 - 80 = 47 for the array form. The separator and 16 characters
    // follow. texts()[2] is the first array row, as 32 bytes took two rows before it.
    EXPECT_EQ(texts()[0].substr(0, 79), std::string(79, 'T'));
    EXPECT_EQ(texts()[0].substr(79, 48), "7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,7A,");
    EXPECT_EQ(texts()[0].size(), 127u + 3 + 16);
    EXPECT_EQ(texts()[2].substr(0, 48), std::string(47, 'T') + "0");
    EXPECT_EQ(texts()[2].size(), 127u + 4 + 16);
}

// ---- masked dumps ----

namespace {

// The masked dump logs the same rows as a plain dump of the masked bytes.
void expectMaskedDump(const std::string& data, const std::string& masked) {
    GRefPtr<CaptureLogger> a = pvtest::makeCaptureLogger();
    GRefPtr<CaptureLogger> b = pvtest::makeCaptureLogger();
    // The copy shows that masking works on a buffer of its own: the caller's bytes must be the
    // same after the dump.
    const std::string before = data;
    a->dumpMasked("M", data.data(), static_cast<int>(data.size()), 0);
    b->dump("M", masked.data(), static_cast<int>(masked.size()), 0);
    EXPECT_EQ(a->texts(), b->texts()) << pvtest::hexOf(masked);
    EXPECT_EQ(data, before);
}

}  // namespace

TEST(LoggerMaskedDump, MasksExactlyAroundTheSeparator) {
    // The text read from index 3 has its "=" at 20, so the separator is byte 23.
    const std::string head = bytes({0x02, 0x00, 0x31});
    const std::string data = head + "ABCD" + "4111111111111111" + "=" + "25121010000012345678" + "XY";
    std::string masked = data;
    // Bytes 4 to 18 are starred, 15 in all. That covers "BCD" in front of the number (bytes 4 to
    // 6) and its first 12 digits (7 to 18), and leaves the last four, 19 to 22.
    for (int i = 23 - 19; i <= 23 - 5; ++i)
        masked[i] = '*';
    for (int i = 24; i <= 39; ++i)
        masked[i] = '*';
    ASSERT_EQ(masked.substr(0, 24), head + "A" + std::string(15, '*') + "1111=");
    ASSERT_EQ(masked.substr(40), "5678XY");
    // Every digit after the "=" of a track 2 is starred as well.
    masked.replace(40, 4, "****");
    expectMaskedDump(data, masked);

    // At level 5 the rows carry that level.
    GRefPtr<CaptureLogger> c = pvtest::makeCaptureLogger();
    c->dumpMaskedLevel(5, nullptr, data.data(), static_cast<int>(data.size()), 0);
    ASSERT_EQ(c->lines().size(), 3u);
    EXPECT_EQ(c->lines()[0].level, 5);
}

TEST(LoggerMaskedDump, ShortAndPlainAreas) {
    // A track 2 right after the header.
    const std::string head = bytes({0x02, 0x00, 0x25});
    const std::string track = head + "4111111111111111=2512101";
    std::string masked = track;
    // The "=" is byte 19 here, so the span from 19 before it to 5 before it starts at byte 0, and
    // the three header bytes are starred with the digits. Bytes 15 to 18 keep the last four.
    for (int i = 0; i <= 14; ++i)
        masked[i] = '*';
    for (int i = 20; i < static_cast<int>(track.size()); ++i)
        masked[i] = '*';
    expectMaskedDump(track, masked);

    // A "=" too close to the start that is no track 2 stays.
    const std::string plain = "abcdef=1 and some other text";
    expectMaskedDump(plain, plain);

    GRefPtr<CaptureLogger> c = pvtest::makeCaptureLogger();
    c->dumpMasked("T", nullptr, 10, 0);
    c->dumpMasked("T", plain.data(), 0, 0);
    EXPECT_TRUE(c->texts().empty());
}

TEST_F(LoggerCore, DumpMaskedRange) {
    std::string data;
    for (int i = 0; i < 40; ++i)
        data += static_cast<char>('A' + (i % 26));
    // Head 20 and tail 10 of 40 bytes leave bytes 20 to 29 hidden. They lie in the second row,
    // which covers 16 to 31: four letters, ten stars, then 'E' and 'F', since 30 % 26 = 4. The
    // short last row is padded so that " :<" stays in line.
    log->dumpMaskedRange(4, "R:", data.data(), 40, "<", 20, 10);
    ASSERT_EQ(texts().size(), 3u);
    EXPECT_EQ(texts()[0], "R:41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 : ABCDEFGHIJKLMNOP :<");
    EXPECT_EQ(texts()[1], "R:51 52 53 54 ** ** ** ** ** ** ** ** ** ** 45 46 : QRST**********EF :<");
    EXPECT_EQ(texts()[2], "R:47 48 49 4A 4B 4C 4D 4E" + std::string(24, ' ') + " : GHIJKLMN" + std::string(8, ' ') +
                              " :<");
    EXPECT_EQ(log->lines()[0].level, 4);

    log->clear();
    log->dumpMaskedRange(3, nullptr, data.data(), 16, nullptr, -1, 4);
    EXPECT_EQ(texts(), (Lines{"41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 : ABCDEFGHIJKLMNOP :"}));

    // A 16-digit card number with head 6 and tail 4.
    log->clear();
    const std::string pan = "4111111234561111";
    log->dumpMaskedRange(3, nullptr, pan.data(), 16, nullptr, 6, 4);
    EXPECT_EQ(texts(), (Lines{"34 31 31 31 31 31 ** ** ** ** ** ** 31 31 31 31 : 411111******1111 :"}));

    log->clear();
    log->dumpMaskedRange(3, nullptr, nullptr, 16, nullptr, 6, 4);
    log->dumpMaskedRange(3, nullptr, pan.data(), 0, nullptr, 6, 4);
    EXPECT_TRUE(texts().empty());
}

TEST_F(LoggerCore, DumpTextChunks) {
    std::string data;
    for (int i = 0; i < 31; ++i)
        data += static_cast<char>(0x30 + i);
    // 31 bytes give a row of 16 and one of 15. The second row is not padded, and the line end is
    // part of the text of each row.
    log->dumpText(5, "P", data.data(), 31, 0);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0], "P30,31,32,33,34,35,36,37,38,39,3A,3B,3C,3D,3E,3F, : 0123456789:;<=>?\r\n");
    EXPECT_EQ(texts()[1], "P40,41,42,43,44,45,46,47,48,49,4A,4B,4C,4D,4E, : @ABCDEFGHIJKLMN\r\n");
    EXPECT_EQ(log->lines()[1].level, 5);
}

TEST_F(LoggerCore, DumpLineChunks) {
    // The border differs from that of dump: 0x0F is shown as it is here and 0x0E becomes a dot.
    // The title is left out of the row.
    const std::string data = bytes({0x41, 0x0F, 0x0E, 0x80, 0x25});
    log->dumpLine(2, "ignored", data.data(), static_cast<int>(data.size()), 0);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "41 0F 0E 80 25" + std::string(33, ' ') + " : A" + bytes({0x0F}) + "..%" +
                              std::string(11, ' ') + " :");
    log->clear();
    const std::string full(17, 'a');
    log->dumpLine(3, nullptr, full.data(), 17, 0);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0], "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 : aaaaaaaaaaaaaaaa :");
}

// ---- thread mute ----

TEST_F(LoggerCore, ThreadMuteSilencesRoutineLinesOfTheMarkedThread) {
    // A mute entry starts with counter 0, and at 0 lines still pass. Once the counter moves to 1,
    // levels up to 4 are silent for this thread, and 5 and above still get through. The limit of
    // 100000 keeps the counter from wrapping back to 0 during the test.
    log->setThreadMute(100000);
    log->trace(3, "pass %d", 1);  // first pass: counter 0
    EXPECT_EQ(log->advanceIdleCounter(), 1);
    EXPECT_TRUE(log->isThreadMuted(4));
    EXPECT_FALSE(log->isThreadMuted(5));
    log->trace(3, "muted %d", 2);
    log->traceLines(1, "muted\nlines");
    log->traceMasked(4, "muted");
    log->traceSplit(2, ",", "m,n");
    log->dump("muted", "abc", 3, 0);
    log->dumpText(3, "muted", "abc", 3, 0);
    log->trace(6, "error %d", 2);
    log->dumpLevel(5, nullptr, "w", 1, 0);

    // This thread has no entry of its own, so its level 3 line passes. The join before
    // clearThreadMute fixes its place in the expected order.
    std::thread other([this] { log->trace(3, "other thread"); });
    other.join();

    log->clearThreadMute();
    EXPECT_EQ(log->getIdleCounter(), 0);
    log->trace(3, "after clear");
    EXPECT_EQ(texts(), (Lines{"pass 1", "error 2", "77," + std::string(51, ' ') + " : w" + std::string(15, ' '),
                              "other thread", "after clear"}));
}

TEST_F(LoggerCore, IdleCounterWrapsAtTheLimit) {
    // With limit 2, of every three passes the first is written.
    log->setThreadMute(2);
    // The counter moves on when idle is destroyed, after the trace: pass 1 is written at 0 and
    // leaves 1, pass 2 is muted and leaves 2, pass 3 is muted and wraps to 0, so pass 4 is
    // written. Pass 7 starts at 0 and leaves the 1 read below.
    for (int pass = 1; pass <= 7; ++pass) {
        UpdateIdleCounter idle(log.get());
        log->trace(3, "pass %d", pass);
    }
    EXPECT_EQ(texts(), (Lines{"pass 1", "pass 4", "pass 7"}));
    EXPECT_EQ(log->getIdleCounter(), 1);

    // setThreadMute overwrites the entry with counter 0.
    log->setThreadMute(5);
    EXPECT_EQ(log->getIdleCounter(), 0);
    log->clearThreadMute();
    log->clearThreadMute();
    EXPECT_EQ(log->advanceIdleCounter(), 0);
}

TEST_F(LoggerCore, ScopeLoggerHonoursTheMute) {
    log->setThreadMute(10);
    log->advanceIdleCounter();
    {
        LogHelper scope(log.get(), "poll", true, true);
        scope.trace(3, "%s", "muted");
        scope.trace(5, "%s", "warn");
    }
    EXPECT_EQ(texts(), (Lines{"[poll]:warn"}));
}

TEST(LoggerMute, CopiedLoggerKeepsTheTable) {
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    log->setThreadMute(3);
    log->advanceIdleCounter();
    // The copy takes over the counter of 1 but has a table of its own: clearing the copy leaves
    // log muted. Both write to one back end, so "copy" is read through log.
    GRefPtr<CaptureLogger> copy(new CaptureLogger(*log));
    EXPECT_EQ(copy->getIdleCounter(), 1);
    copy->trace(3, "muted");
    copy->clearThreadMute();
    copy->trace(3, "copy");
    log->trace(3, "still muted");
    EXPECT_EQ(log->texts(), (Lines{"copy"}));
}

namespace {

// Back end that counts every write it is handed; filters by level when asked.
class CountingImpl : public basalt::logger::ALoggerImpl {
public:
    explicit CountingImpl(bool filters) : ALoggerImpl(3) { setFiltersByLevel(filters); }
    bool initInstance(const GRefPtr<basalt::utils::prop::AProperties>&) override { return true; }
    void write(int level, const char* text) override {
        // Counted before the level check, so writes shows what the logger handed over, and kept
        // only what the level lets through.
        ++writes;
        if (accepts(level))
            kept.push_back(text);
    }
    int writes = 0;
    std::vector<std::string> kept;
};

class CountingLogger : public ALogger {
public:
    explicit CountingLogger(CountingImpl* impl) { setImpl(GRefPtr<basalt::logger::ALoggerImpl>(impl)); }
    void traceNumbered(const char*) override {}
};

void writeEveryKind(ALogger* log, int level) {
    // The 17 bytes not listed are zero, and 20 bytes make two rows. The scope has both flags off,
    // as its entry and exit lines would come at level 3 whatever level is given. One call
    // therefore yields 1 + 2 + 2 + 1 + 2 + 2 + 1 = 11 lines.
    const unsigned char data[20] = {'A', 'B', 0x01};
    log->trace(level, "line %d", level);
    log->traceLines(level, "a\nb");
    log->traceSplit(level, ";", "c;d");
    log->traceMasked(level, "masked %s", "x");
    log->dumpLevel(level, "T:", data, 20, 0);
    log->dumpMaskedLevel(level, "M:", data, 20, 0);
    LogHelper scope(log, "scope", false, false);
    scope.trace(level, "scoped %d", 1);
}

} // namespace

TEST(LoggerLevel, LinesBelowAFilteringBackEndsLevelNeverReachIt) {
    auto* filtering = new CountingImpl(true);
    GRefPtr<CountingLogger> log(new CountingLogger(filtering));
    log->setLevel(4);
    EXPECT_FALSE(log->isWritten(3));
    EXPECT_TRUE(log->isWritten(4));
    writeEveryKind(log.get(), 3);
    EXPECT_EQ(filtering->writes, 0);
    writeEveryKind(log.get(), 4);
    const std::vector<std::string> expect = {"line 4", "a", "b", "c", "d", "masked x",
                                             "T:41,42,01,00,00,00,00,00,00,00,00,00,00,00,00,00,     : AB..............",
                                             "T:00,00,00,00,                                         : ....            ",
                                             "M:41,42,01,00,00,00,00,00,00,00,00,00,00,00,00,00,     : AB..............",
                                             "M:00,00,00,00,                                         : ....            ",
                                             "[scope]:scoped 1"};
    EXPECT_EQ(filtering->kept, expect);
    EXPECT_EQ(filtering->writes, static_cast<int>(expect.size()));
    log->setLevel(8);
    writeEveryKind(log.get(), 7);
    EXPECT_EQ(filtering->writes, static_cast<int>(expect.size()));

    // A back end that does not filter by level is handed every line.
    auto* plain = new CountingImpl(false);
    GRefPtr<CountingLogger> all(new CountingLogger(plain));
    all->setLevel(6);
    // isWritten answers whether the back end is called, so it is true for 2 even under a level of
    // 6.
    EXPECT_TRUE(all->isWritten(2));
    writeEveryKind(all.get(), 3);
    EXPECT_EQ(plain->writes, static_cast<int>(expect.size()));
}
