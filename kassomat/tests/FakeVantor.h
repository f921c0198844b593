// A double of the payment library's exports for the program's tests: scripted
// answers, and a journal of every call with its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kassomat/VantorApi.h"

namespace kastest {

// A test sets the public answers, runs the code against this object and then compares the journal.
// Returned texts point into the members, so changing an answer can invalidate a pointer handed out
// earlier.
class FakeVantor : public kassomat::VantorApi {
public:
    // Scripted answers.
    int32_t sessionId = 7;
    bool releaseResult = true;
    std::string info = "TMS1,T0001,4000,";
    std::string pinpadType = "unipos";
    // Makes the type answer a null pointer, which pinpadType alone cannot express.
    bool pinpadTypeNull = false;
    int32_t lastError = 901;
    std::string errorText = "CONFIG ERROR";

    std::vector<std::string> calls;
    int32_t openSessions = 0;

    int32_t vaInitInstance(const char* path) override
    {
        calls.push_back(std::string("vaInitInstance(") + (path ? path : "null") + ")");
        // A sessionId of 0 plays a failed start: the call is journaled but no session is counted.
        if (sessionId != 0)
            ++openSessions;
        return sessionId;
    }
    bool vaReleaseInstance(int32_t id) override
    {
        calls.push_back("vaReleaseInstance(" + std::to_string(id) + ")");
        // A refused release keeps the count, and it never drops below zero: one start and two
        // releases give 1, 0, 0.
        if (releaseResult && id != 0 && openSessions > 0)
            --openSessions;
        return releaseResult;
    }
    const char* vaGetInfo(int32_t id) override
    {
        calls.push_back("vaGetInfo(" + std::to_string(id) + ")");
        return info.c_str();
    }
    int32_t vaGetLastError(int32_t) override
    {
        // The id is left out, so the entry is the bare name.
        calls.push_back("vaGetLastError");
        return lastError;
    }
    const char* vaGetErrorDescription(int32_t code) override
    {
        calls.push_back("vaGetErrorDescription(" + std::to_string(code) + ")");
        // This code asks for the pin pad type; other codes get errorText.
        if (code == kassomat::VA_DESCR_PINPAD_TYPE)
            return pinpadTypeNull ? nullptr : pinpadType.c_str();
        return errorText.c_str();
    }
};

} // namespace kastest
