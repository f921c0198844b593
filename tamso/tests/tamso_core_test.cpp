// KOLVA functions, settings file and initialisation, request and answer lines.
#include "tamsoecr.h"
#include "tcfg.h"
#include "tinit.h"
#include "tkolva.h"
#include "tlog.h"

#include "tamso_keys.h"
#include "testing/support/TempFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tamsotest::P12Kind;
using tamsotest::readFile;
using tamsotest::TempDir;
using tamsotest::writeFile;

// Calls the library linked into the test and checks its results, its global settings and the exact
// lines of its day log. The fixture writes fresh key files into a temporary directory and stops
// the log's clock, so the log name and times are known. A test writes a settings file,
// initialises, then sends requests or stores an answer and reads it back. Settings and keys are
// process-wide and outlive KOLVA_Close, so the check of an uninitialised library runs in a process
// of its own.
void fixedClock(TlogTime* t) { *t = TlogTime{2024, 3, 7, 10, 20, 30, 400}; }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tlog_set_clock(fixedClock);
    tamsotest::writeClientFiles(dir.path());
  }
  void TearDown() override {
    // Closes the log as well, so the next test opens one in its own directory rather than writing
    // on into this one.
    KOLVA_Close();
    tlog_set_clock(nullptr);
  }
  std::string cfg() const { return dir.file("setup.txt"); }
  // Settings with the test files' directory and the given extra lines.
  void writeSetup(const std::string& extra, bool withDir = true) {
    std::string text;
    if (withDir) text += "[Main]\nPathToTAMSOEcr=" + dir.path() + "\n";
    text += "[Terminal]\nType=TCP\nUrl=http://127.0.0.1:1\n" + extra;
    writeFile(cfg(), text);
  }
  // The 0307 is the month and day of the fixed clock; a change to that date needs a change here.
  std::string log() const { return readFile(dir.file("ovma_0307.log")); }

  TempDir dir;
};

TEST_F(CoreTest, InitWithOnlyTypeAndUrl) {
  // No [Main]: the key files are found relative to the working directory.
  pvtest::CwdGuard cwd(dir.path());
  // Leaves PathToTAMSOEcr out, so the file names are used as they are and only the changed working
  // directory leads to them.
  writeSetup("", false);
  EXPECT_EQ(KOLVA_Init(cfg().c_str(), 0, 0), 0);

  // Apart from Type and Url, the values below are the defaults; a changed default has to be
  // changed here as well.
  const ovmalib_cfg& c = s_ovmalib_cfg;
  EXPECT_STREQ(c.Type, "TCP");
  EXPECT_STREQ(c.Url, "http://127.0.0.1:1");
  EXPECT_EQ(c.TimeoutConn, 10);
  EXPECT_EQ(c.TimeoutResp, 120);
  EXPECT_EQ(c.MaxCnt, 1);
  EXPECT_EQ(c.Baudrate, 115200);
  EXPECT_STREQ(c.Scheme, "CPH");
  EXPECT_EQ(c.TimeoutExchange, 3000);
  EXPECT_EQ(c.RcpWidth, 32);
  EXPECT_EQ(c.LogLevel, 1);
  EXPECT_STREQ(c.VersionTamsoClient, "2.1");
  EXPECT_STREQ(c.FileNamePfx, "cert3.pfx");
  EXPECT_STREQ(c.FileNameCerts, "client_certs.txt");
  EXPECT_STREQ(c.Pass, "907");
  EXPECT_STREQ(s_tamso_cfg.scheme, "CPH");
  EXPECT_EQ(s_tamso_cfg.rcpWidth, 32);
  EXPECT_STREQ(s_tamso_cfg.clientVersion, "2.1");
  EXPECT_NE(s_private_key, nullptr);
  EXPECT_EQ(std::string(s_client_certs), tamsotest::clientKeys().certPem());
  // Built-in relay certificate: "temp.data" beside the key files.
  EXPECT_TRUE(s_solvia_pfx_builtin);
  EXPECT_STREQ(s_solvia_pfx_path, "temp.data");

  std::string text = log();
  for (const char* line : {"[L01] KOLVA_Init()\r\n", "[L00] lib ovmalib Version: 0.35\r\n",
                           "[L00] Version TAMSO: 0.2.5\r\n", "[L00] Key loaded\r\n",
                           "[L00] Certs loaded\r\n", "[L01] KOLVA_Init() rc=0\r\n"})
    EXPECT_TRUE(has(text, line)) << line;
  EXPECT_FALSE(has(text, " VersionTamsoClient:"));  // level 2 lines stay out at level 1
}

