#include "testing/support/LogScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

void scanLine(const std::string& line, size_t lineNo, const std::vector<RunSecret>& secrets,
              std::vector<CardDataFinding>* out) {
    std::vector<Match> found;
    for (size_t i = 0; i < line.size();) {
        if (!isDigit(line[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && isDigit(line[end]))
            ++end;
        const size_t len = end - i;
        if (len >= 13 && len <= 19 && luhnValid(line.substr(i, len)) && !isDateTime(line.substr(i, len)) &&
            !inRandomHex(line, i, end))
            found.push_back({i, len, "card number", true});
        i = end;
    }
    const std::string folded = upper(line);
    for (const RunSecret& s : secrets) {
        const bool digits = allDigits(s.value);
        const bool cardNumber = digits && s.value.size() >= 13 && s.value.size() <= 19 && luhnValid(s.value);
        // A hex text (a PIN block) may be written in either case; the hex of
        // the secret's bytes is the form a traffic dump gives it.
        if (!digits && allHex(s.value))
            findText(folded, upper(s.value), s.what, false, &found);
        else
            findText(line, s.value, s.what, cardNumber, &found);
        findText(folded, hexOf(s.value), s.what + " (hex)", false, &found);
    }
    if (found.empty())
        return;
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.at < b.at; });
    std::string context = line;
    for (const Match& m : found)
        context.replace(m.at, m.len, maskMatch(line.substr(m.at, m.len), m.cardNumber));
    if (!context.empty() && context.back() == '\r')
        context.pop_back();
    if (context.size() > 240)
        context = context.substr(0, 240) + "...";
    for (const Match& m : found)
        out->push_back({lineNo, m.what, maskMatch(line.substr(m.at, m.len), m.cardNumber), context});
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
    size_t lineNo = 1;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        scanLine(text.substr(start, end - start), lineNo, secrets, &out);
        ++lineNo;
        start = end + 1;
    }
    return out;
}

void scanRunFiles(const std::vector<std::string>& dirs, const std::vector<RunSecret>& secrets,
                  const std::vector<std::string>& handedOut) {
    namespace fs = std::filesystem;
    for (const std::string& dir : dirs) {
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) {
            ADD_FAILURE() << "the run directory " << dir << " cannot be read: " << ec.message();
            continue;
        }
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            const fs::file_status st = it->symlink_status(ec);
            const std::string name = it->path().filename().string();
            if (ec || !fs::is_regular_file(st) || isAnswerFile(name) ||
                std::find(handedOut.begin(), handedOut.end(), name) != handedOut.end())
                continue;
            const std::string text = readAll(it->path());
            if (text.compare(0, 4, "\x7f" "ELF") == 0)
                continue;
            for (const CardDataFinding& f : findCardData(text, secrets))
                ADD_FAILURE() << it->path().string() << ":" << f.line << ": " << f.what << " " << f.masked
                              << " in: " << f.context;
        }
    }
}

void scanRunFiles(const std::string& dir, const std::vector<RunSecret>& secrets,
                  const std::vector<std::string>& handedOut) {
    scanRunFiles(std::vector<std::string>{dir}, secrets, handedOut);
}

}  // namespace pvtest
