// Driver settings, the settings file "setup.txt" and the add-in's own log.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "addin/driver/SetupControl.h"
#include "addin/driver/addin_log.h"
#include "addin_drv_fixture.h"

using drvtest::readFile;
using drvtest::writeFile;

namespace {

// Each test starts from the same state: log and library path point into the test's own tree, the
// changed flag is down and no setup.txt exists. Tests that need an old file write one themselves
// before calling ToFile.
class AddinDrvSetup : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.SetParameter("LogFileName", tree_.log()));
    ASSERT_TRUE(s_.SetParameter("PathToTAMSOEcr", tree_.lib()));
    // A new path raises the changed flag, and only a successful write lowers it, so the file is
    // written here and then removed again.
    ASSERT_TRUE(s_.ToFile());
    std::remove(setup().c_str());
  }
  std::string setup() const { return tree_.lib() + "/setup.txt"; }
  // What ToFile writes for [Main] and [Terminal] when only the path was set; strings are quoted,
  // numbers are bare. [Log] is left to the caller because [Certs] and [Solvia] go in before it.
  // These are the driver's own starting values and differ from the DefaultValue texts of the
  // settings description: Type is TCP here and COM there, TimeoutExchange 3000 here and 2 there.
  std::string defaults() const {
    return "[Main]\nPathToTAMSOEcr = \"" + tree_.lib() +
           "\"\nRcpWidth = 32\n"
           "[Terminal]\nType = \"TCP\"\nUrl = \"http://127.0.0.1:8080\"\nTimeoutConn = 10\n"
           "TimeoutResp = 120\nMaxCnt = 1\nBaudrate = 115200\nScheme = \"CPH\"\n"
           "TimeoutExchange = 3000\n";
  }
  CSetupControl s_;
};

}  // namespace

// The flag follows the stored value, not the call: 9600 over 115200 raises it, and the same 9600
// after the write leaves it down.
TEST_F(AddinDrvSetup, NumberSettingSetsTheChangedFlagOnlyWhenItChanges) {
  EXPECT_FALSE(s_.IsChangeParam());
  EXPECT_TRUE(s_.SetParameter("Baudrate", "9600"));
  EXPECT_EQ(s_.GetBaudrate(), 9600);
  EXPECT_TRUE(s_.IsChangeParam());
  ASSERT_TRUE(s_.ToFile());
  EXPECT_FALSE(s_.IsChangeParam());
  EXPECT_TRUE(s_.SetParameter("Baudrate", "9600"));
  EXPECT_FALSE(s_.IsChangeParam());

  // A number is taken from the leading digits, so "abc" is accepted as 0 and "40x" as 40. The
  // upper limit is that of a 32-bit int: 2147483647 is stored, one more is refused and the earlier
  // value stays.
  EXPECT_TRUE(s_.SetParameter("Baudrate", "abc"));
  EXPECT_EQ(s_.GetBaudrate(), 0);
  EXPECT_TRUE(s_.SetParameter("RcpWidth", "40x"));
  EXPECT_EQ(s_.GetRcpWidth(), 40);
  EXPECT_TRUE(s_.SetParameter("RcpWidth", "2147483647"));
  EXPECT_EQ(s_.GetRcpWidth(), 2147483647);
  EXPECT_FALSE(s_.SetParameter("RcpWidth", "2147483648"));
  EXPECT_EQ(s_.GetRcpWidth(), 2147483647);
}

