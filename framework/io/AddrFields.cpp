#include "framework/io/AddrFields.h"

#include "framework/base/GTokenizer.h"
#include "framework/logger/ILogger.h"

namespace basalt::io::detail {

std::vector<basalt::base::string_new<char>> splitAddrFields(const char* text,
                                                            basalt::logger::ILogger* log)
{
    std::vector<basalt::base::string_new<char>> fields;
    basalt::utils::GTokenizer tok(text ? text : "", ",");
    while (tok.hasMoreTokens()) {
        fields.push_back(tok.nextToken());
        if (log)
            log->trace(3, "token[%d]=%s", static_cast<int>(fields.size() - 1), fields.back().c_str());
    }
    return fields;
}

} // namespace basalt::io::detail