TEST_F(CoreTest, LogLevelAppliesFromItsReadingOnAndSecretsStayOut) {
  const char* pass = "Qw7rT5zX";
  // The key file is made anew with this password, since init can succeed only when the file and
  // the Pass line agree.
  tamsotest::writeClientFiles(dir.path(), pass);
  writeSetup(std::string("[Certs]\nPass=") + pass + "\nPassSolvia=RelaySecret42\n[Log]\nLogLevel=2\n");
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  std::string first = log();
  EXPECT_TRUE(has(first, "[L02]  VersionTamsoClient: '2.1'\r\n"));
  // This line is logged before LogLevel has been read, while the threshold is still 1, so the
  // first run leaves it out.
  EXPECT_FALSE(has(first, " TimeoutConn:"));

  // Without a KOLVA_Close in between, the threshold of 2 holds from the start of the second run,
  // and the lines missing before now appear.
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  std::string second = log();
  for (const char* line : {"[L02] Main params:\r\n", " TimeoutConn: 10\r\n", " MaxCnt: 1\r\n",
                           " Scheme: 'CPH'\r\n", " FileNamePfx: 'cert3.pfx'\r\n",
                           " LogLevel: 2\r\n", "[L02] ---\r\n"})
    EXPECT_TRUE(has(second, line)) << line;
  // The file holds both runs by now, so these checks cover the first one too. Not even the name of
  // the Pass setting may appear, as its line would carry the value.
  EXPECT_FALSE(has(second, pass));
  EXPECT_FALSE(has(second, "RelaySecret42"));
  EXPECT_FALSE(has(second, " Pass:"));
  EXPECT_STREQ(s_solvia_pfx_pass, "RelaySecret42");
}

TEST_F(CoreTest, BadInputFailsWithItsLines) {
  struct Case {
    const char* name;
    std::string setup;  // "" : no settings file at all
    std::vector<std::string> lines;
  };
  std::string d = dir.path();
  // The markers are those of a certificate but the body is not, so the file is found and loaded
  // and the failure comes from reading the certificate.
  writeFile(dir.file("garbage.txt"), "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  std::vector<Case> cases = {
      {"missing settings file", "",
       {"iniparser: cannot open " + cfg(), "Cannot parse file: " + cfg(), "read_config() failed"}},
      {"wrong password", "[Certs]\nPass=000\n", {"PKCS12_parse() failed", "tamso_init() failed"}},
      {"missing key file", "[Certs]\nFileNamePfx=none.pfx\n",
       {"error open file: " + d + "/none.pfx", "tamso_init() failed"}},
      {"missing certificate file", "[Certs]\nFileNameCerts=nope.txt\n",
       {"error load file: " + d + "/nope.txt", "tamso_init() failed"}},
      {"garbage certificate", "[Certs]\nFileNameCerts=garbage.txt\n",
       {"Error read cert", "tamso_init() failed"}},
      {"syntax error", "[Terminal]\nno equals sign here\n",
       {"iniparser: syntax error in " + cfg() + " (7):", "-> no equals sign here",
        "Cannot parse file: " + cfg()}},
      {"line too long", "[Terminal]\nId=" + std::string(1100, 'x') + "\n",
       {"iniparser: input line too long in " + cfg() + " (7)", "read_config() failed"}},
  };
  // Settings and log are removed before each case, so that a line left by an earlier case cannot
  // satisfy a later one.
  for (const Case& c : cases) {
    unlink(cfg().c_str());
    unlink(dir.file("ovma_0307.log").c_str());
    if (!c.setup.empty()) writeSetup(c.setup);
    // Level 0 lines also go to standard output, there without the "[L00] " mark, so both places
    // are checked for the same text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KOLVA_Init(cfg().c_str()), 1) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    std::string text = log();
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(has(text, "[L00] " + line + "\r\n")) << c.name << ": " << line;
      EXPECT_TRUE(has(out, line + "\r\n")) << c.name << " (stdout): " << line;
    }
    EXPECT_TRUE(has(text, "KOLVA_Init() rc=1")) << c.name;
    // A failure at any stage, from reading the settings to loading the certificate, must leave the
    // library uninitialised.
    EXPECT_FALSE(tamso_is_initialised()) << c.name;
  }
}

