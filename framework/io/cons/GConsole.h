// The console of the device factory: every operation goes to a terminal
// console implementation made anew by each open.
#pragma once

#include "framework/io/cons/AConsole.h"

namespace basalt::impl::simple::io::cons {

class GConsole : public basalt::io::cons::AConsole {
public:
    static constexpr const char CLASS_NAME[] = "GConsole";

    GConsole() = default;
    ~GConsole() override = default;
    const char* getClassName() const override { return CLASS_NAME; }

    // A new implementation (the previous one closes as it goes), then its open.
    bool open(const char* title, bool removeClose) override;
    // Before any open these do nothing (reserved: false, write: 0).
    void close() override;
    bool reserved() override;
    int write(const char* text) override;
};

} // namespace basalt::impl::simple::io::cons
