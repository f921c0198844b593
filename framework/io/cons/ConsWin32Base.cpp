/*
 * Drives a terminal console through the platform calls, with m_hOut as the state the methods
 * share. It is kNoHandle while closed, -1 after the output could not be opened, and 0 or more when
 * usable. The methods test it before acting, so most calls on a closed console do nothing. The
 * colour is stored as well as sent, because clear needs it again.
 */
#include "framework/io/cons/ConsWin32Base.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "framework/sys/SysUtils.h"
#include "platform/pv_console.h"
#include "platform/pv_printf.h"

namespace basalt::impl::simple::io::cons {

namespace {

// One static buffer serves all console objects, so a title fetched through one is overwritten by a
// call on another; copy it to keep it.
char* titleBuffer()
{
    static char buf[ConsWin32Base::kTitleSize];
    return buf;
}

} // namespace

ConsWin32Base::~ConsWin32Base()
{
    // In a destructor this runs this class's close, even if a derived class overrides it.
    close();
}

bool ConsWin32Base::open(const char* title, bool removeClose)
{
    // The value -1 also counts as a handle here, so after a failed open another open is refused
    // until close restores kNoHandle.
    if (hasHandle())
        return false;
    // A failed allocation does not end the open; whether the output can be opened below decides
    // that.
    if (pv::consoleAlloc()) {
        m_bAllocated = true;
    } else if (basalt::utils::getLastErrorCode() != 0) {
        (void)basalt::utils::getLastErrorText();
    }
    m_hOut = pv::consoleOpenOutput();
    if (m_hOut < 0) {
        m_hOut = -1;
        return false;
    }
    if (!pv::consoleSetProcessedOutput(m_hOut))
        return false;
    if (removeClose)
        removeCloseItem();
    if (title)
        setTitle(title);
    m_bOpened = true;
    return true;
}

void ConsWin32Base::close()
{
    if (m_bAllocated)
        pv::consoleFree();
    if (m_hOut >= 0)
        pv::consoleCloseOutput(m_hOut);
    m_hOut = kNoHandle;
    m_bOpened = false;
}

bool ConsWin32Base::reserved()
{
    return false;
}

int ConsWin32Base::write(const char* text)
{
    if (!text || m_hOut < 0)
        return 0;
    return static_cast<int>(pv::consoleWrite(m_hOut, text, std::strlen(text)));
}

void ConsWin32Base::setColor(int attribute)
{
    if (!hasHandle())
        return;
    m_nAttribute = attribute == 0 ? 7 : attribute;
    pv::consoleSetAttribute(m_hOut, m_nAttribute);
}

void ConsWin32Base::printf(const char* format, ...)
{
    if (!hasHandle())
        return;
    if (!format) {
        write("\n");
        return;
    }
    std::string out;
    va_list ap;
    va_start(ap, format);
    // The limit is 256 - 1 = 255 characters. A negative result means nothing is written, not even
    // a part.
    long n = pv::vformatCompat(out, kPrintfSize - 1, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    write(out.c_str());
}

void ConsWin32Base::setTitle(const char* title)
{
    if (!title)
        return;
    // Both unusable states are passed on as -1, so the private value kNoHandle does not reach the
    // platform call.
    pv::consoleSetTitle(m_hOut >= 0 ? m_hOut : -1, title);
}

const char* ConsWin32Base::getTitle()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    pv::consoleGetTitle(titleBuffer(), kTitleSize);
    return titleBuffer();
}

void* ConsWin32Base::getWindow()
{
    if (!hasHandle())
        return nullptr;
    return pv::consoleWindow(m_hOut);
}

void ConsWin32Base::show(int command)
{
    if (getWindow())
        pv::consoleShowWindow(m_hOut, command);
}

void ConsWin32Base::removeCloseItem()
{
    // The window found here is a terminal: it has no close command to delete.
    (void)getWindow();
}

void ConsWin32Base::clear()
{
    if (!hasHandle())
        return;
    int w = 0, h = 0;
    // The size itself is not used; a console that cannot report one is left untouched.
    if (!pv::consoleScreenSize(m_hOut, &w, &h))
        return;
    // Sent before the blanks so that they take the stored colour.
    if (!pv::consoleSetAttribute(m_hOut, m_nAttribute))
        return;
    if (!pv::consoleFillBlanks(m_hOut))
        return;
    pv::consoleCursorHome(m_hOut);
}

} // namespace basalt::impl::simple::io::cons
