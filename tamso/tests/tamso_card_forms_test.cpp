// The day log masks what every caller writes: card data in every form the
// generator writes reaches the file masked through outlog, out_txt and
// out_pkt, and in the traffic of an answer cut into two pieces at every
// place; ordinary numbers reach it as they were.
#include "tamsoecr.h"
#include "tlog.h"
#include "tmask.h"

#include "tamso_keys.h"

#include "testing/support/CardDataForms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace forms = pvtest::cardforms;

void fixedDay(TlogTime* t) { *t = TlogTime{2024, 3, 7, 10, 20, 30, 400}; }

class TamsoCardForms : public ::testing::Test {
 protected:
  tamsotest::TempDir dir;
  std::string file = dir.file("f_0307.log");
  size_t seen = 0;

  void SetUp() override {
    tlog_set_clock(fixedDay);
    open_log(dir.file("f_").c_str(), 5);
  }
  void TearDown() override {
    close_log();
    tlog_set_clock(nullptr);
  }

  // What the file got since the last call.
  std::string next() {
    const std::string all = tamsotest::readFile(file);
    const std::string added = all.substr(seen);
    seen = all.size();
    return added;
  }
};

// The texts the library's callers log as they came (a child's text of an
// answer, a relay order's URL) reach the file masked.
TEST_F(TamsoCardForms, OutsideTextsLoggedAsTheyCameAreMasked) {
  outlog(2, "MESSAGE: Card %s declined; PinBlock=%s", forms::kPan, forms::kPinBlock);
  outlog(1, "relay %s", ("https://relay/order?pan=" + std::string(forms::kPan) + "&cvv2=" + forms::kCvv + "&track2=" +
                         forms::urlOf(forms::track2(forms::kPan)))
                            .c_str());
  out_txt(1, ("<Answer>\r\n  <PinBlock>\r\n    " + std::string(forms::kPinBlock) + "\r\n  </PinBlock>\r\n</Answer>").c_str());
  const std::string log = next();
  EXPECT_NE(log.find("MESSAGE: Card 400000******7899 declined; PinBlock=****************"), std::string::npos) << log;
  EXPECT_NE(log.find("?pan=400000******7899&cvv2=***&track2="), std::string::npos) << log;
  EXPECT_EQ(forms::cardDataLeft(log), "") << log;
}

TEST_F(TamsoCardForms, EveryFormOfCardDataReachesTheDayLogMasked) {
  for (const forms::Form& f : forms::cardForms()) {
    outlog(1, "%s", f.text.c_str());
    out_txt(1, f.text.c_str());
    const std::string lines = next();
    EXPECT_EQ(forms::cardDataLeft(lines), "") << f.what << ": " << f.text << "\nwritten:\n" << lines;
    // A byte dump: the bytes of its cells and its character column.
    out_pkt(1, f.text.data(), static_cast<int>(f.text.size()));
    const std::string dump = next();
    std::string cells, chars;
    size_t at = 0;
    while ((at = dump.find("] ", at)) != std::string::npos) {
      at += 2;
      const size_t end = dump.find("\r\n", at);
      const std::string row = dump.substr(at, end - at);
      for (size_t p = 0; p + 2 < row.size() && p < 48 && row[p] != ' '; p += 3)
        cells += static_cast<char>(forms::hexValue(row[p]) * 16 + forms::hexValue(row[p + 1]));
      if (row.size() > 51) chars += row.substr(51);
      at = end;
    }
    EXPECT_EQ(forms::cardDataLeft(cells), "") << f.what << " (dump cells): " << f.text << "\n" << dump;
    EXPECT_EQ(forms::cardDataLeft(chars), "") << f.what << " (dump text): " << f.text << "\n" << dump;
  }
}

TEST_F(TamsoCardForms, TrafficCutAtEveryPlaceShowsNoCardData) {
  for (const forms::Form& f : forms::cardForms()) {
    const std::string message = "HTTP/1.1 200 OK\r\n\r\n<FLD code=\"10\" fmt=\"str\">" + f.text + "</FLD>\r\n";
    for (size_t cut = 1; cut < message.size(); ++cut) {
      TrafficMask traffic;
      std::string shown = traffic.next(message.data(), cut);
      shown += traffic.next(message.data() + cut, message.size() - cut);
      ASSERT_EQ(shown.size(), message.size());
      const std::string left = forms::cardDataLeft(shown);
      ASSERT_EQ(left, "") << f.what << " cut at " << cut << ": " << message << "\nshown:\n" << shown;
    }
  }
}

// A PIN block that a cut splits shows none of its characters on either side
// of the cut, whatever its first characters are (letters alone, a digit).
TEST_F(TamsoCardForms, APinBlockCutAnywhereShowsNoCharacterOfIt) {
  for (const std::string& pb : {std::string(forms::kPinBlock), std::string("CAFEBABE12345678"),
                               std::string("FACADE0123456789")}) {
    for (const std::string& form : {"PinBlock=" + pb, "<PinBlock>" + pb + "</PinBlock>",
                                    "{\"pinBlock\":\"" + pb + "\"}", "EPB: " + pb, "F52=" + pb}) {
      const std::string message = "HTTP/1.1 200 OK\r\n\r\n<FLD code=\"10\" fmt=\"str\">" + form + "</FLD>\r\n";
      const size_t at = message.find(pb);
      for (size_t cut = 1; cut < message.size(); ++cut) {
        TrafficMask traffic;
        std::string shown = traffic.next(message.data(), cut);
        shown += traffic.next(message.data() + cut, message.size() - cut);
        ASSERT_EQ(shown.substr(at, pb.size()), std::string(pb.size(), '*')) << form << " cut at " << cut << "\n" << shown;
      }
    }
  }
}

TEST_F(TamsoCardForms, OrdinaryNumbersReachTheDayLogAsTheyAre) {
  for (const std::string& text : forms::controlTexts()) {
    outlog(1, "%s", text.c_str());
    const std::string line = next();
    ASSERT_GT(line.size(), 19u);
    EXPECT_EQ(line.substr(19, line.size() - 21), text);
  }
}

}  // namespace
