#include "testing/support/LogScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pvtest {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool luhnValid(const std::string& digits) {
    int sum = 0;
    bool twice = false;
    for (size_t i = digits.size(); i-- > 0;) {
        int d = digits[i] - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

int number(const std::string& s, size_t at, size_t len) {
    return std::stoi(s.substr(at, len));
}

// A run that reads as a date and time ("yyyyMMddHHmmss", with milliseconds
// after it or not): no card number has this form (none of 14 or 17 digits
// starts with 19 or 20).
bool isDateTime(const std::string& d) {
    if ((d.size() != 14 && d.size() != 17) || (d.compare(0, 2, "19") != 0 && d.compare(0, 2, "20") != 0))
        return false;
    const int month = number(d, 4, 2), day = number(d, 6, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && number(d, 8, 2) <= 23 && number(d, 10, 2) <= 59 &&
           number(d, 12, 2) <= 60;
}

// A run inside a hex token that holds A, B, C or E (a key, a hash, a nonce):
// packed track data uses only the digits, D and F.
bool inRandomHex(const std::string& line, size_t from, size_t to) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    while (from > 0 && hex(line[from - 1]))
        --from;
    while (to < line.size() && hex(line[to]))
        ++to;
    for (size_t i = from; i < to; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        if (c == 'A' || c == 'B' || c == 'C' || c == 'E')
            return true;
    }
    return false;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A card number as its first six and last four digits; anything else as its
// first two characters.
std::string maskMatch(const std::string& match, bool cardNumber) {
    if (cardNumber && match.size() > 10)
        return match.substr(0, 6) + std::string(match.size() - 10, '*') + match.substr(match.size() - 4);
    const size_t keep = std::min<size_t>(2, match.size() / 4);
    return match.substr(0, keep) + std::string(match.size() - keep, '*');
}

bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), isDigit);
}

bool allHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

struct Match {
    size_t at, len;
    std::string what;
    bool cardNumber;
};

void findText(const std::string& hay, const std::string& needle, const std::string& what, bool cardNumber,
              std::vector<Match>* out) {
    if (needle.empty())
        return;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        const bool known = std::any_of(out->begin(), out->end(),
                                       [&](const Match& m) { return m.at == at && m.len == needle.size(); });
        if (!known)
            out->push_back({at, needle.size(), what, cardNumber});
    }
}

bool isPanChar(char c) { return isDigit(c) || c == '*'; }

size_t digitRun(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - from;
}

// The digits from 'from' on when they stand in clear: none when they are the
// head of a number cut already ("555555******4444"), which is looked at as a
// card number of its own.
size_t clearDigits(const std::string& text, size_t from) {
    const size_t n = digitRun(text, from);
    return from + n < text.size() && text[from + n] == '*' ? 0 : n;
}

