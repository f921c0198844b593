// The library's answer to one command of the pin pad: "OK", "ER" or the data
// of the handler's outcome.
#pragma once

#include "prot/impl/pinpad/ingenico/CmdRespData.h"
#include "prot/impl/pinpad/ingenico/MsgIngObj.h"

namespace prot::impl::pinpad::ingenico {

class MsgIngToPos : public MsgIngObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgIngPosCmdRes";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Status OK, no params yet.
    explicit MsgIngToPos(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~MsgIngToPos() override;

    void accept(MsgIngVisitor& visitor) override;
    // A copy of the params.
    basalt::base::GCharBuffer createBody() override;

    // Takes the outcome: status 1 gives the params "OK", 2 "ER", 3 the data;
    // status 0 leaves the params as they are.
    void setResp(const CmdRespData& resp);
    const CmdRespData& getResp() const { return m_resp; }

private:
    CmdRespData m_resp;
};

} // namespace prot::impl::pinpad::ingenico
