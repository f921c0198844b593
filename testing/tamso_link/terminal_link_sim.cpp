/*
 * Plays the terminal's end of a framed serial line on a pseudo-terminal, so that a client library
 * can be tested without a device. A worker thread gathers bytes in rx_, cuts frames out of them,
 * answers data frames with an ACK or NAK and joins their packets into a request. A complete
 * request goes to the handler, and the text it returns is sent back packet by packet, each waiting
 * for its own ACK. Replies and faults planned by the test spoil chosen frames along the way. The
 * plans, the frame records and their counters are shared with the test's thread under mu_, while
 * rx_ and the half-built request are used by the worker without the lock.
 */
#include "terminal_link_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tamsolink {
namespace {

// The first three are the type byte that opens a frame; kMark is the second byte of each type. An
// ACK or NAK is these two bytes and a 16-byte GUID, 18 in all.
constexpr uint8_t kData = 0x02, kAck = 0x06, kNak = 0x15, kMark = 0x45;
constexpr int kReplyWaitMs = 3000;   // the terminal's wait for an ACK or NAK
constexpr int kMaxRepeats = 5;       // repetitions of one frame after NAKs
// Bytes of message text carried by one packet; the last one may carry fewer.
constexpr size_t kPart = 1024;

using Clock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as a wait without end.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool isStart(uint8_t a, uint8_t b) { return (a == kData || a == kAck || a == kNak) && b == kMark; }

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Packet 0 of a message carries the length of the whole text as four bytes, lowest first: 00 05 00
// 00 is 1280. A shorter payload counts as 0.
uint32_t Frame::total() const {
  if (payload.size() < 4) return 0;
  return static_cast<uint32_t>(payload[0]) | (static_cast<uint32_t>(payload[1]) << 8) |
         (static_cast<uint32_t>(payload[2]) << 16) | (static_cast<uint32_t>(payload[3]) << 24);
}

// CRC with polynomial 0x1021, start value 0, highest bit first and no final inversion. The single
// byte 0x01 gives 0x1021.
uint16_t TerminalLinkSim::crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::vector<uint8_t> TerminalLinkSim::dataFrame(const std::array<uint8_t, 16>& guid, uint16_t packet,
                                                const uint8_t* payload, size_t len) {
  // The 24 extra bytes are type, mark, length (2), GUID (16), packet number (2) and CRC (2). The
  // length field counts what follows it, so a payload of 1024 gives 1044 in the field and a frame
  // of 1048 bytes. The CRC runs from the length field to the end of the payload.
  std::vector<uint8_t> f(len + 24);
  f[0] = kData;
  f[1] = kMark;
  put16(f, 2, static_cast<uint16_t>(len + 20));
  std::memcpy(f.data() + 4, guid.data(), 16);
  put16(f, 20, packet);
  if (len > 0) std::memcpy(f.data() + 22, payload, len);
  put16(f, 22 + len, crc16(f.data() + 2, len + 20));
  return f;
}

std::vector<uint8_t> TerminalLinkSim::noiseBytes(int n) {
  // The pattern holds a type byte and the mark, but never in the order that opens a frame. Three
  // bytes of noise end in kData directly before a real frame, so the reader has to slide by single
  // bytes to find the start.
  static const uint8_t kPattern[] = {0x11, kMark, kData};
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(kPattern[i % 3]);
  return v;
}

std::string TerminalLinkSim::httpAnswer(const std::string& body) {
  char head[128];
  std::snprintf(head, sizeof head,
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %zu\r\n\r\n",
                body.size());
  return head + body;
}

TerminalLinkSim::TerminalLinkSim(bool raw) {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return;
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return;
  }
  // Holding the slave open keeps the line up while the library closes and
  // reopens its end.
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    return;
  }
  // A new pseudo-terminal echoes input and translates line ends, which would damage binary frames.
  // Without raw, the line stays that way until the other end changes it.
  if (raw) {
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(s, TCSANOW, &t);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  ::fcntl(m, F_SETFD, FD_CLOEXEC);
  // The members are set only after every step has succeeded, so a descriptor closed on an early
  // return is never stored.
  master_ = m;
  slaveHold_ = s;
  slavePath_ = name;
}