// Track data after a card number, shown in clear, cut or starred whole (a
// field of 12 to 19 digits and stars that ends in four digits, or of stars
// only): what follows its separator with its digits in clear. Track 2 "="
// and at least 4 digits; packed track 2 "D" and at least 7 (expiry and
// service code; not inside a hex token with A, B, C or E); track 1 "^" name
// (no "%" in it) "^" and at least 4 digits.
void trackMatches(const std::string& text, std::vector<Match>* out) {
    for (size_t i = 0; i < text.size();) {
        if (!isPanChar(text[i]) || (i > 0 && isPanChar(text[i - 1]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isPanChar(text[end]))
            ++end;
        const size_t len = end - i;
        const bool starred = text.find_first_not_of('*', i) >= end;
        const bool pan = len >= 12 && len <= 19 && (starred || digitRun(text, end - 4) == 4);
        if (!pan || end >= text.size()) {
            i = end;
            continue;
        }
        const char sep = text[end];
        size_t from = end, to = end;
        if (sep == '=' && clearDigits(text, end + 1) >= 4) {
            to = end + 1 + digitRun(text, end + 1);
            out->push_back({from, to - from, "track 2 data", false});
        } else if ((sep == 'D' || sep == 'd') && clearDigits(text, end + 1) >= 7 &&
                   (!allDigits(text.substr(i, len)) || luhnValid(text.substr(i, len)))) {
            to = end + 1 + digitRun(text, end + 1);
            if (!inRandomHex(text, end, to))
                out->push_back({from, to - from, "track 2 data", false});
        } else if (sep == '^') {
            // The name: up to 26 characters to its "^", no track 1 opening
            // ("%B" and a digit) in it.
            size_t close = std::string::npos;
            for (size_t k = end + 1; k < text.size() && k - end - 1 <= 26; ++k) {
                if (text[k] == '^') {
                    close = k;
                    break;
                }
                if (text.compare(k, 2, "%B") == 0 && k + 2 < text.size() && isDigit(text[k + 2]))
                    break;
            }
            if (close != std::string::npos && clearDigits(text, close + 1) >= 4) {
                to = close + 1 + digitRun(text, close + 1);
                out->push_back({from, to - from, "track 1 data", false});
            }
        }
        i = to > end ? to : end;
    }
}

// Whether the digits of groups of these lengths, from the first, are a
// card's grouping: fours with a last group of one to four digits
// (4-4-4-1 to 4-4-4-4-3), or 4-6-4 and 4-6-5.
bool cardGrouping(const std::vector<size_t>& lengths) {
    const size_t n = lengths.size();
    if (n < 3 || lengths[0] != 4)
        return false;
    if (n == 3)
        return lengths[1] == 6 && (lengths[2] == 4 || lengths[2] == 5);
    for (size_t k = 1; k + 1 < n; ++k)
        if (lengths[k] != 4)
            return false;
    return (n == 4 && lengths[3] >= 1 && lengths[3] <= 4) || (n == 5 && lengths[4] >= 1 && lengths[4] <= 3);
}

// Card numbers written in groups: runs of digits apart by one separator
// kind throughout (one blank, dash, underscore, dot, slash or tab, or two
// blanks) in a card's grouping, 13 to 19 digits in all that pass the Luhn
// check (any run of consecutive groups that no dash joins to more). A run
// next to a "*" is the part of a cut number a log shows, no group.
void groupedMatches(const std::string& text, std::vector<Match>* out) {
    std::vector<std::pair<size_t, size_t>> groups;  // at, length
    for (size_t i = 0; i < text.size();) {
        const size_t n = digitRun(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        // A run that a hex letter touches is a piece of a hex word.
        auto hexLetter = [](char c) { return !isDigit(c) && std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        const bool cut = (i > 0 && (text[i - 1] == '*' || hexLetter(text[i - 1]))) ||
                         (i + n < text.size() && (text[i + n] == '*' || hexLetter(text[i + n])));
        if (!cut)
            groups.push_back({i, n});
        i += n;
    }
    // Groups joined by a dash belong together, as does a dash to a hex word
    // (a GUID holds no number); a "*" stands for a digit starred.
    auto digitOrStar = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '*'; };
    auto dashAt = [&](size_t at) {
        return at > 0 && at < text.size() && at + 1 < text.size() && text[at] == '-' && digitOrStar(text[at - 1]) &&
               digitOrStar(text[at + 1]);
    };
    // The separator between groups b - 1 and b, or "".
    auto separator = [&](size_t b) {
        const size_t sep = groups[b - 1].first + groups[b - 1].second;
        const std::string s = text.substr(sep, groups[b].first - sep);
        static const char* const kinds[] = {" ", "-", "_", ".", "/", "\t", "  "};
        for (const char* k : kinds)
            if (s == k)
                return s;
        return std::string();
    };
    for (size_t a = 0; a < groups.size(); ++a) {
        if (dashAt(groups[a].first - 1))
            continue;
        std::string digits = text.substr(groups[a].first, groups[a].second);
        std::vector<size_t> lengths = {groups[a].second};
        const std::string kind = a + 1 < groups.size() ? separator(a + 1) : "";
        // A first group glued to another number by a sign ("127.0.0.1:5000
        // 4000 ...") opens a card number only when that number takes the run.
        const size_t at = groups[a].first;
        const bool glued = at > 1 && std::strchr(":./_-\\", text[at - 1]) != nullptr && isDigit(text[at - 2]) &&
                           !(a > 0 && separator(a) == kind);
        for (size_t b = a + 1; b < groups.size() && !kind.empty() && separator(b) == kind; ++b) {
            digits += text.substr(groups[b].first, groups[b].second);
            lengths.push_back(groups[b].second);
            if (digits.size() > 19)
                break;
            const size_t to = groups[b].first + groups[b].second;
            const bool more = b + 1 < groups.size() && separator(b + 1) == kind;
            if (digits.size() >= 13 && cardGrouping(lengths) && !(glued && more) && !dashAt(to) && luhnValid(digits) &&
                !isDateTime(digits))
                out->push_back({groups[a].first, to - groups[a].first, "card number", true});
        }
    }
}

// The card data that stands in a text as it is: Luhn-valid runs and track
// data (when asked) and secrets.
std::vector<Match> plainMatches(const std::string& text, const std::vector<RunSecret>& secrets, bool luhnRuns = true) {
    std::vector<Match> found;
    for (size_t i = 0; luhnRuns && i < text.size();) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        const size_t len = end - i;
        if (len >= 13 && len <= 19 && luhnValid(text.substr(i, len)) && !isDateTime(text.substr(i, len)) &&
            !inRandomHex(text, i, end))
            found.push_back({i, len, "card number", true});
        i = end;
    }
    if (luhnRuns) {
        groupedMatches(text, &found);
        trackMatches(text, &found);
    }
    const std::string folded = upper(text);
    for (const RunSecret& s : secrets) {
        const bool digits = allDigits(s.value);
        const bool cardNumber = digits && s.value.size() >= 13 && s.value.size() <= 19 && luhnValid(s.value);
        // A hex text (a PIN block) may be written in either case.
        if (!digits && allHex(s.value))
            findText(folded, upper(s.value), s.what, false, &found);
        else
            findText(text, s.value, s.what, cardNumber, &found);
    }
    return found;
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool isHex(char c) { return hexValue(c) >= 0; }

bool isBase64(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
}

// A run of a line that stands for other bytes: hex cells (one long cell, or
// cells of two digits apart by one blank, comma or colon, with "0x" before
// each or not: the layouts of the logger's dumps) or a Base64 text.
struct Encoded {
    size_t at = 0, len = 0;
    std::string form;
    std::vector<std::string> decodings;  // a long odd cell is read at both alignments
    bool dumpRow = false;                // sixteen cells of two digits: a dump row
    bool byteCells = false;              // cells of two digits
};

std::string fromHex(const std::string& digits, size_t from) {
    std::string out;
    for (size_t i = from; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1]));
    return out;
}

bool fromBase64(const std::string& text, std::string* out) {
    int bits = 0, value = 0;
    size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad > 0)
            return false;
        const int v = std::isupper(static_cast<unsigned char>(c))   ? c - 'A'
                      : std::islower(static_cast<unsigned char>(c)) ? c - 'a' + 26
                      : isDigit(c)                                  ? c - '0' + 52
                      : c == '+'                                    ? 62
                                                                    : 63;
        value = (value << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return pad <= 2;
}

// The hex cells from 'at': their digits, the run's end and the cell count;
// 'pairs' tells whether every cell has two digits.
size_t hexCells(const std::string& line, size_t at, std::string* digits, size_t* cells, bool* pairs) {
    size_t end = at;
    *cells = 0;
    *pairs = true;
    for (size_t i = at;;) {
        size_t cell = i;
        if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') && isHex(line[i + 2])) {
            cell = i + 2;
        }
        size_t j = cell;
        while (j < line.size() && isHex(line[j]))
            ++j;
        if (j == cell || (j - cell) % 2 != 0 || (*cells > 0 && j - cell != 2)) {
            // A first cell of odd length is kept alone (read at both alignments).
            if (*cells == 0 && j > cell) {
                digits->assign(line, cell, j - cell);
                *cells = 1;
                *pairs = false;
                return j;
            }
            return end;
        }
        digits->append(line, cell, j - cell);
        if (j - cell != 2)
            *pairs = false;
        ++*cells;
        end = j;
        if (*cells == 1 && j - cell != 2)
            return end;  // one long cell
        if (j + 1 < line.size() && (line[j] == ' ' || line[j] == ',' || line[j] == ':'))
            i = j + 1;
        else
            return end;
    }
}

