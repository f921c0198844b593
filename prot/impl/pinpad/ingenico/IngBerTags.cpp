/*
 * Gives the link access to the framework's constant tag tables, either as rows with a count or as
 * a dictionary. The rows stay the framework's own.
 */
#include "prot/impl/pinpad/ingenico/IngBerTags.h"

#include "framework/base/GTlv.h"

namespace prot::impl::pinpad::ingenico {

const BerTagRow* getIngBerTagTable(int* count) {
    if (count != nullptr)
        *count = basalt::utils::getBerTagTableCount();
    return basalt::utils::getBerTagTable();
}

const BerTagRow* getIngBerTagTableExt(int* count) {
    if (count != nullptr)
        *count = basalt::utils::getBerTagTableExtCount();
    return basalt::utils::getBerTagTableExt();
}

// Builds a new map on every call, so a caller should keep the result for repeated lookups.
BerTagDict makeIngBerTagDict() {
    return basalt::utils::makeTagMap(basalt::utils::getBerTagTable(), basalt::utils::getBerTagTableCount());
}

BerTagDict makeIngBerTagDictExt() {
    return basalt::utils::makeTagMap(basalt::utils::getBerTagTableExt(), basalt::utils::getBerTagTableExtCount());
}

} // namespace prot::impl::pinpad::ingenico
