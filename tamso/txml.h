// Signed XML documents exchanged with the terminal: request builders, the
// printed form the signatures cover, and the answer check.
#pragma once

#include "tkolva.h"

#include <openssl/evp.h>
#include <tinyxml.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Field formats as read back.
enum : int { FMT_STR = 0, FMT_INT = 1, FMT_DBL = 2, FMT_BIN = 3, FMT_B64 = 4, FMT_NONE = -1 };

// Protocol version sent in every head (before ":" and the client version).
constexpr const char* kTamsoProtocolVersion = "0.2.5";
// Bounds of texts taken from answers.
constexpr size_t kMaxHexText = 1023;  // encrypted randoms, token, stored AUTH and SIGN
constexpr size_t kMaxVersion = 19;    // terminal's protocol version
// Deepest element nesting an answer may have.
constexpr int kMaxXmlDepth = 64;

// Session values (used under the session lock). The token lives for the process.
extern unsigned char s_init_random[16];        // random of the last INIT
extern std::string s_encryptedRandomHex;       // INIT answer field 1001
extern EVP_PKEY* s_server_pub_key;             // from the INIT answer's field 1000
extern std::string s_version_server;           // INIT answer head VERSION
extern std::string s_encryptedXchgRandomHex;   // session token, AUTH answer field 1001
extern std::string s_resp_auth;                // last answer's head AUTH (kept only)
extern std::string s_resp_sign;                // last answer's tail SIGN (kept, unchecked)

// A printed request and the ID its head carries.
struct tamso_request {
  std::string text;
  std::string id;
};

// New request ID: a random version-4 UUID, 36 upper-case characters.
std::string getRqId();
// 16 bytes from a cryptographically secure source; false when none could be drawn.
bool tamso_make_random(unsigned char out[16]);

// Document helpers. setHead makes REQ and HEAD (version "0.2.5" and ":version"
// when version is not empty) and returns the new ID.
std::string setHead(TiXmlDocument& doc, const char* type, const char* auth, const char* version);
TiXmlElement* setBody(TiXmlDocument& doc);
void setTailRq(TiXmlDocument& doc, const char* sign);
// Adds a FLD (code, then fmt) to the body; an empty text leaves the element empty.
void setFldData(TiXmlDocument& doc, int code, const char* fmt, const char* text);
void setFldDataInt(TiXmlDocument& doc, int code, int value);
// Printed form: one element per line, one blank of indent per level, CR LF,
// entities for & < > " ' and "&#xHH;" for bytes below 0x20.
std::string xmlToChar(const TiXmlNode& node);
// Text between the BODY start tag and the BODY end tag; false when the printed
// document has no such pair (an empty, self-closing BODY).
bool getBodyData(const std::string& printed, std::string& body);

// The terminal's answer document as read: one RSP with at most one HEAD, BODY
// and TAIL; every text element (the children of HEAD and TAIL, each FLD) is
// its whole text.
struct AnswerText {
  std::string text;         // text and CDATA joined, comments dropped
  bool unholdable = false;  // a character reference the encoding cannot hold
                            // (or a zero one) stood in it; each is "?" in text
};
struct AnswerField {
  int code = 0;
  int fmt = FMT_NONE;
  std::string fmtName;
  AnswerText value;
};
struct AnswerDoc {
  std::vector<std::pair<std::string, AnswerText>> head;  // HEAD's children in order
  std::vector<std::pair<std::string, AnswerText>> tail;  // TAIL's children in order
  bool hasHead = false;
  bool hasBody = false;
  bool hasTail = false;
  std::vector<AnswerField> fields;  // BODY's FLD elements in order
};

// Free texts of an answer are cut at their bound (the cut is logged).
constexpr size_t kMaxFreeText = 1024;           // ErrorReason, MESSAGE
constexpr size_t kMaxReceiptText = 256u << 10;  // the receipt, widened

// Why a text is no answer document that can be read.
enum class ReadFault {
  None,
  Parse,      // not XML (why: the parser's description)
  NotAnswer,  // no RSP root
  Unusable,   // an answer, but one that cannot be read as one (why says how)
};
// Reads an answer document of len bytes. Without an encoding declaration (and
// without a byte-order mark) the text is windows-1251: a character reference
// to a character it holds is that byte.
ReadFault read_answer(const char* text, size_t len, AnswerDoc& doc, std::string& why);

// The first child of HEAD or TAIL of that name (nullptr: none); `twice` set
// when another child of that name carries another text.
const AnswerText* answerChild(const std::vector<std::pair<std::string, AnswerText>>& children,
                              const char* name, bool* twice = nullptr);

// Readers over an answer's BODY: the first FLD with the code. getFldData gives
// its text (nullptr: no such field or no text) and format number.
const char* getFldData(const AnswerDoc& doc, int code, int* fmt);
// Text of a "str" field, nullptr otherwise.
const char* getFldDataStr(const AnswerDoc& doc, int code);
// Value of an "int" field, 0 otherwise.
int getFldDataInt(const AnswerDoc& doc, int code);
// Decoded bytes of a "b64" field up to the first zero byte; false when the
// field is not "b64" or decodes to nothing.
bool getFldDataB64(const AnswerDoc& doc, int code, std::string& out);

// Request builders; nothing when the request cannot be made.
std::optional<tamso_request> make_req_init();
std::optional<tamso_request> make_req_auth();
std::optional<tamso_request> make_req_xchg(const tamso_map& request, int opCode);
std::optional<tamso_request> make_req_getdataexchange();
std::optional<tamso_request> make_req_setdataexchange(const char* b64Body, int error);

// Why the last answer was rejected: Malformed (not an answer to the request
// sent: the request is sent again), Busy (the terminal is still working),
// Unusable (the request's answer, but it cannot be read: the operation fails).
enum class RespReject { None, Malformed, Busy, Unusable };

// The last error of an answer whose TAIL ERROR cannot be read.
constexpr int kUnreadableError = -1;

struct tamso_expect;
// Checks and takes apart an answer against the request it must answer (its
// ID, when one is expected, and its TYPE); fills answer (may be null) from an
// XCHG answer. 1 accepted, 0 rejected. Sets lastError from the tail's ERROR.
int on_resp(const char* text, const tamso_expect& expect, tamso_map* answer, int* lastError,
            RespReject* why = nullptr);
// The same for an answer of len bytes (a zero byte inside makes it unusable).
int on_resp(const char* text, size_t len, const tamso_expect& expect, tamso_map* answer,
            int* lastError, RespReject* why = nullptr);

// Releases the terminal's public key (at the end of the process).
void txml_release_keys();

// Drops the session: no token (the next operation begins with INIT).
void tamso_drop_session();
