// Lines of a transaction-record file ("trans.dat") for session tests: the
// comma-separated receipt parameters from 15 upward, as a saved receipt
// writes them.
#pragma once

#include <map>
#include <string>

#include "prot/base/ReceiptFields.h"

namespace pvtest {

// Parameters 15 to 48 in order, each followed by a comma; ids not given are
// empty.
inline std::string makeStRecLine(const std::map<int, std::string>& params) {
    std::string line;
    for (int id = prot::base::F_TID; id <= prot::base::F_ECAMOUNT; ++id) {
        auto it = params.find(id);
        if (it != params.end())
            line += it->second;
        line += ',';
    }
    return line;
}

} // namespace pvtest
