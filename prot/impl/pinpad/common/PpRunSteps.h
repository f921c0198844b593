// The run of one cash-register request that the nlk driver and the Orvena
// bridge share: the session timer and the operator dialog, the steps from the
// parameters to the end of the transaction with their status texts, the
// terminal id taken from the protocol options, and the receipt image of the
// pin pad's receipt text. Each driver adds what it does in a step: its
// checks, how it opens and closes its line, its transaction and where it
// records a result.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt::logger {
class LogHelper;
}

namespace prot::base {
class AProtObj;
class ProtOptions;
}

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::ecr {
class EcrDataRequest;
}

namespace prot::impl::pinpad {

class PpRunSteps {
public:
    // Texts of the progress reports.
    static constexpr const char ST_PROCESSING[] = "ОБРАБОТКА ЗАПРОСА";
    static constexpr const char ST_INSERT_CARD[] = "ВСТАВЬТЕ КАРТУ В ПИН-ПАД";
    static constexpr const char ST_CARD_FOUND[] = "КАРТА ОБНАРУЖЕНА 3";
    static constexpr const char ST_CONNECTING[] = "СОЕДИНЕНИЕ";
    static constexpr const char ST_AUTHORISING[] = "АВТОРИЗАЦИЯ";
    static constexpr const char ST_RESP_CODE[] = "КОД ОТВЕТА";

    // The result of a run that failed without a result of its own.
    static constexpr int32_t CODE_PROT_ERROR = 981;
    static constexpr const char TEXT_PROT_ERROR[] = "PNBM::exeVA,Prot error!";
    // A terminal id shorter than this is not taken.
    static constexpr size_t TID_MIN_LEN = 8;

    // The terminal id of the request: "vantor.pinpad.tid.0" when it is long
    // enough, else the one of the request's cash-register number 1 to 9 when
    // that is; nothing else.
    static void chooseTrmId(basalt::logger::LogHelper& scope, const prot::base::ProtOptions* opts,
                            prot::impl::ecr::EcrDataRequest* request);
    // The receipt image of a receipt text: the text split at every escaped
    // "\r\n" (backslash, 'r', backslash, 'n'), each piece logged (card data
    // masked) and ended by CR LF.
    static basalt::base::string_new<char> slipImage(basalt::logger::LogHelper& scope, const char* text);

protected:
    PpRunSteps() = default;
    virtual ~PpRunSteps() = default;
    PpRunSteps(const PpRunSteps&) = delete;
    PpRunSteps& operator=(const PpRunSteps&) = delete;

    // Starts the session timer, opens the operator dialog and runs the steps
    // until the run ends; closes the line before the dialog closes.
    // Exceptions reach the caller.
    void runSteps(basalt::logger::LogHelper& scope, prot::base::AProtObj& prot, prot::sess::ASessObj* sess,
                  prot::base::ProtOptions* opts);

    // ---- what each driver does
    virtual void setRunStep(int32_t step) = 0;
    virtual int32_t getRunStep() const = 0;
    virtual int32_t getRunOper() = 0;
    // The parameters step; false stops the run with an error.
    virtual bool runGetParams() = 0;
    // The initial step; false stops the run with an error.
    virtual bool runInitial() = 0;
    // Opens the line to the pin pad; on failure records its own result.
    virtual bool runOpenLine() = 0;
    virtual void runTransaction() = 0;
    // Closes the line at the end of the steps.
    virtual void runCloseLine(basalt::logger::LogHelper& scope) = 0;
    // A step the shared run does not know; true ends the run.
    virtual bool runOtherStep(basalt::logger::LogHelper& scope, int32_t step) = 0;
    // Records a result in the driver's receipt.
    virtual void runRecordResult(int32_t code, const char* text) = 0;
};

} // namespace prot::impl::pinpad
