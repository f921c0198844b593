// Framed serial/USB link to the terminal: requests wrapped in a short HTTP
// POST text, cut into numbered frames with a CRC, each frame acknowledged.
#pragma once

#include <cstdint>
#include <string>

#include "tkolva.h"
#include "tmask.h"

// Stores the device path, the speed (bit/s) and the answer time-out in
// seconds; the port opens on first use. 1, or 0 when the path is too long.
int wttp_init(const char* path, int baudrate, int timeoutSec);
// Sends one request (the XML text). longWait: the first frame's reply is
// awaited the whole answer time-out (operations), else 2000 ms (background).
// Returns the payload bytes sent (> 0), -1 (three NAKs in a row, no port) or
// -10 (no acknowledgement, a wrong reply, a short write), after one reconnect
// and resend on -10.
int wttp_sendData(const char* text, int len, bool longWait);
// XML answer of the last request (valid until the next call), or nullptr.
const char* wttp_getResponse();
// Length of the answer wttp_getResponse gave last (its bytes, a zero one too).
size_t wttp_getResponseLength();
// Closes the port when it is open.
void wttp_disconnect();
// True when the last opening of the port found it held by another process
// (nothing was sent).
bool wttp_line_held();

namespace wttp {

constexpr uint8_t kTypeData = 0x02;
constexpr uint8_t kTypeAck = 0x06;
constexpr uint8_t kTypeNak = 0x15;
constexpr uint8_t kMark = 0x45;
constexpr int kGuidLen = 16;
constexpr int kHeadLen = 22;       // type, mark, L, GUID, packet number
constexpr int kAckLen = 18;        // type, mark, GUID
constexpr int kMinL = 20;          // L counts itself, the GUID and the packet number
constexpr int kMaxPart = 1024;     // payload bytes of one data frame
constexpr int kMaxL = kMaxPart + kMinL;
constexpr int kFrameBuf = 2048;    // receive buffer of one frame
// Largest answer message accepted: the largest answer document and room for
// the HTTP head before it.
constexpr uint32_t kMaxAnswerHead = 64u << 10;
constexpr uint32_t kMaxMessage = kMaxAnswerDocument + kMaxAnswerHead;
constexpr int kFirstTimeoutBg = 2000;       // first-frame reply in the background, ms
constexpr int kFrameTimeout = 1000;         // reply to a data frame, rest of a frame, ms
constexpr int kAnswerFrameTimeout = 2000;   // next frame of an answer, ms
constexpr int kMaxFailures = 3;

// Outcome of checking a received data frame.
enum class FrameCheck { Ok, Length, Crc, PacketNumber, Guid };

// Writes a data frame (L + 4 bytes) into out (at least len + 24 bytes);
// returns its size, or -1 when len is outside 0..kMaxPart.
int buildFrame(const uint8_t guid[kGuidLen], uint16_t packet, const void* payload, int len,
               uint8_t* out);
// Checks a complete data frame of size bytes, in the order length, CRC,
// packet number, GUID.
FrameCheck checkFrame(const uint8_t* frame, int size, uint16_t packet, const uint8_t guid[kGuidLen]);

// Inner operations; the link state is process-global.
bool connect();
void setTimeout(int ms);
int sendToUsb(const void* data, int len);
int receiveFromUsb(void* buf, int count);
int sendACKNAK(uint8_t type, const uint8_t guid[kGuidLen]);
// Receives one frame into buf (kFrameBuf bytes): its size (18 for ACK and NAK,
// L + 4 for data frames) or -1.
int receivePacket(uint16_t packet, const uint8_t guid[kGuidLen], int timeoutMs, uint8_t* buf);
// One message out: payload bytes sent, -1 or -10.
int sendData(const char* data, int len, bool longWait);
// One message in: its length (kept for wttp_getResponse) or -1.
int receiveData(int timeoutMs);
void clearResponse();
void outLogBytes(const char* label, const void* data, int len);
// The same for a piece of a message: masked with the pieces before it in view.
void outLogBytes(const char* label, const void* data, int len, TrafficMask& stream);
// A data frame of size bytes: its head and CRC masked alone, its payload as a
// piece of the message.
void outLogFrame(const char* label, const uint8_t* frame, int size, TrafficMask& stream);
// receiveFromUsb whose bytes are a piece of the message (stream, or none).
int receiveFromUsb(void* buf, int count, TrafficMask* stream);

// GUID of the current message, whether the link is connected, the message
// last received (for tests).
const uint8_t* currentGuid();
bool isConnected();
const std::string& lastMessage();

}  // namespace wttp
