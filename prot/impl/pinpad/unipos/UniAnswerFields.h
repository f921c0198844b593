// The fields of a Unipos pin pad's result message as the driver reads them:
// the family's table of answer fields (what each names, its form) and the
// strict reader that walks the message's body record by record with it. A
// field given twice with different values in one message, a field of the
// table whose text is not of its form, or a body cut inside a record makes
// the result unreadable; a zero byte ends a text, as everywhere the driver
// reads one.
#pragma once

#include <cstddef>

#include "prot/impl/pinpad/common/PpAnswerCheck.h"

namespace prot::impl::pinpad::unipos {

class MsgUniObj;

// The table of the fields a result is read for.
const prot::impl::pinpad::PpAnswerField* getUniAnswerTable(size_t& count);

// A reading of the table, empty.
prot::impl::pinpad::PpAnswerFields newUniAnswerFields();

// Reads the result message's body into the fields; false when it cannot be
// read.
bool readUniAnswer(const MsgUniObj& msg, prot::impl::pinpad::PpAnswerFields& fields);
bool readUniAnswerBody(const unsigned char* body, int length, prot::impl::pinpad::PpAnswerFields& fields);

} // namespace prot::impl::pinpad::unipos
