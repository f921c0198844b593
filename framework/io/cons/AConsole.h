// A text console of the process: opened, written to, closed.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/io/cons/AConsImpl.h"

namespace basalt::io::cons {

class AConsole : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "AConsole";

    AConsole() = default;
    ~AConsole() override = default;
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool open(const char* title, bool removeClose) = 0;
    virtual void close() = 0;
    virtual bool reserved() = 0;
    virtual int write(const char* text) = 0;

    // The pointer is borrowed and null before the first open. GConsole replaces the object on each
    // open, so do not keep the pointer across one.
    AConsImpl* getImpl() const { return m_pImpl.get(); }

protected:
    // Starts empty; the derived class must fill it before forwarding calls to it.
    basalt::base::GRefPtr<AConsImpl> m_pImpl;
};

} // namespace basalt::io::cons
