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

#include "payvantor/sess/CmdSessStep.h"

namespace vantor::impl::emv::sess {

class CmdSessUniposSetRespCode : public CmdSessStep<CmdSessUniposSetRespCode> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposSetRespCode";
    static constexpr const char SCOPE[] = "CmdSessUniposSetRespCode";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

class CmdSessUniposSetTr : public CmdSessStep<CmdSessUniposSetTr> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposSetTr";
    static constexpr const char SCOPE[] = "CmdSessUniposSetTr:";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

// Logs its entry and exit itself, without a scope logger.
class CmdSessUniposCrEcrRespData : public CmdSessNamed<CmdSessUniposCrEcrRespData> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessUniposCrEcrRespData";
    // True when it ended without a failure.
    virtual bool execute(prot::sess::ASessObj* session);
};

} // namespace vantor::impl::emv::sess