TEST_F(CoreTest, KeyFilesThatLoad) {
  // filePass is what the key file is made with, setup what the settings say. They differ in two
  // rows: a file with an empty password opens under any Pass, and an empty Pass line falls back to
  // 907. The quotes in the last row keep the semicolon from starting a comment.
  struct Case {
    const char* name;
    const char* filePass;
    P12Kind kind;
    const char* setup;
  } cases[] = {
      {"empty-password file, any Pass", "", P12Kind::Modern, "[Certs]\nPass=whatever\n"},
      {"legacy algorithms", "legacy1", P12Kind::Legacy, "[Certs]\nPass=legacy1\n"},
      {"empty Pass line keeps 907", "907", P12Kind::Modern, "[Certs]\nPass=\n"},
      {"quoted password", "a;b", P12Kind::Modern, "[Certs]\nPass=\"a;b\"\n"},
  };
  for (const Case& c : cases) {
    tamsotest::writeClientFiles(dir.path(), c.filePass, c.kind);
    writeSetup(c.setup);
    EXPECT_EQ(KOLVA_Init(cfg().c_str()), 0) << c.name;
  }
  // No certificate file named: INIT carries an empty certificate text.
  tamsotest::writeClientFiles(dir.path());
  // The certificate file is deleted as well, so that falling back to the default name shows up as
  // a failure.
  writeSetup("[Certs]\nFileNameCerts=\"\"\n");
  unlink(dir.file("client_certs.txt").c_str());
  // An empty value keeps the default, so the missing default file fails...
  EXPECT_EQ(KOLVA_Init(cfg().c_str()), 1);
  // ...while a direct initialisation without certificate file succeeds.
  std::string pfx = dir.file("cert3.pfx");
  // Success is 1 here, whereas KOLVA_Init answers 0 for it; the two must not be tested alike.
  EXPECT_EQ(tamso_init("TCP", "http://127.0.0.1:1", 10, 120, 1, 115200, pfx.c_str(), "", "907",
                       "2.1"),
            1);
  EXPECT_STREQ(s_client_certs, "");
  EXPECT_TRUE(tamso_is_initialised());
}

TEST_F(CoreTest, ReadingRules) {
  // The first five settings still belong to [Terminal], where the later Type replaces the TCP that
  // writeSetup wrote. Section names match in either case, which is how [main] reaches the same
  // settings as [Main].
  writeSetup(
      "Type=ABCDEFGHIJKL\nTimeoutConn=0x1F\nMaxCnt=010\nScheme=PCH\nTimeoutExchange=0\n"
      "[main]\nRcpWidth=48\n[Certs]\nFileNameSolviaPfx=relay.pfx\n[Solvia]\nHost=https://h:1\n"
      "[TAMSO]\nVersionTamsoClient=''\n");
  // The [Main] written by writeSetup comes first; a later [main] adds to it.
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  const ovmalib_cfg& c = s_ovmalib_cfg;
  EXPECT_STREQ(c.Type, "ABCDEFGHI");  // cut to 9
  // Numbers follow the C prefixes: 0x1F is hexadecimal, 31, and the 010 of MaxCnt is octal, 8 and
  // not 10.
  EXPECT_EQ(c.TimeoutConn, 31);
  EXPECT_EQ(c.MaxCnt, 8);
  EXPECT_EQ(c.RcpWidth, 48);
  EXPECT_STREQ(c.Scheme, "PCH");
  // A zero that is written out counts as a value and does not bring back the default of 3000.
  EXPECT_EQ(c.TimeoutExchange, 0);
  EXPECT_STREQ(c.Host, "https://h:1");
  EXPECT_STREQ(c.VersionTamsoClient, "2.1");  // empty keeps the default
  EXPECT_STREQ(s_tamso_cfg.relayHost, "https://h:1");
  // Naming a relay file switches the built-in one off, and its path is joined to the key directory
  // like the other files.
  EXPECT_FALSE(s_solvia_pfx_builtin);
  EXPECT_EQ(std::string(s_solvia_pfx_path), dir.path() + "/relay.pfx");
  // Without provisioning the default relay passwords are empty.
  char def[31];
  // No PassSolvia line was given, so the password must be the one getDefPass derives from the bare
  // file name, not from the joined path.
  getDefPass(def, "relay.pfx");
  EXPECT_STREQ(s_solvia_pfx_pass, def);
}

