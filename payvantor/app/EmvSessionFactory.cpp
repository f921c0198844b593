#include "payvantor/app/EmvSessionFactory.h"

#include <cstring>

#include "payvantor/sess/EmvSessIng.h"
#include "prot/base/ProtOptTable.h"

namespace vantor::impl {

using basalt::base::GRefPtr;
using prot::sess::ASessObj;

namespace {

GRefPtr<ASessObj> makeIng(prot::sess::ISessRuntime* runtime) {
    return GRefPtr<ASessObj>(new vantor::impl::emv::sess::EmvSessIng(runtime));
}

// The Yarus, Unipos and base EMV session classes are not in the tree yet;
// their types run in the Ingenico session until they are.
GRefPtr<ASessObj> makeYarus(prot::sess::ISessRuntime* runtime) {
    return makeIng(runtime);
}
GRefPtr<ASessObj> makeUnipos(prot::sess::ISessRuntime* runtime) {
    return makeIng(runtime);
}
GRefPtr<ASessObj> makeEmvBase(prot::sess::ISessRuntime* runtime) {
    return makeIng(runtime);
}

constexpr EmvSessionFactory::TypeRow kTypes[] = {
    {"ipp320", "EmvSessIng", &makeIng},
    {"castles", "EmvSessIng", &makeIng},
    {"YarusP2100", "EmvSessYarus", &makeYarus},
    {"unipos", "EmvSessUnipos", &makeUnipos},
    {"nlkbase", "EmvSessBase", &makeEmvBase},
    {"orvena", "EmvSessBase", &makeEmvBase},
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

const char* EmvSessionFactory::getSessClassName(const char* posType) {
    const TypeRow* row = findType(posType);
    return row != nullptr ? row->sSessClass : "EmvSessIng";
}

GRefPtr<ASessObj> EmvSessionFactory::createMainSession(basalt::app::ARtInst* runtime) {
    if (runtime == nullptr)
        return GRefPtr<ASessObj>();
    const basalt::base::string_new<char> posType =
        prot::base::readOption(runtime->getProperties(), prot::base::OPT_VANTOR_PINPAD_TYPE);
    auto* sessRuntime = dynamic_cast<prot::sess::ISessRuntime*>(runtime);
    const TypeRow* row = findType(posType.c_str());
    return row != nullptr ? row->maker(sessRuntime) : makeIng(sessRuntime);
}

} // namespace vantor::impl
