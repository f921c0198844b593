// The add-in's log through the real client library's log functions.
#include <gtest/gtest.h>

#include "addin/driver/LibControl.h"
#include "addin/driver/SetupControl.h"
#include "addin/driver/addin_log.h"
#include "addin_drv_fixture.h"
#include "testing/support/CardDataForms.h"

#ifdef PV_HAVE_TAMSOTEST
#include "tamso_keys.h"
#endif

using drvtest::readFile;

namespace {

class AddinDrvLibLog : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.SetParameter("LogFileName", tree_.log()));
    ASSERT_TRUE(s_.SetParameter("PathToTAMSOEcr", tree_.lib()));
    ASSERT_TRUE(s_.SetParameter("LogLevel", "2"));
    ASSERT_TRUE(s_.SetParameter("Url", "http://127.0.0.1:9"));
    ASSERT_TRUE(s_.ToFile());
    tree_.installLibrary("tamsoecr.so");
#ifdef PV_HAVE_TAMSOTEST
    tamsotest::writeClientFiles(tree_.lib());
#endif
  }
  std::string log() const { return readFile(tree_.logFile()); }
  CSetupControl s_;
  CLibControl& lib_ = CLibControl::Instance();
};

}  // namespace

TEST_F(AddinDrvLibLog, LibraryAndAddinShareTheAddinsFile) {
  addin_outlog(4, "own writer line");
  EXPECT_FALSE(addin_log_is_bound());
  lib_.SetPath(tree_.lib());
  ASSERT_TRUE(lib_.IsLoaded());
  EXPECT_TRUE(addin_log_is_bound());
  addin_outlog(4, "library writer line");
#ifdef PV_HAVE_TAMSOTEST
  EXPECT_EQ(lib_.Init(), 0);
#else
  EXPECT_EQ(lib_.Init(), 3);
#endif
  // The library's opening kept our prefix and set its LogLevel 2.
  addin_outlog(2, "after init level 2");
  addin_outlog(3, "after init level 3");
  const std::string l = log();
  EXPECT_NE(l.find("[L04] own writer line\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find("[L04] library writer line\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L00] lib ovmalib Version: 0.35\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L01] Load config from file: " + tree_.lib() + "/setup.txt\r\n"),
            std::string::npos);
  EXPECT_NE(l.find("[L02] after init level 2\r\n"), std::string::npos);
  EXPECT_EQ(l.find("after init level 3"), std::string::npos);
  EXPECT_FALSE(IsFileExist(drvtest::dayLog(tree_.lib() + "/ovma_")));

  // KOLVA_Close closes the log for both.
  lib_.Close();
  addin_outlog(0, "while closed");
  EXPECT_EQ(log().find("while closed"), std::string::npos);

  // Unloaded: our own writer goes on under the add-in's prefix.
  lib_.UnloadDLL();
  EXPECT_FALSE(addin_log_is_bound());
  EXPECT_EQ(addin_log_own_prefix(), tree_.log() + "/TAMSOEcr.1C_");
  addin_outlog(4, "after unload");
  EXPECT_NE(log().find("[L04] after unload\r\n"), std::string::npos);
}

// Before the library is bound the add-in's own writer masks card data by
// the same rules as the library's log; ordinary numbers stay.
TEST_F(AddinDrvLibLog, OwnWriterMasksCardDataBeforeTheLibraryIsBound) {
  ASSERT_FALSE(addin_log_is_bound());
  for (const pvtest::cardforms::Form& f : pvtest::cardforms::cardForms()) {
    const size_t seen = log().size();
    addin_outlog(1, "%s", f.text.c_str());
    const std::string added = log().substr(seen);
    ASSERT_FALSE(added.empty()) << f.what;
    // The message after its head (whose time may hold any digits).
    const size_t head = added.find("] ");
    ASSERT_NE(head, std::string::npos) << added;
    EXPECT_EQ(pvtest::cardforms::cardDataLeft(added.substr(head + 2)), "") << f.what << ": " << f.text << "\n" << added;
  }
  addin_outlog(1, "RRN=123456789012 Amount=000000012345");
  EXPECT_NE(log().find("RRN=123456789012 Amount=000000012345\r\n"), std::string::npos);
}

TEST_F(AddinDrvLibLog, ReopeningWhileBoundMovesTheSharedLog) {
  lib_.SetPath(tree_.lib());
  ASSERT_TRUE(addin_log_is_bound());
  const std::string other = tree_.root() + "/other";
  std::filesystem::create_directories(other);
  ASSERT_TRUE(s_.SetParameter("LogFileName", other));
  addin_outlog(4, "moved");
  EXPECT_NE(readFile(drvtest::dayLog(other + "/TAMSOEcr.1C_")).find("[L04] moved\r\n"),
            std::string::npos);
  // Unbinding keeps the newest prefix.
  lib_.UnloadDLL();
  EXPECT_EQ(addin_log_own_prefix(), other + "/TAMSOEcr.1C_");
}