std::vector<Encoded> encodedRuns(const std::string& line) {
    std::vector<Encoded> runs;
    for (size_t i = 0; i < line.size();) {
        // A run starts at a token's start.
        if (i > 0 && isBase64(line[i - 1])) {
            ++i;
            continue;
        }
        std::string digits;
        size_t cells = 0;
        bool pairs = false;
        const size_t hexEnd = isHex(line[i]) ? hexCells(line, i, &digits, &cells, &pairs) : i;
        const bool endsToken = hexEnd >= line.size() || !isBase64(line[hexEnd]);
        if (hexEnd > i && endsToken && digits.size() >= 16) {
            Encoded e;
            e.at = i;
            e.len = hexEnd - i;
            e.form = "hex";
            e.byteCells = pairs && cells > 1;
            e.dumpRow = pairs && cells == 16;
            e.decodings.push_back(fromHex(digits, 0));
            if (cells == 1)
                e.decodings.push_back(fromHex(digits, 1));
            runs.push_back(e);
            i = hexEnd;
            continue;
        }
        if (hexEnd > i && pairs && cells > 1 && endsToken) {
            // A short dump row (the last of a dump): kept for joining.
            Encoded e;
            e.at = i;
            e.len = hexEnd - i;
            e.form = "hex";
            e.byteCells = true;
            e.decodings.push_back(fromHex(digits, 0));
            runs.push_back(e);
            i = hexEnd;
            continue;
        }
        size_t j = i;
        while (j < line.size() && isBase64(line[j]))
            ++j;
        size_t text = j;
        while (j < line.size() && j - text < 2 && line[j] == '=')
            ++j;
        const std::string token = line.substr(i, j - i);
        const bool hexOnly = std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i),
                                         line.begin() + static_cast<std::ptrdiff_t>(text), isHex);
        std::string bytes;
        if (j - i >= 16 && (j - i) % 4 == 0 && !hexOnly && fromBase64(token, &bytes)) {
            Encoded e;
            e.at = i;
            e.len = j - i;
            e.form = "Base64";
            e.decodings.push_back(bytes);
            runs.push_back(e);
        }
        i = j > i ? j : i + 1;
    }
    return runs;
}

