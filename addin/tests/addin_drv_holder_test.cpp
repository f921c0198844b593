// The driver and the terminal it shares: a line another process holds, a
// settings file that cannot be written, temporary files of earlier writes.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "addin/driver/TAMSOEcrControl.h"
#include "addin_drv_fixture.h"
#include "platform/pv_fs.h"
#include "testing/support/OwnMounts.h"

using drvtest::readFile;

namespace {

const char* const kInitError = "Ошибка при инициализаци библиотеки.";
const char* const kProcError = "Ошибка при выполнении команды.";

class AddinDrvHolder : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctl_.Setup().SetParameter("LogFileName", tree_.log()));
    ASSERT_TRUE(ctl_.SetParameter("PathToTAMSOEcr", tree_.lib()));
    tree_.installLibrary("kolva_standin.so");
  }
  int lastError(std::string* text = nullptr) {
    std::string t;
    const int code = ctl_.GetLastError(t);
    if (text) *text = t;
    return code;
  }
  size_t calls(const std::string& function) const {
    size_t n = 0;
    for (const auto& c : tree_.journal()) n += c.function == function;
    return n;
  }
  std::string log() const { return readFile(tree_.logFile()); }

  CTAMSOEcrControl ctl_;
  std::string card, receipt = "5", rrn, auth, slip;
};

}  // namespace

TEST_F(AddinDrvHolder, ALineAnotherProcessHoldsIsReportedAndTheLibraryStaysStarted) {
  tree_.script("params=TerminalID=T1\n");
  std::string id;
  ASSERT_TRUE(ctl_.Open(id));
  // The library's answer for a line another process holds: nothing was sent.
  tree_.script("proc=2\n");
  EXPECT_FALSE(ctl_.PayByPaymentCard(id, 0, "", 10.0, card, receipt, rrn, auth, slip));
  std::string text;
  EXPECT_EQ(lastError(&text), 2);
  EXPECT_EQ(text, kProcError);
  EXPECT_TRUE(CLibControl::Instance().IsInitialised());
  EXPECT_EQ(calls("KOLVA_Close"), 0u);
  EXPECT_NE(log().find("CLibControl::DoOperation the terminal's line is held by another process"),
            std::string::npos);
  // Once the line is free the next purchase runs on the library as it is.
  tree_.script("params=Approve=Y\nparams=ResponseCode=00\nparams=Success=1\n");
  EXPECT_TRUE(ctl_.PayByPaymentCard(id, 0, "", 10.0, card, receipt, rrn, auth, slip));
  EXPECT_EQ(calls("KOLVA_Init"), 1u);
  // The library's failure closes it, as before.
  tree_.script("proc=-1\n");
  EXPECT_FALSE(ctl_.PayByPaymentCard(id, 0, "", 10.0, card, receipt, rrn, auth, slip));
  EXPECT_FALSE(CLibControl::Instance().IsInitialised());
}

// A library directory the driver cannot write: read-only within mounts of
// the test's own. The driver goes on from a file that holds its settings and
// refuses to start the library from one that holds others.
TEST_F(AddinDrvHolder, ASettingsFileThatCannotBeWritten) {
  tree_.script("params=TerminalID=T1\n");
  ASSERT_TRUE(ctl_.Setup().ToFile());
  const std::string before = readFile(ctl_.Setup().GetSetupFileName());
  pvtest::TempDir scratch("addin_holder_mounts");
  pvtest::OwnMounts mounts;
  mounts.scratch = scratch.path;
  struct Case {
    const char* name;
    const char* url;  // "" keeps the file's
    bool opened;
  };
  const Case cases[] = {{"the file's own settings", "", true}, {"other settings", "http://127.0.0.1:9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int rc = pvtest::inOwnMounts(mounts, [&] {
      const std::string dir = tree_.lib();
      if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return 77;
      if (*c.url && !ctl_.SetParameter("Url", c.url)) return 10;
      std::string id;
      const bool opened = ctl_.Open(id);
      std::string text;
      const int code = ctl_.GetLastError(text);
      if (opened != c.opened) return 11;
      if (!opened && (code != 4 || text != kInitError)) return 12;
      std::string description, demo;
      if (ctl_.DeviceTest(description, demo) != c.opened) return 13;
      if (!c.opened && description != "Тест не пройден") return 14;
      return CLibControl::Instance().IsInitialised() == c.opened ? 0 : 15;
    });
    if (rc == 77) GTEST_SKIP() << "no mount namespace of the test's own";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(ctl_.Setup().GetSetupFileName()), before);
  }
  // Each failed write is told with the path and the reason.
  const std::string text = log();
  EXPECT_NE(text.find("CSetupControl::ToFile the settings file is not written: " +
                      ctl_.Setup().GetSetupFileName() + ": cannot create a temporary file: Read-only file system"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CTAMSOEcrControl: the library is not started from settings other than these"),
            std::string::npos);
}

TEST_F(AddinDrvHolder, AWriteRemovesTheTemporaryFileAnEarlierWriteRecorded) {
  // What a write killed before its rename leaves: its temporary file, named
  // in the note of the directory's lock; and a file of the user's own.
  const std::string left = tree_.lib() + "/setup.txt.Ab3dE9";
  const std::string own = tree_.lib() + "/setup.txt.keep";
  drvtest::writeFile(left, "PassSolvia = \"secret\"\n");
  drvtest::writeFile(own, "mine\n");
  {
    CSetupLock lock(tree_.lib());
    ASSERT_TRUE(lock.Held());
    ASSERT_FALSE(lock.Note().empty());
    ASSERT_TRUE(pv::writeTempNote(lock.Note(), left));
  }
  ASSERT_TRUE(ctl_.Setup().ToFile());
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_EQ(readFile(own), "mine\n");
  // The write's own temporary file is gone, and so is its note.
  size_t others = 0;
  for (const auto& e : std::filesystem::directory_iterator(tree_.lib())) {
    const std::string n = e.path().filename().string();
    others += n.rfind("setup.txt.", 0) == 0 && n != "setup.txt.keep";
  }
  EXPECT_EQ(others, 0u);
  CSetupLock lock(tree_.lib());
  EXPECT_FALSE(std::filesystem::exists(lock.Note()));
  EXPECT_NE(log().find("CSetupControl::ToFile " + left + " of an earlier write removed"), std::string::npos);
}
