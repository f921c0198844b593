// Daily log: file names, line format, thresholds, first-opener rule, dumps.
#include "tlog.h"

#include "tamso_keys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Drives the log with a clock set by hand and compares the day files and standard output with the
// exact text expected. The log and its clock outlive a single case, so the fixture installs the
// clock before each case and closes the log after it, while the temporary directory keeps the
// files of the cases apart. The time is shared too: a case that moves it puts it back, or later
// cases would look for their lines in the wrong day's file. Card number masking is checked last,
// without a log.
TlogTime g_now{2024, 3, 7, 9, 5, 3, 7};
void fixedClock(TlogTime* t) { *t = g_now; }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tlog_set_clock(fixedClock);
    prefix = dir.path() + "/ovma_";
  }
  // Without the close, the next case's open would keep this case's prefix and level.
  void TearDown() override {
    close_log();
    tlog_set_clock(nullptr);
  }
  std::string day(const char* mmdd) { return tamsotest::readFile(prefix + mmdd + ".log"); }

  tamsotest::TempDir dir;
  std::string prefix;
};

TEST_F(LogTest, DailyFileNameAndLineFormat) {
  ASSERT_EQ(open_log(prefix.c_str(), 1), 1);
  outlog(1, "hello %d", 42);
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] hello 42\r\n");

  // After midnight the next message goes to the next day's file.
  g_now = {2024, 3, 8, 0, 0, 1, 999};
  outlog(0, "%s", "next");
  EXPECT_EQ(day("0308"), "00:00:01.999 [L00] next\r\n");
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] hello 42\r\n");
  g_now = {2024, 3, 7, 9, 5, 3, 7};
}

TEST_F(LogTest, ThresholdAndStandardOutput) {
  open_log(prefix.c_str(), 1);
  testing::internal::CaptureStdout();
  // At threshold 1 the level 2 message is dropped, level 1 goes to the file alone, and level 0
  // goes to the file and, without a stamp, to standard output.
  outlog(2, "too detailed");
  outlog(1, "request");
  outlog(0, "always");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "always\r\n");
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] request\r\n09:05:03.007 [L00] always\r\n");

  log_set_level(3);
  outlog(3, "now written");
  EXPECT_NE(day("0307").find("[L03] now written\r\n"), std::string::npos);
}

TEST_F(LogTest, FirstOpenerKeepsPrefixUntilClose) {
  tamsotest::TempDir other;
  std::string otherPrefix = other.path() + "/x_";
  open_log(prefix.c_str(), 1);
  // The second open still answers 1, though its prefix and its level 5 are ignored.
  EXPECT_EQ(open_log(otherPrefix.c_str(), 5), 1);
  EXPECT_EQ(tlog_prefix(), prefix);
  EXPECT_EQ(tlog_level(), 1);
  outlog(1, "first");
  EXPECT_EQ(tamsotest::readFile(otherPrefix + "0307.log"), "");

  // One close ends the log after two opens: opens aren't counted.
  close_log();
  EXPECT_FALSE(tlog_is_open());
  testing::internal::CaptureStdout();
  outlog(0, "lost");  // nothing open: nowhere, not even stdout
  out_txt(0, "lost too");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  log_set_level(4);  // no log: no effect
  EXPECT_EQ(tlog_level(), -1);

  open_log(otherPrefix.c_str(), 2);
  outlog(2, "second");
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] first\r\n");
  EXPECT_EQ(tamsotest::readFile(otherPrefix + "0307.log"), "09:05:03.007 [L02] second\r\n");
}

TEST_F(LogTest, PrefixTooLongIsRefused) {
  std::string longPrefix = dir.path() + "/" + std::string(260, 'p');
  EXPECT_EQ(open_log(longPrefix.c_str(), 1), 0);
  EXPECT_FALSE(tlog_is_open());
  // A prefix that leaves the file name at exactly 255 characters is accepted.
  std::string fits(247, 'q');
  // The day and extension, "0307.log", add 8 characters: 247 + 8 = 255.
  EXPECT_EQ(open_log(fits.c_str(), 1), 1);
}

