// Script files of the stand-in libraries: one "key=value" per line, values
// with the escapes \n \r \t \\ \xHH. Header only (the stand-ins are modules
// of their own and link nothing of the test support).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pvtest::standin {

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 >= v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < v.size() && hexDigit(v[i + 1]) >= 0 && hexDigit(v[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(v[i + 1]) * 16 + hexDigit(v[i + 2]));
      i += 2;
    } else out += c;
  }
  return out;
}

// The script's lines as (key, raw value); lines without '=' are skipped, a
// missing file gives none.
inline std::vector<std::pair<std::string, std::string>> readScriptLines(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> lines;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  fclose(f);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    std::string line = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return lines;
}

}  // namespace pvtest::standin
