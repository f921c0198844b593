// The relay's CA file setting ([Solvia] CAFile) of an existing "setup.txt"
// survives the add-in's rewrite of the file, as the relay certificate does.
#include <gtest/gtest.h>

#include "addin/driver/SetupControl.h"
#include "addin_drv_fixture.h"

using drvtest::readFile;
using drvtest::writeFile;

namespace {

class AddinDrvRelayCa : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.SetParameter("LogFileName", tree_.log()));
    ASSERT_TRUE(s_.SetParameter("PathToTAMSOEcr", tree_.lib()));
  }
  std::string setup() const { return tree_.lib() + "/setup.txt"; }
  std::string solvia() const {
    const std::string t = readFile(setup());
    const size_t at = t.find("[Solvia]\n");
    return at == std::string::npos ? "" : t.substr(at, t.find("[Log]") - at);
  }
  CSetupControl s_;
};

}  // namespace

TEST_F(AddinDrvRelayCa, CaFileIsWrittenAgainWithOrWithoutHost) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[Solvia]\nCAFile = relay_ca.pem\n", "[Solvia]\nCAFile = \"relay_ca.pem\"\n"},
      {"[Solvia]\nHost = https://h\nCAFile = \"/etc/ca.pem\"\n",
       "[Solvia]\nHost = \"https://h\"\nCAFile = \"/etc/ca.pem\"\n"},
      {"[Solvia]\nCAFile = \"\"\n", ""},
      {"[Main]\n", ""},
  };
  for (const Case& c : cases) {
    writeFile(setup(), c.before);
    CSetupControl fresh;
    ASSERT_TRUE(fresh.SetParameter("PathToTAMSOEcr", tree_.lib()));
    ASSERT_TRUE(fresh.ToFile());
    EXPECT_EQ(solvia(), c.after) << c.before;
    // Written twice, the file stays the same.
    ASSERT_TRUE(fresh.ToFile());
    EXPECT_EQ(solvia(), c.after) << c.before;
  }
}
