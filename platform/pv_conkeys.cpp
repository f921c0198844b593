/*
 * Switches a terminal to unbuffered, silent input for the object's lifetime and polls it for
 * single bytes; the saved settings link constructor and destructor.
 */
#include "platform/pv_conkeys.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace pv {

ConsoleKeySource::ConsoleKeySource(int fd) : m_fd(fd)
{
    if (m_fd < 0 || ::isatty(m_fd) != 1)
        return;
    m_bTerminal = true;
    auto saved = std::make_unique<struct ::termios>();
    if (::tcgetattr(m_fd, saved.get()) != 0)
        return;
    struct ::termios raw = *saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both values at zero a read returns at once, even with nothing typed.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Kept only after the switch succeeded, so the destructor has nothing to restore when the mode
    // was not changed.
    if (::tcsetattr(m_fd, TCSANOW, &raw) == 0)
        m_saved = std::move(saved);
}

ConsoleKeySource::~ConsoleKeySource()
{
    if (m_saved)
        ::tcsetattr(m_fd, TCSANOW, m_saved.get());
}

int ConsoleKeySource::pollKey()
{
    if (!m_bTerminal)
        return -1;
    struct pollfd pfd = {m_fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&pfd, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || (pfd.revents & POLLIN) == 0)
        return -1;
    unsigned char c = 0;
    ssize_t k;
    do {
        k = ::read(m_fd, &c, 1);
    } while (k < 0 && errno == EINTR);
    return k == 1 ? static_cast<int>(c) : -1;
}

}  // namespace pv
