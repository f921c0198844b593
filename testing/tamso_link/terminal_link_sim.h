// Terminal end of the framed serial/USB link, on a pseudo-terminal pair.
//
// The library under test opens slavePath() as its serial port. The simulator
// runs on its own thread: it answers every frame it receives with ACK (or as
// scripted), assembles each request message and hands it to the handler; the
// handler's answer message goes back in frames, each awaiting the library's
// ACK or NAK (a NAK brings the frame again, unspoilt). Every frame of both
// directions is recorded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsolink {

struct Frame {
  bool fromLibrary = false;  // written by the library, else by the terminal
  uint8_t type = 0;          // 0x02 data, 0x06 ACK, 0x15 NAK
  std::vector<uint8_t> raw;  // the frame's bytes as they went over the line
  int noiseBefore = 0;       // noise bytes before it (terminal frames)
  uint16_t length = 0;       // data frames: the L field
  std::array<uint8_t, 16> guid{};
  uint16_t packet = 0;
  std::vector<uint8_t> payload;
  bool crcOk = true;
  uint32_t total() const;    // first frames: the announced message length
};

// How the terminal answers one frame it receives.
enum class Reply { Ack, Nak, Silent, AckOtherGuid };

// Spoils one frame the terminal sends.
struct Fault {
  bool badCrc = false;
  bool oldGuid = false;     // GUID of the previous request (a random one before)
  int packetDelta = 0;      // added to the packet number
  int noise = 0;            // noise bytes written before the frame
  int lengthField = -1;     // L field written as this value, the rest as built
  int64_t total = -1;       // first frame: announced total
  int extraPayload = 0;     // bytes appended to the payload (CRC stays right)
};

class TerminalLinkSim {
 public:
  // Request message in, answer message out (empty: no answer).
  using Handler = std::function<std::string(const std::string& request)>;

  // raw: the line starts in raw mode; false leaves the pseudo-terminal's
  // default (cooked) attributes for the library to change.
  explicit TerminalLinkSim(bool raw = true);
  ~TerminalLinkSim();
  TerminalLinkSim(const TerminalLinkSim&) = delete;
  TerminalLinkSim& operator=(const TerminalLinkSim&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  bool ok() const { return master_ >= 0; }

  // Script; set before start() or at any time (guarded).
  void setHandler(Handler h);
  void setDefaultReply(Reply r);
  // n: 1-based count of the frames received from the library (repeats count).
  void setReply(int n, Reply r);
  // n: 1-based count of the frames the terminal sends (repeats count).
  void setFault(int n, const Fault& f);
  void setAnswerDelay(int ms);
  // The noise a Fault writes before a frame: n bytes that look like parts of
  // frame starts (0x45, 0x02, 0x15 ...) without forming one at an even offset.
  static std::vector<uint8_t> noiseBytes(int n);

  void start();
  void stop();

  std::vector<Frame> frames() const;    // both directions, in order
  std::vector<Frame> received() const;  // frames of the library
  std::vector<Frame> sent() const;      // frames of the terminal
  std::vector<std::string> requests() const;  // request messages assembled
  // Waits until at least n frames of the library arrived.
  bool waitReceived(size_t n, int timeoutMs) const;
  // Waits until the terminal has sent its answer completely (last data frame ACKed).
  bool waitAnswered(size_t n, int timeoutMs) const;

  static std::string httpAnswer(const std::string& body);
  static uint16_t crc16(const uint8_t* p, size_t n);
  static std::vector<uint8_t> dataFrame(const std::array<uint8_t, 16>& guid, uint16_t packet,
                                        const uint8_t* payload, size_t len);

 private:
  void run();
  bool readFrame(Frame& f, int timeoutMs);
  bool parse(Frame& f);
  bool writeAll(const uint8_t* p, size_t n);
  void replyTo(const Frame& f);
  void sendMessage(const std::string& msg, const std::array<uint8_t, 16>& guid);
  void record(const Frame& f);

  int master_ = -1;
  int slaveHold_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<uint8_t> rx_;
  int noiseSkipped_ = 0;

  mutable std::mutex mu_;
  Handler handler_;
  Reply defaultReply_ = Reply::Ack;
  std::map<int, Reply> replies_;
  std::map<int, Fault> faults_;
  int answerDelayMs_ = 0;
  int receivedCount_ = 0;
  int sentCount_ = 0;
  size_t answered_ = 0;
  std::vector<Frame> frames_;
  std::vector<std::string> requests_;

  // Request being assembled.
  bool inMessage_ = false;
  std::array<uint8_t, 16> msgGuid_{};
  std::array<uint8_t, 16> prevGuid_{};
  bool havePrevGuid_ = false;
  uint32_t msgTotal_ = 0;
  uint16_t msgNext_ = 1;
  std::string msg_;
};

}  // namespace tamsolink