TEST(CoreFileName, Join) {
  struct Case {
    const char* dir;
    const char* name;
    const char* out;
  } cases[] = {
      {"/opt/t", "k.pfx", "/opt/t/k.pfx"}, {"/opt/t/", "k.pfx", "/opt/t/k.pfx"},
      {"/opt/t", "/etc/k.pfx", "/etc/k.pfx"}, {"", "k.pfx", "k.pfx"},
      {"/opt/t", "", ""},
  };
  // The rows fix the joining rules: one slash between the parts whether or not the directory ends
  // in one, an absolute name wins over the directory, and an empty name stays empty.
  for (const Case& c : cases) EXPECT_STREQ(getFileName(c.dir, c.name), c.out) << c.dir << "+" << c.name;
  // The limit lies between the two joins: 1995 + 1 + 5 = 2001 characters give null, 1995 + 1 + 1 =
  // 1997 still fit. A caller has to check for null instead of expecting a cut path.
  std::string longDir(1995, 'd');
  EXPECT_EQ(getFileName(longDir.c_str(), "k.pfx"), nullptr);
  EXPECT_STREQ(getFileName(longDir.c_str(), "k"), (longDir + "/k").c_str());
}

TEST(CoreRequest, ParseAndLookup) {
  tamso_map m;
  // Values are trimmed of spaces, tabs, form feeds and carriage returns, but keys are kept
  // exactly. The later of two equal keys wins, a line without "=" is dropped, an empty key is
  // kept, and the last line needs no line feed.
  parse_request("MessageID= PUR \r\nAmount=1\nAmount=2\nKey =v\n\tx=\t\f\v y \nnoequals\n=empty-key\nlast=1", m);
  EXPECT_EQ(m["MessageID"], "PUR");
  EXPECT_EQ(m["Amount"], "2");
  // Asked through count, since looking the key up with [] would insert it.
  EXPECT_EQ(m.count("Key"), 0u);
  EXPECT_EQ(m["Key "], "v");
  EXPECT_EQ(m["\tx"], "y");
  EXPECT_EQ(m[""], "empty-key");
  EXPECT_EQ(m["last"], "1");
  EXPECT_EQ(m.count("noequals"), 0u);

  struct Op {
    const char* code;
    int op;
  } ops[] = {{"PUR", 1}, {"REF", 29}, {"VOI", 4},  {"STL", 59}, {"SRV", 102}, {"JRN", 101},
             {"RCD", 30}, {"AUT", 0}, {"BAL", 0},  {"SEL", 0},  {"pur", 0},   {"PUR ", 0},
             {"", 0},     {"PURX", 0}};
  // The match is exact in case and length, and 0 means not served. "PUR " fails here, so a padded
  // code works only because parse_request has trimmed it first.
  for (const Op& o : ops) EXPECT_EQ(tamso_operation_code(o.code), o.op) << o.code;
  // Each id equals its place in the table, so an entry added in the middle means renumbering those
  // after it.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(s_msg_ids[i].id, i);
  EXPECT_STREQ(s_msg_ids[21].code, "RCD");
}