TEST_F(AddinDrvSetup, RefusedValuesChangeNothing) {
  struct Case {
    const char* name;
    std::string value;
  };
  // Besides an empty type and an unknown name, these are values that could not stand on one quoted
  // line of setup.txt (line breaks, a double quote) and values that are too long: 10 characters
  // for Type, 16 for Pass, 2000 for the path.
  const Case cases[] = {
      {"Type", ""},
      {"NoSuchKey", "1"},
      {"Url", "a\nb"},
      {"Url", "a\rb"},
      {"Url", "a\"b"},
      {"Type", "0123456789"},
      {"Pass", std::string(16, 'p')},
      {"PathToTAMSOEcr", std::string(2000, 'd')},
      {"LogFileName", "/tmp\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(s_.SetParameter(c.name, c.value)) << c.name;
  }
  EXPECT_EQ(s_.GetType(), "TCP");
  EXPECT_EQ(s_.GetUrl(), "http://127.0.0.1:8080");
  EXPECT_EQ(s_.GetPath(), tree_.lib());
  EXPECT_FALSE(s_.IsChangeParam());
  // The other side of the length limits: 9 characters for Type and 15 for Pass still fit, and now
  // the flag goes up.
  EXPECT_TRUE(s_.SetParameter("Type", "012345678"));
  EXPECT_TRUE(s_.SetParameter("Pass", std::string(15, 'p')));
  EXPECT_TRUE(s_.IsChangeParam());
}

// The prefix comes out the same with and without a trailing slash, and the open log follows the
// setting at once. The flag stays down, in keeping with setup.txt, which has no entry for the log
// directory.
TEST_F(AddinDrvSetup, LogFileNameReopensTheLogWithoutTheChangedFlag) {
  EXPECT_TRUE(s_.SetParameter("LogFileName", "/tmp"));
  EXPECT_EQ(s_.GetLogPrefix(), "/tmp/TAMSOEcr.1C_");
  EXPECT_EQ(addin_log_own_prefix(), "/tmp/TAMSOEcr.1C_");
  EXPECT_TRUE(s_.SetParameter("LogFileName", "/tmp/"));
  EXPECT_EQ(s_.GetLogPrefix(), "/tmp/TAMSOEcr.1C_");
  EXPECT_EQ(addin_log_own_prefix(), "/tmp/TAMSOEcr.1C_");
  EXPECT_FALSE(s_.IsChangeParam());
  // Leads the log back into the test tree, so that later lines do not land in /tmp.
  EXPECT_TRUE(s_.SetParameter("LogFileName", tree_.log()));
  EXPECT_EQ(addin_log_own_prefix(), tree_.log() + "/TAMSOEcr.1C_");
}

// The four settings made here are accepted but must not show up in the file; the exact comparison
// below would catch a written Pass as well as an extra section.
TEST_F(AddinDrvSetup, DefaultsWriteMainTerminalAndLogOnlyWithMode0600) {
  ASSERT_TRUE(s_.SetParameter("VersionTamsoClient", "9.9"));
  ASSERT_TRUE(s_.SetParameter("FileNamePfx", "k.pfx"));
  ASSERT_TRUE(s_.SetParameter("FileNameCerts", "c.txt"));
  ASSERT_TRUE(s_.SetParameter("Pass", "secret"));
  ASSERT_TRUE(s_.ToFile());
  EXPECT_EQ(readFile(setup()), defaults() + "[Log]\nLogLevel = 0\n");
  struct stat st {};
  ASSERT_EQ(stat(setup().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The missing file was logged before it was created.
  const std::string log = readFile(tree_.logFile());
  EXPECT_NE(log.find("[L01] File: " + setup() + " not yet exist\r\n"), std::string::npos) << log;
}

// For the relay settings the file on disk wins over SetParameter: "mine.pfx" gives way to
// "relay.pfx", in the getter too once ToFile has run. Unquoted, single-quoted and double-quoted
// values are all read and come out double-quoted. The semicolon in the password shows that a
// quoted value is not cut off there.
TEST_F(AddinDrvSetup, ExistingRelaySettingsOverrideAndAreWrittenAgain) {
  writeFile(setup(),
            "[Main]\nRcpWidth = 99\n[Certs]\nFileNameSolviaPfx = \"relay.pfx\"\n"
            "PassSolvia = 'pw;1'\n[Solvia]\nHost = https://relay.example\n");
  ASSERT_TRUE(s_.SetParameter("FileNameSolviaPfx", "mine.pfx"));
  ASSERT_TRUE(s_.SetParameter("LogLevel", "3"));
  ASSERT_TRUE(s_.ToFile());
  EXPECT_EQ(s_.GetFileNameSolviaPfx(), "relay.pfx");
  EXPECT_EQ(readFile(setup()),
            defaults() +
                "[Certs]\nFileNameSolviaPfx = \"relay.pfx\"\nPassSolvia = \"pw;1\"\n"
                "[Solvia]\nHost = \"https://relay.example\"\n[Log]\nLogLevel = 3\n");
  // Nothing else is read back: RcpWidth 99 stays the driver's 32.
  EXPECT_EQ(s_.GetRcpWidth(), 32);
  // The password read from the file must stay out of the log, at LogLevel 3 too.
  EXPECT_EQ(readFile(tree_.logFile()).find("pw;1"), std::string::npos);
}

// One of the two certificate settings is enough for the section; the other is then written as an
// empty string.
TEST_F(AddinDrvSetup, PassSolviaAloneWritesTheCertsSection) {
  ASSERT_TRUE(s_.SetParameter("PassSolvia", "p"));
  ASSERT_TRUE(s_.ToFile());
  EXPECT_EQ(readFile(setup()), defaults() +
                                   "[Certs]\nFileNameSolviaPfx = \"\"\nPassSolvia = \"p\"\n"
                                   "[Log]\nLogLevel = 0\n");
}

// The flag may go down only after a successful write, otherwise the caller would take unsaved
// settings for saved ones.
TEST_F(AddinDrvSetup, UnwritableFileKeepsTheChangedFlag) {
  ASSERT_TRUE(s_.SetParameter("PathToTAMSOEcr", tree_.root() + "/missing/dir"));
  EXPECT_TRUE(s_.IsChangeParam());
  EXPECT_FALSE(s_.ToFile());
  EXPECT_TRUE(s_.IsChangeParam());
}

TEST_F(AddinDrvSetup, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  // An old file larger than what the child may write.
  const std::string old = defaults() + "; " + std::string(300, 'x') + "\n[Log]\nLogLevel = 0\n";
  writeFile(setup(), old);
  ASSERT_TRUE(s_.SetParameter("Url", "http://127.0.0.1:" + std::string(100, '9')));
  // The size limit is set in a child because it holds for a whole process and the lowered hard
  // limit cannot be raised again without privileges. The child ignores SIGXFSZ, whose default
  // action would end it before ToFile could report the failed write.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Files of this process may hold 64 bytes; a longer write fails (EFBIG).
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    // _exit skips the exit handlers and stream buffers inherited from the test process. Code 3
    // stands for a ToFile that returned false, which the parent tells apart from a success or a
    // death by signal.
    _exit(s_.ToFile() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(readFile(setup()), old);
  // No temporary file is left beside it.
  size_t others = 0;
  // A leftover is recognised by a name that begins with "setup.txt" without being the file itself.
  for (const auto& e : std::filesystem::directory_iterator(tree_.lib()))
    if (e.path().filename().string().rfind("setup.txt", 0) == 0 && e.path() != setup()) ++others;
  EXPECT_EQ(others, 0u);
  // Without the limit the new settings go in whole.
  ASSERT_TRUE(s_.ToFile());
  EXPECT_NE(readFile(setup()).find(std::string(100, '9')), std::string::npos);
}

// The file holds PassSolvia in plain text, so a rewrite must narrow the rights of an old file and
// not take over its 0644.
TEST_F(AddinDrvSetup, AnExistingFileBecomesOwnerOnly) {
  writeFile(setup(), "[Main]\n");
  ASSERT_EQ(chmod(setup().c_str(), 0644), 0);
  ASSERT_TRUE(s_.SetParameter("PassSolvia", "secret"));
  ASSERT_TRUE(s_.ToFile());
  struct stat st {};
  ASSERT_EQ(stat(setup().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(readFile(setup()).find("PassSolvia = \"secret\""), std::string::npos);
}

TEST_F(AddinDrvSetup, DefaultPathIsRelativeToTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The default path "TAMSOEcr" is relative, so the test moves into its tree. The working
  // directory belongs to the whole process and is set back at the end; the checks in between are
  // EXPECTs, so a failed one does not skip that step.
  ASSERT_EQ(chdir(tree_.root().c_str()), 0);
  CSetupControl fresh;
  fresh.SetParameter("LogFileName", tree_.log());
  EXPECT_EQ(fresh.GetPath(), "TAMSOEcr");
  EXPECT_EQ(fresh.GetSetupFileName(), "TAMSOEcr/setup.txt");
  EXPECT_TRUE(fresh.ToFile());
  EXPECT_TRUE(IsFileExist(tree_.root() + "/TAMSOEcr/setup.txt"));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(AddinDrvSetup, LogLinesHaveTheLibraryForm) {
  addin_outlog(4, "four %d", 4);
  addin_outlog(5, "five");
  const std::string log = readFile(tree_.logFile());
  // "hh:mm:ss.mmm [L04] four 4\r\n"
  size_t at = log.find(" [L04] four 4\r\n");
  ASSERT_NE(at, std::string::npos) << log;
  // The stamp "hh:mm:ss.mmm" is 12 characters long and stands right before the match; without this
  // check the subtraction below could wrap around.
  ASSERT_GE(at, 12u);
  const std::string stamp = log.substr(at - 12, 12);
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) EXPECT_TRUE(isdigit(stamp[i])) << stamp;
  EXPECT_EQ(stamp[2], ':');
  EXPECT_EQ(stamp[5], ':');
  EXPECT_EQ(stamp[8], '.');
  EXPECT_EQ(log.find("five"), std::string::npos);
  // After the close a line is dropped; logging does not open the file again by itself.
  addin_close_log();
  addin_outlog(1, "closed");
  EXPECT_EQ(readFile(tree_.logFile()).find("closed"), std::string::npos);
}

// With 16 digits the first six and last four stay and six are masked; with 11 digits one is
// masked. With 10 digits six and four would leave nothing hidden, so the first six are masked and
// only the last four stay.
TEST(AddinDrvLog, MaskCardNumberKeepsSixAndFour) {
  EXPECT_EQ(MaskCardNumber("4111111111111111"), "411111******1111");
  EXPECT_EQ(MaskCardNumber("12345678901"), "123456*8901");
  EXPECT_EQ(MaskCardNumber("1234567890"), "******7890");
  EXPECT_EQ(MaskCardNumber(""), "");
}

TEST(AddinDrvSettingsDescription, ListsTheSettingsInOrder) {
  std::string text;
  CSetupControl s;
  ASSERT_TRUE(s.GetParameters(text));
  ASSERT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
  EXPECT_NE(
      text.find("<Parameter Name = \"PathToTAMSOEcr\" Caption = \"Путь к библиотеке TAMSOEcr\" "
                "TypeValue = \"String\" DefaultValue = \"TAMSOEcr\" ReadOnly=\"FALSE\"/>"),
      std::string::npos);
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* page = doc.RootElement()->FirstChildElement("Page");
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->Attribute("Caption"), "Параметры");
  std::vector<std::string> names, groups, choices;
  std::string defaults;
  // A parameter stands either directly on the page or inside a Group. Both kinds are gathered into
  // one list in document order, which is the order compared below.
  for (TiXmlElement* e = page->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::vector<TiXmlElement*> params;
    if (std::string(e->Value()) == "Group") {
      groups.push_back(e->Attribute("Caption"));
      for (TiXmlElement* p = e->FirstChildElement("Parameter"); p; p = p->NextSiblingElement())
        params.push_back(p);
    } else {
      params.push_back(e);
    }
    for (TiXmlElement* p : params) {
      names.push_back(p->Attribute("Name"));
      // Defaults are joined with a comma after each, so the expected text ends in one.
      defaults += std::string(p->Attribute("DefaultValue")) + ",";
      EXPECT_STREQ(p->Attribute("ReadOnly"), "FALSE");
      if (TiXmlElement* cl = p->FirstChildElement("ChoiceList"))
        for (TiXmlElement* i = cl->FirstChildElement("Item"); i; i = i->NextSiblingElement())
          choices.push_back(std::string(i->Attribute("Value")) + "=" + i->GetText());
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"PathToTAMSOEcr", "LogLevel", "RcpWidth", "Type", "Url",
                                      "TimeoutConn", "TimeoutResp", "MaxCnt", "Baudrate", "Scheme",
                                      "TimeoutExchange", "LogFileName"}));
  EXPECT_EQ(groups, (std::vector<std::string>{"Терминал", "Логирование драйвера"}));
  EXPECT_EQ(defaults, "TAMSOEcr,0,32,COM,COM3,10,120,1,115200,PCH,2,/var/tmp/,");
  EXPECT_EQ(choices, (std::vector<std::string>{"COM=COM", "TCP=TCP", "PCH=Пинпад-касса-хост(PCH)",
                                               "CPH=Касса-пинпад-хост(CPH)"}));
}
