// The three result commands of the Unipos session, run in this order after
// the pin-pad run of a request:
//   CmdSessUniposSetRespCode    the pin pad's result code reported, or the
//                               runtime's stored in the receipt
//   CmdSessUniposSetTr          the result line of password entry, card read
//                               and data entry (the entered number checked)
//   CmdSessUniposCrEcrRespData  the stored transaction record and, while the
//                               session may go on, the settlement
// Each catches its own failures, so a failing one never stops the next.
#pragma once

#include "prot/base/ACmdObj.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl::emv::sess {

class CmdSessUniposSetRespCode : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposSetRespCode";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessUniposSetRespCode() = default;
    CmdSessUniposSetRespCode(const CmdSessUniposSetRespCode&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessUniposSetTr : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposSetTr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessUniposSetTr() = default;
    CmdSessUniposSetTr(const CmdSessUniposSetTr&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessUniposCrEcrRespData : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposCrEcrRespData";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessUniposCrEcrRespData() = default;
    CmdSessUniposCrEcrRespData(const CmdSessUniposCrEcrRespData&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

} // namespace vantor::impl::emv::sess
