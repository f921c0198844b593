// The card-data mask over texts built at random from the pieces card data is
// written in, each output checked against a plain reference of what must not
// remain (worked out on the clear text, apart from the mask's code) and
// against the log scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/tests/CardMaskForms.h"
#include "testing/support/LogScanner.h"

namespace {

// ---- The reference: what the mask must hide, read off the clear text ----

bool refDigit(char c) {
    return c >= '0' && c <= '9';
}

bool refLuhn(const std::string& digits) {
    int sum = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
        int d = digits[digits.size() - 1 - k] - '0';
        if (k % 2 == 1)
            d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

int refNumber(const std::string& s, size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "yyyyMMddHHmmss" and the same with milliseconds: a stamp, no card number.
bool refStamp(const std::string& d) {
    if ((d.size() != 14 && d.size() != 17) || (d.compare(0, 2, "19") != 0 && d.compare(0, 2, "20") != 0))
        return false;
    return refNumber(d, 4) >= 1 && refNumber(d, 4) <= 12 && refNumber(d, 6) >= 1 && refNumber(d, 6) <= 31 &&
           refNumber(d, 8) <= 23 && refNumber(d, 10) <= 59 && refNumber(d, 12) <= 60;
}

struct RefRun {
    size_t at, len;
};

class Reference {
public:
    Reference(const std::string& in, const std::string& out) : in_(in), out_(out) {
        for (size_t i = 0; i < in.size();) {
            if (!refDigit(in[i])) {
                ++i;
                continue;
            }
            size_t e = i;
            while (e < in.size() && refDigit(in[e]))
                ++e;
            runs_.push_back({i, e - i});
            i = e;
        }
        startAt_.assign(in.size() + 1, -1);
        endAt_.assign(in.size() + 1, -1);
        for (size_t k = 0; k < runs_.size(); ++k) {
            startAt_[runs_[k].at] = static_cast<int>(k);
            endAt_[runs_[k].at + runs_[k].len] = static_cast<int>(k);
        }
    }

    // What is left in clear that must not be; empty when nothing is.
    std::string problems() {
        for (const RefRun& r : runs_) {
            if (inKey(r))
                continue;
            if (r.len >= 13 && r.len <= 19 && luhnAt(r) && !refStamp(in_.substr(r.at, r.len)) && !inIbanWord(r))
                middleHidden(r, "card number");
            trackHidden(r);
        }
        groupedHidden();
        return problems_;
    }

private:
    bool luhnAt(const RefRun& r) const {
        return r.len <= 19 && refLuhn(in_.substr(r.at, r.len));
    }

    // A run in the hex word of a key: 32 hex characters or more, A, B, C or
    // E among them (the "B" of a "%B" is a track 1's format code, no part
    // of the word).
    bool inKey(const RefRun& r) const {
        size_t from = r.at, to = r.at + r.len;
        while (from > 0 && refHexWord(in_[from - 1]))
            --from;
        if (from > 0 && in_[from - 1] == '%' && in_[from] == 'B')
            ++from;
        while (to < in_.size() && refHexWord(in_[to]))
            ++to;
        if (to - from < 32)
            return false;
        for (size_t k = from; k < to; ++k)
            if (std::string("ABCEabce").find(in_[k]) != std::string::npos)
                return true;
        return false;
    }

    void fail(const std::string& what, size_t at) {
        if (problems_.empty())
            problems_ = what + " in clear at " + std::to_string(at);
    }

    bool clear(size_t at) const {
        return out_[at] == in_[at];
    }

    // Digits at these places of a card number: all but the first six and the
    // last four hidden.
    void middleHidden(const size_t* digits, size_t n, const char* what) {
        for (size_t k = 6; k + 4 < n; ++k)
            if (clear(digits[k]))
                fail(what, digits[k]);
    }

    void middleHidden(const RefRun& r, const char* what) {
        for (size_t k = 6; k + 4 < r.len; ++k)
            if (clear(r.at + k))
                fail(what, r.at + k);
    }

    const RefRun* runAt(size_t at) const {
        return at < startAt_.size() && startAt_[at] >= 0 ? &runs_[static_cast<size_t>(startAt_[at])] : nullptr;
    }

    const RefRun* runEndingAt(size_t end) const {
        return end < endAt_.size() && endAt_[end] >= 0 ? &runs_[static_cast<size_t>(endAt_[end])] : nullptr;
    }

    // The second "^" of a track 1 name that starts after `sep`: 26
    // characters at most, no "%B" and a digit in it; npos when none.
    size_t nameEnd(size_t sep) const {
        for (size_t k = sep + 1; k < in_.size() && k - sep - 1 <= 26; ++k) {
            if (in_[k] == '^')
                return k;
            if (in_.compare(k, 2, "%B") == 0 && k + 2 < in_.size() && refDigit(in_[k + 2]))
                return std::string::npos;
        }
        return std::string::npos;
    }

    // The form of the track a run of 12 to 19 digits opens, read from the
    // character after it: '=', 'D' or '^' (then `close` is the name's end),
    // or 0.
    char trackForm(const RefRun& r, size_t* close) const {
        const size_t e = r.at + r.len;
        if (r.len < 12 || r.len > 19 || e + 1 >= in_.size())
            return 0;
        const char c = in_[e];
        if (c == '=' && refDigit(in_[e + 1]))
            return '=';
        if ((c == 'D' || c == 'd') && runAt(e + 1) != nullptr && runAt(e + 1)->len >= 7 &&
            luhnAt(r))
            return 'D';
        if (c == '^') {
            *close = nameEnd(e);
            if (*close != std::string::npos)
                return '^';
        }
        return 0;
    }

    // Whether a run opens a track that is its own: a track 1 whose name
    // ends in a card of its own is that card's.
    bool ownTrack(const RefRun& r) const {
        size_t close = 0;
        const char form = trackForm(r, &close);
        if (form != '^')
            return form != 0;
        const RefRun* last = runEndingAt(close);
        return last == nullptr || last->at <= r.at + r.len || !ownCard(*last);
    }

    // A card of its own inside other card data: Luhn-valid, with a track of
    // its own.
    bool ownCard(const RefRun& r) const {
        return luhnAt(r) && ownTrack(r);
    }

    // A number with a track: the number cut, its data (and a track 1's name)
    // hidden, but for a card of its own among them.
    void trackHidden(const RefRun& r) {
        size_t close = 0;
        const char form = trackForm(r, &close);
        if (form == 0 || !ownTrack(r))
            return;
        const size_t e = r.at + r.len;
        size_t dataAt = e + 1;
        if (form == '^') {
            for (size_t k = e + 1; k < close; ++k)
                if (clear(k))
                    fail("track 1 name", k);
            dataAt = close + 1;
        }
        middleHidden(r, "card number of a track");
        const RefRun* data = runAt(dataAt);
        if (data == nullptr || ownCard(*data))
            return;
        for (size_t k = 0; k < data->len; ++k)
            if (clear(data->at + k))
                fail("track data", data->at + k);
    }

    // Numbers in groups: whole groups apart by one blank or dash, every
    // group but the last of four to six digits, the last of one to six, 13 to 19 digits, all the
    // groups that dashes join; a dash to a hex word joins too (a GUID).
    static bool refHexWord(char c) { return refDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
    bool dashAt(size_t at) const {
        return at > 0 && at < in_.size() && at + 1 < in_.size() && in_[at] == '-' && refHexWord(in_[at - 1]) &&
               refHexWord(in_[at + 1]);
    }

    // A group that a hex letter touches is a piece of a hex word, no group.
    bool hexLetterAt(size_t at) const {
        return at < in_.size() && !refDigit(in_[at]) && refHexWord(in_[at]);
    }

    // Whether runs b and b + 1 are groups of one number: one blank or dash
    // apart.
    bool joined(size_t b) const {
        return b + 1 < runs_.size() && runs_[b + 1].at == runs_[b].at + runs_[b].len + 1 &&
               (in_[runs_[b].at + runs_[b].len] == ' ' || in_[runs_[b].at + runs_[b].len] == '-');
    }

    // The separator between runs b - 1 and b when it is one of a card's
    // groups (one blank, dash, underscore, dot, slash or tab, or two
    // blanks), or "".
    std::string separator(size_t b) const {
        const size_t sep = runs_[b - 1].at + runs_[b - 1].len;
        const std::string s = in_.substr(sep, runs_[b].at - sep);
        for (const char* k : {" ", "-", "_", ".", "/", "\t", "  "})
            if (s == k)
                return s;
        return "";
    }

    // A card's grouping: fours with a last group of one to four digits, or
    // 4-6-4 and 4-6-5.
    static bool grouping(const std::vector<size_t>& lengths) {
        const size_t n = lengths.size();
        if (n < 3 || lengths[0] != 4)
            return false;
        if (n == 3 && lengths[1] == 6)
            return lengths[2] == 4 || lengths[2] == 5;
        for (size_t k = 1; k + 1 < n; ++k)
            if (lengths[k] != 4)
                return false;
        return (n == 4 && lengths[3] <= 4) || (n == 5 && lengths[4] <= 3);
    }

    // An IBAN's head at `p`: a country code and two check digits at the
    // start of a word.
    bool ibanHead(size_t p) const {
        static const std::string countries =
            "ADAEALATAZBABEBGBHBRBYCHCRCYCZDEDKDOEEEGESFIFOFRGBGEGIGLGRGTHRHUIEILIQISITJOKWKZLBLCLILTLULVLYMCMDME"
            "MKMRMTMUNLNOPKPLPSPTQARORSSASCSDSESISKSMSOSTSVTLTNTRUAVAVGXK";
        if (p + 4 > in_.size() || !refDigit(in_[p + 2]) || !refDigit(in_[p + 3]) ||
            (p > 0 && std::isalnum(static_cast<unsigned char>(in_[p - 1]))))
            return false;
        for (size_t k = 0; k + 1 < countries.size(); k += 2)
            if (countries[k] == in_[p] && countries[k + 1] == in_[p + 1])
                return true;
        return false;
    }

    static bool ibanChar(char c) { return refDigit(c) || (c >= 'A' && c <= 'Z'); }

    // A run glued to capitals in an IBAN written as one word.
    bool inIbanWord(const RefRun& r) const {
        if (r.at == 0 || in_[r.at - 1] < 'A' || in_[r.at - 1] > 'Z')
            return false;
        size_t from = r.at, to = r.at + r.len;
        while (from > 0 && ibanChar(in_[from - 1]))
            --from;
        while (to < in_.size() && ibanChar(in_[to]))
            ++to;
        return to - from >= 15 && to - from <= 34 && ibanHead(from) &&
               (to == in_.size() || !std::isalnum(static_cast<unsigned char>(in_[to])));
    }

    // Whether the groups of run a stand in an IBAN written in groups: its
    // first group glued to a country code, or groups of four capitals and
    // digits back to an IBAN's head.
    bool inIban(size_t a) const {
        const std::string kind = a + 1 < runs_.size() ? separator(a + 1) : "";
        size_t f = a;
        while (f > 0 && !kind.empty() && separator(f) == kind)
            --f;
        const size_t at = runs_[f].at;
        if (runs_[f].len == 2 && at >= 2 && ibanHead(at - 2))
            return true;
        for (size_t p = at, k = 0; k < 8 && !kind.empty() && p >= kind.size() + 4; ++k) {
            if (in_.compare(p - kind.size(), kind.size(), kind) != 0)
                return false;
            const size_t g = p - kind.size() - 4;
            for (size_t q = g; q < g + 4; ++q)
                if (!ibanChar(in_[q]))
                    return false;
            if (ibanHead(g))
                return true;
            p = g;
        }
        return false;
    }

    void groupedHidden() {
        for (size_t a = 0; a < runs_.size(); ++a) {
            if (dashAt(runs_[a].at - 1) || (runs_[a].at > 0 && hexLetterAt(runs_[a].at - 1)) || runs_[a].len != 4)
                continue;
            // A first group glued to another number by a sign opens a card
            // number only when that number takes the whole run.
            const size_t at = runs_[a].at;
            const std::string kindAfter = a + 1 < runs_.size() ? separator(a + 1) : "";
            const bool glued = at > 1 && std::string(":./_-\\").find(in_[at - 1]) != std::string::npos &&
                               refDigit(in_[at - 2]) && !(a > 0 && separator(a) == kindAfter);
            if (inIban(a))
                continue;
            std::string digits = in_.substr(runs_[a].at, runs_[a].len);
            std::vector<size_t> lengths = {runs_[a].len};
            size_t places[19];
            for (size_t k = 0; k < runs_[a].len; ++k)
                places[k] = runs_[a].at + k;
            const std::string kind = a + 1 < runs_.size() ? separator(a + 1) : "";
            for (size_t b = a + 1; b < runs_.size() && !kind.empty() && separator(b) == kind; ++b) {
                if (digits.size() + runs_[b].len > 19)
                    break;
                for (size_t k = 0; k < runs_[b].len; ++k)
                    places[digits.size() + k] = runs_[b].at + k;
                digits += in_.substr(runs_[b].at, runs_[b].len);
                lengths.push_back(runs_[b].len);
                const size_t to = runs_[b].at + runs_[b].len;
                const bool more = b + 1 < runs_.size() && separator(b + 1) == kind;
                if (digits.size() >= 13 && grouping(lengths) && ((kind != "-" && !glued) || !more) && !dashAt(to) &&
                    !hexLetterAt(to) && refLuhn(digits) && !refStamp(digits))
                    middleHidden(places, digits.size(), "card number in groups");
            }
        }
    }

    const std::string& in_;
    const std::string& out_;
    std::vector<RefRun> runs_;
    std::vector<int> startAt_, endAt_;  // the run that starts or ends at a place
    std::string problems_;
};

// ---- The texts ----

class CardText {
public:
    explicit CardText(uint32_t seed) : rng_(seed) {}

    std::string next() {
        std::string text;
        const int pieces = pick(1, 6);
        for (int p = 0; p < pieces; ++p) {
            if (p > 0 && pick(0, 2) > 0)
                text += separator();
            text += piece();
        }
        return text;
    }

private:
    int pick(int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }

    std::string digits(int n) {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += static_cast<char>('0' + pick(0, 9));
        return s;
    }

    // A card number of 12 to 19 digits, mostly Luhn-valid.
    std::string number() {
        std::string s = digits(pick(12, 19));
        if (pick(0, 3) == 0)
            return s;
        // The last digit that makes the sum a multiple of ten.
        int sum = 0;
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            int d = s[s.size() - 2 - k] - '0';
            if (k % 2 == 0)
                d = d * 2 > 9 ? d * 2 - 9 : d * 2;
            sum += d;
        }
        s.back() = static_cast<char>('0' + (10 - sum % 10) % 10);
        return s;
    }

    std::string name() {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ /.%B0123456789";
        std::string s;
        const int n = pick(0, 3) == 0 ? pick(20, 30) : pick(0, 12);
        for (int k = 0; k < n; ++k)
            s += letters[pick(0, static_cast<int>(sizeof letters) - 2)];
        return s;
    }

    std::string trackData() {
        return pick(0, 4) == 0 ? number() : digits(pick(1, 30));
    }

    std::string grouped() {
        const std::string n = number();
        std::string s;
        for (size_t at = 0; at < n.size();) {
            const size_t len = static_cast<size_t>(pick(0, 4) == 0 ? pick(1, 7) : 4);
            if (at > 0)
                s += pick(0, 9) == 0 ? "  " : pick(0, 2) == 0 ? "-" : " ";
            s += n.substr(at, len);
            at += len;
        }
        return s;
    }

    // Hex byte cells of a text: two characters each, one blank apart.
    static std::string cells(const std::string& hex) {
        std::string s;
        for (size_t at = 0; at < hex.size(); at += 2)
            s += (at > 0 ? " " : "") + hex.substr(at, 2) + (at + 1 < hex.size() ? "" : "F");
        return s;
    }

    // Card data under a name, in the forms a pin pad's text writes it in.
    std::string named() {
        static const char* const names[] = {"PinBlock", "CVV2", "PIN", "Track2", "PAN", "sPinBlock", "TrackingId"};
        const std::string name = names[pick(0, 6)];
        switch (pick(0, 5)) {
            case 0: return name + (pick(0, 1) ? ": " : ":") + digits(pick(0, 16));
            case 1: return "<" + name + ">" + number() + "</" + name + ">";
            case 2: return "{\"" + name + "\":" + (pick(0, 1) ? "\"" + number() + "\"" : "[" + digits(3) + ",{\"v\":1}]") + "}";
            case 3: return name + " " + cells(digits(16));
            case 4: return std::string(pick(0, 1) ? "57 " : "5A ") + cells(digits(2)) + " " +
                           cells(number() + (pick(0, 1) ? "D" + digits(pick(0, 20)) : ""));
            default: return name + "=" + digits(3) + "/" + name + " = " + number();
        }
    }

    std::string piece() {
        switch (pick(0, 12)) {
            case 0: return number();
            case 1: return number() + "=" + trackData();
            case 2: return number() + (pick(0, 1) ? "D" : "d") + trackData() + (pick(0, 1) ? "F" : "");
            case 3: return "%B" + number() + "^" + name() + "^" + trackData() + "?";
            case 4: return number() + "^" + name() + "^" + trackData();
            case 5: return name();
            case 6: return grouped();
            case 7: return digits(pick(1, 25));
            case 8: return "<Track2>" + number() + "=" + trackData() + "</Track2>";
            case 9: return "{\"pan\":\"" + (pick(0, 1) ? grouped() : number()) + "\",\"n\":" + digits(pick(1, 19)) + "}";
            case 10: return "%B" + number() + "^" + name();
            case 11: return named();
            default: return "20" + digits(12);
        }
    }

    std::string separator() {
        static const char* const seps[] = {" ", "=", "D", "^", "%", "%B", "-", "/", ";", "?", "F", ",", ":", "\"", "  "};
        return seps[pick(0, static_cast<int>(sizeof seps / sizeof seps[0]) - 1)];
    }

    std::mt19937 rng_;
};

TEST(CardMaskRandom, NothingOfACardStaysInClear) {
    CardText texts(20261216);
    int failures = 0;
    for (int n = 0; n < 8000 && failures < 5; ++n) {
        const std::string in = texts.next();
        const std::string out = basalt::base::maskCardData(in);
        ASSERT_EQ(out.size(), in.size()) << in;
        const std::string problem = Reference(in, out).problems();
        // The scanner reads the output alone, where starred names and data
        // look like numbers starred whole: only the card numbers it finds
        // count here.
        std::vector<std::string> scanned;
        for (const pvtest::CardDataFinding& f : pvtest::findCardData(out, {}))
            if (f.what == "card number")
                scanned.push_back(f.what + " " + f.masked);
        if (!problem.empty() || !scanned.empty()) {
            ++failures;
            ADD_FAILURE() << "text " << n << ": " << in << "\nmasked: " << out << "\nreference: " << problem
                          << "\nscanner: " << ::testing::PrintToString(scanned);
        }
    }
}

// The first walk's map only tells each pass where to look: with it and
// without it (each pass walking the whole text) every text is masked alike.
// Texts of card data and ordinary words, of every form of the suite glued
// and cut anywhere, and of bytes of the characters the passes read.
TEST(CardMaskRandom, TheFirstWalksMapChangesNoResult) {
    CardText texts(20261217);
    const std::vector<cardmaskforms::FormRow> rows = cardmaskforms::cardMaskForms();
    std::mt19937 rng(17);
    auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    static const char kChars[] = "0123456789012345678901234567890123456789ABCDEFabcdefBDFMNOZz"
                                 " ===:::>>]][^^%%;;\"\"''{}<>/+-*****  ..,?\t\r\n\x01\xC0";
    int failures = 0;
    for (int n = 0; n < 16000 && failures < 5; ++n) {
        std::string in;
        switch (n % 4) {
            case 0:
                in = texts.next();
                break;
            case 3:
                // Long texts, across many of the map's words.
                while (in.size() < pick(200, 4000))
                    in += texts.next() + (pick(0, 1) ? " " : "");
                break;
            case 1:
                for (size_t k = pick(1, 6); k > 0; --k) {
                    const std::string& form = rows[pick(0, rows.size() - 1)].in;
                    in += form.substr(pick(0, form.size() / 2));
                    in += kChars[pick(0, sizeof kChars - 2)];
                }
                break;
            default:
                for (size_t k = pick(1, 300); k > 0; --k)
                    in += kChars[pick(0, sizeof kChars - 2)];
        }
        // Lengths about the map's words and the steps of its walk.
        if (pick(0, 3) == 0)
            in = std::string(pick(0, 70), pick(0, 1) ? ' ' : 'x') + in;
        in.resize(std::min<size_t>(in.size(), 4096));
        std::string mapped = in, unmapped = in;
        basalt::base::maskCardDataInPlace(mapped.data(), mapped.size());
        basalt::base::maskCardDataInPlaceUnmapped(unmapped.data(), unmapped.size());
        if (mapped != unmapped) {
            ++failures;
            ADD_FAILURE() << "text " << n << ": " << in << "\nwith the map:    " << mapped
                          << "\nwithout the map: " << unmapped;
        }
    }
}

} // namespace
