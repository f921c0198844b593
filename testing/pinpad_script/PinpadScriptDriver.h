// The scripted test driver: a protocol object (protocol id 212) that tests
// put into a pin-pad factory slot. It reads the session's "EcrDataParams",
// connects with the connection helper, sends "REQ <op> <amount> <receipt>"
// and applies the answer lines of the scripted pin pad (PinpadScriptSim.h)
// to the session, its receipt and its data map. A link failure is reported
// through the session's error handler as (905, 5).
#pragma once

#include <cstdint>
#include <string>

#include "prot/base/AProtObj.h"

namespace prot::impl::ecr {
class EcrDataParams;
class EcrDataRequest;
}

namespace pvtest {

class PinpadScriptDriver : public prot::base::AProtObj {
public:
    static constexpr const char CLASS_NAME[] = "PinpadScriptDriver";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 212;
    // Error group and code of a link failure.
    static constexpr int ERR_LINK_GROUP = 905;
    static constexpr int ERR_LINK_CODE = 5;
    // Answer wait when the exchange parameters give no message time-out.
    static constexpr int32_t ANSWER_TMOUT_DEFAULT = 60000;
    // Slice of one receive, between two looks at the cancel flag.
    static constexpr int32_t POLL_MS = 20;

    explicit PinpadScriptDriver(int32_t protId = PROT_ID);
    ~PinpadScriptDriver() override;

    // Binds the session; true when one is given.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // One request: true when the pin pad ended it with "END".
    bool execProtocol() override;

private:
    // Applies one answer line; true for "END".
    bool applyLine(const std::string& line);
    bool sendLine(const std::string& line);
    void reportLinkFailure(const char* text);

    int32_t m_nTmOutMsg = ANSWER_TMOUT_DEFAULT;
    int32_t m_nPrintCount = 0;
};

} // namespace pvtest
