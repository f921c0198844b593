// The console bridge as a program: a copy of tillbridge and of the stand-in
// payment library in a directory of their own, run with an argument vector.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/support/LogScanner.h"
#include "testing/support/SpawnToFiles.h"
#include "testing/support/TempFiles.h"
#include "testing/vantor_standin/vantor_standin_ctl.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RunResult {
    int exitCode = -1;
    std::string console;
    std::string errors;  // standard error
};

class BridgeRun : public ::testing::Test {
protected:
    pvtest::TempDir dir{"tillbridge"};

    void SetUp() override { install("vantor_standin.so"); }
    void TearDown() override { pvtest::scanRunFiles(dir.path); }

    void install(const std::string& library) {
        namespace fs = std::filesystem;
        fs::copy_file(std::string(PV_TEST_BIN_DIR) + "/tillbridge", dir.at("tillbridge"),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(PV_TEST_LIB_DIR) + "/" + library, dir.at("payvantor_tls.so"),
                      fs::copy_options::overwrite_existing);
    }

    void script(const std::string& text) { vantor_standin::writeScript(dir.path, text); }

    // Runs the program in its directory; the console output is collected.
    RunResult run(const std::vector<std::string>& args) {
        pvtest::CwdGuard cwd(dir.path);
        std::vector<std::string> argv{dir.at("tillbridge")};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = dir.at("console.txt");
        const std::string err = dir.at("errors.txt");
        int error = 0;
        const long pid = pvtest::spawnToFiles(argv, out, err, &error);
        RunResult r;
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(pv::waitProcess(pid, &r.exitCode));
        r.console = pvtest::getFile(out);
        r.errors = pvtest::getFile(err);
        return r;
    }

    std::string file(const std::string& name) { return pvtest::getFile(dir.at(name)); }
    std::vector<vantor_standin::Call> journal() { return vantor_standin::readJournal(dir.path); }

    const vantor_standin::Call* find(const std::string& function) {
        static std::vector<vantor_standin::Call> calls;
        calls = journal();
        for (const auto& c : calls)
            if (c.function == function)
                return &c;
        return nullptr;
    }
};

TEST_F(BridgeRun, NoArgumentsAnswerSystemErrorAndExit213) {
    const RunResult r = run({});
    EXPECT_EQ(r.exitCode, 981 & 0xFF);
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_SYSTEM\r\n");
    const std::string log = file("tillbridge.log");
    EXPECT_THAT(log, HasSubstr("STEP05:Parse command line!"));
    EXPECT_THAT(log, HasSubstr("Error=12, Error instance initialization!"));
    EXPECT_EQ(find("vaInitInstance"), nullptr);
    EXPECT_THAT(r.errors, HasSubstr("usage: tillbridge [-a] [-c <cfg>]"));
}

// Too few positionals answer as the parse says (code 4) and show the usage on
// standard error; a full command line shows none.
TEST_F(BridgeRun, UsageOnStandardErrorWhenTheLineIsIncomplete) {
    struct Case {
        std::vector<std::string> args;
        bool usage;
    };
    const Case cases[] = {
        {{"15", "98"}, true},
        {{"15", "-q", "98"}, true},  // an option that is no value and not known
        {{"-c", "15", "98", "1"}, true},  // "15" is the value of -c
        {{"15", "98", "1"}, false},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        if (c.usage) {
            EXPECT_THAT(r.errors, HasSubstr("usage: tillbridge")) << shown;
            EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_PAR_COUNTER\r\n") << shown;
        } else {
            EXPECT_THAT(r.errors, Not(HasSubstr("usage:"))) << shown;
        }
    }
}

