// The table-driven answer tests of the families: one row an answer the pin
// pad (or the terminal library) gives, the code the request must end with
// and, for an approval, the amount its record keeps. A row that does not
// approve leaves no record with the code 000; a record it leaves carries the
// answer's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/support/TempFiles.h"
#include "payvantor/exports/tests/vantor_answers_fixture.h"

namespace answerfields {

using answerstest::Library;

// The fields of a transaction record (comma-separated receipt parameters
// from 15 on).
inline std::vector<std::string> recordFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else if (c != '\r' && c != '\n')
            fields.back() += c;
    }
    return fields;
}

inline std::vector<std::vector<std::string>> records(const Library& lib) {
    std::vector<std::vector<std::string>> out;
    if (!pvtest::exists(lib.work.at("trans.dat")))
        return out;
    for (const std::string& line : pvtest::getLines(lib.work.at("trans.dat"))) {
        if (!line.empty())
            out.push_back(recordFields(line));
    }
    return out;
}

// Receipt parameter ids in a record.
constexpr size_t kAmount = 21 - 15;
constexpr size_t kCurrency = 28 - 15;
constexpr size_t kResCode = 29 - 15;
constexpr size_t kRrn = 32 - 15;
constexpr size_t kReceipt = 18 - 15;

inline std::string field(const std::vector<std::string>& record, size_t i) {
    return i < record.size() ? record[i] : std::string();
}

// The outcome of a row: its code; a refusal recorded as approved nowhere and,
// where recorded, with its own code; an approval recorded once, with the
// amount given.
// A want of -1: any code but 0.
inline void expectOutcome(const Library& lib, int code, int want, const std::string& amount = "") {
    if (want == -1)
        EXPECT_NE(0, code) << lib.lastAnswer;
    else
        EXPECT_EQ(want, code) << lib.lastAnswer;
    const auto recs = records(lib);
    if (want != 0) {
        for (const auto& r : recs) {
            char text[8];
            std::snprintf(text, sizeof text, "%03d", code);
            EXPECT_NE("000", field(r, kResCode)) << "recorded as approved";
            EXPECT_EQ(text, field(r, kResCode)) << "recorded with another code";
        }
    } else if (!amount.empty()) {
        ASSERT_EQ(1u, recs.size());
        EXPECT_EQ(amount, field(recs[0], kAmount));
        EXPECT_EQ("000", field(recs[0], kResCode));
    }
}

// What a row of a table of valid flows leaves in the records; the rows play
// one after another on one library, so the earlier rows' records make the
// day.
enum class FlowKept {
    Nothing,  // the records stay as they were
    One,      // one record more, with the row's code (and amount and RRN where given)
    Emptied,  // none left: the day was closed
};

// The records after a row against what it should leave: the day and its
// count as they stood before the row; no record holds a zero byte.
inline void expectFlowRecords(const Library& lib, FlowKept kept, const std::string& day, size_t dayCount, int code,
                              const char* amount, const char* rrn) {
    const auto recs = records(lib);
    for (const auto& rec : recs) {
        for (const std::string& f : rec)
            EXPECT_EQ(std::string::npos, f.find('\0')) << "a zero byte in the record";
    }
    switch (kept) {
        case FlowKept::Nothing:
            EXPECT_EQ(day, lib.trans());
            break;
        case FlowKept::One: {
            EXPECT_EQ(dayCount + 1, recs.size()) << lib.trans();
            if (recs.size() != dayCount + 1)
                break;
            char text[8];
            std::snprintf(text, sizeof text, "%03d", code);
            EXPECT_EQ(text, field(recs.back(), kResCode));
            if (amount != nullptr) {
                EXPECT_EQ(amount, field(recs.back(), kAmount));
            }
            if (rrn != nullptr) {
                EXPECT_EQ(rrn, field(recs.back(), kRrn));
            }
            break;
        }
        case FlowKept::Emptied:
            EXPECT_NE(0u, dayCount) << "no day to close";
            EXPECT_TRUE(recs.empty()) << lib.trans();
            break;
    }
}

} // namespace answerfields