struct Piece {
    std::string what, masked;
};

void addPiece(std::vector<Piece>* out, const Piece& p) {
    const bool known = std::any_of(out->begin(), out->end(),
                                   [&](const Piece& q) { return q.what == p.what && q.masked == p.masked; });
    if (!known)
        out->push_back(p);
}

// What the bytes an encoded run stands for show: as text (with the runs
// encoded once more inside it, to a depth of two) and, for cells apart, as
// one hex text (packed track data, a PIN block dumped byte by byte).
std::vector<Piece> decodedPieces(const std::string& bytes, const std::string& form, bool lookAtHex,
                                 const std::vector<RunSecret>& secrets, int depth) {
    std::vector<Piece> out;
    const std::string suffix = " (" + form + ")";
    for (const Match& m : plainMatches(bytes, secrets))
        addPiece(&out, {m.what + suffix, maskMatch(bytes.substr(m.at, m.len), m.cardNumber)});
    // Runs of zero bytes read as Luhn-valid digits here: only the secrets.
    if (lookAtHex) {
        const std::string hex = hexOf(bytes);
        for (const Match& m : plainMatches(hex, secrets, false))
            addPiece(&out, {m.what + suffix, maskMatch(hex.substr(m.at, m.len), m.cardNumber)});
    }
    if (depth < 2)
        for (const Encoded& e : encodedRuns(bytes))
            for (const std::string& inner : e.decodings)
                for (const Piece& p : decodedPieces(inner, e.form, e.byteCells, secrets, depth + 1))
                    addPiece(&out, {p.what.substr(0, p.what.size() - (e.form.size() + 3)) + suffix, p.masked});
    return out;
}

std::string cut(std::string context) {
    if (!context.empty() && context.back() == '\r')
        context.pop_back();
    if (context.size() > 240)
        context = context.substr(0, 240) + "...";
    return context;
}

