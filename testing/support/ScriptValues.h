// The values a served script takes from the request that chose it. A
// script's first step may name them where the request carries them:
//   @AMOUNT@   the amount as a pin pad shows it (digits, a point, two digits)
//   @KOPECKS@  the amount in kopecks (digits)
//   @RECEIPT@  the receipt number (digits)
//   @RRN@      the reference number (letters and digits; none at all too)
// The step takes a request when its text matches with each name standing
// for such a run (a name met twice stands for the same run both times); the
// later steps get them filled in. An amount taken in one form fills the
// other too. Names the request did not give stay as they stand. Header only
// (the stand-in libraries use it and link nothing of the test support).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace pvtest {

using ScriptValues = std::map<std::string, std::string>;

namespace scriptvalues {

// The characters a value of NAME may hold; none for a name that is no value.
inline bool valueChar(std::string_view name, char c) {
    const bool digit = c >= '0' && c <= '9';
    if (name == "AMOUNT")
        return digit || c == '.';
    if (name == "KOPECKS" || name == "RECEIPT")
        return digit;
    if (name == "RRN")
        return digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return false;
}

inline bool isValueName(std::string_view name) {
    return name == "AMOUNT" || name == "KOPECKS" || name == "RECEIPT" || name == "RRN";
}

// The name of a value at pattern[at] ("@NAME@"), or empty.
inline std::string_view nameAt(std::string_view pattern, size_t at) {
    if (pattern[at] != '@')
        return {};
    const size_t end = pattern.find('@', at + 1);
    if (end == std::string_view::npos)
        return {};
    const std::string_view name = pattern.substr(at + 1, end - at - 1);
    return isValueName(name) ? name : std::string_view();
}

inline bool wellFormed(std::string_view name, std::string_view value) {
    if (name != "AMOUNT")
        return true;
    const size_t point = value.find('.');
    return point != std::string_view::npos && point > 0 && value.size() - point == 3 &&
           value.find('.', point + 1) == std::string_view::npos;
}

// pattern[p..] matches text[t..] to its end.
inline bool matchFrom(std::string_view pattern, size_t p, std::string_view text, size_t t, ScriptValues& values) {
    while (p < pattern.size()) {
        const std::string_view name = nameAt(pattern, p);
        if (name.empty()) {
            if (t >= text.size() || text[t] != pattern[p])
                return false;
            ++p;
            ++t;
            continue;
        }
        const size_t after = p + name.size() + 2;
        const auto known = values.find(std::string(name));
        if (known != values.end()) {
            if (text.compare(t, known->second.size(), known->second) != 0)
                return false;
            p = after;
            t += known->second.size();
            continue;
        }
        // The longest run first, then shorter ones (an RRN may be empty: a
        // request that names none).
        size_t end = t;
        while (end < text.size() && valueChar(name, text[end]))
            ++end;
        const size_t least = name == "RRN" ? t : t + 1;
        for (size_t e = end + 1; e-- > least;) {
            const std::string_view value = text.substr(t, e - t);
            if (!wellFormed(name, value))
                continue;
            ScriptValues tried = values;
            tried.emplace(std::string(name), std::string(value));
            if (matchFrom(pattern, after, text, e, tried)) {
                values = std::move(tried);
                return true;
            }
        }
        return false;
    }
    return t == text.size();
}

inline std::string kopecksOf(const std::string& amount) {
    std::string digits;
    for (char c : amount)
        if (c != '.')
            digits += c;
    const size_t lead = digits.find_first_not_of('0');
    return lead == std::string::npos ? "0" : digits.substr(lead);
}

inline std::string amountOf(const std::string& kopecks) {
    std::string k = kopecks;
    const size_t lead = k.find_first_not_of('0');
    k = lead == std::string::npos ? "0" : k.substr(lead);
    if (k.size() < 3)
        k = std::string(3 - k.size(), '0') + k;
    return k.substr(0, k.size() - 2) + "." + k.substr(k.size() - 2);
}

// Each form of the amount from the other.
inline void complete(ScriptValues& values) {
    if (values.count("KOPECKS") && !values.count("AMOUNT"))
        values["AMOUNT"] = amountOf(values["KOPECKS"]);
    else if (values.count("AMOUNT") && !values.count("KOPECKS"))
        values["KOPECKS"] = kopecksOf(values["AMOUNT"]);
}

} // namespace scriptvalues

// The whole text matches the pattern; values gets what its names stood for
// (and keeps what it held before when it does not match).
inline bool matchValues(std::string_view pattern, std::string_view text, ScriptValues& values) {
    ScriptValues tried = values;
    if (!scriptvalues::matchFrom(pattern, 0, text, 0, tried))
        return false;
    scriptvalues::complete(tried);
    values = std::move(tried);
    return true;
}

// Some part of the text matches the pattern.
inline bool findValues(std::string_view pattern, std::string_view text, ScriptValues& values) {
    for (size_t at = 0; at <= text.size(); ++at) {
        for (size_t end = text.size(); end >= at; --end) {
            if (matchValues(pattern, text.substr(at, end - at), values))
                return true;
            if (end == at)
                break;
        }
    }
    return false;
}

// True when the pattern names a value.
inline bool namesValues(std::string_view pattern) {
    for (size_t at = 0; at < pattern.size(); ++at)
        if (!scriptvalues::nameAt(pattern, at).empty())
            return true;
    return false;
}

// The text with each value's name replaced by the value.
inline std::string fillValues(const std::string& text, const ScriptValues& values) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const std::string_view name = scriptvalues::nameAt(text, at);
        const auto v = name.empty() ? values.end() : values.find(std::string(name));
        if (v == values.end()) {
            out += text[at++];
            continue;
        }
        out += v->second;
        at += name.size() + 2;
    }
    return out;
}

} // namespace pvtest
