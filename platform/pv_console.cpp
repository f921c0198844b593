/*
 * Drives a terminal by writing escape sequences to a descriptor, and through termios and ioctl for
 * its modes and size. The sequences go out through writeAll, which counts a partial write as
 * failure, on top of consoleWrite, which retries. consoleOpenOutput supplies a descriptor that the
 * caller gives back to consoleCloseOutput. The title is the one piece of changing state kept here,
 * shared by its setter and getter under one mutex.
 */
#include "platform/pv_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pv {

namespace {

std::mutex& titleLock()
{
    static std::mutex m;
    return m;
}

std::string& titleText()
{
    static std::string t;
    return t;
}

bool writeAll(int fd, const char* s, size_t n)
{
    return consoleWrite(fd, s, n) == n;
}

bool writeText(int fd, const std::string& s)
{
    return writeAll(fd, s.data(), s.size());
}

// ANSI colour index (red 1, green 2, blue 4) of the Windows colour bits.
int ansiIndex(int bits)
{
    int idx = 0;
    if (bits & kConsFgRed)
        idx |= 1;
    if (bits & kConsFgGreen)
        idx |= 2;
    if (bits & kConsFgBlue)
        idx |= 4;
    return idx;
}

// Only its address is used, as the non-null result of consoleWindow.
char gWindowToken;

}  // namespace

bool consoleAlloc()
{
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EEXIST;
    } else {
        errno = ENXIO;
    }
    return false;
}

bool consoleFree()
{
    return true;
}

int consoleOpenOutput()
{
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void consoleCloseOutput(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool consoleSetProcessedOutput(int fd)
{
    struct termios tio;
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    if ((tio.c_oflag & (OPOST | ONLCR)) != (OPOST | ONLCR)) {
        tio.c_oflag |= OPOST | ONLCR;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return false;
    }
    return writeAll(fd, "\x1b[?7h", 5);
}

size_t consoleWrite(int fd, const char* text, size_t n)
{
    if (fd < 0 || !text)
        return 0;
    size_t done = 0;
    // Not reset by progress: one call sleeps at most 99 times 10 ms, about a second, before it
    // gives up with a short count.
    int stalls = 0;
    while (done < n) {
        ssize_t k = ::write(fd, text + done, n - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EAGAIN && ++stalls < 100) {
            ::usleep(10000);
            continue;
        }
        break;
    }
    return done;
}

size_t consoleAttributeSequence(int attribute, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    // Windows and ANSI place red and blue differently, so the bits are mapped. Attribute 0x1E has
    // foreground bits 6 (green and red), which become index 3, and the bright bit makes that 93;
    // background bit 1 (blue) becomes index 4, thus 44. The sequence is "\x1b[0;93;44m".
    int fg = ansiIndex(attribute & 0x07);
    int bg = ansiIndex((attribute >> 4) & 0x07);
    int fgCode = (attribute & kConsFgIntense) ? 90 + fg : 30 + fg;
    int bgCode = (attribute & kConsBgIntense) ? 100 + bg : 40 + bg;
    int n = std::snprintf(out, outSize, "\x1b[0;%d;%dm", fgCode, bgCode);
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted; when that does not fit, the text was cut to outSize -
    // 1 bytes.
    return static_cast<size_t>(n) < outSize ? static_cast<size_t>(n) : outSize - 1;
}

bool consoleSetAttribute(int fd, int attribute)
{
    char seq[32];
    size_t n = consoleAttributeSequence(attribute, seq, sizeof seq);
    return fd >= 0 && writeAll(fd, seq, n);
}

bool consoleScreenSize(int fd, int* width, int* height)
{
    struct winsize ws;
    if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &ws) != 0)
        return false;
    if (width)
        *width = ws.ws_col;
    if (height)
        *height = ws.ws_row;
    return true;
}

bool consoleFillBlanks(int fd)
{
    return fd >= 0 && writeAll(fd, "\x1b[H\x1b[2J", 7);
}

bool consoleCursorHome(int fd)
{
    return fd >= 0 && writeAll(fd, "\x1b[H", 3);
}

bool consoleSetTitle(int fd, const char* title)
{
    if (!title)
        return false;
    {
        // Stored before any output, so consoleGetTitle returns this title even when the terminal
        // cannot be reached.
        std::lock_guard<std::mutex> g(titleLock());
        titleText() = title;
    }
    int out = fd;
    if (out < 0)
        out = consoleOpenOutput();
    if (out < 0)
        return false;
    std::string seq = "\x1b]0;";
    seq += title;
    seq += '\x07';
    bool ok = writeText(out, seq);
    // Closes only a descriptor opened here, never the caller's.
    if (out != fd)
        consoleCloseOutput(out);
    return ok;
}

size_t consoleGetTitle(char* buf, size_t bufSize)
{
    if (!buf || bufSize == 0)
        return 0;
    std::lock_guard<std::mutex> g(titleLock());
    size_t n = titleText().size();
    // One byte is left for the terminator, so a bufSize of 1 yields an empty string.
    if (n > bufSize - 1)
        n = bufSize - 1;
    std::memcpy(buf, titleText().data(), n);
    buf[n] = '\0';
    return n;
}

void* consoleWindow(int fd)
{
    if (fd < 0 || !::isatty(fd))
        return nullptr;
    return &gWindowToken;
}

bool consoleShowWindow(int fd, int command)
{
    if (fd < 0)
        return false;
    switch (command) {
    case kConsHide:
    case kConsShowMinimized:
    case kConsMinimize:
    case kConsShowMinNoActive:
    case kConsForceMinimize:
        return writeAll(fd, "\x1b[2t", 4);
    case kConsShowMaximized:
        // Two sequences in a row: the window is de-iconified first, then maximised.
        return writeAll(fd, "\x1b[1t\x1b[9;1t", 10);
    default:
        return writeAll(fd, "\x1b[1t", 4);
    }
}

}  // namespace pv
