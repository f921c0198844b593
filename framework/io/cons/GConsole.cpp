/*
 * Forwards console calls to the current implementation, testing for null so that they may come
 * before the first open.
 */
#include "framework/io/cons/GConsole.h"

#include "framework/io/cons/ConsWin32Base.h"

namespace basalt::impl::simple::io::cons {

bool GConsole::open(const char* title, bool removeClose)
{
    // Replaced before the new open runs, so the old console's close cannot disturb the new one.
    m_pImpl = new ConsWin32Base();
    return m_pImpl->open(title, removeClose);
}

void GConsole::close()
{
    if (!m_pImpl.isNull())
        m_pImpl->close();
}

bool GConsole::reserved()
{
    return !m_pImpl.isNull() ? m_pImpl->reserved() : false;
}

int GConsole::write(const char* text)
{
    return !m_pImpl.isNull() ? m_pImpl->write(text) : 0;
}

} // namespace basalt::impl::simple::io::cons