TEST_F(LogTest, UnwritableFileLosesMessageButStdoutStays) {
  std::string bad = dir.path() + "/missing/dir/ovma_";
  open_log(bad.c_str(), 1);
  testing::internal::CaptureStdout();
  outlog(0, "still shown");
  outlog(1, "lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still shown\r\n");
}

TEST_F(LogTest, DayFileIsPrivateAndNeverWrittenThroughALink) {
  const TlogTime saved = g_now;
  g_now = {2024, 3, 7, 9, 5, 3, 7};
  // A umask of 022 takes no read right from group or others, so the 0600 expected below has to
  // come from the log itself.
  const mode_t mask = umask(022);
  ASSERT_EQ(open_log(prefix.c_str(), 1), 1);
  outlog(1, "%s", "one");
  umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((prefix + "0307.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The next day's name is a link planted to a file elsewhere.
  tamsotest::TempDir other;
  tamsotest::writeFile(other.file("target"), "kept");
  ASSERT_EQ(::symlink(other.file("target").c_str(), (prefix + "0308.log").c_str()), 0);
  g_now = {2024, 3, 8, 0, 0, 1, 0};
  outlog(1, "%s", "two");
  EXPECT_EQ(tamsotest::readFile(other.file("target")), "kept");
  g_now = saved;
}

TEST_F(LogTest, PacketDumpOfTwentyBytes) {
  open_log(prefix.c_str(), 1);
  const unsigned char bytes[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                   'K', 'L', 'M', 'N', 'O', 'P', 0x01, 0x1F, 0x20, 0xC8};
  out_pkt(1, bytes, 20);
  // A length of zero adds no line: the file holds just the two rows of the 20 bytes.
  out_pkt(1, bytes, 0);
  std::string line1 =
      "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    ABCDEFGHIJKLMNOP";
  // The second row has 4 bytes, so 12 empty cells of three characters and the gap of three keep
  // the text column aligned. Control bytes show as dots, while the space and 0xC8 stand as they
  // are.
  std::string line2 = "01 1F 20 C8 " + std::string(3 * 12 + 3, ' ') + ".. \xC8";
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] " + line1 + "\r\n09:05:03.007 [L01] " + line2 + "\r\n");
}

// A caller's outside bytes are dumped masked in both columns: a card number's
// hidden digits show as stars, in the cells too.
TEST_F(LogTest, PacketDumpOfACardNumberShowsItMasked) {
  open_log(prefix.c_str(), 1);
  const std::string bytes = "PAN 4000001234567899";
  out_pkt(1, bytes.data(), static_cast<int>(bytes.size()));
  // The number straddles the rows: "PAN " and 12 digits fill the first 16 bytes, the last 4 digits
  // fall in the second. The first six and last four stay readable only if the number is masked as
  // a whole, not row by row.
  const std::string line1 =
      "50 41 4E 20 34 30 30 30 30 30 2A 2A 2A 2A 2A 2A    PAN 400000******";
  const std::string line2 = "37 38 39 39 " + std::string(3 * 12 + 3, ' ') + "7899";
  EXPECT_EQ(day("0307"), "09:05:03.007 [L01] " + line1 + "\r\n09:05:03.007 [L01] " + line2 + "\r\n");
}

TEST_F(LogTest, TextBlockKeepsItsLineBreaks) {
  open_log(prefix.c_str(), 1);
  testing::internal::CaptureStdout();
  out_txt(1, "a=1\nb=2\r\n");
  out_txt(2, "hidden");
  out_txt(0, "zero");
  // Only the level 0 block reaches standard output, its header without the level tag. No line
  // break is added after the text, so the end mark follows "zero" directly.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "09:05:03.007 text[4]:\r\nzero---\r\n");
  EXPECT_EQ(day("0307"),
            "09:05:03.007 [L01] text[9]:\r\na=1\nb=2\r\n---\r\n"
            "09:05:03.007 [L00] text[4]:\r\nzero---\r\n");
}

TEST(LogMask, PanKeepsFirstSixAndLastFour) {
  // Eleven digits leave one star between the six and the four; at ten only the last four show, and
  // four are hidden entirely.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"4111111111111111", "411111******1111"},
      {"12345678901", "123456*8901"},
      {"1234567890", "******7890"},
      {"1234", "****"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_pan(c.in), c.out) << c.in;
}

}  // namespace
