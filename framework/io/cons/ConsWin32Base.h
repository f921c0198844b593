// Console implementation over the process's terminal (ANSI sequences).
#pragma once

#include "framework/io/cons/AConsImpl.h"

namespace basalt::impl::simple::io::cons {

class ConsWin32Base : public basalt::io::cons::AConsImpl {
public:
    static constexpr const char CLASS_NAME[] = "ConsWin32Base";
    static constexpr int kTitleSize = 256;
    static constexpr int kPrintfSize = 256;
    // The system command that closes a window.
    static constexpr int kScClose = 0xF060;

    ConsWin32Base() = default;
    // Runs close.
    ~ConsWin32Base() override;
    const char* getClassName() const override { return CLASS_NAME; }

    // False when already open or when the console output cannot be opened or
    // set to processed output.
    bool open(const char* title, bool removeClose) override;
    void close() override;
    bool reserved() override;
    // The whole text (nothing for null); the count written.
    int write(const char* text) override;

    // 0 means 7 (light grey on black).
    void setColor(int attribute);
    // At most 255 characters; a null format writes a line end.
    void printf(const char* format, ...);
    void setTitle(const char* title);
    // The title in one process-wide buffer (valid until the next call).
    const char* getTitle();
    // The console's window; null while closed.
    void* getWindow();
    void show(int command);
    // A terminal window has no system menu: nothing to remove.
    void removeCloseItem();
    // Blanks in the current attribute, cursor to the top-left cell.
    void clear();

    bool isOpened() const { return m_bOpened; }
    bool isAllocated() const { return m_bAllocated; }
    int getAttribute() const { return m_nAttribute; }

private:
    bool hasHandle() const { return m_hOut != kNoHandle; }

    static constexpr int kNoHandle = -2;
    int m_hOut = kNoHandle;  // kNoHandle: empty; -1: invalid
    bool m_bOpened = false;
    bool m_bAllocated = false;
    int m_nAttribute = 7;
};

} // namespace basalt::impl::simple::io::cons