// The text column of a dump row: after the row's byte cells and the blanks,
// commas, colons or slashes between, one character for each byte (the byte,
// or a '.' for a byte not shown), then only blanks to the line's end. Its
// start, or npos when the line has none that shows these cells.
size_t textColumnOf(const std::string& line, const Encoded& cells) {
    const std::string& bytes = cells.decodings[0];
    auto isSeparator = [](char c) { return c == ' ' || c == ',' || c == ':' || c == '/'; };
    auto blanksOnly = [&](size_t from) {
        for (size_t i = from; i < line.size(); ++i)
            if (line[i] != ' ' && line[i] != '\r')
                return false;
        return true;
    };
    for (size_t p = cells.at + cells.len; p + bytes.size() <= line.size(); ++p) {
        bool shows = true;
        for (size_t i = 0; shows && i < bytes.size(); ++i)
            shows = line[p + i] == bytes[i] || line[p + i] == '.';
        if (shows && blanksOnly(p + bytes.size()))
            return p;
        if (!isSeparator(line[p]))
            break;
    }
    return std::string::npos;
}

// A line as it is read for what stands in it as text: the text column of a
// dump row blanked, since it shows the row's bytes, which are read with the
// other rows of their dump (a row's characters alone cut what the program
// wrote whole: a GUID or a hex word cut at the row's end reads as other
// words). The runs inside such a column leave 'runs'.
std::string textOfLine(const std::string& line, std::vector<Encoded>* runs) {
    std::string text = line;
    std::vector<std::pair<size_t, size_t>> columns;
    for (const Encoded& e : *runs) {
        if (!e.byteCells)
            continue;
        const size_t at = textColumnOf(line, e);
        if (at != std::string::npos)
            columns.push_back({at, e.decodings[0].size()});
    }
    for (const auto& [at, len] : columns) {
        text.replace(at, len, len, ' ');
        runs->erase(std::remove_if(runs->begin(), runs->end(),
                                   [&](const Encoded& e) { return e.at >= at && e.at < at + len; }),
                    runs->end());
    }
    return text;
}

// The card data of a line read as 'text' (the line with the text columns of
// its dump rows blanked); the context shows the line as it stands.
void scanLine(const std::string& line, const std::string& text, size_t lineNo, const std::vector<RunSecret>& secrets,
              std::vector<CardDataFinding>* out) {
    std::vector<Match> found = plainMatches(text, secrets);
    if (found.empty())
        return;
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.at < b.at; });
    std::string context = line;
    for (const Match& m : found)
        context.replace(m.at, m.len, maskMatch(line.substr(m.at, m.len), m.cardNumber));
    context = cut(context);
    for (const Match& m : found)
        out->push_back({lineNo, m.what, maskMatch(line.substr(m.at, m.len), m.cardNumber), context});
}

