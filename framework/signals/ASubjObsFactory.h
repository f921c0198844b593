/*
 * Declares a factory for subject implementations. The factory itself is reference counted, but
 * what createSubjImpl returns is a plain heap object without a count.
 */
#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::signals {

class AGSubjImpl {
public:
    // Virtual because the caller deletes the derived object through this base type.
    virtual ~AGSubjImpl();
};

class GSubjImplSimple : public AGSubjImpl {
public:
    ~GSubjImplSimple() override;
};

class ASubjObsFactory : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "ASubjObsFactory";
    const char* getClassName() const override { return CLASS_NAME; }

    // A new subject implementation owned by the caller; null here.
    virtual AGSubjImpl* createSubjImpl();
};

class GSubjObsImplFactory : public ASubjObsFactory {
public:
    static constexpr const char CLASS_NAME[] = "GSubjObsImplFactory";
    const char* getClassName() const override { return CLASS_NAME; }

    AGSubjImpl* createSubjImpl() override;
};

basalt::base::GRefPtr<ASubjObsFactory> createSubjObsFactory();

} // namespace basalt::signals
