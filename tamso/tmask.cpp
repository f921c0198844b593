// Card data masked for the log: the library's one masking, and the log copies
// of documents and traffic.
#include "tmask.h"

#include "tcrypto.h"
#include "tlog.h"

#include "framework/base/GCardMask.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

std::string mask_card_numbers(const std::string& text) {
  return basalt::base::maskCardData(text);
}

namespace {

// The texts of the Base64 fields of a document: [begin, end) and the field code.
struct B64Span {
  size_t begin;
  size_t end;
  int code;
};

std::vector<B64Span> b64Spans(const std::string& xml) {
  std::vector<B64Span> out;
  size_t pos = 0;
  for (;;) {
    size_t f = xml.find("fmt=", pos);
    if (f == std::string::npos) break;
    pos = f + 4;
    if (xml.compare(f + 4, 5, "\"b64\"") != 0 && xml.compare(f + 4, 5, "'b64'") != 0) continue;
    const size_t open = xml.rfind('<', f);
    const size_t gt = xml.find('>', f);
    if (gt == std::string::npos) {
      out.push_back({f + 9, xml.size(), -1});  // cut off inside the tag
      break;
    }
    if (xml[gt - 1] == '/') continue;  // no text
    int code = -1;
    const size_t c = xml.find("code=", open == std::string::npos ? 0 : open);
    if (c != std::string::npos && c < gt && c + 6 < xml.size()) code = atoi(xml.c_str() + c + 6);
    size_t end = xml.find('<', gt + 1);
    if (end == std::string::npos) end = xml.size();
    out.push_back({gt + 1, end, code});
    pos = end;
  }
  return out;
}

// A field text as Base64 characters: entities of line breaks become the breaks.
std::string unescapeBreaks(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    if (t.compare(i, 6, "&#x0A;") == 0 || t.compare(i, 6, "&#x0a;") == 0) {
      out += '\n';
      i += 6;
    } else if (t.compare(i, 6, "&#x0D;") == 0 || t.compare(i, 6, "&#x0d;") == 0) {
      out += '\r';
      i += 6;
    } else {
      out += t[i++];
    }
  }
  return out;
}

bool isB64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

}  // namespace

std::string mask_traffic(const std::string& piece) {
  std::string s = piece;
  // A Base64 text carried over from the previous piece: up to the first tag.
  const size_t firstTag = s.find('<');
  if (firstTag != std::string::npos && firstTag > 0 && s.compare(firstTag, 6, "</FLD>") == 0) {
    bool b64 = true;
    for (size_t i = 0; i < firstTag && b64; ++i)
      b64 = isB64Char(s[i]) || s[i] == '\r' || s[i] == '\n' || s[i] == '&' || s[i] == '#' ||
            s[i] == ';' || s[i] == ' ';
    if (b64)
      for (size_t i = 0; i < firstTag; ++i) s[i] = '*';
  }
  for (const B64Span& sp : b64Spans(s))
    for (size_t i = sp.begin; i < sp.end; ++i) s[i] = '*';
  basalt::base::maskCardBytesInPlace(s.data(), s.size());
  return s;
}

