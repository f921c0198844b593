// The three result commands of the Castles session, run in this order after
// the pin-pad run of a request:
//   CmdSessCastlesSetRespCode    the receipt's result code reported, always
//   CmdSessCastlesSetTr          the result line of password entry and card read
//   CmdSessCastlesCrEcrRespData  the stored transaction record and, while the
//                                session may go on, the settlement
// Each catches its own failures, so a failing one never stops the next.
#pragma once

#include "prot/base/ACmdObj.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl::emv::sess {

class CmdSessCastlesSetRespCode : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesSetRespCode";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessCastlesSetRespCode() = default;
    CmdSessCastlesSetRespCode(const CmdSessCastlesSetRespCode& other);
    CmdSessCastlesSetRespCode& operator=(const CmdSessCastlesSetRespCode& other);
    ~CmdSessCastlesSetRespCode() override = default;

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessCastlesSetTr : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesSetTr";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessCastlesSetTr() = default;
    CmdSessCastlesSetTr(const CmdSessCastlesSetTr& other);
    CmdSessCastlesSetTr& operator=(const CmdSessCastlesSetTr& other);
    ~CmdSessCastlesSetTr() override = default;

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

class CmdSessCastlesCrEcrRespData : public prot::base::ACmdObj {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesCrEcrRespData";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    CmdSessCastlesCrEcrRespData() = default;
    CmdSessCastlesCrEcrRespData(const CmdSessCastlesCrEcrRespData& other);
    CmdSessCastlesCrEcrRespData& operator=(const CmdSessCastlesCrEcrRespData& other);
    ~CmdSessCastlesCrEcrRespData() override = default;

    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

} // namespace vantor::impl::emv::sess
