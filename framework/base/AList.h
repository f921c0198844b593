#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::utils {

// Thread-safe sequence of object references in insertion order; duplicates allowed.
class AList : public basalt::base::GBaseObj {
public:
    using ObjRef = basalt::base::GRefPtr<basalt::base::GBaseObj>;

    static constexpr const char CLASS_NAME[] = "AList";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual void clear() = 0;
    virtual int size() = 0;
    virtual bool isEmpty() = 0;
    virtual bool add(const ObjRef& ref) = 0;
    virtual void getNext(ObjRef& out, bool fromStart) = 0;
    // Removes the first element equal to ref (the first empty one for an empty ref).
    virtual bool remove(const ObjRef& ref) = 0;
};

basalt::base::GRefPtr<AList> createList();

} // namespace basalt::utils
