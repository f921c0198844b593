// The three result commands of the Ingenico session, run in this order after
// the pin-pad run of a request:
//   CmdSessIngSetRespCode         the final result code (runtime and receipt)
//   CmdSessIngSetTr               the result line of the data-returning operations
//   CmdSessIngCreatetEcrRespData  the stored transaction record and the settlement
// Each catches its own failures, so a failing one never stops the next.
#pragma once

#include "framework/base/string_new.h"
#include "prot/base/ACmdObj.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl::emv::sess {

// Operations that authorise an amount (their receipts are stored).
bool isIngAuthOperation(int operation);

class CmdSessIngSetRespCode : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngSetRespCode";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessIngSetRespCode() = default;
    CmdSessIngSetRespCode(const CmdSessIngSetRespCode&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessIngSetTr : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngSetTr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessIngSetTr() = default;
    CmdSessIngSetTr(const CmdSessIngSetTr&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessIngCreatetEcrRespData : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngCreatetEcrRespData";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessIngCreatetEcrRespData() = default;
    CmdSessIngCreatetEcrRespData(const CmdSessIngCreatetEcrRespData&) : prot::base::ACmdObj() {}

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

} // namespace vantor::impl::emv::sess
