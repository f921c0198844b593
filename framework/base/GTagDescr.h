#pragma once

#include <map>
#include <string>

#include "framework/base/string_new.h"

namespace basalt::utils {

// One row of a tag descriptor table.
struct GTagDescr {
    int id;
    const char* tag;  // upper-case hex digits, two per tag byte
    const char* name;
    int kind;
    int length;
};

// Tag text to descriptor; the descriptors belong to their table.
using GTagMap = std::map<std::string, const GTagDescr*>;

GTagMap makeTagMap(const GTagDescr* rows, int count);

// One item read through a tag map.
struct GTagRecord {
    int id = 0;
    basalt::base::string_new<char> tag;
    basalt::base::string_new<char> name;
    int length = 0;
    basalt::base::string_new<char> value;
};

} // namespace basalt::utils
