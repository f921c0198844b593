// Reading of the terminal's answer fields: one strict number reader, the
// table of the XCHG answer's fields, and the check of an XCHG answer against
// the request it answers.
#pragma once

#include "tkolva.h"
#include "txml.h"

#include <string>

// Decimal digits alone (a leading '-' or '+' only when signed is set), at most
// 18 digits; false for anything else (blanks, other characters, nothing).
bool tamso_read_decimal(const char* s, long long& out, bool allowSign = false);

// What an answer must answer: the request's TYPE, and for an XCHG the
// operation code sent and the request lines.
struct tamso_expect {
  std::string id;                       // the request's ID ("" none)
  std::string type;                     // the request's TYPE ("" none awaited)
  int op = 0;                           // XCHG: the operation code sent
  const tamso_map* request = nullptr;   // XCHG: the request lines
};

// A field code: a plain decimal number (digits alone, as tamso_read_decimal
// reads them) that fits an int; false for anything else or nothing.
bool tamso_field_code(const char* text, int& code);

// True when a field code appears twice in the body with another format or
// text; `code` names the first such field.
bool tamso_field_given_twice(const AnswerDoc& doc, int& code);

// Reads an XCHG answer body against its request. On success fills `answer`
// with the answer entries (existing entries are kept) and returns true; when
// the answer cannot be read as an answer to this request, leaves `answer`
// untouched, sets `why` and returns false.
bool tamso_take_xchg(const AnswerDoc& doc, const tamso_expect& expect, tamso_map& answer,
                     std::string& why);

// An answer value as it may stand on an answer line: every carriage return
// and line feed becomes a blank, so no value makes a line of its own.
std::string tamso_line_value(const std::string& value);
