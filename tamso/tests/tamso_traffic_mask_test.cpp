// The byte dumps of the traffic log show card data masked in both columns,
// wherever a piece of the message ends: every text with card data cut at
// every place into two pieces, each piece dumped as an HTTP answer's piece
// (out_pkt) and as a serial link's read (outLogBytes), and a serial message
// whose frames cut a card number and a PIN block in two, on a real link.
#include "tamso_wttp_fixture.h"

#include "tamsoecr.h"
#include "tlog.h"
#include "tmask.h"

#include "tamso_keys.h"

#include "framework/base/tests/CardDumpTexts.h"
#include "testing/support/LogScanner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tamsolink::TerminalLinkSim;

// A dump's lines read back: the bytes of the hex columns, the character
// columns and the lines, each joined.
struct Columns {
  std::string cells, chars, lines;
};

Columns columnsOf(const std::string& log) {
  Columns c;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    c.lines += line + "\n";
    const size_t head = line.find("] ");
    if (head == std::string::npos) continue;
    const std::string msg = line.substr(head + 2);
    const size_t paren = msg.find(") ");
    if (msg.compare(0, 4, "Usb ") == 0 && paren != std::string::npos) {
      c.cells += carddumptexts::hexWordBytes(msg.substr(paren + 2));
      continue;
    }
    size_t at = 0;
    const std::string bytes = carddumptexts::cellBytes(msg, at);
    if (bytes.empty()) continue;
    c.cells += bytes;
    if (msg.size() > 51) c.chars += msg.substr(51);
  }
  return c;
}

void expectNoCardData(const Columns& c, const std::string& what) {
  const std::vector<pvtest::RunSecret> secrets = pvtest::testCardSecrets();
  for (const std::string* view : {&c.cells, &c.chars, &c.lines}) {
    const auto found = pvtest::findCardData(*view, secrets);
    EXPECT_TRUE(found.empty()) << what << ": " << found.front().what << " " << found.front().masked << " in\n"
                               << c.lines;
  }
}

void fixedDay(TlogTime* t) { *t = TlogTime{2024, 3, 7, 10, 20, 30, 400}; }

TEST(TamsoTrafficMask, EveryDumpOfEveryCutShowsNoCardData) {
  tamsotest::TempDir dir;
  tlog_set_clock(fixedDay);
  const std::string file = dir.file("t_0307.log");
  for (const std::string& text : carddumptexts::dumpTexts()) {
    const std::string message = "HTTP/1.1 200 OK\r\n\r\n<FLD code=\"10\" fmt=\"str\">" + text + "</FLD>\r\n";
    for (size_t cut = 1; cut < message.size() && !::testing::Test::HasFailure(); ++cut) {
      unlink(file.c_str());
      open_log(dir.file("t_").c_str(), 5);
      TrafficMask http, serial;
      for (const std::string& piece : {message.substr(0, cut), message.substr(cut)}) {
        const std::string shown = http.next(piece.data(), piece.size());
        ASSERT_EQ(shown.size(), piece.size());
        out_pkt(5, shown.data(), static_cast<int>(shown.size()));
        wttp::outLogBytes("Usb <-", piece.data(), static_cast<int>(piece.size()), serial);
      }
      close_log();
      const std::string log = tamsotest::readFile(file);
      ASSERT_FALSE(log.empty());
      expectNoCardData(columnsOf(log), "cut at " + std::to_string(cut) + " of " + message);
    }
  }
  tlog_set_clock(nullptr);
}

// On the serial link: a request and an answer longer than a frame's payload,
// with a track 2 and a PIN block that the end of a frame cuts, at many places.
class WttpTrafficMask : public WttpTest {};

TEST_F(WttpTrafficMask, CardDataCutByAFrameIsMaskedInBothDirections) {
  const std::string card = std::string(" ") + pvtest::kTestTrack2 + " PinBlock=" + pvtest::kTestPinBlock + " ";
  for (size_t back = 1; back < card.size(); back += 4) {
    // The request goes out after its POST head; the answer comes after its
    // HTTP head: each is padded so that the frame ends `back` bytes before
    // the end of the card data.
    char head[160];
    const size_t textSize = 1100;
    const int headLen = std::snprintf(head, sizeof head,
                                      "POST / HTTP/1.1\nAccept: */*\nContent-Type: text/xml; charset=utf-8\nContent-Length: %d\r\n\r\n",
                                      static_cast<int>(textSize));
    const size_t pad = wttp::kMaxPart - static_cast<size_t>(headLen) - (card.size() - back);
    std::string text = std::string(pad, 'a') + card;
    text += std::string(textSize - text.size(), 'b');
    const size_t answerHead = TerminalLinkSim::httpAnswer(std::string(textSize, 'c')).size() - textSize;
    std::string answer = std::string(wttp::kMaxPart - answerHead - (card.size() - back), 'c') + card;
    answer += std::string(textSize - answer.size(), 'd');
    sim_.setHandler([answer](const std::string&) { return TerminalLinkSim::httpAnswer(answer); });
    ASSERT_GT(wttp_sendData(text.c_str(), static_cast<int>(text.size()), true), 0);
    ASSERT_NE(wttp_getResponse(), nullptr);
  }
  const std::string log = logText();
  expectNoCardData(columnsOf(log), "serial traffic");
  // The data went out and came in in frames of a full payload.
  EXPECT_GT(count(log, "Usb -> (1048)"), 0u);
  EXPECT_GT(count(log, "Usb <- (1024)"), 0u);
}

}  // namespace
