// What a session needs of the runtime that owns it. The payment runtime
// implements it; tests use the runtime double of testing/sess_runtime/.
#pragma once

#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "prot/base/GAsynchState.h"

namespace prot::sess {

class ISessRuntime {
public:
    using String = basalt::base::string_new<char>;

    // Forms the runtime's result line from the code and the detail text
    // (null: none); bIsInitial is only logged. Returns the code.
    virtual int runtimeErrorHandler(int code, const char* text, bool bIsInitial) = 0;
    // The number in front of the first blank of the result line; -9999 when
    // the line is empty or holds no blank.
    virtual int getRtResultCode() = 0;
    // The result line as it stands.
    virtual String getRtResultText() = 0;
    // Replaces the result line as it is (the result commands of a session
    // set lines that carry data). Here: the framework runtime's result text
    // when the implementation is one; otherwise nothing.
    virtual void setRtResultText(const char* line);
    // Status of the running request and of the previous one.
    virtual prot::base::GAsynchState* getAsynchStateAct() = 0;
    virtual prot::base::GAsynchState* getAsynchStatePrev() = 0;
    // The version text of the library.
    virtual const char* getVersionDescription() = 0;
    // The configuration properties of the runtime.
    virtual basalt::utils::prop::AProperties* getRtProperties() = 0;

protected:
    virtual ~ISessRuntime() = default;
};

// The runtime of a session made without one: the framework's process-wide
// runtime instance with a status pair of its own.
ISessRuntime* getDefaultSessRuntime();

} // namespace prot::sess
