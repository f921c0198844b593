// Temporary directories, whole-file reads and line splitting for the log file
// and logger factory tests.
#pragma once

#include <string>
#include <vector>

#include "testing/support/TempFiles.h"

namespace logtest {

// The rules the file loggers draw around a session's lines.
inline const std::string kEquals(72, '=');
inline const std::string kDashes(72, '-');

struct TempDir : pvtest::TempDir {
    TempDir() : pvtest::TempDir("pv_logfile") {}
};
using pvtest::exists;
using pvtest::putFile;

using pvtest::getFile;

// The lines of a file ended by CR LF, without their ends. A last piece that
// lacks its CR LF is returned with the marker "<torn>" in front.
inline std::vector<std::string> crlfLines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back("<torn>" + bytes.substr(pos));
            break;
        }
        out.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// The text part of a full line: what follows the fifth comma.
inline std::string textOf(const std::string& line) {
    size_t pos = 0;
    for (int i = 0; i < 5 && pos != std::string::npos; ++i)
        pos = line.find(',', pos + (i == 0 ? 0 : 1));
    if (pos == std::string::npos)
        return std::string();
    return line.substr(pos + 1);
}

// The level label of a full line (the fifth field).
inline std::string labelOf(const std::string& line) {
    size_t pos = 0;
    for (int i = 0; i < 4 && pos != std::string::npos; ++i)
        pos = line.find(',', pos + (i == 0 ? 0 : 1));
    if (pos == std::string::npos || pos + 6 > line.size())
        return std::string();
    return line.substr(pos + 1, 5);
}

// The fields of a full line
// "%06d,%06lX,%02d%02d%02d,%02d:%02d:%02d-%03d,<label>,<text>".
struct FullLine {
    int number = -1;
    std::string thread;
    int day = -1, month = -1, year = -1;
    int hour = -1, minute = -1, second = -1, millis = -1;
    std::string label;
    std::string text;
};

inline bool digitsAt(const std::string& s, size_t pos, size_t count, int* value) {
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

// True when the line has the full form; the fields go to *out.
inline bool parseFullLine(const std::string& line, FullLine* out) {
    FullLine f;
    if (!digitsAt(line, 0, 6, &f.number) || line.size() < 7 || line[6] != ',')
        return false;
    size_t pos = 7;
    while (pos < line.size() && ((line[pos] >= '0' && line[pos] <= '9') || (line[pos] >= 'A' && line[pos] <= 'F')))
        f.thread += line[pos++];
    if (f.thread.size() < 6 || pos >= line.size() || line[pos] != ',')
        return false;
    ++pos;
    // ddmmyy,hh:mm:ss-mmm,
    if (!digitsAt(line, pos, 2, &f.day) || !digitsAt(line, pos + 2, 2, &f.month) ||
        !digitsAt(line, pos + 4, 2, &f.year) || line.size() < pos + 20 || line[pos + 6] != ',' ||
        !digitsAt(line, pos + 7, 2, &f.hour) || line[pos + 9] != ':' || !digitsAt(line, pos + 10, 2, &f.minute) ||
        line[pos + 12] != ':' || !digitsAt(line, pos + 13, 2, &f.second) || line[pos + 15] != '-' ||
        !digitsAt(line, pos + 16, 3, &f.millis) || line[pos + 19] != ',')
        return false;
    pos += 20;
    if (line.size() < pos + 6 || line[pos + 5] != ',')
        return false;
    f.label = line.substr(pos, 5);
    f.text = line.substr(pos + 6);
    *out = f;
    return true;
}

// True when the line has the brief form "%02d%02d,<label>,<text>".
inline bool parseBriefLine(const std::string& line, std::string* label, std::string* text) {
    int minute = 0, second = 0;
    if (!digitsAt(line, 0, 2, &minute) || !digitsAt(line, 2, 2, &second) || line.size() < 11 || line[4] != ',' ||
        line[10] != ',' || minute > 59 || second > 60)
        return false;
    *label = line.substr(5, 5);
    *text = line.substr(11);
    return true;
}

} // namespace logtest
