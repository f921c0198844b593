// Console writers of the system service.
#pragma once

#include <cstdio>

#include "framework/base/GBaseObj.h"

namespace basalt {
namespace io {

class IWriter {
public:
    // Count written, or -1.
    virtual int write(const char* text) = 0;
    // Text and line end; count written, or -1.
    virtual int writeLn(const char* text) = 0;
    // The C runtime's flush result.
    virtual int flush() = 0;

protected:
    ~IWriter() = default;
};

class AWriter : public basalt::base::GBaseObj, public IWriter {
public:
    static constexpr const char CLASS_NAME[] = "AWriter";
    const char* getClassName() const override { return CLASS_NAME; }
};

}  // namespace io

namespace impl {
namespace simple {
namespace io {
namespace cons {

// A writer over a C stream. The system service makes one per kind (2 output,
// 3 error) and opens no stream for them, so they write nothing.
class GConsoleWriter : public basalt::io::AWriter {
public:
    static constexpr const char CLASS_NAME[] = "GConsoleWriter";

    // The writer kind is not kept.
    explicit GConsoleWriter(int kind);
    ~GConsoleWriter() override;
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool isOpen();
    virtual void close();

    int write(const char* text) override;
    int writeLn(const char* text) override;
    int flush() override;

private:
    FILE* m_pStream;
    bool m_bFlag;
};

}  // namespace cons
}  // namespace io
}  // namespace simple
}  // namespace impl
}  // namespace basalt
