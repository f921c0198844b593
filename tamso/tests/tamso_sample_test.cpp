// The shipped sample settings "res/setup.txt.sample": it names every key the
// library reads, and the values it shows are the library's defaults.
#include "tcfg.h"
#include "tinit.h"
#include "tlog.h"

#include "tamso_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using tamsotest::readFile;
using tamsotest::TempDir;
using tamsotest::writeFile;

// The path leads into the source tree, so the test reads the shipped file itself.
const std::string kSample = std::string(PV_SOURCE_DIR) + "/tamso/res/setup.txt.sample";

// Reads a settings file and returns the record (initialisation itself fails:
// the directory holds no key files).
ovmalib_cfg readSettings(const std::string& path) {
  // The return value is dropped on purpose: the settings are in the global record although
  // initialisation fails. The record is returned by value, so a second call leaves the first
  // result alone.
  init_lib(path.c_str());
  return s_ovmalib_cfg;
}

TEST(TamsoSample, ShowsTheDefaults) {
  TempDir dir;
  const std::string sample = readFile(kSample);
  // Without this check a missing sample would be copied as an empty file, give the defaults and
  // pass the comparison.
  ASSERT_FALSE(sample.empty()) << kSample;
  writeFile(dir.file("sample.txt"), sample);
  // No key is set here, so each value read from this file is a default. Both files lie in one
  // directory, so a value derived from the settings path would come out the same for both.
  writeFile(dir.file("empty.txt"), "[Main]\n");

  const ovmalib_cfg s = readSettings(dir.file("sample.txt"));
  const ovmalib_cfg d = readSettings(dir.file("empty.txt"));
  EXPECT_STREQ(s.PathToTAMSOEcr, d.PathToTAMSOEcr);
  EXPECT_EQ(s.RcpWidth, d.RcpWidth);
  EXPECT_STREQ(s.Type, d.Type);
  EXPECT_STREQ(s.Url, d.Url);
  EXPECT_EQ(s.TimeoutConn, d.TimeoutConn);
  EXPECT_EQ(s.TimeoutResp, d.TimeoutResp);
  EXPECT_EQ(s.MaxCnt, d.MaxCnt);
  EXPECT_EQ(s.Baudrate, d.Baudrate);
  EXPECT_STREQ(s.Id, d.Id);
  EXPECT_STREQ(s.Scheme, d.Scheme);
  EXPECT_EQ(s.TimeoutExchange, d.TimeoutExchange);
  EXPECT_STREQ(s.FileNamePfx, d.FileNamePfx);
  EXPECT_STREQ(s.FileNameCerts, d.FileNameCerts);
  EXPECT_STREQ(s.Pass, d.Pass);
  EXPECT_STREQ(s.FileNameSolviaPfx, d.FileNameSolviaPfx);
  EXPECT_STREQ(s.PassSolvia, d.PassSolvia);
  EXPECT_STREQ(s.Host, d.Host);
  EXPECT_EQ(s.LogLevel, d.LogLevel);
  EXPECT_STREQ(s.VersionTamsoClient, d.VersionTamsoClient);
  close_log();
}

TEST(TamsoSample, NamesEveryKeyOnce) {
  // Entries are "section:key" in lower case, so the spelling of capitals in the sample does not
  // matter.
  const std::set<std::string> expected = {
      "main:pathtotamsoecr",      "main:rcpwidth",          "terminal:type",
      "terminal:url",             "terminal:timeoutconn",   "terminal:timeoutresp",
      "terminal:maxcnt",          "terminal:baudrate",      "terminal:id",
      "terminal:scheme",          "terminal:timeoutexchange", "certs:filenamepfx",
      "certs:filenamecerts",      "certs:pass",             "certs:filenamesolviapfx",
      "certs:passsolvia",         "solvia:host",            "solvia:cafile",
      "log:loglevel",             "tamso:versiontamsoclient"};
  std::set<std::string> found;
  std::string section;
  const std::string text = readFile(kSample);
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    // A last line without a line feed ends at the end of the text; `at` then passes the size and
    // the loop stops.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(at, e - at);
    at = e + 1;
    // A key that is commented out does not count as named.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    for (char& c : line) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (line[0] == '[') {
      // For "[main]" the bracket is found at 5, so substr(1, 4) gives "main".
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    // "maxcnt = 5" gives "maxcnt " up to the '='; the loop below takes off the blank.
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // insert() reports false for a key already seen in the same section; the same key name in two
    // sections is allowed.
    EXPECT_TRUE(found.insert(section + ":" + key).second) << "twice: " << key;
  }
  // Equality of the sets finds both a key missing from the sample and one the list does not know.
  EXPECT_EQ(found, expected);
}

}  // namespace
