#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::utils {

// Thread-safe map from texts (case-sensitive, byte-wise order) to object
// references. A null key counts as the empty text.
class AMapStringToObj : public basalt::base::GBaseObj {
public:
    using ObjRef = basalt::base::GRefPtr<basalt::base::GBaseObj>;

    static constexpr const char CLASS_NAME[] = "AMapStringToObj";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual void clear() = 0;
    virtual int size() = 0;
    virtual bool isEmpty() = 0;
    virtual bool containsKey(const char* key) = 0;
    virtual bool containsValue(const ObjRef& ref) = 0;
    virtual void get(ObjRef& out, const char* key) = 0;
    // out receives the reference stored under key before (empty for a new key).
    virtual void put(ObjRef& out, const char* key, const ObjRef& ref) = 0;
    virtual void remove(ObjRef& out, const char* key) = 0;
};

basalt::base::GRefPtr<AMapStringToObj> createMapStringToObj();

} // namespace basalt::utils
