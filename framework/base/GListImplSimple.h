/*
 * Declares a lockable list of object references that is walked through a cursor stored in the list
 * itself.
 */
#pragma once

#include <list>

#include "framework/base/AList.h"
#include "framework/base/GMutex.h"

namespace basalt::impl::simple::utils {

class GListImplSimple : public basalt::utils::AList {
public:
    static constexpr const char CLASS_NAME[] = "GListImplSimple";
    const char* getClassName() const override { return CLASS_NAME; }

    GListImplSimple();
    ~GListImplSimple() override;

    void clear() override;
    int size() override;
    bool isEmpty() override;
    bool add(const ObjRef& ref) override;
    void getNext(ObjRef& out, bool fromStart) override;
    bool remove(const ObjRef& ref) override;

private:
    using Seq = std::list<ObjRef>;

    basalt::base::GMutex m_lock;
    // Must stay declared ahead of m_cursor, because the constructor initialises the cursor from
    // m_elements.end().
    Seq m_elements;
    Seq::iterator m_cursor;
};

} // namespace basalt::impl::simple::utils