// The encoded runs of the lines: each on its own, and the rows of a dump
// (sixteen cells each, the last row fewer) joined, so that data across rows
// is seen whole.
void scanEncoded(const std::vector<std::string>& lines, const std::vector<std::vector<Encoded>>& runs,
                 const std::vector<RunSecret>& secrets, std::vector<CardDataFinding>* out) {
    auto report = [&](size_t lineNo, const Encoded& e, const std::vector<Piece>& pieces) {
        if (pieces.empty())
            return;
        const std::string& line = lines[lineNo];
        std::string context = cut(line.substr(0, e.at) + maskMatch(line.substr(e.at, e.len), false) +
                                  line.substr(e.at + e.len));
        for (const Piece& p : pieces)
            out->push_back({lineNo + 1, p.what, p.masked, context});
    };
    // The rows of each dump: a row of sixteen cells, then the cells that
    // stand at the same place of the next line that holds cells there (a
    // line of another thread may stand between two rows), while each row
    // before held sixteen (the rows of one dump share their line head and
    // title).
    std::vector<std::vector<bool>> inDump(lines.size());
    for (size_t n = 0; n < lines.size(); ++n)
        inDump[n].assign(runs[n].size(), false);
    auto rowAt = [&](size_t n, size_t at) -> int {
        for (size_t r = 0; r < runs[n].size(); ++r)
            if (runs[n][r].byteCells && runs[n][r].at == at && !inDump[n][r])
                return static_cast<int>(r);
        return -1;
    };
    // Whether a line holds byte cells at the place (a row of a dump that
    // ends the one being joined).
    auto hasCellsAt = [&](size_t n, size_t at) {
        return std::any_of(runs[n].begin(), runs[n].end(),
                           [&](const Encoded& e) { return e.byteCells && e.at == at; });
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        for (size_t r = 0; r < runs[n].size(); ++r) {
            if (!runs[n][r].dumpRow || inDump[n][r])
                continue;
            std::string bytes;
            for (size_t k = n, row = r; k < lines.size();) {
                inDump[k][row] = true;
                bytes += runs[k][row].decodings[0];
                if (!runs[k][row].dumpRow)
                    break;
                int next = -1;
                while (++k < lines.size() && (next = rowAt(k, runs[n][r].at)) < 0 && !hasCellsAt(k, runs[n][r].at)) {
                }
                if (next < 0)
                    break;
                row = static_cast<size_t>(next);
            }
            report(n, runs[n][r], decodedPieces(bytes, "hex", true, secrets, 1));
        }
        for (size_t r = 0; r < runs[n].size(); ++r) {
            if (inDump[n][r])
                continue;
            const Encoded& e = runs[n][r];
            std::vector<Piece> pieces;
            for (const std::string& bytes : e.decodings)
                for (const Piece& p : decodedPieces(bytes, e.form, e.byteCells, secrets, 1))
                    addPiece(&pieces, p);
            report(n, e, pieces);
        }
    }
}

bool isAnswerFile(const std::string& name) {
    return name == "aresult.txt" || name == "arecimg.txt" || name == "arecpar.txt";
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::vector<RunSecret> testCardSecrets() {
    return {{"card number", kTestPan},
            {"track 2 discretionary digits", kTestTrack2Discretionary},
            {"PIN block", kTestPinBlock}};
}

std::vector<CardDataFinding> findCardData(const std::string& text, const std::vector<RunSecret>& secrets) {
    std::vector<CardDataFinding> out;
    std::vector<std::string> lines;
    std::vector<std::vector<Encoded>> runs;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        runs.push_back(encodedRuns(lines.back()));
        scanLine(lines.back(), textOfLine(lines.back(), &runs.back()), lines.size(), secrets, &out);
        start = end + 1;
    }
    scanEncoded(lines, runs, secrets, &out);
    std::stable_sort(out.begin(), out.end(),
                     [](const CardDataFinding& a, const CardDataFinding& b) { return a.line < b.line; });
    return out;
}

std::vector<std::string> runFileFindings(const std::vector<std::string>& paths, const std::vector<RunSecret>& secrets,
                                         const std::vector<std::string>& handedOut) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    auto scanFile = [&](const fs::path& path) {
        const std::string name = path.filename().string();
        if (isAnswerFile(name) || std::find(handedOut.begin(), handedOut.end(), name) != handedOut.end())
            return;
        const std::string text = readAll(path);
        if (text.compare(0, 4, "\x7f" "ELF") == 0)
            return;
        for (const CardDataFinding& f : findCardData(text, secrets))
            out.push_back(path.string() + ":" + std::to_string(f.line) + ": " + f.what + " " + f.masked +
                          " in: " + f.context);
    };
    for (const std::string& dir : paths) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(dir, ec))) {
            scanFile(dir);
            continue;
        }
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) {
            out.push_back("the run directory " + dir + " cannot be read: " + ec.message());
            continue;
        }
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            const fs::file_status st = it->symlink_status(ec);
            if (!ec && fs::is_regular_file(st))
                scanFile(it->path());
        }
    }
    return out;
}

void scanRunFiles(const std::vector<std::string>& dirs, const std::vector<RunSecret>& secrets,
                  const std::vector<std::string>& handedOut) {
    for (const std::string& finding : runFileFindings(dirs, secrets, handedOut))
        ADD_FAILURE() << finding;
}

void scanRunFiles(const std::string& dir, const std::vector<RunSecret>& secrets,
                  const std::vector<std::string>& handedOut) {
    scanRunFiles(std::vector<std::string>{dir}, secrets, handedOut);
}

}  // namespace pvtest
