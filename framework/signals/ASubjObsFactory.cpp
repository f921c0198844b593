/*
 * Supplies the factory behind createSubjObsFactory: the base createSubjImpl answers null, while
 * the override allocates an object that the caller must delete.
 */
#include "framework/signals/ASubjObsFactory.h"

namespace basalt::signals {

AGSubjImpl::~AGSubjImpl() = default;

GSubjImplSimple::~GSubjImplSimple() = default;

AGSubjImpl* ASubjObsFactory::createSubjImpl() {
    return nullptr;
}

AGSubjImpl* GSubjObsImplFactory::createSubjImpl() {
    return new GSubjImplSimple();
}

basalt::base::GRefPtr<ASubjObsFactory> createSubjObsFactory() {
    return basalt::base::GRefPtr<ASubjObsFactory>(new GSubjObsImplFactory());
}

} // namespace basalt::signals