TerminalLinkSim::~TerminalLinkSim() {
  // The worker polls and writes master_, so it has to end before the descriptors are closed.
  stop();
  if (slaveHold_ >= 0) ::close(slaveHold_);
  if (master_ >= 0) ::close(master_);
}

void TerminalLinkSim::setHandler(Handler h) {
  std::lock_guard<std::mutex> lk(mu_);
  handler_ = std::move(h);
}

void TerminalLinkSim::setDefaultReply(Reply r) {
  std::lock_guard<std::mutex> lk(mu_);
  defaultReply_ = r;
}

// The number n is matched against receivedCount_, which counts all frames from the library, its
// ACKs and NAKs included, not data frames alone.
void TerminalLinkSim::setReply(int n, Reply r) {
  std::lock_guard<std::mutex> lk(mu_);
  replies_[n] = r;
}

// Here n counts data frames sent, each repetition included. A fault planned for a first attempt
// therefore leaves the repetition after a NAK clean.
void TerminalLinkSim::setFault(int n, const Fault& f) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_[n] = f;
}

void TerminalLinkSim::setAnswerDelay(int ms) {
  std::lock_guard<std::mutex> lk(mu_);
  answerDelayMs_ = ms;
}

void TerminalLinkSim::start() {
  // Does nothing without a line or while a worker is still joinable. Clearing stop_ before the
  // thread starts allows another start after stop.
  if (master_ < 0 || thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void TerminalLinkSim::stop() {
  stop_ = true;
  // Waiting for the line notices stop_ within about 20 ms, but a running handler or answer delay
  // is waited out.
  if (thread_.joinable()) thread_.join();
}

std::vector<Frame> TerminalLinkSim::frames() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_;
}

std::vector<Frame> TerminalLinkSim::received() const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Frame> v;
  for (const auto& f : frames_) {
    if (f.fromLibrary) v.push_back(f);
  }
  return v;
}

std::vector<Frame> TerminalLinkSim::sent() const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Frame> v;
  for (const auto& f : frames_) {
    if (!f.fromLibrary) v.push_back(f);
  }
  return v;
}

std::vector<std::string> TerminalLinkSim::requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

bool TerminalLinkSim::waitReceived(size_t n, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Checked before the deadline, so a timeout of 0 still tests once. The lock is released
      // before the sleep, otherwise the worker could not record the frame being waited for.
      if (static_cast<size_t>(receivedCount_) >= n) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool TerminalLinkSim::waitAnswered(size_t n, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Counts answers whose packets were all acknowledged; a request for which the handler
      // returned empty text does not add to it.
      if (answered_ >= n) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TerminalLinkSim::record(const Frame& f) {
  std::lock_guard<std::mutex> lk(mu_);
  frames_.push_back(f);
  if (f.fromLibrary) ++receivedCount_;
}

bool TerminalLinkSim::parse(Frame& f) {
  for (;;) {
    size_t skip = 0;
    while (skip + 1 < rx_.size() && !isStart(rx_[skip], rx_[skip + 1])) ++skip;
    // A last byte that could be the first half of a start pair is kept until its partner arrives.
    // From 11 45 02 the first two bytes are dropped and 02 stays.
    if (skip + 1 >= rx_.size() && !rx_.empty() && !(rx_.back() == kData || rx_.back() == kAck || rx_.back() == kNak)) {
      skip = rx_.size();
    }
    noiseSkipped_ += static_cast<int>(skip);
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(skip));
    if (rx_.size() < 2) return false;
    const uint8_t type = rx_[0];
    size_t size = 18;
    if (type == kData) {
      if (rx_.size() < 4) return false;
      const uint16_t L = get16(rx_.data() + 2);
      // A length of 20 is a frame with no payload. On a length out of range only one byte is
      // dropped, because the real start may lie within the bytes that follow.
      if (L < 20 || L > 2044) {  // not a frame the library writes: slide on
        rx_.erase(rx_.begin());
        ++noiseSkipped_;
        continue;
      }
      size = L + 4u;
    }
    // An incomplete frame stays in rx_ and is tried again after the next read.
    if (rx_.size() < size) return false;
    f = Frame{};
    f.fromLibrary = true;
    f.type = type;
    f.raw.assign(rx_.begin(), rx_.begin() + static_cast<long>(size));
    f.noiseBefore = noiseSkipped_;
    noiseSkipped_ = 0;
    if (type == kData) {
      f.length = get16(f.raw.data() + 2);
      std::memcpy(f.guid.data(), f.raw.data() + 4, 16);
      f.packet = get16(f.raw.data() + 20);
      f.payload.assign(f.raw.begin() + 22, f.raw.end() - 2);
      // A frame with a wrong CRC is still taken out and returned, so that replyTo can answer it
      // with a NAK.
      f.crcOk = crc16(f.raw.data() + 2, f.length) == get16(f.raw.data() + 2 + f.length);
    } else {
      std::memcpy(f.guid.data(), f.raw.data() + 2, 16);
    }
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(size));
    return true;
  }
}

