// The command-line parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/utils/GCmdLineParser.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::logger::ALogger;
using basalt::utils::cmdline::GCmdLineOption;
using basalt::utils::cmdline::GCmdLineParser;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::getGlobalProperties;
using String = basalt::base::string_new<char>;

namespace {

// A writer that keeps what it is given; writeLn ends lines as the console does.
class StringWriter : public basalt::io::AWriter {
public:
    int write(const char* text) override {
        text_ += text;
        return static_cast<int>(std::string(text).size());
    }
    // Keeps the "\r\n" visible, so expected texts show where printError ended its line.
    int writeLn(const char* text) override {
        text_ += std::string(text) + "\r\n";
        return 0;
    }
    int flush() override { return 0; }
    std::string text_;
};

// Prints its errors into a string writer instead of the console.
class TestParser : public GCmdLineParser {
public:
    explicit TestParser(const LoggerRef& logger) : GCmdLineParser(logger) {}
    // parse reports errors through this virtual call, so tests need no system writer. messages
    // gets the bare text, while out gets the "Error=" line and the help listing.
    int handleError(int code, const String& text) override {
        messages.push_back(text);
        printError(&out, code, text);
        return code;
    }
    std::vector<std::string> messages;
    StringWriter out;
};

// Each test gets its own parser and capture logger, but the properties store is shared by the
// whole process and carries values from one test to the next.
class CmdLine : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::makeCaptureLogger();
        props = getGlobalProperties();
        // Blanks the settings the tests check, so that a value left by an earlier test can't
        // satisfy an expectation.
        for (const char* k : {"basalt.cfg.filename", "-v", "-x", "mode"})
            props->setProperty(k, "");
        parser = std::make_unique<TestParser>(GRefPtr<ALogger>(log.get()));
        parser->addOption("-cfg", "basalt.cfg.filename", "file", 1, false);
        // With an empty property name the switch is stored under its own key, "-v".
        parser->addOption("-v", "", "verbose", 0, false);
    }
    // Puts a program name in front because parse starts at argument 1. The vector is taken by
    // value, so a caller's list, such as a table row, is not changed.
    GRefPtr<AProperties> run(std::vector<const char*> args, bool ignoreUnknown = false) {
        args.insert(args.begin(), "prog");
        return parser->parse(static_cast<int>(args.size()), args.data(), ignoreUnknown);
    }

    GRefPtr<pvtest::CaptureLogger> log;
    // Not owned; a successful parse answers this same store.
    AProperties* props = nullptr;
    std::unique_ptr<TestParser> parser;
};

TEST_F(CmdLine, OptionsAndSwitches) {
    GRefPtr<AProperties> got = run({"-cfg=a.cfg", "-v"});
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.get(), props);
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "a.cfg");
    EXPECT_EQ(props->getProperty("-v"), "on");

    ASSERT_FALSE(run({"-cfg", "b.cfg"}).isNull());
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "b.cfg");
    ASSERT_FALSE(run({"-v=no"}).isNull());
    EXPECT_EQ(props->getProperty("-v"), "no");
    // An empty value after '=' counts as none: the next argument is the value.
    ASSERT_FALSE(run({"-cfg=", "c.cfg"}).isNull());
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "c.cfg");
    // A value is taken whatever it looks like.
    ASSERT_FALSE(run({"-cfg", "-v"}).isNull());
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "-v");
    EXPECT_TRUE(parser->messages.empty());
    // No arguments at all is a success here, since neither option is required.
    EXPECT_FALSE(run({}).isNull());
}

TEST_F(CmdLine, FollowingWordsJoinTheValue) {
    ASSERT_FALSE(run({"-cfg", "a.cfg", "b.cfg", "c=d"}).isNull());
    // "a.cfg" is taken as the value, then "b.cfg" and "c=d" are unknown words that join it; the
    // second is cut at '=' and adds only "c".
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "a.cfg b.cfg c");
}

