// Framed serial/USB link. Terminal attributes go through termios2 so that any
// rate can be set; this file therefore uses the kernel's termios definitions
// and not <termios.h>.
#include "wttp.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/pv_serial.h"
#include "tlasting.h"
#include "tlog.h"
#include "tmask.h"
#include "tutil.h"

namespace wttp {
namespace {

constexpr int kWriteTimeout = 2000;  // ms for a frame to leave
constexpr int kMaxNoise = 65536;     // bytes skipped while looking for a frame start
// Packet 0 is taken by the message length, so the data parts use the numbers 1 to 65535, which is
// 0xFFFF parts of kMaxPart bytes each.
constexpr int kMaxSend = 0xFFFF * kMaxPart;  // largest message the packet numbers can carry

// State of the one link, shared by the sending, receiving and wttp_ functions. sendData draws guid
// for each message and receiveData expects the answer's frames to carry the same one, so the two
// belong together in that order.
struct Link {
  std::string path;
  int baudrate = 115200;
  int timeoutMs = 120000;   // answer time-out
  int readTimeoutMs = 1000; // time-out of one read
  pv::SerialPort port;      // held alone among the processes while open
  // Borrowed from port, which owns the descriptor; -1 also ends the read and write loops.
  int fd = -1;
  bool connected = false;
  bool held = false;        // the last open found the line held by another process
  uint8_t guid[kGuidLen] = {};
  // Set once a whole message has been acknowledged; wttp_getResponse reads nothing without it and
  // clears it when an answer has arrived.
  bool sent = false;
  // NAKs in a row while sending, failed receptions in a row while receiving; a good frame sets it
  // back to 0.
  int failures = 0;
  std::string message;      // the message last received
  std::string answer;
  bool hasAnswer = false;
  TrafficMask sentShown;     // the payloads of the message going out, as the log shows them
  TrafficMask receivedShown; // those of the message coming in
};

Link& link() { return tamso_lasting<Link>(); }

std::string errText(int e) { return std::generic_category().message(e); }

using Clock = std::chrono::steady_clock;

// Cut off at 0 because poll takes a negative time-out as waiting without end.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the port to become readable or writable; false on time-out,
// error or hang-up without data.
bool waitPort(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remainingMs(deadline));
    // A hang-up or error also counts as ready: the read or write that follows then meets the
    // failure and closes the link.
    if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (rc == 0) return false;
    // A signal restarts the wait with the time still left, so interruptions don't push the
    // deadline out.
    if (errno != EINTR) return false;
  }
}