// Help that was asked for prints the usage on standard output and exits 0,
// with nothing else done: no library call, even beside a full request; the
// answer files of an earlier run are removed, so none reads as its answer.
TEST_F(BridgeRun, HelpPrintsTheUsageAndRunsNothing) {
    const std::vector<std::string> cases[] = {
        {"-h"},
        {"--HELP"},
        {"-h", "15", "1", "1", "10000", "25"},
        {"15", "1", "1", "-help"},
    };
    for (const auto& args : cases) {
        pvtest::putFile(dir.at("aresult.txt"), "0 \"OK\"");
        pvtest::putFile(dir.at("arecpar.txt"), "a=1");
        pvtest::putFile(dir.at("arecimg.txt"), "SLIP");
        const RunResult r = run(args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(r.exitCode, 0) << shown;
        EXPECT_THAT(r.console, ::testing::StartsWith("usage: tillbridge")) << shown;
        EXPECT_EQ(r.errors, "") << shown;
        EXPECT_TRUE(journal().empty()) << shown;
        for (const char* name : {"aresult.txt", "arecpar.txt", "arecimg.txt"})
            EXPECT_FALSE(pvtest::exists(dir.at(name))) << shown << " " << name;
    }
}

// What reaches the library for a command line: each value in its place, a
// negative number among them; or, for a protocol id that is not a whole
// decimal number or a log limit that is no byte count, a failed parse (code 3)
// with the usage, and no request.
TEST_F(BridgeRun, CommandLinesAndTheRequestTheLibraryGets) {
    struct Case {
        std::vector<std::string> args;
        const char* protocol;  // null: no request
        const char* line;
    };
    const Case cases[] = {
        {{"15", "1", "1", "-5000", "25"}, "15", "1 1 -5000 25 0 "},
        {{"15", "1", "1", "10000", "-25"}, "15", "1 1 10000 -25 0 "},
        {{"-1", "1", "1", "10000", "25"}, "-1", "1 1 10000 25 0 "},
        {{"15", "-q", "1", "1"}, "15", "1 1 0 0 0 "},  // an unknown option keeps no place
        {{"-l", "100000", "15", "1", "1"}, "15", "1 1 0 0 0 "},
        {{"15abc", "1", "1", "10000", "25"}, nullptr, nullptr},
        {{"4294967311", "1", "1", "10000", "25"}, nullptr, nullptr},
        {{"2147483648", "1", "1"}, nullptr, nullptr},
        {{"-1x", "1", "1"}, nullptr, nullptr},
        {{"-l", "1x", "15", "1", "1"}, nullptr, nullptr},
        // A value is one piece of the line: a blank or a control byte in it
        // would make pieces of its own (a refund, an RRN in sixth place).
        {{"15", "1", "3 10000 26", "0", "0"}, nullptr, nullptr},
        {{"15", "1", "1", "10000", "25 n 123456789012"}, nullptr, nullptr},
        {{"15", "1", "1\t3", "10000"}, nullptr, nullptr},
        {{"15", "1", "1", "10000", "25\x01"}, nullptr, nullptr},
        {{"15", "1", "1", "10000\x7f", "25"}, nullptr, nullptr},
        {{"15", "1", "1", "10000", "25", "0", "x y"}, "15", "1 1 10000 25 0 "},  // dropped, never sent
        // The password dialog's parameters are one value up to their "]".
        {{"15", "1", "43", "0", "25", "[\"pin:\" 1 1 4 8 \"5e3b9d07\"]"}, "15",
         "1 43 0 25 [\"pin:\" 1 1 4 8 \"5e3b9d07\"] "},
        {{"15", "1", "43", "0", "25", "[\"pin:\" 1] 8"}, nullptr, nullptr},
        {{"15", "1", "43", "0", "25", "[\"pin:\" 1 1"}, nullptr, nullptr},
        {{"15", "1", "43", "0", "25", "[\"pin:\"\t1]"}, nullptr, nullptr},
        {{"15", "1", "43", "0", "x [y]"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(vantor_standin::journalPath(dir.path));
        const RunResult r = run(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        const auto* req = find("vaAuthRequest");
        if (c.protocol != nullptr) {
            EXPECT_EQ(r.exitCode, 0) << shown;
            ASSERT_NE(req, nullptr) << shown;
            EXPECT_EQ(req->args, (std::vector<std::string>{"7", c.protocol, c.line})) << shown;
        } else {
            EXPECT_EQ(r.exitCode, 981 & 0xFF) << shown;
            EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_CMDLINE_PARSE\r\n") << shown;
            EXPECT_TRUE(journal().empty()) << shown;
            EXPECT_THAT(r.errors, HasSubstr("usage: tillbridge")) << shown;
        }
    }
}

// A full disk under the bridge's directory (a small tmpfs in a mount
// namespace of the test's own): the answer files cannot be written, which
// the bridge says on standard error and in its log (in the current
// directory, elsewhere), and leaves none of them half written. An approval
// still exits 0 (its money moved); any other answer exits non-zero, also
// one without a code after -v.
TEST_F(BridgeRun, FullDiskUnderItsDirectoryIsSaidAndOnlyAnApprovalExitsZero) {
    namespace fs = std::filesystem;
    struct Case {
        std::vector<std::string> args;
        const char* answer;
        int exitCode;
    };
    const Case cases[] = {
        {{"15", "98", "1", "10100"}, "0 \"OK\"", 0},
        {{"15", "98", "1", "10100"}, "5 \"DECLINED\"", 5},
        {{"-v", "15", "98", "1", "10100"}, "OK", 981 & 0xFF},
    };
    for (const Case& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args) + " " + c.answer;
        script(std::string("answer=") + c.answer + "\nresult=a=1\nreceipt=SLIP\n");
        pvtest::TempDir box("tillbridge_full");
        const std::string mnt = box.at("bin");
        fs::create_directories(mnt);
        uintmax_t bytes = 2 * 4096;
        for (const char* name : {"tillbridge", "payvantor_tls.so", "vantor_standin.script"})
            bytes += (fs::file_size(dir.at(name)) + 4095) / 4096 * 4096;
        const std::string sh =
            "mount --make-rprivate / && mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 77\n"
            "cp \"$3/tillbridge\" \"$3/payvantor_tls.so\" \"$3/vantor_standin.script\" \"$2/\" || exit 78\n"
            "cat /dev/zero >\"$2/filler\" 2>/dev/null\n"
            "cd \"$4\" || exit 78\n"
            "dir=$2; shift 4\n"
            "\"$dir/tillbridge\" \"$@\"\n"
            "rc=$?\n"
            "ls \"$dir\" >listing.txt\n"
            "exit $rc\n";
        std::vector<std::string> argv{"unshare", "-m", "sh", "-c", sh, "sh", std::to_string(bytes), mnt, dir.path,
                                      box.path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int error = 0;
        const long pid = pvtest::spawnToFiles(argv, box.at("console.txt"), box.at("errors.txt"), &error);
        ASSERT_GT(pid, 0) << error;
        int exitCode = -1;
        ASSERT_TRUE(pv::waitProcess(pid, &exitCode));
        if (exitCode == 77)
            GTEST_SKIP() << "no tmpfs in a mount namespace of the test's own (unshare or mount refused)";
        const std::string errors = pvtest::getFile(box.at("errors.txt"));
        EXPECT_EQ(exitCode, c.exitCode) << shown << "\n" << errors;
        for (const char* name : {"aresult.txt", "arecpar.txt", "arecimg.txt"}) {
            const std::string path = mnt + "/" + name;
            EXPECT_THAT(errors, HasSubstr("tillbridge: the answer file " + path +
                                          " cannot be written: No space left on device"))
                << shown;
            EXPECT_THAT(pvtest::getFile(box.at("tillbridge.log")),
                        HasSubstr("The answer file " + path + " cannot be written: No space left on device"))
                << shown;
            EXPECT_THAT(pvtest::getFile(box.at("listing.txt")), Not(HasSubstr(name))) << shown;
        }
    }
}

TEST_F(BridgeRun, VersionOptionAloneShowsVersionThenFailsTheParse) {
    script("version=4080207\nversion_text=payvantor ver.test\n");
    const RunResult r = run({"-v"});
    EXPECT_THAT(r.console, HasSubstr("Library: " + dir.at("payvantor_tls.so")));
    EXPECT_THAT(r.console, HasSubstr("Version:4080207(payvantor ver.test)"));
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_PAR_COUNTER\r\n");
    EXPECT_EQ(r.exitCode, 981 & 0xFF);
}

TEST_F(BridgeRun, LibraryWithoutAnEntryPointStopsAfterBinding) {
    install("vantor_standin_nostatus.so");
    const RunResult r = run({"15", "98", "1", "10100"});
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_GET_FUNCTION\r\n");
    const std::string log = file("tillbridge.log");
    EXPECT_THAT(log, HasSubstr("STEP04:"));
    EXPECT_THAT(log, Not(HasSubstr("STEP05:")));
    EXPECT_THAT(log, HasSubstr("m_nErrorLock=13"));
    EXPECT_EQ(r.exitCode, 981 & 0xFF);
}

TEST_F(BridgeRun, MissingLibraryGivesLoadFailure) {
    std::filesystem::remove(dir.at("payvantor_tls.so"));
    const RunResult r = run({"15", "98", "1"});
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_LOAD_LIBRARY\r\n");
    // Standard error names the path tried and the loader's reason.
    EXPECT_THAT(r.errors, HasSubstr("tillbridge: cannot load the library " + dir.at("payvantor_tls.so") + ": "));
    EXPECT_THAT(r.errors, HasSubstr("No such file or directory"));
}

TEST_F(BridgeRun, InitAnsweringZeroGivesSystemError) {
    script("init=0\n");
    const RunResult missing = run({"15", "98", "1"});
    EXPECT_EQ(file("aresult.txt"), "981 System error!\r\n");
    EXPECT_EQ(find("vaAuthRequest"), nullptr);
    // The console and the log name the configuration file that was looked for.
    const std::string cfg = dir.at("payvantor.cfg");
    EXPECT_THAT(missing.errors, HasSubstr("configuration file " + cfg + " not found"));
    EXPECT_THAT(file("tillbridge.log"), HasSubstr("Configuration file not found: " + cfg));
    pvtest::putFile(cfg, "log.level = info\r\n");
    const RunResult present = run({"15", "98", "1"});
    EXPECT_THAT(present.errors, HasSubstr("vaInitInstance(" + cfg + ") answered 0"));
    EXPECT_THAT(present.errors, Not(HasSubstr("not found")));
}

// An answer file of an earlier run that stays (here a directory at its
// name, which no removal takes) would read as this run's answer: the run
// ends with 981 before anything reaches the library's request, and the log
// names the path and the reason.
TEST_F(BridgeRun, AnswerFileThatCannotBeRemovedEndsTheRunBeforeTheRequest) {
    script("answer=0 \"OK\"\n");
    pvtest::putFile(dir.at("payvantor.cfg"), "log.level = info\r\n");
    std::filesystem::create_directories(dir.at("arecpar.txt/kept"));
    const RunResult r = run({"15", "1", "1", "10000", "25"});
    EXPECT_EQ(r.exitCode, 981 & 0xFF);
    EXPECT_EQ(find("vaAuthRequest"), nullptr);
    EXPECT_THAT(file("tillbridge.log"),
                HasSubstr("The answer file " + dir.at("arecpar.txt") + " cannot be removed (Is a directory)!"));
    std::filesystem::remove_all(dir.at("arecpar.txt"));
    EXPECT_EQ(run({"15", "1", "1", "10000", "25"}).exitCode, 0);
    EXPECT_NE(find("vaAuthRequest"), nullptr);
}

TEST_F(BridgeRun, SynchronousPurchaseWritesTheThreeFiles) {
    script("answer=0 \"OK 100%\"\nresult=a=1\\nb=2\\n\nreceipt=SLIP\\nLINE2\\n\n");
    const RunResult r = run({"15", "98", "1", "10100"});
    EXPECT_EQ(r.exitCode, 0);
    const auto* init = find("vaInitInstance");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->args.at(0), dir.at("payvantor.cfg"));
    const auto* req = find("vaAuthRequest");
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->args, (std::vector<std::string>{"7", "15", "98 1 10100 0 0 "}));
    EXPECT_EQ(file("aresult.txt"), "0 \"OK 100%\"");
    EXPECT_EQ(file("arecpar.txt"), "a=1\r\nb=2\r\n");
    EXPECT_EQ(file("arecimg.txt"), "SLIP\r\nLINE2\r\n");
    EXPECT_NE(find("vaReleaseInstance"), nullptr);
    EXPECT_THAT(r.console, HasSubstr("The operation completed successfully!!"));
}

TEST_F(BridgeRun, OldAnswerFilesAreRemovedFirst) {
    pvtest::putFile(dir.at("arecimg.txt"), "old");
    script("receipt=@null\n");
    run({"15", "98", "1"});
    EXPECT_EQ(file("arecimg.txt"), "");
    EXPECT_THAT(file("tillbridge.log"), HasSubstr("Error pszReceiptImg=NULL!"));
}

TEST_F(BridgeRun, OptionsInCapitalsAndExtraPositionals) {
    // The stand-in keeps its script and journal beside the configuration path.
    const std::string cfgDir = dir.at("Cfg");
    std::filesystem::create_directory(cfgDir);
    vantor_standin::writeScript(cfgDir, "status=&0 OK\n");
    const RunResult r = run({"-CFG", cfgDir + "/My.CFG", "-ASYNC", "15", "98", "1", "2", "3", "4", "5"});
    EXPECT_EQ(r.exitCode, 0);
    const auto calls = vantor_standin::readJournal(cfgDir);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "vaInitInstance");
    EXPECT_EQ(calls[0].args.at(0), cfgDir + "/My.CFG");
    EXPECT_EQ(calls[1].function, "vaAuthRequestAsync");
    EXPECT_EQ(calls[1].args.at(2), "98 1 2 3 4 ");
}

TEST_F(BridgeRun, TwoPositionalsFailTheParse) {
    run({"15", "98"});
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_PAR_COUNTER\r\n");
}

TEST_F(BridgeRun, EmptyAnswerTakesTheLibrarysLastError) {
    script("answer=\nlasterror=956\nerrdesc=956:CFG ERROR\n");
    const RunResult r = run({"15", "98", "1"});
    EXPECT_EQ(file("aresult.txt"), "956 CFG ERROR\r\n");
    EXPECT_EQ(r.exitCode, 956 & 0xFF);
    EXPECT_THAT(file("tillbridge.log"), HasSubstr("Error=9, Length string answer = 0!"));
    EXPECT_EQ(find("vaReleaseInstance"), nullptr);
}

TEST_F(BridgeRun, EmptyAnswerWithoutDescriptionGivesCode20) {
    script("answer=\nlasterror=956\n");
    run({"15", "98", "1"});
    EXPECT_EQ(file("aresult.txt"), "981 CARD_ERR_RETCODE_DSCR\r\n");
}

TEST_F(BridgeRun, AsynchronousRunFetchesTheReceiptOnceAndAnswersTheFinalStatus) {
    script("status=#00PROCESSING\nstatus=#21PRINTED\nstatus=#21PRINTED\nstatus=#21PRINTED\n"
           "status=&0 \"OK\"\nreceipt=SLIP\n");
    const RunResult r = run({"-a", "15", "98", "1", "10100"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(file("aresult.txt"), "&0 \"OK\"");
    int receipts = 0;
    for (const auto& c : journal())
        if (c.function == "vaGetAuthReceipt")
            ++receipts;
    EXPECT_EQ(receipts, 2);  // once in the poll, once for the answer files
    const std::string log = file("tillbridge.log");
    size_t first = log.find("Receipt: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Receipt: ", first + 1), std::string::npos);
    EXPECT_THAT(r.console, HasSubstr("Step 3.3,Status=#21PRINTED"));
    EXPECT_THAT(r.console, HasSubstr("End async mode!"));
}

// A start the library refuses (another request runs on the pin pad) is the
// answer: no status is polled, since no request of this run exists.
TEST_F(BridgeRun, RefusedAsynchronousStartIsTheAnswer) {
    script("start=&941 \"BUSY\"\nstatus=#00ASYNCHRONOUS STATE CREATED!\n");
    const RunResult r = run({"-a", "15", "1", "1", "10000", "25"});
    EXPECT_EQ(r.exitCode, 941 & 0xFF);
    EXPECT_EQ(file("aresult.txt"), "&941 \"BUSY\"");
    EXPECT_EQ(find("vaGetOpStatus"), nullptr);
    EXPECT_NE(find("vaReleaseInstance"), nullptr);
}

TEST_F(BridgeRun, FinalStatusWithoutAmpersandIsReported) {
    script("status=#00A\nstatus=0 OK\n");
    run({"-a", "15", "98", "1"});
    EXPECT_EQ(file("aresult.txt"), "sStatus[0]!=PP_SESS_PREFEND_CHR");
}

TEST_F(BridgeRun, LogCarriesBannersAndStamps) {
    run({"15", "98", "1"});
    const std::string log = file("tillbridge.log");
    EXPECT_THAT(log, ::testing::MatchesRegex(
                         "^<[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}>"
                         "==================== START =====================\r\n(.|\r|\n)*"));
    EXPECT_THAT(log, HasSubstr(">tillbridge tillbridge ver.4.1.0.2b\r\n"));
    EXPECT_THAT(log, HasSubstr(">" + std::string(48, '-') + "\r\n"));
    EXPECT_THAT(log, HasSubstr(">nRet = 0\r\n"));
    EXPECT_THAT(log, HasSubstr(">==================== STOP ======================\r\n"));
}

}  // namespace