// The checks of a process that never initialised the library: 0 when all
// hold, else the number of the first that failed.
int procBeforeInit() {
  // 77 is a value the library would not report here, so a 1 afterwards shows that the length was
  // written.
  int p = 77, r = 77;
  if (KOLVA_Proc("MessageID=PUR\n", &p, &r) != -1) return 1;
  if (p != 1 || r != 1) return 2;
  if (KOLVA_ProcEx(0, "MessageID=AUT\n", &p, &r) != -1) return 3;
  // Filled beforehand, so that empty texts prove GetRsp wrote the terminators although no answer
  // was ever stored.
  char params[8] = "x", receipt[8] = "x";
  if (KOLVA_GetRsp(params, receipt) != 0) return 4;
  if (std::string(params) != "" || std::string(receipt) != "") return 5;
  return 0;
}

// Settings and keys stay in the process after KOLVA_Close, so this runs in a
// process of its own (started afresh, not forked from this one).
TEST_F(CoreTest, ProcBeforeInitTouchesNothing) {
  // The style is a global flag of the test framework; it is saved here and put back below so that
  // other tests keep theirs.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the program again and runs this test up to here, so the child has
  // its own SetUp and directory. It exits without destructors or TearDown, hence the explicit
  // removal. The exit code is the number of the failed check, and 0 passes.
  EXPECT_EXIT(pvtest::removeDirAndExit(dir.path(), procBeforeInit()), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(CoreTest, ProcUnknownMessageIds) {
  // The in_map lines checked at the end are written at level 2.
  writeSetup("[Log]\nLogLevel=2\n");
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  struct Case {
    const char* request;
    const char* logged;
  } cases[] = {
      {"MessageID=pur\n", "pur"},
      {"ECRnumber=5\nMessageID=AUT\n", "AUT"},
      {"ECRnumber=5\n", ""},
      {"MessageID =PUR\n", ""},
      {"", ""},
  };
  // A request without the key is logged with an empty code. "MessageID =PUR" counts as one,
  // because its key keeps the space before the equals sign.
  for (const Case& c : cases) {
    int p = 99, r = 99;
    EXPECT_EQ(KOLVA_Proc(c.request, &p, &r), 1) << c.request;
    EXPECT_EQ(p, 1);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(has(log(), std::string("[L00] Unknown MessageID: '") + c.logged + "'\r\n")) << c.request;
    char params[4] = "zz", receipt[4] = "zz";
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(KOLVA_GetRsp(params, receipt), 0);
      EXPECT_STREQ(params, "");
      EXPECT_STREQ(receipt, "");
    }
  }
  std::string text = log();
  // 14 is the length in bytes of "MessageID=pur" with its line feed.
  EXPECT_TRUE(has(text, "[L01] <- [14]\r\n"));
  EXPECT_TRUE(has(text, "[L02] in_map:\r\n"));
  EXPECT_TRUE(has(text, "[L02] ECRnumber:5\r\n"));
  EXPECT_TRUE(has(text, "[L01] rq_proc() rc=1\r\n"));
  EXPECT_TRUE(has(text, "[L01] KOLVA_Proc() rc=1\r\n"));
}

TEST_F(CoreTest, ProcFindsTrimmedCode) {
  writeSetup("");
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  int p = 0, r = 0;
  // Found and served: the operation runs and fails, as no terminal answers here.
  EXPECT_EQ(KOLVA_Proc("MessageID= PUR \r\nTransactionAmount=100\n", &p, &r), -1);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(has(log(), "Unknown MessageID"));
  EXPECT_TRUE(has(log(), "[L01] KOLVA_Proc() rc=-1\r\n"));
}

TEST_F(CoreTest, StoredAnswerLinesAndReceipt) {
  writeSetup("[Log]\nLogLevel=2\n");
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  tamso_map out = {{"ResponseCode", "00"}, {"Approve", "Y"}, {"PAN", "4111111111111111"},
                   {"MessageID", "PUR"},   {"ECRnumber", "1"}, {"ECRReceiptNumber", "12"},
                   {"RcptData", "line 1\nline 2\n"}, {"SRVsubfunction", ""}};
  // Longer than the old 4096-byte buffer: kept whole.
  out["ErrorReason"] = std::string(5000, 'e');
  int p = 0, r = 0;
  store_answer(out, &p, &r);
  // Lines come in byte order of their keys, so ECRReceiptNumber stands before ECRnumber, as 'R'
  // sorts before 'n'. RcptData is left out because it travels as the receipt, while an empty value
  // still gets its line.
  std::string expected = "Approve=Y\nECRReceiptNumber=12\nECRnumber=1\nErrorReason=" +
                         std::string(5000, 'e') +
                         "\nMessageID=PUR\nPAN=4111111111111111\nResponseCode=00\nSRVsubfunction=\n";
  EXPECT_EQ(p, static_cast<int>(expected.size()) + 1);
  // Two lines of 7 bytes each and the terminating zero: 14 + 1.
  EXPECT_EQ(r, 15);
  for (int i = 0; i < 2; ++i) {
    std::vector<char> params(static_cast<size_t>(p), '#'), receipt(static_cast<size_t>(r), '#');
    // The first round reads through KOLVA_GetRsp and the second through KOLVA_GetRspEx; both must
    // give the same stored answer, which neither uses up.
    EXPECT_EQ(i == 0 ? KOLVA_GetRsp(params.data(), receipt.data())
                     : KOLVA_GetRspEx(0, params.data(), receipt.data()),
              0);
    EXPECT_EQ(std::string(params.data()), expected);
    EXPECT_EQ(std::string(receipt.data()), "line 1\nline 2\n");
  }
  std::string text = log();
  // The caller gets the full card number, but the log shows only its first six and last four
  // digits, both in the list of values and in the answer text.
  EXPECT_TRUE(has(text, "[L02] PAN:411111******1111\r\n"));
  EXPECT_TRUE(has(text, "PAN=411111******1111\n"));
  EXPECT_FALSE(has(text, "4111111111111111"));
  EXPECT_TRUE(has(text, "[L01] params: <- [" + std::to_string(p) + "]\r\n"));
  EXPECT_TRUE(has(text, "[L01] receipt: <- [15]\r\n"));

  // An answer without receipt reports length 1 and copies an empty text.
  store_answer({{"Approve", "N"}}, &p, &r);
  // "Approve=N" and its line feed make 10 bytes, and the zero makes 11. Nothing of the longer
  // answer stored before may remain.
  EXPECT_EQ(p, 11);
  EXPECT_EQ(r, 1);
  char params[16], receipt[4] = "zz";
  KOLVA_GetRsp(params, receipt);
  EXPECT_STREQ(params, "Approve=N\n");
  EXPECT_STREQ(receipt, "");
}

TEST_F(CoreTest, CloseEndsTheLog) {
  writeSetup("");
  ASSERT_EQ(KOLVA_Init(cfg().c_str()), 0);
  EXPECT_EQ(KOLVA_Close(), 0);
  EXPECT_TRUE(has(log(), "[L01] KOLVA_Close() rc=0\r\n"));
  EXPECT_FALSE(tlog_is_open());
  std::string before = log();
  // Level 0 passes every threshold seen here, so the line can be missing only because the log is
  // closed.
  outlog(0, "after close");
  EXPECT_EQ(log(), before);
  // The add-in's log opened first keeps its prefix through KOLVA_Init.
  TempDir other;
  std::string addin = other.path() + "/addin_";
  // Opened before the init, as an add-in does; KOLVA_InitEx must then write on into this log and
  // not open one with its own prefix.
  open_log(addin.c_str(), 4);
  ASSERT_EQ(KOLVA_InitEx(cfg().c_str()), 0);
  // The library's former file has not grown, so the lines of this init went to the add-in's file
  // alone.
  EXPECT_EQ(log(), before);
  EXPECT_TRUE(has(readFile(addin + "0307.log"), "KOLVA_InitEx() rc=0"));
  EXPECT_EQ(tlog_level(), 1);  // the library's LogLevel became the shared threshold
}

}  // namespace
