/*
 * Splits address text in one pass, keeping empty fields so that a field's index matches its
 * position between the commas.
 */
#include "framework/io/AddrFields.h"

#include "framework/logger/ILogger.h"

namespace basalt::io::detail {

std::vector<basalt::base::string_new<char>> splitAddrFields(const char* text,
                                                            basalt::logger::ILogger* log)
{
    std::vector<basalt::base::string_new<char>> fields;
    if (!text || !*text)
        return fields;
    // Every "," ends a field, so a trailing "," gives a last, empty field.
    const char* start = text;
    // The loop has no end condition because the terminator must also close a field: "a,,b" gives
    // "a", "" and "b", and only then does the loop end.
    for (const char* p = text;; ++p) {
        if (*p != ',' && *p != '\0')
            continue;
        fields.emplace_back(start, static_cast<size_t>(p - start));
        if (log)
            log->trace(3, "token[%d]=%s", static_cast<int>(fields.size() - 1), fields.back().c_str());
        if (*p == '\0')
            break;
        start = p + 1;
    }
    return fields;
}

} // namespace basalt::io::detail
