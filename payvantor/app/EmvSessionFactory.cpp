/*
 * Turns the configured pin-pad type into a session object through a constant table.
 * createMainSession reads the type from the runtime's properties, looks it up with findType and
 * calls the maker of the row, or makeIng when there is none. The makers share one signature so
 * that the table can hold them as function pointers.
 */
#include "payvantor/app/EmvSessionFactory.h"

#include <cstring>

#include "payvantor/sess/EmvSessBase.h"
#include "payvantor/sess/EmvSessIng.h"
#include "payvantor/sess/EmvSessUnipos.h"
#include "payvantor/sess/EmvSessYarus.h"
#include "prot/base/ProtOptTable.h"

namespace vantor::impl {

using basalt::base::GRefPtr;
using prot::sess::ASessObj;

namespace {

GRefPtr<ASessObj> makeIng(prot::sess::ISessRuntime* runtime) {
    return GRefPtr<ASessObj>(new vantor::impl::emv::sess::EmvSessIng(runtime));
}

GRefPtr<ASessObj> makeYarus(prot::sess::ISessRuntime* runtime) {
    return GRefPtr<ASessObj>(new vantor::impl::emv::sess::EmvSessYarus(runtime));
}
GRefPtr<ASessObj> makeUnipos(prot::sess::ISessRuntime* runtime) {
    return GRefPtr<ASessObj>(new vantor::impl::emv::sess::EmvSessUnipos(runtime));
}
GRefPtr<ASessObj> makeEmvBase(prot::sess::ISessRuntime* runtime) {
    return GRefPtr<ASessObj>(new vantor::impl::emv::sess::EmvSessBase(runtime));
}

// Several types may share a maker. The default type "hypercom" has no row and reaches makeIng
// through the fallback.
constexpr EmvSessionFactory::TypeRow kTypes[] = {
    {"ipp320", &makeIng},
    {"castles", &makeIng},
    {"YarusP2100", &makeYarus},
    {"unipos", &makeUnipos},
    {"nlkbase", &makeEmvBase},
    {"orvena", &makeEmvBase},
};

}  // namespace

const EmvSessionFactory::TypeRow* EmvSessionFactory::findType(const char* posType) {
    if (posType == nullptr)
        return nullptr;
    for (const TypeRow& row : kTypes) {
        if (std::strcmp(row.sPosType, posType) == 0)
            return &row;
    }
    return nullptr;
}

GRefPtr<ASessObj> EmvSessionFactory::createMainSession(basalt::app::ARtInst* runtime) {
    if (runtime == nullptr)
        return GRefPtr<ASessObj>();
    const basalt::base::string_new<char> posType =
        prot::base::readOption(runtime->getProperties(), prot::base::OPT_VANTOR_PINPAD_TYPE);
    // A runtime that does not implement ISessRuntime gives null here, not an exception, and the
    // maker receives that null.
    auto* sessRuntime = dynamic_cast<prot::sess::ISessRuntime*>(runtime);
    const TypeRow* row = findType(posType.c_str());
    return row != nullptr ? row->maker(sessRuntime) : makeIng(sessRuntime);
}

} // namespace vantor::impl