// An option that sets a secret setting never shows its value in the log,
// in either form; the store still receives it.
TEST_F(CmdLine, SecretValuesAreHiddenInTheLog) {
    parser->addOption("-pwd", "host.ssl.pwd", "key password", 1, false);
    // The name "-k" differs from its property, and isSecretOption tests both.
    parser->addOption("-k", "my.password.x", "other secret", 1, false);
    struct Row {
        std::vector<const char*> args;
        const char* stored;
        std::vector<const char*> shown;  // the "sKey=" lines (a value taken with its option has none)
    };
    // The rows cover a value after '=', a value in the next argument, a further word joined to the
    // secret, an empty value after '=', and "-pwd" itself taken as the value of "-cfg", which
    // leaves the password setting empty.
    const Row rows[] = {
        {{"-pwd=S3cretTwo"}, "S3cretTwo", {"sKey=-pwd=***"}},
        {{"-pwd", "S3cretPw"}, "S3cretPw", {"sKey=-pwd"}},
        {{"-pwd", "S3cret", "Tail"}, "S3cret Tail", {"sKey=-pwd", "sKey=***"}},
        {{"-pwd=", "S3cretPw", "-v"}, "S3cretPw", {"sKey=-pwd=***", "sKey=-v"}},
        {{"-cfg", "-pwd", "-k=S3cretK"}, "", {"sKey=-cfg", "sKey=-k=***"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        // The last row expects an empty setting, so the value from the row before has to go first.
        props->setProperty("host.ssl.pwd", "");
        log->clear();
        ASSERT_FALSE(run(r.args).isNull());
        EXPECT_EQ(props->getProperty("host.ssl.pwd"), r.stored);
        std::vector<std::string> keys;
        for (const std::string& t : log->texts())
            if (t.rfind("sKey=", 0) == 0)
                keys.push_back(t);
        EXPECT_EQ(keys, std::vector<std::string>(r.shown.begin(), r.shown.end()));
        // The secret values in the rows all contain "S3cret", so this one search of the whole log,
        // not just the "sKey=" lines, covers every row.
        EXPECT_FALSE(log->contains("S3cret")) << log->joined();
        EXPECT_FALSE(log->contains("Tail")) << log->joined();
    }
}

TEST_F(CmdLine, MissingValue) {
    EXPECT_TRUE(run({"-v", "-cfg"}).isNull());
    ASSERT_EQ(parser->messages.size(), 1u);
    EXPECT_EQ(parser->messages[0], "\nOption expects value:-cfg\n");
    // The message brings its own newline at both ends and writeLn adds "\r\n", hence the "\n\r\n"
    // before the listing. The listing follows key order, not the order of the arguments.
    EXPECT_EQ(parser->out.text_,
              "Error=0,\nOption expects value:-cfg\n\r\n"
              "   -cfg=<value>;-cfg=file\n"
              "   -v=;-v=verbose\n");
    // What was set before the error stays set.
    EXPECT_EQ(props->getProperty("-v"), "on");
}

TEST_F(CmdLine, UnknownOptions) {
    // "-x" has no '/' and "plain/word" has no '-', so both are passed over without an error and
    // nothing is stored. No option precedes them whose value they could join.
    EXPECT_FALSE(run({"-x"}).isNull());
    EXPECT_EQ(props->getProperty("-x"), "");
    EXPECT_FALSE(run({"plain/word"}).isNull());

    // A key with both characters is reported as unknown.
    EXPECT_TRUE(run({"-x/y"}).isNull());
    ASSERT_EQ(parser->messages.size(), 1u);
    EXPECT_EQ(parser->messages[0], "\nUnknown option:-x/y\n");
    EXPECT_TRUE(log->contains("Unknown option:-x/y="));
    EXPECT_TRUE(log->contains("GCmdLineParser::parse(),exit,error,1!"));

    // With ignoreUnknown the same key passes, and the message count stays at the one from before.
    EXPECT_FALSE(run({"-x/y=1"}, true).isNull());
    EXPECT_EQ(parser->messages.size(), 1u);
}

TEST_F(CmdLine, RequiredOption) {
    parser->addOption("-mode", "-m", "mode", "the mode", 1, true);
    EXPECT_TRUE(run({"-v"}).isNull());
    ASSERT_EQ(parser->messages.size(), 1u);
    // Reported under whichever of its two keys sorts first.
    EXPECT_EQ(parser->messages[0], "\nOption is required:-m");
    EXPECT_TRUE(log->contains("GCmdLineParser::parse(),exit,error,2!"));

    // The short name marks the shared option object as seen, so the entry under "-mode" passes the
    // required check too, and the value goes to the property "mode".
    ASSERT_FALSE(run({"-m", "fast"}).isNull());
    EXPECT_EQ(props->getProperty("mode"), "fast");
    // Seen marks are never cleared.
    EXPECT_FALSE(run({}).isNull());
}

TEST_F(CmdLine, HelpListing) {
    parser->addOption("-mode", "-m", "mode", "the mode", 1, false);
    parser->setHelpHeader("Usage:\n");
    parser->setTrailer("-- trailer\n");
    parser->setHelpFooter("footer\n");
    StringWriter out;
    parser->printHelp(&out);
    EXPECT_EQ(out.text_,
              "Usage:\n"
              "   -cfg=<value>;-cfg=file\n"
              "   -m=<value>;-m=\n"
              "   -mode=<value>;-mode=the mode\n"
              "   -v=;-v=verbose\n"
              "-- trailer\n"
              "footer\n");
    // Four keys for three options, since "-mode" and "-m" count separately.
    EXPECT_EQ(parser->getOptionCount(), 4);

    GCmdLineOption option("-cfg", "-c", "p", "file", 1, false);
    StringWriter one;
    option.printOption(&one, log.get());
    option.printShortOption(&one, log.get());
    // The two texts run together because the print methods write no line end of their own.
    EXPECT_EQ(one.text_, "-cfg=<value>;-cfg=file-c=<value>;-c=");
    option.printOption(nullptr, log.get());
    EXPECT_TRUE(log->contains("GCmdLineOption::printOption(),exit,error,pOut=0!"));
}

TEST_F(CmdLine, WalkAndConsoleErrors) {
    std::vector<std::string> names;
    // The first call resets the cursor, which any parser used earlier in the process may have
    // moved; the later calls go on from there.
    for (GCmdLineOption* o = parser->getNextOption(true); o != nullptr; o = parser->getNextOption(false))
        names.push_back(o->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"-cfg", "-v"}));

    // The plain parser prints on the system's console writer and does not throw.
    GCmdLineParser plain(GRefPtr<ALogger>(log.get()));
    plain.addOption("-cfg", "basalt.cfg.filename", "file", 1, false);
    const char* args[] = {"prog", "-cfg"};
    // The base class answers the code it was given after printing.
    EXPECT_EQ(plain.handleError(7, "text"), 7);
    EXPECT_TRUE(plain.parse(2, args, false).isNull());

    GRefPtr<AProperties> extra = basalt::utils::prop::createProperties();
    extra->setProperty("merged.key", "m");
    const char* none[] = {"prog"};
    // With argc 1 there is nothing to parse, so the new setting can only come from the merge, and
    // the answer is the global store and not the store passed in.
    GRefPtr<AProperties> merged = plain.parseAndMerge(extra, 1, none, false);
    EXPECT_EQ(merged.get(), props);
    EXPECT_EQ(props->getProperty("merged.key"), "m");

    const char* one[] = {"prog", "-cfg", "z.cfg"};
    EXPECT_FALSE(plain.parse1(GRefPtr<ALogger>(log.get()), 3, one, false).isNull());
    EXPECT_TRUE(log->contains("GCmdLineParser::parse1(),Enter!"));
    EXPECT_TRUE(log->contains("GCmdLineParser::parse1(),exit!"));
}

}  // namespace
