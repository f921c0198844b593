// The faults a pin pad or a host may show on its line, as one table for the
// tests that play them against every family's simulator, and the checks
// every row makes on the request's outcome: the answer code (never 0 unless
// the row's script approves), the time the request took against the
// configured time-out that governs it plus a margin, and that no
// transaction record was written as approved.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/support/TempFiles.h"

namespace pvtest::faults {

enum class Fault {
    CloseInFrame,      // the line closes inside a frame of the answer
    CloseAfterResult,  // the result arrives, the line closes before the end
    Garbage,           // bytes that make no frame, then silence
    JunkFlood,         // junk without end (300,000 bytes)
    BadChecksumForever,// the answer with a wrong checksum after every refusal
    Drip,              // the answer one byte per byte time-out
    Silence,           // nothing after the opening request
    BadLength,         // a length that is oversized or negative
    NumberTooBig,      // a number that does not fit (4294967296)
    AnswerTwice,       // the same (declining) answer sent twice
    SerialDrip,        // over a serial line, the answer one byte every 1.5 s
    SilenceRestart,    // as Silence, with the operator dialog on: the warning
                       // to restart the pin pad and its pause follow
    SerialSilenceRestart, // the same over a serial line
    HeadThenSilence,   // the head of a frame with an absurd length, then
                       // silence, while a byte may take longer than the
                       // session's total
    SerialHeadThenSilence, // the same over a serial line
    HostSilence,       // the pin pad's host accepts the relayed block and
                       // stays silent for longer than the session's total
    LibraryNeverReturns, // the terminal's library does not return from its
                         // operation call (until the test ends)
    LibraryReturnsLate,  // the terminal's library approves after the
                         // session's total has run out
};

// The pause between two bytes of a serial drip: shorter than the byte wait
// the rows configure, so that only the read's own deadline or the session's
// can end the frame.
constexpr int kSerialDripMs = 1500;

inline const std::vector<Fault>& allFaults() {
    static const std::vector<Fault> all = {Fault::CloseInFrame, Fault::CloseAfterResult, Fault::Garbage,
                                           Fault::JunkFlood,    Fault::BadChecksumForever, Fault::Drip,
                                           Fault::Silence,      Fault::BadLength,        Fault::NumberTooBig,
                                           Fault::AnswerTwice,  Fault::SerialDrip,       Fault::SilenceRestart,
                                           Fault::SerialSilenceRestart, Fault::HeadThenSilence,
                                           Fault::SerialHeadThenSilence, Fault::HostSilence,
                                           Fault::LibraryNeverReturns,  Fault::LibraryReturnsLate};
    return all;
}

inline const char* faultName(Fault f) {
    switch (f) {
        case Fault::CloseInFrame: return "CloseInFrame";
        case Fault::CloseAfterResult: return "CloseAfterResult";
        case Fault::Garbage: return "Garbage";
        case Fault::JunkFlood: return "JunkFlood";
        case Fault::BadChecksumForever: return "BadChecksumForever";
        case Fault::Drip: return "Drip";
        case Fault::Silence: return "Silence";
        case Fault::BadLength: return "BadLength";
        case Fault::NumberTooBig: return "NumberTooBig";
        case Fault::AnswerTwice: return "AnswerTwice";
        case Fault::SerialDrip: return "SerialDrip";
        case Fault::SilenceRestart: return "SilenceRestart";
        case Fault::SerialSilenceRestart: return "SerialSilenceRestart";
        case Fault::HeadThenSilence: return "HeadThenSilence";
        case Fault::SerialHeadThenSilence: return "SerialHeadThenSilence";
        case Fault::HostSilence: return "HostSilence";
        case Fault::LibraryNeverReturns: return "LibraryNeverReturns";
        case Fault::LibraryReturnsLate: return "LibraryReturnsLate";
    }
    return "?";
}

// The rows that end only on a time-out (they wait more than 2 s: the
// slow test programs run them).
inline bool slowFault(Fault f) {
    switch (f) {
        case Fault::Garbage:
        case Fault::JunkFlood:
        case Fault::BadChecksumForever:
        case Fault::Drip:
        case Fault::Silence:
        case Fault::BadLength:
        case Fault::SerialDrip:
        case Fault::SilenceRestart:
        case Fault::SerialSilenceRestart:
        case Fault::HeadThenSilence:
        case Fault::SerialHeadThenSilence:
        case Fault::HostSilence:
        case Fault::LibraryNeverReturns:
        case Fault::LibraryReturnsLate:
            return true;
        default:
            return false;
    }
}

inline std::vector<Fault> rows(bool slow) {
    std::vector<Fault> out;
    for (Fault f : pvtest::faults::allFaults())
        if (slowFault(f) == slow)
            out.push_back(f);
    return out;
}

// What a family plays for one fault and what the request must come to.
struct Play {
    // The family has no such notion; the reason, one line (the row is left out).
    std::string leftOut;
    // The answer code the script leads to; -1: any code but 0.
    int code = -1;
    // The configured time-out that bounds the request, in milliseconds.
    int boundMs = 0;
};

// Added to every bound: the request's own start and end (reading the
// configuration, connecting, closing the line, writing the answer files)
// and a loaded machine running the tests under the address sanitizer.
// Well below any of the time-outs a row checks, so a wait that runs one
// time-out too long still fails.
constexpr int kMarginMs = 1500;

// The answer code of an answer line ("<code> \"<text>\" ..."); -1 when the
// line does not start with a number.
inline int answerCode(const std::string& answer) {
    char* end = nullptr;
    const long v = std::strtol(answer.c_str(), &end, 10);
    return end == answer.c_str() ? -1 : static_cast<int>(v);
}

// The records of the transaction-record file whose result code (receipt
// parameter 29, counted from parameter 15 in the line) reads as 0.
inline std::vector<std::string> approvedRecords(const std::string& transPath) {
    std::vector<std::string> out;
    if (!pvtest::exists(transPath))
        return out;
    for (const std::string& line : pvtest::getLines(transPath)) {
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        constexpr size_t kResCode = 29 - 15;
        if (fields.size() <= kResCode || fields[kResCode].empty())
            continue;
        char* end = nullptr;
        const long v = std::strtol(fields[kResCode].c_str(), &end, 10);
        if (*end == '\0' || *end == '\r')
            if (v == 0)
                out.push_back(line);
    }
    return out;
}

// The checks of one row: the answer, the time taken and the transaction
// records in the library's data directory.
inline void expectOutcome(const Play& play, const std::string& answer, std::chrono::steady_clock::duration took,
                          const std::string& transPath) {
    const int code = answerCode(answer);
    if (play.code >= 0)
        EXPECT_EQ(play.code, code) << answer;
    else
        EXPECT_TRUE(code > 0) << answer;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_LE(ms, play.boundMs + kMarginMs) << "bound " << play.boundMs << " ms";
    if (play.code != 0) {
        for (const std::string& record : approvedRecords(transPath))
            ADD_FAILURE() << "recorded as approved: " << record;
    }
}

} // namespace pvtest::faults
