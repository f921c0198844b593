// The BER tags the Ingenico link exchanges, written as upper-case hex text:
// the main table (95 rows) and the extra table of the one multi-byte tag
// "A1A1". The rows are the framework's constant tag tables (the same rows
// serve its TLV reader); a driver object builds its dictionaries from them.
#pragma once

#include <cstdint>

#include "framework/base/GTagDescr.h"

namespace prot::impl::pinpad::ingenico {

// id (the row number), tag text, name, format 'b', maximum value length.
using BerTagRow = basalt::utils::GTagDescr;
// Tag text to row, ordered by tag text; the rows belong to their table.
using BerTagDict = basalt::utils::GTagMap;

constexpr int ING_BER_TAG_COUNT = 95;
constexpr int ING_BER_TAG_EXT_COUNT = 1;
// Id of the extra table's row, "A1A1" "BerTagCryptogram".
constexpr int32_t ING_BER_TAG_CRYPTOGRAM_ID = 77;

// The tables and their row counts (*count when given).
const BerTagRow* getIngBerTagTable(int* count = nullptr);
const BerTagRow* getIngBerTagTableExt(int* count = nullptr);

// A dictionary of the main table and one of the extra table.
BerTagDict makeIngBerTagDict();
BerTagDict makeIngBerTagDictExt();

} // namespace prot::impl::pinpad::ingenico
