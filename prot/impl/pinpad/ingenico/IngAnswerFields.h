// The fields of an Ingenico (and Castles) pin pad's answer that the driver
// takes: the tags of SETTAGS and TRANSACTIONDATA it writes into the receipt
// or weighs, and the response code of STORERC, each with what it is to the
// answer check and the form its value must have.
#pragma once

#include <cstddef>

#include "prot/impl/pinpad/common/PpAnswerCheck.h"

namespace prot::impl::pinpad::ingenico {

// The row of STORERC's response code (no tag: the command's params).
inline constexpr const char ING_ANSWER_STORERC[] = "STORERC";

// The rows, and their count.
const prot::impl::pinpad::PpAnswerField* getIngAnswerFields();
size_t getIngAnswerFieldCount();

} // namespace prot::impl::pinpad::ingenico
