/*
 * Declares a map from string keys to object references behind the AMapStringToObj interface,
 * keeping a mutex and an atomic count beside the entries.
 */
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "framework/base/AMapStringToObj.h"
#include "framework/base/GMutex.h"

namespace basalt::impl::simple::utils {

// Every map of every process shares one named system mutex.
class GMapStringToObjImplSimple : public basalt::utils::AMapStringToObj {
public:
    static constexpr const char CLASS_NAME[] = "GMapStringToObjImplSimple";
    const char* getClassName() const override { return CLASS_NAME; }

    GMapStringToObjImplSimple();
    ~GMapStringToObjImplSimple() override;

    void clear() override;
    int size() override;
    bool isEmpty() override;
    bool containsKey(const char* key) override;
    bool containsValue(const ObjRef& ref) override;
    void get(ObjRef& out, const char* key) override;
    void put(ObjRef& out, const char* key, const ObjRef& ref) override;
    void remove(ObjRef& out, const char* key) override;

private:
    basalt::base::GMutex m_lock;
    // The std::string keys are the map's own copies; a null char pointer cannot be turned into
    // one.
    std::map<std::string, ObjRef> m_entries;
    // Atomic, so a thread that does not hold m_lock can still read it without a data race.
    std::atomic<int> m_count{0};
};

} // namespace basalt::impl::simple::utils
