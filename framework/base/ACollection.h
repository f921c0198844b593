#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::utils {

// Thread-safe set of object references, keyed by the object's address.
class ACollection : public basalt::base::GBaseObj {
public:
    using ObjRef = basalt::base::GRefPtr<basalt::base::GBaseObj>;

    static constexpr const char CLASS_NAME[] = "ACollection";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual void clear() = 0;
    virtual int size() = 0;
    virtual bool isEmpty() = 0;
    // fromStart: the cursor first goes to the first element. out is empty
    // once the cursor has passed the last element.
    virtual void getNext(ObjRef& out, bool fromStart) = 0;
    virtual bool add(const ObjRef& ref) = 0;
    virtual bool addAll(ACollection* other) = 0;
    virtual bool remove(const ObjRef& ref) = 0;
    virtual bool removeAll(ACollection* other) = 0;
    virtual void take(ObjRef& out, basalt::base::GBaseObj* obj) = 0;
    virtual void get(ObjRef& out, basalt::base::GBaseObj* obj) = 0;
    virtual bool contains(const ObjRef& ref) = 0;
    virtual bool reserved(void* arg) = 0;
};

basalt::base::GRefPtr<ACollection> createCollection();

} // namespace basalt::utils