namespace {

// How much of a message before a piece is kept in view.
constexpr size_t kTrafficView = 1024;

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
bool isHexLetterChar(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The run the shown piece ends in that the next piece may continue as card
// data: digits, hex letters, stars and the separators of tracks and groups,
// as far back as a track reaches; its digits starred, and its hex letters
// when digits stand among them.
void starOpenRun(std::string& shown) {
  size_t from = shown.size();
  bool digits = false;
  while (from > 0 && shown.size() - from < 80) {
    const char c = shown[from - 1];
    // A blank after a digit or hex letter (between groups or byte cells, one
    // or two), the separators of groups and tracks, and the signs of escapes
    // ("%34", "&#52;", "\u0034"), which may stand for digits.
    const bool cellBlank =
        c == ' ' && from >= 2 &&
        (isDigitChar(shown[from - 2]) || isHexLetterChar(shown[from - 2]) || shown[from - 2] == '*' ||
         (shown[from - 2] == ' ' && from >= 3 && isDigitChar(shown[from - 3])));
    const bool part = isDigitChar(c) || isHexLetterChar(c) || c == '*' || c == '=' || c == '^' || c == '-' ||
                      c == '|' || c == '_' || c == '.' || c == '/' || c == '+' || c == '\t' || c == '%' || c == '&' ||
                      c == '#' || c == ';' || c == '\\' || cellBlank;
    if (!part) break;
    digits = digits || isDigitChar(c);
    --from;
  }
  // Hex letters alone after a card-data name and its sign ("PinBlock=CAFE"):
  // the first letters of a PIN block.
  size_t head = from;
  while (head < shown.size() && !isDigitChar(shown[head]) && !isHexLetterChar(shown[head])) ++head;
  auto quoteOrBlank = [](char c) { return c == ' ' || c == '"' || c == '\''; };
  if (!digits && head < shown.size() && head > 0) {
    size_t sign = head;
    while (sign > 0 && quoteOrBlank(shown[sign - 1])) --sign;
    if (sign > 0 && (shown[sign - 1] == '=' || shown[sign - 1] == ':' || shown[sign - 1] == '>')) {
      size_t nameEnd = sign - 1;
      while (nameEnd > 0 && quoteOrBlank(shown[nameEnd - 1])) --nameEnd;
      size_t name = nameEnd;
      while (name > 0 && nameEnd - name < 32 &&
             (std::isalnum(static_cast<unsigned char>(shown[name - 1])) || shown[name - 1] == '_'))
        --name;
      digits = basalt::base::cardDataNameOf(shown.substr(name, nameEnd - name)) != basalt::base::CardDataName::None;
    }
  }
  for (size_t i = from; i < shown.size(); ++i)
    if (isDigitChar(shown[i]) || (digits && isHexLetterChar(shown[i]))) shown[i] = '*';
  // A word of Base64 the piece ends in, eight characters or more: the next
  // piece may make it the Base64 of card data.
  auto base64Char = [](char c) {
    return isDigitChar(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '/' || c == '*';
  };
  size_t word = shown.size();
  while (word > 0 && base64Char(shown[word - 1])) --word;
  if (shown.size() - word >= 8)
    for (size_t i = word; i < shown.size(); ++i) shown[i] = '*';
}

}  // namespace

std::string TrafficMask::next(const char* data, size_t n) {
  if (data == nullptr || n == 0) return std::string();
  std::string text = m_before;
  const size_t before = text.size();
  text.append(data, n);
  std::string shown = mask_traffic(text).substr(before);
  starOpenRun(shown);
  // What stays in view: the last bytes of the message, from a line start
  // where one is among them.
  if (text.size() > kTrafficView) {
    size_t from = text.size() - kTrafficView;
    const size_t line = text.find('\n', from);
    if (line != std::string::npos && line - from < kTrafficView / 2) from = line + 1;
    text.erase(0, from);
  }
  m_before = std::move(text);
  return shown;
}

void log_document(int level, const std::string& xml) {
  if (tlog_level() < level) return;
  std::string shown;
  std::vector<std::pair<int, std::string>> decoded;
  size_t at = 0;
  for (const B64Span& sp : b64Spans(xml)) {
    shown.append(xml, at, sp.begin - at);
    const std::string text = unescapeBreaks(xml.substr(sp.begin, sp.end - sp.begin));
    char note[64];
    snprintf(note, sizeof note, "[b64, %d characters]", static_cast<int>(text.size()));
    shown += note;
    std::string bytes;
    if (crypto_b64_decode(text.c_str(), bytes, true) <= 0) crypto_b64_decode(text.c_str(), bytes, false);
    decoded.emplace_back(sp.code, bytes);
    at = sp.end;
  }
  shown.append(xml, at, std::string::npos);
  out_txt(level, mask_card_numbers(shown).c_str());
  for (const auto& [code, bytes] : decoded) {
    outlog(level, "FLD %d b64 decoded [%d]:", code, static_cast<int>(bytes.size()));
    out_txt(level, mask_card_numbers(bytes.c_str()).c_str());
  }
}
