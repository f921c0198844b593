// The three result commands of the Ingenico session, run in this order after
// the pin-pad run of a request:
//   CmdSessIngSetRespCode         the final result code (runtime and receipt)
//   CmdSessIngSetTr               the result line of the data-returning operations
//   CmdSessIngCreatetEcrRespData  the stored transaction record and the settlement
// Each catches its own failures, so a failing one never stops the next.
#pragma once

#include "framework/logger/ILogger.h"
#include "payvantor/sess/CmdSessStep.h"
#include "prot/base/AReceipt.h"
#include "prot/sess/ASessObj.h"

namespace vantor::base {
class AVantorSess;
}

namespace vantor::impl::emv::sess {

// Operations that authorise an amount (their receipts are stored).
bool isIngAuthOperation(int operation);

// The settlement records of the transaction-record file collected into the
// receipt and, unless the settlement amount mode is "orig", the amount set to
// their total without decimals.
void collectSettlement(vantor::base::AVantorSess* session, prot::base::AReceipt* receipt,
                       basalt::logger::ILogger* logger);

// The stored transaction record of an authorising operation and, with
// withSettlement, the settlement of operation 4: the records collected, the
// amount set from their total, the report written and, when the pin pad
// approved it, the records emptied. Nothing for a request refused before
// the pin pad.
void storeEcrRespData(prot::sess::ASessObj* session, prot::base::AReceipt* receipt, int operation,
                      bool withSettlement, basalt::logger::ILogger* logger);

// Ends the settlement for the records it took out of the transaction
// records: removed after a settlement whose result (the session's result
// code, set before) is an approval and whose report was written (reported);
// put back ahead of those appended since after a declined or failed one;
// kept for the operator, and said, when an approved settlement's report
// could not be written.
void clearRecordsOfApprovedSettlement(vantor::base::AVantorSess* session, basalt::logger::ILogger* logger,
                                      bool reported = true);

class CmdSessIngSetRespCode : public CmdSessStep<CmdSessIngSetRespCode> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngSetRespCode";
    static constexpr const char SCOPE[] = "CmdSessIngSetRespCode";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

class CmdSessIngSetTr : public CmdSessStep<CmdSessIngSetTr> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngSetTr";
    static constexpr const char SCOPE[] = "CmdSessSetTr:";
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

class CmdSessIngCreatetEcrRespData : public CmdSessStep<CmdSessIngCreatetEcrRespData> {
public:
    static constexpr const char CLASS_NAME[] = "CmdSessIngCreatetEcrRespData";
    static constexpr const char SCOPE[] = "CmdSessIngCreatetEcrRespData";
    // True when it ended without a failure.
    bool run(prot::sess::ASessObj* session, basalt::logger::LogHelper& lh);
};

} // namespace vantor::impl::emv::sess