bool TerminalLinkSim::readFrame(Frame& f, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Parsing comes before reading, because an earlier read may have brought in more than one
    // frame.
    if (parse(f)) return true;
    if (stop_) return false;
    const int left = msLeft(deadline);
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    const int rc = ::poll(&p, 1, left < 20 ? left : 20);
    if (rc <= 0) continue;
    uint8_t buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      rx_.insert(rx_.end(), buf, buf + n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no slave end open
    }
  }
}

bool TerminalLinkSim::writeAll(const uint8_t* p, size_t n) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
  size_t done = 0;
  while (done < n && !stop_) {
    const ssize_t w = ::write(master_, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The two seconds cover the whole buffer and do not begin again after a partial write.
    if (msLeft(deadline) <= 0) return false;
    pollfd pf{master_, POLLOUT, 0};
    ::poll(&pf, 1, 20);
  }
  return done == n;
}

void TerminalLinkSim::replyTo(const Frame& f) {
  Reply r;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Relies on record having already counted this frame, so run must record before it replies.
    auto it = replies_.find(receivedCount_);
    r = it != replies_.end() ? it->second : defaultReply_;
  }
  // Only a planned ACK turns into a NAK on a bad CRC; the other planned replies stay as set.
  if (!f.crcOk && r == Reply::Ack) r = Reply::Nak;
  if (r == Reply::Silent) return;

  // An acknowledged frame joins the request; a complete request is recorded
  // before the ACK leaves, so the library never sees its send end first.
  bool complete = false;
  if (r == Reply::Ack) {
    // Packet 0 starts a new request and drops an unfinished one. Later packets must have its GUID
    // and the next number; a repeated packet is acknowledged but not appended twice. With a total
    // of 1500, packets of 1024 and 476 bytes complete the request.
    if (f.packet == 0) {
      inMessage_ = true;
      msgGuid_ = f.guid;
      msgTotal_ = f.total();
      msgNext_ = 1;
      msg_.clear();
    } else if (inMessage_ && f.guid == msgGuid_ && f.packet == msgNext_) {
      msg_.append(f.payload.begin(), f.payload.end());
      ++msgNext_;
    }
    if (inMessage_ && msg_.size() >= msgTotal_) {
      inMessage_ = false;
      complete = true;
      std::lock_guard<std::mutex> lk(mu_);
      requests_.push_back(msg_);
    }
  }

  std::array<uint8_t, 16> guid = f.guid;
  if (r == Reply::AckOtherGuid) guid[0] ^= 0x5A;
  uint8_t out[18];
  out[0] = r == Reply::Nak ? kNak : kAck;
  out[1] = kMark;
  std::memcpy(out + 2, guid.data(), 16);
  Frame rec;
  rec.type = out[0];
  rec.raw.assign(out, out + 18);
  rec.guid = guid;
  record(rec);
  writeAll(out, 18);
  if (!complete) return;

  Handler h;
  int delay;
  {
    // The handler is copied under the lock and called without it, so it can use the setters itself
    // without blocking on mu_.
    std::lock_guard<std::mutex> lk(mu_);
    h = handler_;
    delay = answerDelayMs_;
  }
  const std::array<uint8_t, 16> guidOfRequest = msgGuid_;
  std::string answer = h ? h(msg_) : std::string();
  if (!answer.empty()) {
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    sendMessage(answer, guidOfRequest);
  }
  prevGuid_ = guidOfRequest;
  havePrevGuid_ = true;
}

