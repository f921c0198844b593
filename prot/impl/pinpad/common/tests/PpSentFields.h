// The fields a family's request builders send, each listed with what its
// answer does with it: the row of the family's answer table that names the
// request (the answer carries the request's value back), or the reason the
// answer need not repeat it. A family's test walks every builder and hands
// what they sent to sentFieldsProblems, so that the table and the builders
// cannot drift apart.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "prot/impl/pinpad/common/PpAnswerCheck.h"

namespace pptest {

struct PpSentField {
    std::string field;  // as the builders send it (a key, a tag, a field number)
    bool names;         // its answer row names the request
    const char* why;    // what carries it back, or why the answer need not
};

// The answer table's row of a sent field, or null.
using PpRowOf = std::function<const prot::impl::pinpad::PpAnswerField*(const std::string& field)>;

// The row of the table whose name is the field's.
inline PpRowOf rowByName(const prot::impl::pinpad::PpAnswerField* rows, size_t count) {
    return [rows, count](const std::string& field) -> const prot::impl::pinpad::PpAnswerField* {
        for (size_t i = 0; i < count; ++i) {
            if (field == rows[i].pszName)
                return &rows[i];
        }
        return nullptr;
    };
}

// What does not hold: a field sent but not listed, or listed but never
// sent; a listed field whose row does not name the request, or whose row
// names it although the listing says the answer need not repeat it; and a
// row that names the request which no listed field has and whose role (an
// RRN, a message id, an operation) does not name the request's transaction.
inline std::vector<std::string> sentFieldsProblems(const prot::impl::pinpad::PpAnswerField* rows, size_t count,
                                                   const PpRowOf& rowOf, const std::vector<PpSentField>& listing,
                                                   const std::set<std::string>& sent) {
    using prot::impl::pinpad::PpAnswerField;
    using prot::impl::pinpad::PpFieldKind;
    using prot::impl::pinpad::PpFieldRole;
    std::vector<std::string> problems;
    std::set<std::string> listed;
    std::set<const PpAnswerField*> namedRows;
    for (const PpSentField& f : listing) {
        listed.insert(f.field);
        if (sent.count(f.field) == 0)
            problems.push_back("listed but sent by no builder: " + f.field);
        const PpAnswerField* row = rowOf(f.field);
        const bool rowNames = row != nullptr && row->kind == PpFieldKind::NamesRequest;
        if (f.names && !rowNames)
            problems.push_back("no answer row names the request for " + f.field);
        if (!f.names && rowNames)
            problems.push_back(std::string("the answer row ") + row->pszName + " names the request, but " +
                               f.field + " is listed as not repeated (" + f.why + ")");
        if (f.names && rowNames)
            namedRows.insert(row);
    }
    for (const std::string& s : sent) {
        if (listed.count(s) == 0)
            problems.push_back("sent but not listed: " + s);
    }
    for (size_t i = 0; i < count; ++i) {
        const PpAnswerField& row = rows[i];
        if (row.kind != PpFieldKind::NamesRequest || namedRows.count(&row) != 0)
            continue;
        if (row.role != PpFieldRole::Rrn && row.role != PpFieldRole::MsgId && row.role != PpFieldRole::Oper)
            problems.push_back(std::string("the answer row ") + row.pszName +
                               " names the request, but no field the builders send is listed with it");
    }
    return problems;
}

// The problems as one text for a failure message.
inline std::string joinProblems(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems)
        out += p + "\n";
    return out;
}

} // namespace pptest
