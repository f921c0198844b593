// The three result commands of the Castles session, run in this order after
// the pin-pad run of a request:
//   CmdSessCastlesSetRespCode    the receipt's result code reported, always
//   CmdSessCastlesSetTr          the result line of password entry and card read
//   CmdSessCastlesCrEcrRespData  the stored transaction record and, while the
//                                session may go on, the settlement
// Each catches its own failures, so a failing one never stops the next.
#pragma once

#include "payvantor/sess/CmdSessStep.h"

namespace vantor::impl::emv::sess {

class CmdSessCastlesSetRespCode : public CmdSessStep<CmdSessCastlesSetRespCode> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesSetRespCode";
    static constexpr const char SCOPE[] = "CmdSessCastlesSetRespCode";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

class CmdSessCastlesSetTr : public CmdSessStep<CmdSessCastlesSetTr> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesSetTr";
    static constexpr const char SCOPE[] = "CmdSessCastlesSetTr:";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

class CmdSessCastlesCrEcrRespData : public CmdSessStep<CmdSessCastlesCrEcrRespData> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessCastlesCrEcrRespData";
    static constexpr const char SCOPE[] = "CmdSessCastlesCrEcrRespData:";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

} // namespace vantor::impl::emv::sess