void TerminalLinkSim::sendMessage(const std::string& msg, const std::array<uint8_t, 16>& guid) {
  std::array<uint8_t, 16> oldGuid = prevGuid_;
  // Before the first request has been served there is no old GUID, so random bytes stand in for
  // the oldGuid fault.
  if (!havePrevGuid_) {
    std::random_device rd;
    for (auto& b : oldGuid) b = static_cast<uint8_t>(rd());
  }
  // Rounded up, with packet 0 extra for the length: 2500 bytes go out as packet 0 and then 1024,
  // 1024 and 452.
  const size_t parts = (msg.size() + kPart - 1) / kPart;
  for (size_t i = 0; i <= parts; ++i) {
    std::vector<uint8_t> payload;
    if (i == 0) {
      const uint32_t t = static_cast<uint32_t>(msg.size());
      payload = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                 static_cast<uint8_t>(t >> 24)};
    } else {
      const size_t off = (i - 1) * kPart;
      const size_t len = msg.size() - off < kPart ? msg.size() - off : kPart;
      payload.assign(msg.begin() + static_cast<long>(off), msg.begin() + static_cast<long>(off + len));
    }
    bool acked = false;
    // One first send and up to five repetitions, each after a NAK. Silence or another data frame
    // ends the whole answer, and answered_ does not grow.
    for (int attempt = 0; attempt <= kMaxRepeats && !acked; ++attempt) {
      if (stop_) return;
      Fault fault;
      {
        std::lock_guard<std::mutex> lk(mu_);
        auto it = faults_.find(++sentCount_);
        if (it != faults_.end()) fault = it->second;
      }
      // Each attempt starts from a fresh copy, so a fault does not carry over into the repetition.
      std::vector<uint8_t> pl = payload;
      if (i == 0 && fault.total >= 0) {
        const uint32_t t = static_cast<uint32_t>(fault.total);
        pl = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
              static_cast<uint8_t>(t >> 24)};
      }
      pl.insert(pl.end(), static_cast<size_t>(fault.extraPayload), 'x');
      std::vector<uint8_t> frame =
          dataFrame(fault.oldGuid ? oldGuid : guid, static_cast<uint16_t>(i + fault.packetDelta), pl.data(), pl.size());
      // The CRC was computed over the changed total, extra payload and packet number, so those
      // faults arrive with a valid CRC. Spoiling the CRC or the length field comes afterwards and
      // makes the two disagree.
      if (fault.badCrc) frame[frame.size() - 1] ^= 0xFF;
      if (fault.lengthField >= 0) put16(frame, 2, static_cast<uint16_t>(fault.lengthField));
      std::vector<uint8_t> wire = noiseBytes(fault.noise);
      wire.insert(wire.end(), frame.begin(), frame.end());

      Frame rec;
      rec.type = kData;
      rec.raw = frame;
      rec.noiseBefore = fault.noise;
      rec.length = get16(frame.data() + 2);
      std::memcpy(rec.guid.data(), frame.data() + 4, 16);
      rec.packet = get16(frame.data() + 20);
      rec.payload = pl;
      rec.crcOk = !fault.badCrc;
      record(rec);
      if (!writeAll(wire.data(), wire.size())) return;

      Frame reply;
      if (!readFrame(reply, kReplyWaitMs)) return;
      record(reply);
      if (reply.type == kAck) {
        acked = true;
      } else if (reply.type != kNak) {
        return;  // the library began something else
      }
    }
    if (!acked) return;
  }
  std::lock_guard<std::mutex> lk(mu_);
  ++answered_;
}

void TerminalLinkSim::run() {
  while (!stop_) {
    Frame f;
    if (!readFrame(f, 50)) continue;
    record(f);
    // An ACK or NAK that arrives outside a send is recorded and gets no reply.
    if (f.type == kData) replyTo(f);
  }
}

}  // namespace tamsolink
