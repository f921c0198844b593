#pragma once

#include <atomic>
#include <map>

#include "framework/base/ACollection.h"
#include "framework/base/GMutex.h"

namespace basalt::impl::simple::utils {

// Collection held in an ordered map from object address to reference, so
// elements are visited in ascending address order.
class GCollectionImplSimple : public basalt::utils::ACollection {
public:
    static constexpr const char CLASS_NAME[] = "GCollectionImplSimple";
    const char* getClassName() const override { return CLASS_NAME; }

    GCollectionImplSimple();
    ~GCollectionImplSimple() override;

    void clear() override;
    int size() override;
    bool isEmpty() override;
    void getNext(ObjRef& out, bool fromStart) override;
    bool add(const ObjRef& ref) override;
    bool addAll(basalt::utils::ACollection* other) override;
    bool remove(const ObjRef& ref) override;
    bool removeAll(basalt::utils::ACollection* other) override;
    void take(ObjRef& out, basalt::base::GBaseObj* obj) override;
    void get(ObjRef& out, basalt::base::GBaseObj* obj) override;
    bool contains(const ObjRef& ref) override;
    bool reserved(void* arg) override;

private:
    using Map = std::map<const basalt::base::GBaseObj*, ObjRef>;

    // Erases it, moving the cursor on first when it stands there.
    void eraseAt(Map::iterator it);

    basalt::base::GMutex m_lock;
    basalt::base::GMutex m_bulkLock;
    Map m_elements;
    Map::iterator m_cursor;
    std::atomic<int> m_count{0};
};

} // namespace basalt::impl::simple::utils