speed_t standardSpeed(int baud) {
  static const struct {
    int rate;
    speed_t code;
  } kRates[] = {{50, B50},         {75, B75},           {110, B110},         {134, B134},
                {150, B150},       {200, B200},         {300, B300},         {600, B600},
                {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
                {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
                {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
                {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& r : kRates) {
    if (r.rate == baud) return r.code;
  }
  // 0 means the rate has no code of its own, and makeRaw then sets it by number.
  return 0;
}

// Binary-safe line: no flow control, no translation of input or output,
// 8N1, receiver on, modem lines ignored, no canonical mode, echo or signals.
void makeRaw(termios2& t, int baud) {
  t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~(OPOST | ONLCR);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  // With both at 0 a read returns at once with whatever is there; the waiting is done by poll in
  // waitPort. This is also why receiveFromUsb can take a read of 0 bytes after a ready poll as a
  // hang-up.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // The rate codes are bit fields, so the old code has to be cleared before the new one is or-ed
  // in. With the input field at zero the input rate follows the output rate.
  t.c_cflag &= ~(CBAUD | CIBAUD);
  speed_t code = standardSpeed(baud);
  // For example, 115200 gives B115200, while 250000 is not in the table and gives BOTHER, which
  // makes the kernel take the rate from c_ispeed and c_ospeed.
  t.c_cflag |= code != 0 ? code : BOTHER;
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
}

bool isFrameStart(const uint8_t* b) {
  return (b[0] == kTypeData || b[0] == kTypeAck || b[0] == kTypeNak) && b[1] == kMark;
}

// Log copy of traffic: Base64 field texts starred, card data masked; the
// length stays.
std::string maskCardNumbers(const void* data, int len) {
  return mask_traffic(std::string(static_cast<const char*>(data), static_cast<size_t>(len)));
}

// A piece of a message (stream) or bytes alone (none), masked for the log.
void logBytes(const char* label, const void* data, int len, TrafficMask* stream) {
  // Leaves before any masking or hex work when the level would not show the line.
  if (tlog_level() < 3) return;
  if (data == nullptr || len <= 0) {
    outlog(3, "%s (%d)", label, len < 0 ? 0 : len);
    return;
  }
  const std::string shown = stream != nullptr
                                ? stream->next(static_cast<const char*>(data), static_cast<size_t>(len))
                                : maskCardNumbers(data, len);
  // The hex dump takes len bytes of the masked copy, which relies on masking keeping the length.
  outlog(3, "%s (%d) %s", label, len,
         bin2hex(reinterpret_cast<const unsigned char*>(shown.data()), len).c_str());
}

// NAKs a frame that failed its checks.
int refuse(const char* why, const uint8_t guid[kGuidLen]) {
  // The NAK asks the other side to repeat the frame; the fixed -1 lets callers refuse and return
  // in one statement.
  outlog(1, "%s", why);
  sendACKNAK(kTypeNak, guid);
  return -1;
}

// Sends one frame and waits for its reply; repeats it after a NAK.
// 0 on ACK, -1 after three NAKs in a row, -10 otherwise.
int sendFrame(const uint8_t* frame, int size, uint16_t packet, int timeoutMs) {
  Link& l = link();
  uint8_t reply[kFrameBuf];
  for (;;) {
    // A frame that left only in part can't be acknowledged, so it ends as -10, the code on which
    // wttp_sendData reopens the port and tries once more.
    if (sendToUsb(frame, size) != size) return -10;
    int n = receivePacket(packet, l.guid, timeoutMs, reply);
    if (n <= 0) return -10;
    if (reply[0] == kTypeAck) {
      l.failures = 0;
      return 0;
    }
    if (reply[0] != kTypeNak) return -10;
    // The count lives in the link and is cleared by an ACK, so only NAKs without an ACK between
    // them add up. Below the limit the loop sends the same frame again, with the same packet
    // number.
    if (++l.failures >= kMaxFailures) return -1;
  }
}

}  // namespace

// Layout: type, mark, L (2 bytes), GUID, packet number (2 bytes), payload, CRC (2 bytes). L counts
// from its own field to the end of the payload, so type, mark and CRC make up the 4 bytes added
// for the frame size. With a 4-byte payload L is 24 and the frame 28 bytes. The caller's buffer
// must hold len + kHeadLen + 2 bytes.
int buildFrame(const uint8_t guid[kGuidLen], uint16_t packet, const void* payload, int len,
               uint8_t* out) {
  if (len < 0 || len > kMaxPart || (len > 0 && payload == nullptr)) return -1;
  const int L = len + kMinL;
  out[0] = kTypeData;
  out[1] = kMark;
  WORD_TO_LSB(static_cast<uint16_t>(L), out + 2);
  std::memcpy(out + 4, guid, kGuidLen);
  WORD_TO_LSB(packet, out + 20);
  if (len > 0) std::memcpy(out + kHeadLen, payload, static_cast<size_t>(len));
  // Comes last because the CRC covers all L bytes from the length field on, so each of them must
  // already be in place.
  WORD_TO_LSB(crc16(out + 2, L), out + 2 + L);
  return L + 4;
}

// The order of the checks matters: the size is tested before the length field is read, L is
// matched to the size before the CRC runs over L bytes, and packet number and GUID are compared
// only once the CRC shows they arrived intact.
FrameCheck checkFrame(const uint8_t* frame, int size, uint16_t packet, const uint8_t guid[kGuidLen]) {
  if (size < kMinL + 4) return FrameCheck::Length;
  const int L = LSB_TO_WORD(frame + 2);
  if (L < kMinL || L > kMaxL || L + 4 != size) return FrameCheck::Length;
  if (crc16(frame + 2, L) != LSB_TO_WORD(frame + 2 + L)) return FrameCheck::Crc;
  if (LSB_TO_WORD(frame + 20) != packet) return FrameCheck::PacketNumber;
  if (std::memcmp(frame + 4, guid, kGuidLen) != 0) return FrameCheck::Guid;
  return FrameCheck::Ok;
}

// Opens and sets up the port on first use and returns at once when it is already open, so sendData
// and receiveData can both call it. A failure after the open closes the port again and leaves
// connected false, so the next call starts afresh.
bool connect() {
  Link& l = link();
  if (l.connected) return true;
  outlog(0, "connect to serial port");
  l.held = false;
  // The line has one holder among the processes, however the device is named:
  // one that another process holds is not touched.
  if (!l.port.open(l.path.c_str())) {
    // Kept before logging, since later calls may change errno.
    int e = errno;
    if (e == EBUSY) {
      l.held = true;
      outlog(0, "serial port %s is held by another process: nothing sent", l.path.c_str());
      return false;
    }
    outlog(0, "Error %i from open: %s\n", e, errText(e).c_str());
    return false;
  }
  const int fd = l.port.handle();
  ::ioctl(fd, TCFLSH, TCIOFLUSH);
  // The current settings are read first, so that makeRaw changes just the flags it names and the
  // rest stay as the driver has them.
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) {
    int e = errno;
    outlog(0, "Error %i from tcgetattr: %s\n", e, errText(e).c_str());
    l.port.close();
    return false;
  }
  makeRaw(tio, l.baudrate);
  // A rate of 0 or less is refused without asking the kernel, so errno says nothing about it and
  // EINVAL is reported instead.
  if (l.baudrate <= 0 || ::ioctl(fd, TCSETS2, &tio) != 0) {
    int e = l.baudrate <= 0 ? EINVAL : errno;
    outlog(0, "Error %i from tcsetattr: %s\n", e, errText(e).c_str());
    l.port.close();
    return false;
  }
  l.fd = fd;
  l.connected = true;
  return true;
}

void setTimeout(int ms) {
  outlog(3, "set timeout %d", ms);
  // Applies to each wait in receiveFromUsb until the next call. A negative value becomes 0, which
  // takes what has already arrived without waiting.
  link().readTimeoutMs = ms < 0 ? 0 : ms;
}

// Writes until all bytes are out, the link closes or the deadline passes, and returns the number
// written. A result below len means failure to the caller; a closed link gives 0.
int sendToUsb(const void* data, int len) {
  Link& l = link();
  const uint8_t* frame = static_cast<const uint8_t*>(data);
  // The length test comes first because outLogFrame subtracts head and CRC from the size; ACK and
  // NAK frames take the other branch.
  if (frame != nullptr && len >= kHeadLen + 2 && frame[0] == kTypeData && isFrameStart(frame)) {
    // A data frame: its payload is a piece of the message, masked with the
    // pieces before it in view.
    outLogFrame("Usb ->", frame, len, l.sentShown);
  } else {
    outLogBytes("Usb ->", data, len);
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int done = 0;
  // One deadline covers the whole frame, however many writes it takes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeout);
  while (l.fd >= 0 && done < len) {
    ssize_t n = ::write(l.fd, p + done, static_cast<size_t>(len - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the output buffer is full, and the code below waits for room. Other errors
    // close the link, and connect() opens it again on next use.
    if (n < 0 && errno != EAGAIN) {
      wttp_disconnect();
      break;
    }
    if (!waitPort(l.fd, POLLOUT, deadline)) break;
  }
  outlog(3, "Sended %d bytes", done);
  return done;
}

int receiveFromUsb(void* buf, int count) { return receiveFromUsb(buf, count, nullptr); }

int receiveFromUsb(void* buf, int count, TrafficMask* stream) {
  Link& l = link();
  uint8_t* p = static_cast<uint8_t*>(buf);
  int got = 0;
  while (l.fd >= 0 && got < count) {
    // Renewed on each pass, so the time-out limits the gap between pieces and not the whole read:
    // with 1000 ms, ten bytes arriving 900 ms apart are all read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(l.readTimeoutMs);
    if (!waitPort(l.fd, POLLIN, deadline)) break;
    ssize_t n = ::read(l.fd, p + got, static_cast<size_t>(count - got));
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      wttp_disconnect();  // hang-up or error: reopened on next use
      break;
    }
  }
  logBytes("Usb <-", p, got, stream);
  // May be less than count after a time-out or hang-up, so callers compare it with what they asked
  // for.
  return got;
}

int sendACKNAK(uint8_t type, const uint8_t guid[kGuidLen]) {
  uint8_t f[kAckLen];
  f[0] = type;
  f[1] = kMark;
  std::memcpy(f + 2, guid, kGuidLen);
  return sendToUsb(f, kAckLen);
}

// Reads one frame into buf, which must hold kFrameBuf bytes, and returns its size or -1. A frame
// that fails a check is answered with a NAK through refuse(); a time-out gives -1 and sends
// nothing.
int receivePacket(uint16_t packet, const uint8_t guid[kGuidLen], int timeoutMs, uint8_t* buf) {
  setTimeout(timeoutMs);
  if (receiveFromUsb(buf, 2) < 2) return -1;
  // Slides a two-byte window along the input one byte at a time. If a stray byte X precedes a
  // frame, the window holds X and the type, then the type and the mark, and the frame is found.
  for (int skipped = 0; !isFrameStart(buf); ++skipped) {
    if (skipped >= kMaxNoise) return -1;
    buf[0] = buf[1];
    if (receiveFromUsb(buf + 1, 1) < 1) return -1;
  }
  outlog(3, "receive packet %02X", buf[0]);
  // The caller's time-out covers the wait for a frame to begin; once it has begun, the rest should
  // follow quickly.
  setTimeout(kFrameTimeout);

  // ACK and NAK frames carry no length, packet number or CRC, so the GUID is all there is to
  // check.
  if (buf[0] != kTypeData) {
    if (receiveFromUsb(buf + 2, kGuidLen) < kGuidLen) return -1;
    if (std::memcmp(buf + 2, guid, kGuidLen) != 0) return refuse("guid not correct", guid);
    return kAckLen;
  }

  if (receiveFromUsb(buf + 2, kMinL) < kMinL) return -1;
  const int L = LSB_TO_WORD(buf + 2);
  // Must come before the payload is read: L is still unproven input here, and this bound keeps the
  // read inside buf and payload from going negative.
  if (L < kMinL || L > kMaxL) return refuse("length not correct", guid);
  const int payload = L - kMinL;
  if (payload > 0 && receiveFromUsb(buf + kHeadLen, payload, &link().receivedShown) < payload) return -1;
  if (receiveFromUsb(buf + kHeadLen + payload, 2) < 2) return -1;
  switch (checkFrame(buf, L + 4, packet, guid)) {
    case FrameCheck::Ok:
      return L + 4;
    case FrameCheck::Length:
      return refuse("length not correct", guid);
    case FrameCheck::Crc:
      return refuse("crc not correct", guid);
    case FrameCheck::PacketNumber:
      return refuse("packetNumber not correct", guid);
    case FrameCheck::Guid:
      return refuse("guid not correct", guid);
  }
  return -1;
}

// Sends packet 0 with the total length, then the message in parts numbered from 1, each waiting
// for its ACK. A message of 2 * kMaxPart + 1 bytes goes out as packets 0 to 3, the last with one
// byte; an empty one is packet 0 alone. Returns len, or the failure code of sendFrame.
int sendData(const char* data, int len, bool longWait) {
  Link& l = link();
  // Cleared first, so that after a failed send wttp_getResponse doesn't wait for an answer.
  l.sent = false;
  if (data == nullptr || len < 0 || len > kMaxSend) {
    outlog(1, "message length %d not supported", len);
    return -1;
  }
  if (!connect()) return -1;
  createGUID(l.guid);
  l.failures = 0;
  l.sentShown.reset();

  uint8_t frame[kFrameBuf];
  uint8_t total[4];
  DWORD_TO_LSB(static_cast<uint32_t>(len), total);
  int size = buildFrame(l.guid, 0, total, 4, frame);
  // The first frame may find the other side busy, so its wait is chosen by the caller; later parts
  // get the short frame time-out.
  int rc = sendFrame(frame, size, 0, longWait ? l.timeoutMs : kFirstTimeoutBg);
  uint16_t packet = 1;
  for (int off = 0; rc == 0 && off < len; off += kMaxPart, ++packet) {
    const int part = len - off < kMaxPart ? len - off : kMaxPart;
    size = buildFrame(l.guid, packet, data + off, part, frame);
    rc = sendFrame(frame, size, packet, kFrameTimeout);
  }
  l.failures = 0;
  if (rc != 0) return rc;
  l.sent = true;
  return len;
}

// Takes packet 0 with the total length, then parts until that many bytes are in, acknowledging
// each. Returns the message length, which may be 0, or -1. The message is stored only when
// complete, so a failure leaves it empty.
int receiveData(int timeoutMs) {
  Link& l = link();
  l.message.clear();
  l.receivedShown.reset();
  if (!connect()) return -1;
  l.failures = 0;

  uint8_t buf[kFrameBuf];
  int n = receivePacket(0, l.guid, timeoutMs, buf);
  if (n <= 0 || buf[0] != kTypeData) return -1;
  if (n != kHeadLen + 4 + 2) return refuse("length not correct", l.guid);
  const uint32_t total = LSB_TO_DWORD(buf + kHeadLen);
  // Checked before the ACK and before memory is reserved, since the length comes from the other
  // side.
  if (total > kMaxMessage) return refuse("length not correct", l.guid);
  outlog(3, "Len all data: %d", static_cast<int>(total));
  sendACKNAK(kTypeAck, l.guid);

  std::string msg;
  msg.reserve(total);
  // packet is an int so that passing 0xFFFF is noticed instead of wrapping to 0. The limit also
  // ends a run of empty parts, which raise the number without adding to msg.
  for (int packet = 1; msg.size() < total;) {
    if (packet > 0xFFFF) return -1;
    n = receivePacket(static_cast<uint16_t>(packet), l.guid, kAnswerFrameTimeout, buf);
    if (n > 0 && buf[0] == kTypeData) {
      const size_t part = static_cast<size_t>(n - kHeadLen - 2);
      // A part that would run past the announced total is refused, so msg ends at exactly total
      // bytes.
      if (msg.size() + part <= total) {
        msg.append(reinterpret_cast<const char*>(buf + kHeadLen), part);
        sendACKNAK(kTypeAck, l.guid);
        l.failures = 0;
        ++packet;
        continue;
      }
      refuse("length not correct", l.guid);
    }
    // Reached after a time-out, a refused frame or a frame that is not data. The loop then waits
    // for the same packet number again, until kMaxFailures such cases come in a row.
    if (++l.failures >= kMaxFailures) {
      l.failures = 0;
      return -1;
    }
  }
  l.message = std::move(msg);
  return static_cast<int>(l.message.size());
}

void clearResponse() {
  Link& l = link();
  l.answer.clear();
  // Gives the buffer back as well; a pointer obtained earlier from wttp_getResponse is no longer
  // valid after this.
  l.answer.shrink_to_fit();
  l.hasAnswer = false;
}

void outLogBytes(const char* label, const void* data, int len) { logBytes(label, data, len, nullptr); }

void outLogBytes(const char* label, const void* data, int len, TrafficMask& stream) {
  logBytes(label, data, len, &stream);
}

// Masks the head by itself and the payload through the stream, so that a number split over two
// frames is seen as a whole; the CRC is added as it is. size must be at least kHeadLen + 2.
void outLogFrame(const char* label, const uint8_t* frame, int size, TrafficMask& stream) {
  if (tlog_level() < 3) return;
  const int payload = size - kHeadLen - 2;
  std::string shown = maskCardNumbers(frame, kHeadLen);
  shown += stream.next(reinterpret_cast<const char*>(frame + kHeadLen), static_cast<size_t>(payload));
  shown.append(reinterpret_cast<const char*>(frame + kHeadLen + payload), 2);
  outlog(3, "%s (%d) %s", label, size,
         bin2hex(reinterpret_cast<const unsigned char*>(shown.data()), size).c_str());
}

const uint8_t* currentGuid() { return link().guid; }

bool isConnected() { return link().connected; }

const std::string& lastMessage() { return link().message; }

}  // namespace wttp

// Stores the settings without opening the port, which happens on the first send. Returns 0 for a
// path over 511 characters, 1 otherwise; a null path counts as empty.
int wttp_init(const char* path, int baudrate, int timeoutSec) {
  wttp::Link& l = wttp::link();
  const size_t n = path ? std::strlen(path) : 0;
  if (n > 511) {
    outlog(0, "serial port path too long (%d)", static_cast<int>(n));
    l.path.clear();
    return 0;
  }
  const std::string newPath(path ? path : "", n);
  // Compared before the new values are stored. Another path or rate needs the port reopened, while
  // a changed time-out applies to the open link.
  if (l.connected && (newPath != l.path || baudrate != l.baudrate)) wttp_disconnect();
  l.path = newPath;
  l.baudrate = baudrate;
  constexpr int kMaxSec = std::numeric_limits<int>::max() / 1000;
  // Capped so that the product fits an int: 3000000 s becomes 2147483 s, or 2147483000 ms. Zero or
  // less gives 0.
  l.timeoutMs = timeoutSec <= 0 ? 0 : (timeoutSec > kMaxSec ? kMaxSec : timeoutSec) * 1000;
  return 1;
}

// Puts an HTTP head before the text and sends both as one message; a negative len means text ends
// at its zero byte.
int wttp_sendData(const char* text, int len, bool longWait) {
  if (text == nullptr) return -1;
  if (len < 0) len = static_cast<int>(std::strlen(text));
  char head[160];
  std::snprintf(head, sizeof head,
                "POST / HTTP/1.1\nAccept: */*\nContent-Type: text/xml; charset=utf-8\nContent-Length: %d\r\n\r\n",
                len);
  std::string req = head;
  req.append(text, static_cast<size_t>(len));
  int rc = wttp::sendData(req.data(), static_cast<int>(req.size()), longWait);
  // -10 means the exchange broke down, so the port is reopened and the whole message sent once
  // more under a new GUID. After -1, such as repeated NAKs, there is no second try.
  if (rc == -10) {
    wttp_disconnect();
    rc = wttp::sendData(req.data(), static_cast<int>(req.size()), longWait);
  }
  return rc;
}

// Needs a successful wttp_sendData before it and gives each answer once: success clears sent, so
// another call returns null, while a failed read leaves sent set and can be repeated. The text
// belongs to the link and lasts until the next answer is read or cleared.
const char* wttp_getResponse() {
  wttp::Link& l = wttp::link();
  if (!l.sent) return nullptr;
  wttp::clearResponse();
  const int n = wttp::receiveData(l.timeoutMs);
  outlog(2, "RSP:\n%s", n >= 0 ? wttp::maskCardNumbers(l.message.data(), n).c_str() : "");
  if (n < 0) return nullptr;
  const size_t body = l.message.find("\r\n\r\n");
  // The 4 skips the blank line that ends the HTTP head; a message without one is taken whole.
  l.answer = body == std::string::npos ? l.message : l.message.substr(body + 4);
  l.hasAnswer = true;
  l.sent = false;
  return l.answer.c_str();
}

// Counts zero bytes inside the answer too, where strlen on the returned pointer would stop early.
size_t wttp_getResponseLength() { return wttp::link().answer.size(); }

// Tells a port in use elsewhere from other open failures; the next attempt to open resets it.
bool wttp_line_held() { return wttp::link().held; }

// Also called from within the read and write loops, which stop because fd becomes -1. GUID,
// settings and received texts stay, and the next connect() reopens the port with the stored path
// and rate.
void wttp_disconnect() {
  wttp::Link& l = wttp::link();
  outlog(2, "disconnect from serial port");
  l.port.close();
  l.fd = -1;
  l.connected = false;
}
